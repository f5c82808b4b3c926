#pragma once

#include <QString>
#include <string>

namespace quillora {

// The per-user folder that stands in for the program's own directory, which
// is not writable: the recovery file, the crash journal and the user's
// drawing cursor live here.
class TDataFolder {
 public:
  static constexpr const char* kRecoveryFileName = "$$$tmp.wpb";
  // One crash journal per open document.
  static constexpr const char* kJournalFolderName = "journals";
  static constexpr const char* kCursorFileName = "MYPOINT.CUR";

  // QStandardPaths::AppDataLocation of the running application.
  static TDataFolder UserFolder();

  // Creates Path (and its parents) when missing; Ok() says whether the
  // folder exists afterwards.
  explicit TDataFolder(const QString& Path);

  bool Ok() const { return ok_; }
  const QString& Path() const { return path_; }
  // Empty when the folder is not Ok, so nothing lands in the working folder.
  QString FilePath(const QString& Name) const;
  QString RecoveryFile() const { return FilePath(kRecoveryFileName); }
  QString JournalFolder() const { return FilePath(kJournalFolderName); }
  QString CursorFile() const { return FilePath(kCursorFileName); }

 private:
  QString path_;
  bool ok_ = false;
};

// A path as the engine's file functions take it (the local 8-bit encoding).
std::string EngineFileName(const QString& Path);

}  // namespace quillora
