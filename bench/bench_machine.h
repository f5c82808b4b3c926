#pragma once

#include <fstream>
#include <string>

namespace quillora {

// The processor the benchmark ran on, as the kernel names it.
inline std::string CpuModel() {
  std::ifstream In("/proc/cpuinfo");
  for (std::string Line; std::getline(In, Line);)
    if (Line.rfind("model name", 0) == 0) {
      const size_t Colon = Line.find(':');
      return Colon == std::string::npos ? Line : Line.substr(Line.find_first_not_of(' ', Colon + 1));
    }
  return "unknown";
}

}  // namespace quillora
