/*
 * Maps typed values onto QSettings keys and back. The writers turn a value into a byte array or a
 * string and pass it to Store; the readers fetch a QVariant through Value and return nothing when
 * its form belongs to another kind. ParseInt serves both directions: what it accepts counts as an
 * integer, so WriteString marks such a text and ReadString refuses it unmarked.
 */
#include "app/platform/qt_settings_store.h"

#include <QByteArray>
#include <QVariant>
#include <charconv>

namespace quillora {

namespace {

constexpr QChar kTextMark = u'\'';
// Keeps a group that holds no value yet: QSettings knows groups only
// through their keys.
const QString kGroupMarker = QStringLiteral("~group");

// The length is passed along because a string_view need not end in a zero.
QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QString Key(std::string_view group, const QString& name) {
  if (group.empty()) return name;
  return FromUtf8(group) + u'/' + name;
}

QString Key(std::string_view group, std::string_view name) { return Key(group, FromUtf8(name)); }

// The plain decimal form WriteInt produces: an optional minus, no leading
// zeros, within 32 bits.
std::optional<int32_t> ParseInt(const QString& text) {
  const QByteArray digits = text.toLatin1();
  // The longest 32-bit value, "-2147483648", has 11 characters.
  if (digits.isEmpty() || digits.size() > 11) return std::nullopt;
  int32_t value = 0;
  const char* first = digits.constData();
  const char* last = first + digits.size();
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return std::nullopt;
  // Printing the value back refuses forms that from_chars takes but WriteInt never produces: "007"
  // parses as 7 and "-0" as 0, so both stay texts.
  if (QString::number(value) != text) return std::nullopt;
  return value;
}

// Tests the stored type, since QVariant::toString would convert a byte array as well.
bool IsText(const QVariant& v) { return v.metaType().id() == QMetaType::QString; }

}  // namespace

TQtSettingsStore::TQtSettingsStore()
    : settings_(std::make_unique<QSettings>(QStringLiteral("Harlowmede"), QStringLiteral("Quillora"))) {}

TQtSettingsStore::TQtSettingsStore(const QString& FilePath)
    : settings_(std::make_unique<QSettings>(FilePath, QSettings::NativeFormat)) {}

TQtSettingsStore::TQtSettingsStore(const QString& Organisation, const QString& Application)
    : settings_(std::make_unique<QSettings>(Organisation, Application)) {}

TQtSettingsStore::~TQtSettingsStore() = default;

void TQtSettingsStore::CreateGroup(std::string_view group) {
  if (group.empty() || HasGroup(group)) return;
  settings_->setValue(Key(group, kGroupMarker), 1);
}

bool TQtSettingsStore::HasGroup(std::string_view group) const {
  if (group.empty()) return true;
  settings_->beginGroup(FromUtf8(group));
  // The marker counts as a key here, so a group fresh from CreateGroup is found; endGroup must
  // follow, or later keys would get this group's prefix.
  const bool has = !settings_->childKeys().isEmpty() || !settings_->childGroups().isEmpty();
  settings_->endGroup();
  return has;
}

QVariant TQtSettingsStore::Value(std::string_view group, std::string_view name) const {
  return settings_->value(Key(group, name));
}

void TQtSettingsStore::Store(std::string_view group, std::string_view name, const QVariant& value) {
  // Set before the marker goes, so the group is never without a key.
  settings_->setValue(Key(group, name), value);
  // The marker has done its work once the group holds a value.
  if (!group.empty()) settings_->remove(Key(group, kGroupMarker));
}

std::optional<std::vector<uint8_t>> TQtSettingsStore::ReadBinary(std::string_view group, std::string_view name) const {
  const QVariant v = Value(group, name);
  // A missing key gives an invalid QVariant, which fails this test too.
  if (v.metaType().id() != QMetaType::QByteArray) return std::nullopt;
  const QByteArray bytes = v.toByteArray();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::optional<int32_t> TQtSettingsStore::ReadInt(std::string_view group, std::string_view name) const {
  const QVariant v = Value(group, name);
  if (!IsText(v)) return std::nullopt;
  return ParseInt(v.toString());
}

std::optional<std::string> TQtSettingsStore::ReadString(std::string_view group, std::string_view name) const {
  const QVariant v = Value(group, name);
  if (!IsText(v)) return std::nullopt;
  const QString text = v.toString();
  // Checked before ParseInt, so "'42" comes back as the text "42" while a bare "42" is refused as
  // an integer.
  if (text.startsWith(kTextMark)) return text.mid(1).toStdString();
  if (ParseInt(text)) return std::nullopt;
  return text.toStdString();
}

void TQtSettingsStore::WriteBinary(std::string_view group, std::string_view name, std::span<const uint8_t> data) {
  // QByteArray copies the bytes, so data need only last for this call.
  Store(group, name, QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())));
}

void TQtSettingsStore::WriteInt(std::string_view group, std::string_view name, int32_t value) {
  Store(group, name, QString::number(value));
}

void TQtSettingsStore::WriteString(std::string_view group, std::string_view name, std::string_view value) {
  QString text = FromUtf8(value);
  // "42" is stored as "'42" and "'a" as "''a"; ReadString takes off just one mark, which restores
  // both.
  if (text.startsWith(kTextMark) || ParseInt(text)) text.prepend(kTextMark);
  Store(group, name, text);
}

bool TQtSettingsStore::Sync() {
  settings_->sync();
  // sync() returns nothing itself, so the outcome is read from the status afterwards.
  return settings_->status() == QSettings::NoError;
}

}  // namespace quillora
