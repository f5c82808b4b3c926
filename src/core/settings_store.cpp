/*
 * Builds the typed helpers for doubles and truth values on the basic reads and writes, and
 * implements the in-memory store as a map of groups, each a map of variants. Writes there go
 * through Store and reads through Find, followed by a check of the kind held. The helpers use only
 * the virtual functions, so they work over other stores as well.
 */
#include "core/settings_store.h"

#include <bit>

namespace quillora {

std::optional<double> SettingsStore::ReadDouble(std::string_view group, std::string_view name) const {
  const auto data = ReadBinary(group, name);
  if (!data || data->size() != 8) return std::nullopt;
  uint64_t bits = 0;
  // Each byte is widened to 64 bits before shifting, since a shift of up to 56 would not fit an
  // int.
  for (int i = 0; i < 8; ++i) bits |= uint64_t((*data)[size_t(i)]) << (8 * i);
  return std::bit_cast<double>(bits);
}

void SettingsStore::WriteDouble(std::string_view group, std::string_view name, double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  uint8_t data[8];
  // Shifts fix the byte order on any host: 1.0 is 0x3FF0000000000000 and is stored as six zero
  // bytes, then F0 3F.
  for (int i = 0; i < 8; ++i) data[i] = uint8_t(bits >> (8 * i));
  WriteBinary(group, name, data);
}

std::optional<bool> SettingsStore::ReadBool(std::string_view group, std::string_view name) const {
  const auto value = ReadInt(group, name);
  // Absent stays distinct from false, so callers can apply their own default.
  if (!value) return std::nullopt;
  return *value != 0;
}

void SettingsStore::WriteBool(std::string_view group, std::string_view name, bool value) {
  WriteInt(group, name, value ? 1 : 0);
}

void MemorySettingsStore::CreateGroup(std::string_view group) {
  if (groups_.find(group) == groups_.end()) groups_.emplace(std::string(group), Group{});
}

bool MemorySettingsStore::HasGroup(std::string_view group) const { return groups_.find(group) != groups_.end(); }

// Returns null for a missing group and a missing name alike. The pointer refers into the map, and
// the reads copy the value out.
const MemorySettingsStore::Value* MemorySettingsStore::Find(std::string_view group, std::string_view name) const {
  const auto g = groups_.find(group);
  if (g == groups_.end()) return nullptr;
  const auto v = g->second.find(name);
  return v == g->second.end() ? nullptr : &v->second;
}

void MemorySettingsStore::Store(std::string_view group, std::string_view name, Value value) {
  // Makes sure the group exists, so the lookup on the next line can be dereferenced unchecked.
  CreateGroup(group);
  auto& values = groups_.find(group)->second;
  const auto v = values.find(name);
  if (v == values.end())
    values.emplace(std::string(name), std::move(value));
  else
    v->second = std::move(value);
}

std::optional<std::vector<uint8_t>> MemorySettingsStore::ReadBinary(std::string_view group,
                                                                    std::string_view name) const {
  const Value* v = Find(group, name);
  // Checked first because std::get throws when the variant holds another kind.
  if (v == nullptr || !std::holds_alternative<std::vector<uint8_t>>(*v)) return std::nullopt;
  return std::get<std::vector<uint8_t>>(*v);
}

std::optional<int32_t> MemorySettingsStore::ReadInt(std::string_view group, std::string_view name) const {
  const Value* v = Find(group, name);
  if (v == nullptr || !std::holds_alternative<int32_t>(*v)) return std::nullopt;
  return std::get<int32_t>(*v);
}

std::optional<std::string> MemorySettingsStore::ReadString(std::string_view group, std::string_view name) const {
  const Value* v = Find(group, name);
  if (v == nullptr || !std::holds_alternative<std::string>(*v)) return std::nullopt;
  return std::get<std::string>(*v);
}

void MemorySettingsStore::WriteBinary(std::string_view group, std::string_view name, std::span<const uint8_t> data) {
  // Copies the bytes, so the caller's buffer need not outlive the call.
  Store(group, name, std::vector<uint8_t>(data.begin(), data.end()));
}

void MemorySettingsStore::WriteInt(std::string_view group, std::string_view name, int32_t value) {
  Store(group, name, value);
}

void MemorySettingsStore::WriteString(std::string_view group, std::string_view name, std::string_view value) {
  Store(group, name, std::string(value));
}

size_t MemorySettingsStore::ValueCount(std::string_view group) const {
  const auto g = groups_.find(group);
  return g == groups_.end() ? 0 : g->second.size();
}

}  // namespace quillora
