#pragma once

#include <cstddef>

namespace quillora::test {

// The largest single allocation through operator new, on any thread, from
// construction to Largest(). This test program replaces the global
// allocation functions: the one way to see what the libraries below us
// allocate on our behalf.
class TAllocationWatch {
 public:
  TAllocationWatch();
  ~TAllocationWatch();
  TAllocationWatch(const TAllocationWatch&) = delete;
  TAllocationWatch& operator=(const TAllocationWatch&) = delete;

  // Stops watching; the largest request seen.
  size_t Largest();
};

}  // namespace quillora::test
