#pragma once

// Work spread over the machine's cores. The number of workers is one setting
// for the whole process (the program takes it from its preferences, the
// tools from --threads); every parallel loop here splits its work into
// pieces that write disjoint bytes, so one worker and many give the same
// result.

#include <cstdint>
#include <functional>

namespace quillora {

// Count workers from now on; 0 or less means one per core, and more than
// kMaxWorkerThreads means that many.
inline constexpr int32_t kMaxWorkerThreads = 1024;
void SetWorkerThreads(int32_t Count);
// The workers parallel loops use now, at least 1.
int32_t WorkerThreads();
// The cores this process may run on.
int32_t AvailableCores();

// Body(Begin, End) over pieces of [First, Last) that together cover it once,
// each piece no shorter than Grain unless the range is; with one worker (or
// a range of one piece) Body runs once, over the whole range, on the
// caller's thread. Returns when every piece is done.
void ParallelFor(int64_t First, int64_t Last, int64_t Grain, const std::function<void(int64_t, int64_t)>& Body);

// Work whose results are taken in order: Make(i) for i in [0, Count) runs on
// the workers, up to InFlight at a time, and Take(i) runs one at a time in
// the order 0, 1, 2..., each once Make(i) is done, while later Makes go on.
// With one worker everything runs in order on the caller's thread.
void ParallelInOrder(int64_t Count, int32_t InFlight, const std::function<void(int64_t)>& Make,
                     const std::function<void(int64_t)>& Take);

}  // namespace quillora
