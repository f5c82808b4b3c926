#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillora {

// Framing of the collaboration protocol: every message is a 16-byte header
// (kind, sender, destination, length; 32-bit little-endian) and a payload.
inline constexpr int32_t kWireHeaderLength = 16;
inline constexpr int32_t kWireMaxPayload = 4080;
inline constexpr int32_t kWireMaxMessage = kWireHeaderLength + kWireMaxPayload;

inline constexpr int32_t kSlotCount = 8;  // member numbers 0..7, 0 the host
inline constexpr int32_t kDestinationAll = -1;
inline constexpr int32_t kDestinationHost = 0;

inline constexpr int32_t kTextFieldWidth = 16;  // user name, password, list name and address
inline constexpr int32_t kLoginLength = 2 * kTextFieldWidth;
inline constexpr int32_t kMemberRecordLength = 2 * kTextFieldWidth;
inline constexpr int32_t kMemberListLength = kSlotCount * kMemberRecordLength;

enum TMessageKind : int32_t {
  mkEvents = 0,
  mkWelcome = 1,
  mkLogin = 2,
  mkKeepAlive = 3,
  mkMemberList = 4,
  mkChat = 5,
};

enum class TMessageOrigin : uint8_t { AnySide, HostOnly, MemberOnly };

// One row per message kind; the host's acceptance, relay and admission
// rules and the member's checks are all read from here.
struct TMessageKindInfo {
  int32_t Kind;
  const char* Name;
  int32_t MinLength;
  int32_t MaxLength;
  TMessageOrigin Origin;
  // The host passes it on to its destination (never a login, which carries
  // a password, nor the host's own control messages).
  bool Relayed;
  // The host takes it from a connection that is not admitted yet.
  bool TakenBeforeAdmission;
  // Sent by the host to everyone, it also reaches members still joining;
  // other broadcast traffic waits until the member is admitted.
  bool ReachesJoining;
};

std::span<const TMessageKindInfo> MessageKindTable();

// The row of a kind, nullptr for a kind that is no message of the protocol.
const TMessageKindInfo* FindMessageKind(int32_t kind);

// Whether length is a payload length of the kind's row.
bool PayloadFitsKind(const TMessageKindInfo& info, int32_t length);

struct TWireHeader {
  int32_t Kind = 0;
  int32_t Sender = 0;
  int32_t Destination = 0;
  int32_t Length = 0;
};

TWireHeader ReadWireHeader(const uint8_t* data);
void WriteWireHeader(uint8_t* data, const TWireHeader& header);

// A length no message of this protocol can have: the connection that sent it
// is out of step and cannot be resynchronised.
inline constexpr bool IsImpossibleLength(int32_t length) { return length < 0 || length > kWireMaxPayload; }

int32_t ReadInt32(const uint8_t* data);
void WriteInt32(uint8_t* data, int32_t value);

// Fixed-width text fields: at most width bytes (cut back to a whole UTF-8
// character), zero-filled; read up to the first zero byte or the field's end.
void WriteTextField(uint8_t* field, int32_t width, std::string_view text);
std::string ReadTextField(const uint8_t* field, int32_t width);
// The text as a field of the given width would carry it.
std::string FieldText(std::string_view text, int32_t width);

// Compares two texts as their fields would carry them, touching every byte of
// both fields whatever the contents, so the time taken tells nothing.
bool FieldTextsEqual(std::string_view a, std::string_view b, int32_t width = kTextFieldWidth);

// A text received from a peer, made safe to show on one line: control
// characters (C0, DEL, C1), line and paragraph separators, backslashes and
// bytes that are not UTF-8 become visible escapes ("\n", "\x1B", "\u2028").
std::string EscapeForDisplay(std::string_view text);

// Whether a name has anything to show (some byte other than controls and
// spaces).
bool IsVisibleName(std::string_view name);

}  // namespace quillora
