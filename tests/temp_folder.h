#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quillora::test {

// An empty folder for one test, removed with everything in it afterwards.
// Its name carries the process and the test, so tests running side by side
// never share one.
class TempFolder {
 public:
  TempFolder() {
    const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string Name = "quillora-" + std::to_string(::getpid()) + "-" + Info->test_suite_name() + "-" + Info->name();
    // Parameterised tests carry slashes in their names ("Prefix/Suite",
    // "Name/0"): one folder, not a tree whose root would be left behind.
    std::replace(Name.begin(), Name.end(), '/', '_');
    Path_ = std::filesystem::temp_directory_path() / Name;
    std::filesystem::remove_all(Path_);
    std::filesystem::create_directories(Path_);
  }
  ~TempFolder() {
    std::error_code Ignored;
    std::filesystem::remove_all(Path_, Ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string operator/(const std::string& Name) const { return (Path_ / Name).string(); }
  const std::filesystem::path& Path() const { return Path_; }
  size_t EntryCount() const {
    // Counts direct entries; a subfolder is one, whatever it holds.
    return size_t(std::distance(std::filesystem::directory_iterator(Path_), std::filesystem::directory_iterator()));
  }

 private:
  std::filesystem::path Path_;
};

// A file that cannot be opened reads as empty.
inline std::vector<uint8_t> ReadAll(const std::string& Name) {
  std::ifstream In(Name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& Name, const std::vector<uint8_t>& Data) {
  std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Data.data()), std::streamsize(Data.size()));
}

}  // namespace quillora::test
