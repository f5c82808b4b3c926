// Every fuzz target runs its input on one thread: handing each small input
// to the workers costs more than the input itself, and several fuzzers may
// run side by side.

#include "core/workers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quillora::SetWorkerThreads(1);
  return 0;
}
