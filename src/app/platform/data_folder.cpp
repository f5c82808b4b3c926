#include "app/platform/data_folder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace quillora {

TDataFolder TDataFolder::UserFolder() {
  return TDataFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

TDataFolder::TDataFolder(const QString& Path) : path_(Path) {
  // An empty location means the platform has none to offer; never fall back
  // to the working directory.
  ok_ = !path_.isEmpty() && QDir().mkpath(path_);
}

QString TDataFolder::FilePath(const QString& Name) const {
  if (!ok_) return {};
  return QDir(path_).filePath(Name);
}

std::string EngineFileName(const QString& Path) { return QFile::encodeName(Path).toStdString(); }

}  // namespace quillora
