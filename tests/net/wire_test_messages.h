#pragma once

// Messages as they travel on the wire, laid out byte by byte for the
// transport tests, independently of the transport's own encoders: a header
// of four little-endian 32-bit integers (kind, sender, destination, payload
// length), then the payload.

#include <cstdint>
#include <string_view>
#include <vector>

namespace quillora::test {

inline void AppendLe32(std::vector<uint8_t>& out, int32_t value) {
  const uint32_t v = uint32_t(value);
  out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

inline std::vector<uint8_t> WireMessage(int32_t kind, int32_t sender, int32_t destination,
                                        const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> m;
  for (const int32_t v : {kind, sender, destination, int32_t(payload.size())}) AppendLe32(m, v);
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}

// Text as a 16-byte field: its bytes, then zeros. For texts of at most 16
// bytes without a zero byte, which need no cutting.
inline void AppendField(std::vector<uint8_t>& out, std::string_view text) {
  const size_t end = out.size() + 16;
  out.insert(out.end(), text.begin(), text.end());
  out.resize(end, 0);
}

// A login: the user name's field, then the password's.
inline std::vector<uint8_t> LoginPayload(std::string_view name, std::string_view password) {
  std::vector<uint8_t> p;
  AppendField(p, name);
  AppendField(p, password);
  return p;
}

}  // namespace quillora::test
