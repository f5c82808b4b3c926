/*
 * Puts a header and its payload into one byte vector, which a test can feed whole, in pieces or
 * joined to others.
 */
#pragma once

// Messages as they travel on the wire, built by hand for the transport tests.

#include <cstdint>
#include <string_view>
#include <vector>

#include "net/wire_message.h"

namespace quillora::test {

// Nothing is checked, so unknown kinds can be built too; the header's length always matches the
// payload.
inline std::vector<uint8_t> WireMessage(int32_t kind, int32_t sender, int32_t destination,
                                        const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> m(static_cast<size_t>(kWireHeaderLength));
  WriteWireHeader(m.data(), {kind, sender, destination, int32_t(payload.size())});
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}

// Name first, then password, each zero-padded or cut to its field's width.
inline std::vector<uint8_t> LoginPayload(std::string_view name, std::string_view password) {
  std::vector<uint8_t> p(static_cast<size_t>(kLoginLength));
  WriteTextField(p.data(), kTextFieldWidth, name);
  WriteTextField(p.data() + kTextFieldWidth, kTextFieldWidth, password);
  return p;
}

}  // namespace quillora::test
