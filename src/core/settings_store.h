#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quillora {

// Named values in groups (group "" is the program's own key, "pen1" one of
// its sub-keys). A value has one of three kinds: binary data, a 32-bit
// integer or a UTF-8 text. A read reports absent when the value is missing
// or is of another kind; the typed helpers also when its size is wrong.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  // Opening a preset creates its group even when nothing is written to it.
  virtual void CreateGroup(std::string_view group) = 0;
  virtual bool HasGroup(std::string_view group) const = 0;

  virtual std::optional<std::vector<uint8_t>> ReadBinary(std::string_view group, std::string_view name) const = 0;
  virtual std::optional<int32_t> ReadInt(std::string_view group, std::string_view name) const = 0;
  virtual std::optional<std::string> ReadString(std::string_view group, std::string_view name) const = 0;

  // A write replaces the value whatever kind it had, creating the group.
  virtual void WriteBinary(std::string_view group, std::string_view name, std::span<const uint8_t> data) = 0;
  virtual void WriteInt(std::string_view group, std::string_view name, int32_t value) = 0;
  virtual void WriteString(std::string_view group, std::string_view name, std::string_view value) = 0;

  // An 8-byte little-endian IEEE double held as binary data.
  std::optional<double> ReadDouble(std::string_view group, std::string_view name) const;
  void WriteDouble(std::string_view group, std::string_view name, double value);
  // A truth value held as an integer; any non-zero integer reads as true.
  std::optional<bool> ReadBool(std::string_view group, std::string_view name) const;
  void WriteBool(std::string_view group, std::string_view name, bool value);
};

// Keeps everything in memory; for tests and for tools that must not touch
// the user's settings.
class MemorySettingsStore final : public SettingsStore {
 public:
  void CreateGroup(std::string_view group) override;
  bool HasGroup(std::string_view group) const override;

  std::optional<std::vector<uint8_t>> ReadBinary(std::string_view group, std::string_view name) const override;
  std::optional<int32_t> ReadInt(std::string_view group, std::string_view name) const override;
  std::optional<std::string> ReadString(std::string_view group, std::string_view name) const override;

  void WriteBinary(std::string_view group, std::string_view name, std::span<const uint8_t> data) override;
  void WriteInt(std::string_view group, std::string_view name, int32_t value) override;
  void WriteString(std::string_view group, std::string_view name, std::string_view value) override;

  // Number of values in a group (0 for a missing one).
  size_t ValueCount(std::string_view group) const;

 private:
  using Value = std::variant<std::vector<uint8_t>, int32_t, std::string>;
  using Group = std::map<std::string, Value, std::less<>>;

  const Value* Find(std::string_view group, std::string_view name) const;
  void Store(std::string_view group, std::string_view name, Value value);

  std::map<std::string, Group, std::less<>> groups_;
};

}  // namespace quillora
