#pragma once

// How far this process's peak resident memory rose over a piece of work:
// what a decoder touched, whichever allocator the library below it uses.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace quillora::testfiles {

class TPeakMemoryWatch {
 public:
  // Lowers the peak to what is resident now; false where the system cannot.
  TPeakMemoryWatch() : Start_(-1) {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    if (clear) Start_ = PeakBytes();
  }
  bool Watching() const { return Start_ >= 0; }
  int64_t Growth() const { return PeakBytes() - Start_; }

 private:
  static int64_t PeakBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
  }

  int64_t Start_;
};

}  // namespace quillora::testfiles
