/*
 * Pins the message format by value: the kinds and their payload limits, the 16-byte header, the
 * fixed-width text fields and the escaping of text for display. Expected bytes and limits stand
 * here as literals, not as the library's constants, so a changed format fails even while writer
 * and reader still agree with each other. The last test covers the send queue, whose message
 * numbers and byte positions must keep their meaning after its front is released. The tests share
 * no state and need neither sockets nor an event loop.
 */
#include "net/wire_message.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include "net/send_queue.h"

namespace quillora {
namespace {

TEST(WireMessage, KindTableRows) {
  struct TRow {
    int32_t Kind;
    int32_t Min;
    int32_t Max;
    TMessageOrigin Origin;
    bool Relayed;
    bool TakenEarly;
    bool ReachesJoining;
  };
  const TRow expected[] = {
      {0, 1, 4080, TMessageOrigin::AnySide, true, false, false},
      {1, 4, 4, TMessageOrigin::HostOnly, false, false, true},
      {2, 32, 32, TMessageOrigin::MemberOnly, false, true, false},
      {3, 4, 4, TMessageOrigin::HostOnly, false, false, true},
      {4, 256, 256, TMessageOrigin::HostOnly, false, false, true},
      {5, 0, 4080, TMessageOrigin::AnySide, true, false, false},
  };
  // The loop below looks up just the kinds listed here, so a kind added to the table without a row
  // would go unnoticed but for this count.
  ASSERT_EQ(MessageKindTable().size(), std::size(expected));
  for (const TRow& row : expected) {
    const TMessageKindInfo* info = FindMessageKind(row.Kind);
    ASSERT_NE(info, nullptr) << row.Kind;
    EXPECT_EQ(info->MinLength, row.Min) << info->Name;
    EXPECT_EQ(info->MaxLength, row.Max) << info->Name;
    EXPECT_EQ(info->Origin, row.Origin) << info->Name;
    EXPECT_EQ(info->Relayed, row.Relayed) << info->Name;
    EXPECT_EQ(info->TakenBeforeAdmission, row.TakenEarly) << info->Name;
    EXPECT_EQ(info->ReachesJoining, row.ReachesJoining) << info->Name;
    // Both limits are inclusive: kind 0 takes 1 and 4080 bytes but neither 0 nor 4081. Where the
    // minimum is 0, as for kind 5, the lower probe becomes a length of -1.
    EXPECT_FALSE(PayloadFitsKind(*info, row.Min - 1));
    EXPECT_TRUE(PayloadFitsKind(*info, row.Min));
    EXPECT_TRUE(PayloadFitsKind(*info, row.Max));
    EXPECT_FALSE(PayloadFitsKind(*info, row.Max + 1));
  }
  // Numbers just outside the table and the extremes of the type must give null; a lookup that
  // indexed without a range check would fail here.
  for (const int32_t kind : {-1, 6, 7, INT_MAX, INT_MIN}) EXPECT_EQ(FindMessageKind(kind), nullptr) << kind;
}

TEST(WireMessage, HeaderIsFourLittleEndianInts) {
  std::array<uint8_t, 16> bytes{};
  // Four different bytes in the length expose a swapped byte order, and -1 must survive as a
  // signed value. The length is far above 4080: writing and reading a header does not judge it.
  WriteWireHeader(bytes.data(), {5, 3, -1, 0x01020304});
  const std::array<uint8_t, 16> expected = {5, 0, 0, 0, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1};
  EXPECT_EQ(bytes, expected);
  const TWireHeader h = ReadWireHeader(bytes.data());
  EXPECT_EQ(h.Kind, 5);
  EXPECT_EQ(h.Sender, 3);
  EXPECT_EQ(h.Destination, -1);
  EXPECT_EQ(h.Length, 0x01020304);
}

TEST(WireMessage, ImpossibleLengths) {
  // 4081 is the first length past the largest payload. 4096 is 4080 plus the 16 header bytes, so a
  // length that wrongly counted the header is refused as well.
  for (const int32_t length : {INT_MIN, -16, -1, 4081, 4096, INT_MAX}) EXPECT_TRUE(IsImpossibleLength(length));
  for (const int32_t length : {0, 1, 32, 256, 4080}) EXPECT_FALSE(IsImpossibleLength(length));
}

TEST(WireMessage, TextFields) {
  struct TCase {
    std::string Text;
    std::string Carried;
  };
  const std::string han = "\xED\x95\x9C";  // one three-byte character
  // The cut goes by bytes, not characters: "a" and five three-byte characters make 1 + 15 = 16
  // bytes and fit exactly.
  const TCase cases[] = {
      {"", ""},
      {"HOST", "HOST"},
      {"exactly16bytes!!", "exactly16bytes!!"},
      {"seventeen bytes!!", "seventeen bytes!"},
      {std::string("ab\0cd", 5), "ab"},
      // Five characters fill 15 bytes; the sixth would be split, so it goes.
      {han + han + han + han + han + han, han + han + han + han + han},
      {"a" + han + han + han + han + han, "a" + han + han + han + han + han},
      // Bytes that are no UTF-8 are cut at the width.
      {std::string(20, '\x80'), std::string(16, '\x80')},
  };
  for (const TCase& c : cases) {
    std::array<uint8_t, 20> field;
    // The filler shows that the zeros after the text are really written, and the four bytes beyond
    // the width reveal an overrun.
    field.fill(0xAA);
    WriteTextField(field.data(), 16, c.Text);
    EXPECT_EQ(ReadTextField(field.data(), 16), c.Carried);
    EXPECT_EQ(FieldText(c.Text, 16), c.Carried);
    for (size_t i = c.Carried.size(); i < 16; ++i) EXPECT_EQ(field[i], 0) << i;
    EXPECT_EQ(field[16], 0xAA) << "wrote past the field";
  }
  // A full field has no terminating zero.
  std::array<uint8_t, 16> full;
  full.fill('x');
  EXPECT_EQ(ReadTextField(full.data(), 16), std::string(16, 'x'));
}

TEST(WireMessage, FieldTextsEqual) {
  EXPECT_TRUE(FieldTextsEqual("", ""));
  EXPECT_TRUE(FieldTextsEqual("secret", "secret"));
  EXPECT_FALSE(FieldTextsEqual("secret", "secreT"));
  EXPECT_FALSE(FieldTextsEqual("secret", ""));
  EXPECT_FALSE(FieldTextsEqual("", "secret"));
  EXPECT_FALSE(FieldTextsEqual("secret", "secret2"));
  // Both sides compare what a login can carry.
  EXPECT_TRUE(FieldTextsEqual("0123456789abcdefXYZ", "0123456789abcdef"));
}

TEST(WireMessage, EscapeForDisplay) {
  struct TCase {
    std::string Text;
    std::string Shown;
  };
  const TCase cases[] = {
      {"hello", "hello"},
      {"two\nlines", "two\\nlines"},
      {"cr\rtab\t", "cr\\rtab\\t"},
      {"esc\x1B[2J", "esc\\x1B[2J"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7F", "del\\x7F"},
      {"back\\slash", "back\\\\slash"},
      {"\xC2\x85nel", "\\u0085nel"},
      {"line\xE2\x80\xA8sep", "line\\u2028sep"},
      {"para\xE2\x80\xA9sep", "para\\u2029sep"},
      {"rtl\xE2\x80\xAEx", "rtl\\u202Ex"},
      {"\xED\x95\x9C\xEA\xB8\x80", "\xED\x95\x9C\xEA\xB8\x80"},
      {"bad\xFF\xC3", "bad\\xFF\\xC3"},
      {"\xE2\x80", "\\xE2\\x80"},
  };
  for (const TCase& c : cases) EXPECT_EQ(EscapeForDisplay(c.Text), c.Shown);
  // Whatever comes in, the result is one line of printable text.
  std::string every;
  for (int b = 0; b < 256; ++b) every += char(b);
  // Without the cast, a signed char from 0x80 up would be negative and count as below 0x20.
  for (const char ch : EscapeForDisplay(every)) EXPECT_FALSE(uint8_t(ch) < 0x20 || uint8_t(ch) == 0x7F);
}

TEST(WireMessage, VisibleNames) {
  EXPECT_FALSE(IsVisibleName(""));
  EXPECT_FALSE(IsVisibleName("   "));
  EXPECT_FALSE(IsVisibleName("\n\t\x7F"));
  EXPECT_TRUE(IsVisibleName(" a "));
  EXPECT_TRUE(IsVisibleName("\xED\x95\x9C"));
}

TEST(SendQueue, NumbersSurviveRelease) {
  TSendQueue q;
  const uint8_t payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Message i carries the first i bytes of the payload, its size given by the header's Length, so
  // no two messages are equally long and a wrong offset shows.
  for (int i = 0; i < 5; ++i) q.Append({0, 0, -1, i}, payload);
  EXPECT_EQ(q.Begin(), 0);
  EXPECT_EQ(q.End(), 5);
  EXPECT_EQ(q.TotalBytes(), 5 * 16 + 0 + 1 + 2 + 3 + 4);
  // Three headers and 0 + 1 + 2 payload bytes come before message 3, so it starts at byte 51.
  EXPECT_EQ(q.ByteStartOf(3), 3 * 16 + 0 + 1 + 2);
  q.ReleaseBefore(3);
  EXPECT_EQ(q.Begin(), 3);
  EXPECT_EQ(q.At(2), nullptr);
  ASSERT_NE(q.At(3), nullptr);
  EXPECT_EQ(q.At(3)->Header.Length, 3);
  // Still 51 after the release: positions count from the first message ever appended, not from the
  // oldest one kept.
  EXPECT_EQ(q.ByteStartOf(3), 3 * 16 + 0 + 1 + 2);
  // The number one past the last message is valid here and gives the total, 90.
  EXPECT_EQ(q.ByteStartOf(5), q.TotalBytes());
  EXPECT_EQ(std::vector<uint8_t>(q.At(4)->Bytes.begin() + 16, q.At(4)->Bytes.end()),
            std::vector<uint8_t>(payload, payload + 4));
  // Releasing past the end empties the queue but stops at End, so Begin becomes 5 and not 99.
  q.ReleaseBefore(99);
  EXPECT_EQ(q.Begin(), 5);
  EXPECT_EQ(q.At(5), nullptr);
}

}  // namespace
}  // namespace quillora
