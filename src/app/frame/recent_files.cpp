/*
 * Keeps the recent file names in the settings alone: each change reads the numbered values into a
 * list, alters it and writes all of them back.
 */
#include "app/frame/recent_files.h"

#include <QFileInfo>
#include <algorithm>

#include "core/settings_store.h"

namespace quillora {

namespace {

constexpr const char* kGroup = "Recent";

std::string ValueName(int Index) { return "File" + std::to_string(Index); }

bool Exists(const std::string& FileName) { return QFileInfo(QString::fromStdString(FileName)).isFile(); }

}  // namespace

std::vector<std::string> TRecentFiles::Read() const {
  std::vector<std::string> Files;
  for (int i = 0; i < kMaxFiles; ++i)
    if (auto Name = Settings_.ReadString(kGroup, ValueName(i)); Name && !Name->empty()) Files.push_back(*Name);
  return Files;
}

void TRecentFiles::Write(const std::vector<std::string>& Files) {
  // Slots beyond the list are overwritten with empty strings, which Read skips, so a shorter list
  // leaves no old names behind.
  for (int i = 0; i < kMaxFiles; ++i)
    Settings_.WriteString(kGroup, ValueName(i), i < int(Files.size()) ? Files[size_t(i)] : std::string());
}

void TRecentFiles::Add(const std::string& FileName) {
  std::vector<std::string> Files = Read();
  // Erasing first keeps a name from appearing twice: adding b to a, b, c gives b, a, c.
  std::erase(Files, FileName);
  Files.insert(Files.begin(), FileName);
  if (Files.size() > size_t(kMaxFiles)) Files.resize(size_t(kMaxFiles));
  Write(Files);
}

std::vector<std::string> TRecentFiles::Files() {
  std::vector<std::string> Files = Read();
  const size_t Before = Files.size();
  std::erase_if(Files, [](const std::string& F) { return !Exists(F); });
  if (Files.size() != Before) Write(Files);
  return Files;
}

}  // namespace quillora
