/*
 * Runs loops on a shared TBB arena or, when one worker is set, directly on the caller's thread.
 * Both loop functions fetch the arena from a process-wide pool guarded by a mutex, and a null
 * arena is the signal to run inline. They block until their work is done, which is why their
 * lambdas can capture locals and the callbacks by reference.
 */
#include "core/workers.h"

#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace quillora {

namespace {

// The arena the loops run in. A loop holds its own reference, so changing
// the setting while one runs lets that one finish on the old arena.
class TWorkerPool {
 public:
  static TWorkerPool& Instance() {
    static TWorkerPool Pool;
    return Pool;
  }

  void SetCount(int32_t Count) {
    // The cap applies to explicit counts only: 5000 becomes 1024, while 0 or -3 takes the core
    // count as it is.
    const int32_t N = Count >= 1 ? std::min(Count, kMaxWorkerThreads) : AvailableCores();
    std::lock_guard Lock(Mutex_);
    // An unchanged count keeps the existing arena instead of building another.
    if (N == Count_) return;
    Count_ = N;
    Arena_ = N > 1 ? std::make_shared<tbb::task_arena>(N) : nullptr;
  }
  int32_t Count() {
    std::lock_guard Lock(Mutex_);
    return Count_;
  }
  // Null with one worker.
  std::shared_ptr<tbb::task_arena> Arena() {
    std::lock_guard Lock(Mutex_);
    return Arena_;
  }

 private:
  // Count_ starts at 0 and N is at least 1, so this first call never returns early.
  TWorkerPool() { SetCount(0); }

  std::mutex Mutex_;
  int32_t Count_ = 0;
  std::shared_ptr<tbb::task_arena> Arena_;
};

}  // namespace

void SetWorkerThreads(int32_t Count) { TWorkerPool::Instance().SetCount(Count); }

int32_t WorkerThreads() { return TWorkerPool::Instance().Count(); }

int32_t AvailableCores() { return std::max(1, int32_t(tbb::info::default_concurrency())); }

void ParallelFor(int64_t First, int64_t Last, int64_t Grain, const std::function<void(int64_t, int64_t)>& Body) {
  if (Last <= First) return;
  Grain = std::max<int64_t>(Grain, 1);
  // A range of one piece (a stroke's few tiles) runs at once, without
  // asking the pool for its arena.
  if (Last - First <= Grain) {
    Body(First, Last);
    return;
  }
  // This local reference keeps the arena alive until the loop ends, even if SetCount replaces it
  // meanwhile.
  const std::shared_ptr<tbb::task_arena> Arena = TWorkerPool::Instance().Arena();
  if (!Arena) {
    Body(First, Last);
    return;
  }
  Arena->execute([&] {
    tbb::parallel_for(tbb::blocked_range<int64_t>(First, Last, size_t(Grain)),
                      [&](const tbb::blocked_range<int64_t>& R) { Body(R.begin(), R.end()); });
  });
}

void ParallelInOrder(int64_t Count, int32_t InFlight, const std::function<void(int64_t)>& Make,
                     const std::function<void(int64_t)>& Take) {
  if (Count <= 0) return;
  const std::shared_ptr<tbb::task_arena> Arena = TWorkerPool::Instance().Arena();
  if (!Arena || Count == 1) {
    for (int64_t i = 0; i < Count; ++i) {
      Make(i);
      Take(i);
    }
    return;
  }
  Arena->execute([&] {
    int64_t Next = 0;
    // A token is held from the first filter until Take returns, so InFlight also bounds the
    // results made but not yet taken.
    tbb::parallel_pipeline(
        size_t(std::max(InFlight, 1)),
        tbb::make_filter<void, int64_t>(tbb::filter_mode::serial_in_order,
                                        [&](tbb::flow_control& Control) -> int64_t {
                                          // The value returned after stop() is discarded, so Make
                                          // never sees Count. Next needs no lock because this
                                          // filter is serial.
                                          if (Next == Count) Control.stop();
                                          return Next++;
                                        }) &
            tbb::make_filter<int64_t, int64_t>(tbb::filter_mode::parallel,
                                               [&](int64_t i) {
                                                 Make(i);
                                                 return i;
                                               }) &
            tbb::make_filter<int64_t, void>(tbb::filter_mode::serial_in_order, [&](int64_t i) { Take(i); }));
  });
}

}  // namespace quillora
