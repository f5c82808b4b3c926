#pragma once

// The OpenRaster fuzzer's second input form: the entries of an archive,
// each "NAME\nDATA", one after the other with kEntryMark between them,
// written here as a stored zip with true checksums, so that mutations reach
// stack.xml and the layer images instead of dying on a checksum. An input
// that starts with a zip signature is taken as an archive as it stands.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quillora::fuzz {

inline constexpr std::string_view kEntryMark = "#ZE#";

inline bool IsZip(const uint8_t* data, size_t size) {
  return size >= 4 && data[0] == 'P' && data[1] == 'K' && data[2] == 3 && data[3] == 4;
}

// The entries form of an archive, from its entries.
struct TEntry {
  std::string_view Name;
  std::vector<uint8_t> Data;
};

inline std::vector<uint8_t> JoinEntries(const std::vector<TEntry>& entries) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out.insert(out.end(), kEntryMark.begin(), kEntryMark.end());
    out.insert(out.end(), entries[i].Name.begin(), entries[i].Name.end());
    out.push_back('\n');
    out.insert(out.end(), entries[i].Data.begin(), entries[i].Data.end());
  }
  return out;
}

// The stored zip of an entries form.
inline std::vector<uint8_t> StoredZip(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out, directory;
  auto put16 = [](std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  auto put32 = [&](std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
  };
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  uint32_t count = 0;
  for (size_t start = 0; start <= all.size() && count < 0xFFFF; ++count) {
    size_t end = all.find(kEntryMark, start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view piece = all.substr(start, end - start);
    const size_t cut = piece.find('\n');
    const std::string_view name = piece.substr(0, cut),
                           body = cut == std::string_view::npos ? "" : piece.substr(cut + 1);
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    const uint32_t offset = uint32_t(out.size());
    auto common = [&](std::vector<uint8_t>& b) {
      put16(b, 20);
      put16(b, 0);
      put16(b, 0);  // stored
      put16(b, 0);
      put16(b, 0x5A21);
      put32(b, crc);
      put32(b, uint32_t(body.size()));
      put32(b, uint32_t(body.size()));
      put16(b, uint32_t(name.size()));
      put16(b, 0);
    };
    put32(out, 0x04034B50);
    common(out);
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(directory, 0x02014B50);
    put16(directory, 20);
    common(directory);
    for (int i = 0; i < 4; ++i) put16(directory, 0);
    put32(directory, 0);
    put32(directory, offset);
    directory.insert(directory.end(), name.begin(), name.end());
    start = end + kEntryMark.size();
  }
  const uint32_t at = uint32_t(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  put32(out, 0x06054B50);
  put32(out, 0);
  put16(out, count);
  put16(out, count);
  put32(out, uint32_t(directory.size()));
  put32(out, at);
  put16(out, 0);
  return out;
}

}  // namespace quillora::fuzz
