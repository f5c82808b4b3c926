// The transport's message parser, on a transport set up without sockets: as
// the host parsing what one member sends, or as a member parsing what its
// host sends, the bytes arriving in pieces so that messages are cut
// anywhere. Every text the transport hands on must be safe to show once
// escaped, and every member stream must read back whole. The event-boundary
// scanner that follows each stream is checked against the protocol table on
// the event payloads of the same bytes.
//
// Input: byte 0 bit 0 chooses the side that parses (0 host, 1 member); for
// the host, bits 1-3 pick the sending member (1 + value % 5: 1 to 3
// admitted, 4 and 5 not logged in yet) and bits 4-5 what the session layer
// decides once it has logged in (1 admit, 2 refuse); byte 1 is the piece
// size in units of 8 bytes (0: all at once); then the bytes as received.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "events/event_table.h"
#include "net/event_boundary.h"
#include "net/my_socket.h"
#include "net/wire_message.h"

using namespace quillora;

namespace {

using TBytes = std::vector<uint8_t>;

// ---- what the transport hands on ----

bool IsWellFormedUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const uint8_t lead = uint8_t(text[i]);
    size_t length = 1;
    uint32_t low = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, low = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = 0x10000;
    else if (lead >= 0x80) return false;
    if (i + length > text.size()) return false;
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const uint8_t next = uint8_t(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// A text from a peer, escaped for a one-line display: well-formed, and with
// no control characters or line breaks left.
void CheckShown(const std::string& text) {
  const std::string shown = EscapeForDisplay(text);
  if (!IsWellFormedUtf8(shown)) __builtin_trap();
  for (size_t i = 0; i < shown.size(); ++i) {
    const uint8_t c = uint8_t(shown[i]);
    if (c < 0x20 || c == 0x7F) __builtin_trap();
    if (c == 0xC2 && i + 1 < shown.size() && uint8_t(shown[i + 1]) < 0xA0) __builtin_trap();  // C1
    if (c == 0xE2 && i + 2 < shown.size() && uint8_t(shown[i + 1]) == 0x80 &&
        (uint8_t(shown[i + 2]) == 0xA8 || uint8_t(shown[i + 2]) == 0xA9))
      __builtin_trap();
  }
}

void DrainSide(TMySocket& side) {
  for (int32_t m = 0; m < kSlotCount; ++m) {
    CheckShown(side.TakeChatText(m));
    CheckShown(side.MemberName(m));
    const int32_t available = side.MemberStreamAvailable(m);
    if (available < 0) __builtin_trap();
    TBytes stream(size_t(available) + 1);
    if (available > 0 && !side.ReadMemberStream(m, stream.data(), available)) __builtin_trap();
    if (side.MemberStreamAvailable(m) != 0 || side.ReadMemberStream(m, stream.data(), 1)) __builtin_trap();
  }
}

// ---- the event-boundary scanner against the table ----

// The event payloads of a byte string read as framed messages, in order.
std::vector<TBytes> EventPayloads(const uint8_t* data, size_t size) {
  std::vector<TBytes> payloads;
  for (size_t at = 0; size - at >= size_t(kWireHeaderLength);) {
    const TWireHeader h = ReadWireHeader(data + at);
    if (IsImpossibleLength(h.Length) || size - at - size_t(kWireHeaderLength) < size_t(h.Length)) break;
    const uint8_t* payload = data + at + kWireHeaderLength;
    if (h.Kind == mkEvents && h.Length > 0) payloads.emplace_back(payload, payload + h.Length);
    at += size_t(kWireHeaderLength + h.Length);
  }
  return payloads;
}

void CheckScanner(const std::vector<TBytes>& pieces) {
  TBytes stream;
  for (const TBytes& p : pieces) stream.insert(stream.end(), p.begin(), p.end());
  // Where events begin: each whole event's end, up to a word that is no
  // event or an event the stream ends inside of, which begin there too.
  std::vector<int64_t> starts;
  bool lost = false;
  for (int64_t at = 0; at < int64_t(stream.size());) {
    starts.push_back(at);
    const TEventMeasure m = MeasureEvent(stream.data() + at, int64_t(stream.size()) - at);
    if (m.Extent == TEventExtent::Unknown) lost = true;
    if (m.Extent != TEventExtent::Whole) break;
    at += m.Length;
  }
  TEventBoundaryScanner scanner;
  size_t next = 0;
  int64_t position = 0;
  for (const TBytes& p : pieces) {
    const int64_t end = position + int64_t(p.size());
    while (next < starts.size() && starts[next] < position) ++next;
    const int32_t expected = next < starts.size() && starts[next] < end ? int32_t(starts[next] - position) : -1;
    if (scanner.Feed(p.data(), int32_t(p.size())) != expected) __builtin_trap();
    position = end;
    if (scanner.Position() != position) __builtin_trap();
  }
  if (scanner.Lost() != lost) __builtin_trap();
  if (!lost && !starts.empty() && (scanner.EventStart() != starts.back() && scanner.EventStart() != position))
    __builtin_trap();
}

// ---- the parser ----

// Host: members 1 to 3 are admitted, 4 and 5 connected but not logged in.
// Decision 1 admits the sender once it has logged in, 2 refuses it.
void HostParses(int32_t origin, int decision, const uint8_t* data, size_t size, size_t piece) {
  TMySocket host([] { return uint32_t(1000); });
  host.StartDetached(true);
  for (size_t fed = 0; fed < size;) {
    const size_t n = std::min(piece == 0 ? size : piece, size - fed);
    host.FeedReceived(origin, data + fed, int32_t(n));
    fed += n;
    if (host.MemberPresent(origin) && host.BytesReceived() != int64_t(fed)) __builtin_trap();
    if (host.MemberPresent(origin) && host.MemberLoggedIn(origin) && !host.MemberAdmitted(origin)) {
      if (decision == 1) host.AdmitMember(origin);
      if (decision == 2) host.RefuseMember(origin);
    }
    host.Pump();
    DrainSide(host);
  }
}

void MemberParses(const uint8_t* data, size_t size, size_t piece) {
  TMySocket member([] { return uint32_t(1000); });
  member.StartDetached(false);
  for (size_t fed = 0; fed < size;) {
    const size_t n = std::min(piece == 0 ? size : piece, size - fed);
    member.FeedReceived(0, data + fed, int32_t(n));
    fed += n;
    const bool gone = member.Status() == kSocketClosed || member.Status() == kSocketFailed;
    if (!gone && member.BytesReceived() != int64_t(fed)) __builtin_trap();
    if (member.Joined() && (member.OwnNumber() < 1 || member.OwnNumber() >= kSlotCount)) __builtin_trap();
    member.Pump();
    DrainSide(member);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  const uint8_t flags = data[0];
  const size_t piece = size_t(data[1]) * 8;
  const uint8_t* wire = data + 2;
  const size_t wireSize = size - 2;

  CheckScanner(EventPayloads(wire, wireSize));
  if ((flags & 1) == 0)
    HostParses(1 + ((flags >> 1) & 7) % 5, (flags >> 4) & 3, wire, wireSize, piece);
  else
    MemberParses(wire, wireSize, piece);
  return 0;
}
