#include "allocation_watch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Process-wide by nature: operator new has no other place to report to.
std::atomic<bool> gWatching{false};
std::atomic<size_t> gLargest{0};

void Note(size_t Size) {
  if (!gWatching.load(std::memory_order_relaxed)) return;
  size_t Seen = gLargest.load(std::memory_order_relaxed);
  while (Size > Seen && !gLargest.compare_exchange_weak(Seen, Size)) {
  }
}

}  // namespace

void* operator new(size_t Size) {
  Note(Size);
  if (void* P = std::malloc(Size == 0 ? 1 : Size)) return P;
  throw std::bad_alloc();
}
void* operator new(size_t Size, std::align_val_t Align) {
  Note(Size);
  const size_t A = size_t(Align);
  if (void* P = std::aligned_alloc(A, (Size + A - 1) / A * A)) return P;
  throw std::bad_alloc();
}
void operator delete(void* P) noexcept { std::free(P); }
void operator delete(void* P, size_t) noexcept { std::free(P); }
void operator delete(void* P, std::align_val_t) noexcept { std::free(P); }
void operator delete(void* P, size_t, std::align_val_t) noexcept { std::free(P); }

namespace quillora::test {

TAllocationWatch::TAllocationWatch() {
  gLargest = 0;
  gWatching = true;
}

TAllocationWatch::~TAllocationWatch() { gWatching = false; }

size_t TAllocationWatch::Largest() {
  gWatching = false;
  return gLargest.load();
}

}  // namespace quillora::test
