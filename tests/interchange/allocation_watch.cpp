/*
 * Replaces the global allocation functions so that a test can learn the largest single request
 * made while it watches. Each operator new passes its size through Note, which raises a shared
 * maximum while the watching flag is set. Constructing a TAllocationWatch resets that maximum and
 * sets the flag; Largest() or the destructor clears it. All watches share this state, so two must
 * not overlap.
 */
#include "allocation_watch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Process-wide by nature: operator new has no other place to report to.
std::atomic<bool> gWatching{false};
std::atomic<size_t> gLargest{0};

// Runs inside operator new, so it must not allocate through it: that would recurse.
void Note(size_t Size) {
  if (!gWatching.load(std::memory_order_relaxed)) return;
  size_t Seen = gLargest.load(std::memory_order_relaxed);
  // A failed exchange reloads Seen: with Size 100 and Seen 40, another thread storing 120 ends the
  // loop.
  while (Size > Seen && !gLargest.compare_exchange_weak(Seen, Size)) {
  }
}

}  // namespace

// Every form is replaced, so that none of them pairs with a library's own
// and a sanitizer's runtime sees malloc and free throughout.
namespace {

void* Allocate(size_t Size) {
  Note(Size);
  // malloc(0) may return null, which OrThrow would take for exhausted memory.
  return std::malloc(Size == 0 ? 1 : Size);
}

void* AllocateAligned(size_t Size, std::align_val_t Align) {
  Note(Size);
  const size_t A = size_t(Align);
  // aligned_alloc wants a multiple of the alignment: 65 bytes at 64 become 128, though Note saw
  // 65.
  return std::aligned_alloc(A, (Size + A - 1) / A * A);
}

template <class T>
T* OrThrow(T* P) {
  if (P == nullptr) throw std::bad_alloc();
  return P;
}

}  // namespace

void* operator new(size_t Size) { return OrThrow(Allocate(Size)); }
void* operator new[](size_t Size) { return OrThrow(Allocate(Size)); }
void* operator new(size_t Size, std::align_val_t Align) { return OrThrow(AllocateAligned(Size, Align)); }
void* operator new[](size_t Size, std::align_val_t Align) { return OrThrow(AllocateAligned(Size, Align)); }
// The nothrow forms skip OrThrow, so failure reaches the caller as null.
void* operator new(size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void* operator new[](size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void* operator new(size_t Size, std::align_val_t Align, const std::nothrow_t&) noexcept {
  return AllocateAligned(Size, Align);
}
void* operator new[](size_t Size, std::align_val_t Align, const std::nothrow_t&) noexcept {
  return AllocateAligned(Size, Align);
}
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, size_t) noexcept { std::free(P); }
void operator delete[](void* P, size_t) noexcept { std::free(P); }
// Memory from aligned_alloc is also released with free.
void operator delete(void* P, std::align_val_t) noexcept { std::free(P); }
void operator delete[](void* P, std::align_val_t) noexcept { std::free(P); }
void operator delete(void* P, size_t, std::align_val_t) noexcept { std::free(P); }
void operator delete[](void* P, size_t, std::align_val_t) noexcept { std::free(P); }
void operator delete(void* P, const std::nothrow_t&) noexcept { std::free(P); }
void operator delete[](void* P, const std::nothrow_t&) noexcept { std::free(P); }
void operator delete(void* P, std::align_val_t, const std::nothrow_t&) noexcept { std::free(P); }
void operator delete[](void* P, std::align_val_t, const std::nothrow_t&) noexcept { std::free(P); }

namespace quillora::test {

TAllocationWatch::TAllocationWatch() {
  // Reset before the flag is set, or a size just noted could be wiped.
  gLargest = 0;
  gWatching = true;
}

TAllocationWatch::~TAllocationWatch() { gWatching = false; }

size_t TAllocationWatch::Largest() {
  gWatching = false;
  return gLargest.load();
}

}  // namespace quillora::test
