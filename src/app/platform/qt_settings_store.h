#pragma once

#include <QSettings>
#include <QString>
#include <memory>

#include "core/settings_store.h"

namespace quillora {

// The settings store of the program over QSettings. Group "" is the
// program's own key, other groups its sub-keys ("pen1/WIDTH").
//
// The native settings file keeps no value types, so every value is stored
// in a form that says its kind: binary data as a byte array, an integer as
// its plain decimal digits, a text as itself, with a leading apostrophe
// added when the text would otherwise read as an integer or itself starts
// with one. A file edited by hand therefore reads "WinLeft=100" as an
// integer and "LastExecute=/usr/bin/quillora" as a text.
class TQtSettingsStore final : public SettingsStore {
 public:
  // The user's own settings: QSettings("Harlowmede", "Quillora").
  TQtSettingsStore();
  // A settings file of the native format at FilePath, for tests and tools
  // that must not touch the user's settings.
  explicit TQtSettingsStore(const QString& FilePath);
  TQtSettingsStore(const QString& Organisation, const QString& Application);
  ~TQtSettingsStore() override;

  TQtSettingsStore(const TQtSettingsStore&) = delete;
  TQtSettingsStore& operator=(const TQtSettingsStore&) = delete;

  void CreateGroup(std::string_view group) override;
  bool HasGroup(std::string_view group) const override;

  std::optional<std::vector<uint8_t>> ReadBinary(std::string_view group, std::string_view name) const override;
  std::optional<int32_t> ReadInt(std::string_view group, std::string_view name) const override;
  std::optional<std::string> ReadString(std::string_view group, std::string_view name) const override;

  void WriteBinary(std::string_view group, std::string_view name, std::span<const uint8_t> data) override;
  void WriteInt(std::string_view group, std::string_view name, int32_t value) override;
  void WriteString(std::string_view group, std::string_view name, std::string_view value) override;

  // Writes pending changes to the file; false when it could not be written.
  bool Sync();
  QString FileName() const { return settings_->fileName(); }

 private:
  QVariant Value(std::string_view group, std::string_view name) const;
  void Store(std::string_view group, std::string_view name, const QVariant& value);

  std::unique_ptr<QSettings> settings_;
};

}  // namespace quillora
