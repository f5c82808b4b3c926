#pragma once

#include <string>
#include <vector>

namespace quillora {

class SettingsStore;

// The "Open Recent" list: the last ten files opened or saved, newest first,
// kept in the settings group "Recent" as File0..File9.
class TRecentFiles {
 public:
  static constexpr int kMaxFiles = 10;

  explicit TRecentFiles(SettingsStore& Settings) : Settings_(Settings) {}

  // FileName moves to the front; the oldest beyond ten drops off.
  void Add(const std::string& FileName);
  // The list without the files that are gone, which are dropped from the settings too.
  std::vector<std::string> Files();

 private:
  std::vector<std::string> Read() const;
  void Write(const std::vector<std::string>& Files);

  SettingsStore& Settings_;
};

}  // namespace quillora
