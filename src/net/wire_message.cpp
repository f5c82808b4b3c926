/*
 * Converts, checks and displays what travels between host and members. The kKinds table holds the
 * rules for each message kind and is checked at compile time, numbers are assembled byte by byte
 * so the machine's byte order does not matter, and FieldText decides how a text is cut, so that
 * writing and comparing fields agree. EscapeForDisplay decodes text with DecodeUtf8 and escapes
 * what could mislead on screen. The functions share no changing state.
 */
#include "net/wire_message.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace quillora {

namespace {

// clang-format off
constexpr std::array<TMessageKindInfo, 6> kKinds = {{
  // kind          name           min              max              origin                       relayed taken-early reaches-joining
  {mkEvents,     "event data",  1,               kWireMaxPayload, TMessageOrigin::AnySide,    true,   false,      false},
  {mkWelcome,    "welcome",     4,               4,               TMessageOrigin::HostOnly,   false,  false,      true},
  {mkLogin,      "login",       kLoginLength,    kLoginLength,    TMessageOrigin::MemberOnly, false,  true,       false},
  {mkKeepAlive,  "keep-alive",  4,               4,               TMessageOrigin::HostOnly,   false,  false,      true},
  {mkMemberList, "member list", kMemberListLength, kMemberListLength, TMessageOrigin::HostOnly, false, false,     true},
  {mkChat,       "chat",        0,               kWireMaxPayload, TMessageOrigin::AnySide,    true,   false,      false},
}};
// clang-format on

constexpr bool KindsAreIndexed() {
  // FindMessageKind uses the kind as an index, so row 4 must hold kind 4. A relayed kind must be
  // one that either side may send.
  for (size_t i = 0; i < kKinds.size(); ++i) {
    if (kKinds[i].Kind != int32_t(i)) return false;
    if (kKinds[i].MinLength < 0 || kKinds[i].MaxLength > kWireMaxPayload) return false;
    if (kKinds[i].Relayed && kKinds[i].Origin != TMessageOrigin::AnySide) return false;
  }
  return true;
}
static_assert(KindsAreIndexed(), "kind rows must be indexed by kind and fit the framing");

// Length of the UTF-8 sequence starting at text[i] and its code point, or 0
// when the bytes there are no well-formed sequence.
int DecodeUtf8(std::string_view text, size_t i, uint32_t& codePoint) {
  const uint8_t lead = uint8_t(text[i]);
  int length = 0;
  uint32_t minimum = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + size_t(length) > text.size()) return 0;
  for (int k = 1; k < length; ++k) {
    const uint8_t next = uint8_t(text[i + size_t(k)]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = codePoint << 6 | (next & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past the Unicode range: E0 80 AF decodes to
  // 0x2F, below the three-byte minimum of 0x800.
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

// Characters that break a line or reorder what follows on screen.
bool IsDisplayHazard(uint32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::span<const TMessageKindInfo> MessageKindTable() { return kKinds; }

const TMessageKindInfo* FindMessageKind(int32_t kind) {
  if (kind < 0 || kind >= int32_t(kKinds.size())) return nullptr;
  return &kKinds[size_t(kind)];
}

bool PayloadFitsKind(const TMessageKindInfo& info, int32_t length) {
  return length >= info.MinLength && length <= info.MaxLength;
}

int32_t ReadInt32(const uint8_t* data) {
  // Widened to unsigned first: shifting a byte of 0x80 or more by 24 as int would reach the sign
  // bit. Four bytes of 0xFF give -1.
  return int32_t(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
}

void WriteInt32(uint8_t* data, int32_t value) {
  const uint32_t v = uint32_t(value);
  // Lowest byte first: 4080, or 0x0FF0, becomes F0 0F 00 00.
  for (int i = 0; i < 4; ++i) data[i] = uint8_t(v >> (8 * i));
}

TWireHeader ReadWireHeader(const uint8_t* data) {
  return {ReadInt32(data), ReadInt32(data + 4), ReadInt32(data + 8), ReadInt32(data + 12)};
}

void WriteWireHeader(uint8_t* data, const TWireHeader& header) {
  WriteInt32(data, header.Kind);
  WriteInt32(data + 4, header.Sender);
  WriteInt32(data + 8, header.Destination);
  WriteInt32(data + 12, header.Length);
}

std::string FieldText(std::string_view text, int32_t width) {
  size_t n = std::min(text.size(), size_t(std::max(width, 0)));
  // A field is read up to its first zero byte.
  const size_t zero = text.substr(0, n).find('\0');
  if (zero != std::string_view::npos) n = zero;
  // Cut back over continuation bytes so no character is split, but only when
  // the cut really lands inside a sequence that started within the field.
  if (n < text.size() && n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) {
    size_t start = n;
    while (start > 0 && n - start < 3 && (uint8_t(text[start - 1]) & 0xC0) == 0x80) --start;
    // With width 4, "abc" followed by the two-byte C3 A9 is first cut at n = 4; the lead byte is
    // found at 3, so n becomes 3 and "abc" remains.
    if (start > 0 && uint8_t(text[start - 1]) >= 0xC0) n = start - 1;
  }
  return std::string(text.substr(0, n));
}

void WriteTextField(uint8_t* field, int32_t width, std::string_view text) {
  if (width <= 0) return;
  std::memset(field, 0, size_t(width));
  // FieldText returns at most width bytes, so the copy fits. A text that fills the field leaves no
  // zero byte, which is why ReadTextField also stops at the width.
  const std::string cut = FieldText(text, width);
  std::memcpy(field, cut.data(), cut.size());
}

std::string ReadTextField(const uint8_t* field, int32_t width) {
  size_t n = 0;
  while (n < size_t(std::max(width, 0)) && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

bool FieldTextsEqual(std::string_view a, std::string_view b, int32_t width) {
  std::array<uint8_t, 64> fa{};
  std::array<uint8_t, 64> fb{};
  width = std::clamp(width, 0, int32_t(fa.size()));
  WriteTextField(fa.data(), width, a);
  WriteTextField(fb.data(), width, b);
  volatile uint8_t difference = 0;
  // Gathers differences over the whole width instead of stopping at the first; volatile keeps the
  // compiler from shortening the loop.
  for (int32_t i = 0; i < width; ++i) difference = difference | uint8_t(fa[size_t(i)] ^ fb[size_t(i)]);
  return difference == 0;
}

std::string EscapeForDisplay(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char escape[12];
  for (size_t i = 0; i < text.size();) {
    const uint8_t byte = uint8_t(text[i]);
    uint32_t c = 0;
    const int length = DecodeUtf8(text, i, c);
    if (length == 0) {
      // Consumes just the one byte, so decoding resumes at the next: C3 41 becomes \xC3 followed
      // by A.
      std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(byte));
      out += escape;
      ++i;
      continue;
    }
    if (c == '\\') {
      // Doubled so that a peer's typed backslash and n cannot be taken for the escape of a real
      // line break.
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(c));
      out += escape;
    } else if (IsDisplayHazard(c)) {
      std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(c));
      out += escape;
    } else {
      out.append(text.substr(i, size_t(length)));
    }
    i += size_t(length);
  }
  return out;
}

bool IsVisibleName(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char ch) {
    // As a signed char, a byte of 0x80 or more would be negative and fail the test; unsigned, it
    // counts as visible, so names outside ASCII pass. An empty name does not.
    const uint8_t b = uint8_t(ch);
    return b > 0x20 && b != 0x7F;
  });
}

}  // namespace quillora
