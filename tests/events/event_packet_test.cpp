/*
 * Checks the byte stream that TEventPacket builds, reads back, validates and moves to and from
 * disk. Writers append a two-byte opcode and its fields, low byte first, and readers consume them
 * from a separate read position, so most tests write, then compare raw bytes or decode them again.
 * A stroke spans several calls: its head goes out first, points follow, and closing it fills in
 * the point count, which makes the call order matter. The later tests feed whole and damaged
 * recordings to CheckAndLoad, ExportFile and ImportFile, and check both the result and what
 * remains of the packet or file after a failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "event_test_util.h"
#include "temp_folder.h"

namespace quillora {
namespace {

using test::Bytes;
using test::Join;
using test::Load;

TEST(StrokeWriting, CountIsPatchedInAtTheEnd) {
  TEventPacket p;
  TStroke b;
  p.WriteStrokeBegin(b, 5, 6, 0.25f);
  for (int i = 0; i < 3; ++i) p.WriteStrokePoint(b, float(i), float(-i), 1.0f);
  EXPECT_TRUE(p.InStroke());
  EXPECT_EQ(p.PointCounter(), 3);
  // The head takes 27 bytes, its last two being the point count at offset 25, and each point adds
  // three words: 27 + 3 * 6 = 45.
  EXPECT_EQ(p.Memory().Size(), 45);
  // PointCounter already says 3, but the stored count stays 0 until WriteStrokeEnd, so an open
  // stroke's bytes do not yet describe its points.
  EXPECT_EQ(p.Memory().ReadWord(25), 0);
  p.WriteStrokeEnd();
  EXPECT_FALSE(p.InStroke());
  EXPECT_EQ(p.Memory().Size(), 45);
  EXPECT_EQ(p.Memory().ReadWord(25), 3);
  p.WriteStrokeEnd();  // nothing open: must not patch anything
  EXPECT_EQ(p.Memory().ReadWord(25), 3);
  // The third point starts at 27 + 2 * 6 = 39 and its pressure is the last of its three words, at
  // 43; pressure 1.0 is stored as 1024.
  EXPECT_EQ(p.Memory().ReadWord(43), 1024);
}

TEST(StrokeWriting, AStrayPointOrASecondHeadCannotBreakTheStream) {
  TEventPacket p;
  TStroke b;
  p.WriteStrokePoint(b, 1, 1, 1);  // no stroke open
  EXPECT_EQ(p.Memory().Size(), 0);
  p.WriteStrokeBegin(b, 0, 0, 0);
  p.WriteStrokePoint(b, 1, 1, 1);
  p.WriteStrokeBegin(b, 0, 0, 0);  // closes the first one
  p.WriteStrokePoint(b, 2, 2, 1);
  p.WriteStrokePoint(b, 3, 3, 1);
  p.WriteStrokeEnd();
  // The first stroke takes 27 + 6 = 33 bytes, so the second head starts at 33 and its count lies
  // at 33 + 25. Reading 1 here shows that the second WriteStrokeBegin patched the first count
  // before starting its own head.
  EXPECT_EQ(p.Memory().ReadWord(25), 1);
  EXPECT_EQ(p.Memory().ReadWord(33 + 25), 2);
  EXPECT_EQ(p.Memory().Size(), 33 + 39);
}

TEST(StrokeWriting, CountStopsAtItsFieldsLimit) {
  TEventPacket p;
  TStroke b;
  p.WriteStrokeBegin(b, 0, 0, 0);
  // Five points more than a 16-bit count can hold. The surplus must add no bytes either: if they
  // were written while the count stayed at 65535, a reader would take them for the next event.
  for (int i = 0; i < 65540; ++i) p.WriteStrokePoint(b, 1, 1, 1);
  EXPECT_EQ(p.PointCounter(), 65535);
  p.WriteStrokeEnd();
  EXPECT_EQ(p.Memory().Size(), 27 + 6 * 65535);
  EXPECT_EQ(p.Memory().ReadWord(25), 65535);
}

TEST(StrokeReading, AStrokeWithoutPointsLeavesThePacketBetweenEvents) {
  TEventPacket p;
  TStroke b;
  p.WriteStrokeBegin(b, 7, 8, 1);
  p.WriteStrokeEnd();
  p.WriteUndo(4);
  EXPECT_EQ(p.Memory().Size(), 27 + 3);

  TStroke r;
  float x, y, pr;
  ASSERT_TRUE(p.HasWholeEvent());
  EXPECT_EQ(p.ReadOpcode(), evStroke);
  p.ReadStrokeBegin(r, x, y, pr);
  // Reading the last point normally ends a stroke; with a count of 0 no such read comes, so
  // ReadStrokeBegin itself must leave the stroke state, or the undo behind it could not be read as
  // an event.
  EXPECT_FALSE(p.InStroke());
  EXPECT_EQ(p.PointCounter(), 0);
  EXPECT_EQ(x, 7.0f);
  ASSERT_TRUE(p.HasWholeEvent());
  EXPECT_EQ(p.ReadOpcode(), evUndo);
}

TEST(StrokeReading, ReadersStayInsideDataNoCheckHasPassed) {
  TEventPacket p;
  // A stroke head claiming 65535 points, cut off after its head.
  std::vector<uint8_t> head(27, 0);
  // Sets both bytes of the count field at offset 25, giving 65535; the zero opcode in front is
  // read as a stroke.
  head[25] = head[26] = 0xFF;
  Load(p, head);
  TStroke r;
  float x = 1, y = 1, pr = 1;
  p.ReadOpcode();
  p.ReadStrokeBegin(r, x, y, pr);
  EXPECT_EQ(p.PointCounter(), 65535);
  int reads = 1;
  while (!p.ReadStrokePoint(x, y, pr)) ++reads;
  // ReadStrokePoint returns true on the last point, and the counter starts at 1 to include that
  // call. The claimed points would need 65535 * 6 = 393210 bytes, more than the 256000 the buffer
  // holds, so the reads must yield zeros without moving past the capacity.
  EXPECT_EQ(reads, 65535);
  EXPECT_EQ(x, 0.0f);
  EXPECT_LE(p.Memory().ReadPosition(), p.Memory().Capacity());

  // A polygon with a huge count and no points; then reads past the end.
  Load(p, {0x29, 0x01, 0x03, 0xFF, 0xFF});
  int32_t layer = 0;
  std::vector<TIntPoint> pts;
  p.ReadOpcode();
  p.ReadClearPolygon(layer, pts);
  EXPECT_EQ(pts.size(), 65535u);
  EXPECT_EQ(pts.back(), (TIntPoint{0, 0}));
  int32_t w = 1, h = 1;
  // Each read asks for four bytes, 800000 in total, so the position would run far beyond the
  // buffer if it were not held back.
  for (int i = 0; i < 200000; ++i) p.ReadNewCanvas(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_LE(p.Memory().ReadPosition(), p.Memory().Capacity());
  EXPECT_FALSE(p.HasWholeEvent());
}

TEST(EventPacket, ClearEndMarkerAndProgress) {
  TEventPacket p;
  EXPECT_EQ(p.Scale(), 1.0f);
  EXPECT_EQ(p.Memory().Capacity(), 256000);
  // An empty packet counts as fully replayed, so there is no division by a size of zero.
  EXPECT_EQ(p.ReplayProgress(), 100.0f);
  p.WriteNewCanvas(4, 4);
  p.WriteEnd();
  EXPECT_EQ(Bytes(p), (std::vector<uint8_t>{0x00, 0x02, 0x04, 0x00, 0x04, 0x00, 0xFF, 0xFF}));
  p.Memory().Skip(2);
  // Two of the eight bytes are read: 2 / 8 = 25 percent.
  EXPECT_EQ(p.ReplayProgress(), 25.0f);

  // Replay ends after reading evEnd; dropping it must not leave the read
  // position beyond the data, or the next event would be misread.
  p.Memory().Skip(6);
  p.DropEndMarker();
  EXPECT_EQ(p.Memory().Size(), 6);
  EXPECT_EQ(p.Memory().Available(), 0);
  p.WriteUndo(3);
  ASSERT_TRUE(p.HasWholeEvent());
  EXPECT_EQ(p.ReadOpcode(), evUndo);

  TStroke b;
  p.WriteStrokeBegin(b, 0, 0, 0);
  p.Clear();
  EXPECT_FALSE(p.InStroke());
  EXPECT_EQ(p.Memory().Size(), 0);
  EXPECT_EQ(p.Memory().ReadPosition(), 0);
}

// A recording of one of each kind of part: canvas, colour, a three-point
// stroke, a polygon and the end.
std::vector<uint8_t> SampleRecording() {
  // Other tests cut this recording by offset: the canvas takes 6 bytes and the paper colour 5, so
  // the stroke starts at byte 11 and, with three points, runs 45 bytes to 56. The last two bytes
  // are the end marker.
  TEventPacket p;
  TStroke b = test::SampleBrush();
  p.WriteNewCanvas(300, 200);
  p.WritePaperColor(0xEEDDCC);
  p.WriteStrokeBegin(b, 1, 2, 0.1f);
  for (int i = 0; i < 3; ++i) p.WriteStrokePoint(b, float(10 + i), 20, 0.5f);
  p.WriteStrokeEnd();
  const TIntPoint pts[] = {{0, 0}, {10, 0}, {5, 5}};
  p.WriteFillPolygon(0, 0x112233, pts);
  p.WriteEnd();
  return Bytes(p);
}

TEST(CheckAndLoad, AcceptsACompleteRecordingRewound) {
  const std::vector<uint8_t> rec = SampleRecording();
  TMyMemory source(16);
  source.WriteBlock(rec.data(), int32_t(rec.size()));
  source.Skip(9);  // checked from its start whatever the cursor says
  TEventPacket p;
  // Leaves old content and a moved read position behind, both of which a successful load must
  // replace.
  p.WriteUndo(1);
  p.Memory().Skip(1);
  std::string reason = "untouched";
  ASSERT_TRUE(p.CheckAndLoad(source, &reason));
  EXPECT_EQ(reason, "untouched");
  EXPECT_EQ(Bytes(p), rec);
  EXPECT_EQ(p.Memory().ReadPosition(), 0);
  EXPECT_FALSE(p.InStroke());
  EXPECT_EQ(p.Memory().Capacity(), 256000);
}

TEST(CheckAndLoad, RejectsWithAReasonAndLeavesThePacketAlone) {
  const std::vector<uint8_t> rec = SampleRecording();
  const std::vector<uint8_t> canvas = {0x00, 0x02, 0x2C, 0x01, 0xC8, 0x00};
  const std::vector<uint8_t> end = {0xFF, 0xFF};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string reason;
  };
  // Offsets in the reasons are where the failing event starts, not where the data runs out: a
  // stroke cut after 40 of its 45 bytes is reported at 11. An unknown word is reported as such
  // even in first place, ahead of the rule that a canvas comes first. The 0x0005 case carries 25
  // zero bytes, a full stroke head without points, so only its opcode can cause the refusal.
  const std::vector<Case> cases = {
      {"empty", {}, "empty recording"},
      {"paper colour first", Join({{0x01, 0x02, 1, 2, 3}, end}), "first event is not a new canvas"},
      {"end first", end, "first event is not a new canvas"},
      {"no end", std::vector<uint8_t>(rec.begin(), rec.end() - 2), "missing end marker"},
      {"stroke cut short", std::vector<uint8_t>(rec.begin(), rec.begin() + 11 + 40), "truncated event at byte 11"},
      {"stroke head cut short", std::vector<uint8_t>(rec.begin(), rec.begin() + 11 + 26), "truncated event at byte 11"},
      {"one stray byte", Join({canvas, {0xFF}}), "truncated event at byte 6"},
      {"canvas cut short", {0x00, 0x02, 0x2C, 0x01}, "truncated event at byte 0"},
      {"unknown word", Join({canvas, {0x34, 0x12}, end}), "unknown event word 0x1234 at byte 6"},
      {"unknown word first", Join({{0x06, 0x00}, canvas, end}), "unknown event word 0x0006 at byte 0"},
      {"stroke opcode beyond the tools", Join({canvas, {0x05, 0x00}, std::vector<uint8_t>(25, 0), end}),
       "unknown event word 0x0005 at byte 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMyMemory source(16);
    source.WriteBlock(c.bytes.data(), int32_t(c.bytes.size()));
    TEventPacket p;
    TStroke b;
    // Gives the packet content, an open stroke and a read position of 1, so that a load which
    // changes any of them before its check has finished shows up below.
    p.WriteUndo(2);
    p.WriteStrokeBegin(b, 0, 0, 0);
    p.Memory().Skip(1);
    const std::vector<uint8_t> before = Bytes(p);
    std::string reason;
    EXPECT_FALSE(p.CheckAndLoad(source, &reason));
    EXPECT_EQ(reason, c.reason);
    EXPECT_FALSE(p.CheckAndLoad(source));  // the reason is optional
    EXPECT_EQ(Bytes(p), before);
    EXPECT_EQ(p.Memory().ReadPosition(), 1);
    EXPECT_TRUE(p.InStroke());
  }
}

TEST(CheckAndLoad, AcceptsNewCanvas2FirstAndKeepsNothingAfterTheEnd) {
  TEventPacket w;
  w.WriteNewCanvas2(300, 200);
  w.WriteUndo(0);
  w.WriteEnd();
  const std::vector<uint8_t> rec = Bytes(w);
  w.WriteNewLayer(1);  // after the end: not part of the recording
  // A lone byte is not even a whole opcode, so the load succeeds only if checking stops at the
  // first evEnd.
  w.Memory().WriteByte(0x99);

  TEventPacket p;
  ASSERT_TRUE(p.CheckAndLoad(w.Memory()));
  EXPECT_EQ(Bytes(p), rec);
  // So dropping the end marker removes the evEnd itself.
  p.DropEndMarker();
  EXPECT_EQ(Bytes(p), std::vector<uint8_t>(rec.begin(), rec.end() - 2));

  // Loading a packet's own memory works the same way.
  ASSERT_TRUE(w.CheckAndLoad(w.Memory()));
  // Source and destination are the same memory here, and the layer event and stray byte after the
  // end must still be cut off.
  EXPECT_EQ(Bytes(w), rec);
}

using test::ReadAll;

class EventFileTest : public ::testing::Test {
 protected:
  std::string PathOf(const char* name) const { return folder_ / name; }

  test::TempFolder folder_;
};

TEST_F(EventFileTest, ExportImportRoundTripAndRepeatedExportsAreIdentical) {
  TEventPacket p;
  Load(p, SampleRecording());
  // Export starts from the first byte whatever the read position is, and puts the position back
  // where it was.
  p.Memory().Skip(11);  // as if a replay were under way
  ASSERT_TRUE(p.ExportFile(PathOf("a.wpe")));
  ASSERT_TRUE(p.ExportFile(PathOf("b.wpe")));
  EXPECT_EQ(p.Memory().ReadPosition(), 11);
  EXPECT_EQ(ReadAll(PathOf("a.wpe")), SampleRecording());
  EXPECT_EQ(ReadAll(PathOf("a.wpe")), ReadAll(PathOf("b.wpe")));

  TEventPacket q;
  std::string reason;
  ASSERT_TRUE(q.ImportFile(PathOf("a.wpe"), &reason)) << reason;
  EXPECT_EQ(Bytes(q), SampleRecording());
  q.SetScale(2.0f);
  int32_t w = 0, h = 0;
  EXPECT_EQ(q.ReadOpcode(), evNewCanvas);
  q.ReadNewCanvas(w, h);
  // Scale is applied while reading, not to the stored bytes: the recorded 300 by 200 comes out as
  // 600 by 400.
  EXPECT_EQ(w, 600);
  EXPECT_EQ(h, 400);
}

TEST_F(EventFileTest, ExportWritesOnlyUpToTheFirstEnd) {
  TEventPacket p;
  Load(p, SampleRecording());
  // Lands behind the evEnd already loaded, so it must not reach the file.
  p.WriteUndo(1);
  ASSERT_TRUE(p.ExportFile(PathOf("a.wpe")));
  EXPECT_EQ(ReadAll(PathOf("a.wpe")), SampleRecording());
}

TEST_F(EventFileTest, FailedExportsReportFailureAndKeepTheWholeEventsBefore) {
  const std::vector<uint8_t> rec = SampleRecording();
  const std::vector<uint8_t> body(rec.begin(), rec.end() - 2);
  TEventPacket p;

  Load(p, body);  // runs out before evEnd
  EXPECT_FALSE(p.ExportFile(PathOf("noend.wpe")));
  EXPECT_EQ(ReadAll(PathOf("noend.wpe")), body);

  // The unknown word has no known length, so export cannot step over it to the end marker behind
  // it; only the 11 bytes of canvas and paper colour are written.
  Load(p, Join({std::vector<uint8_t>(rec.begin(), rec.begin() + 11), {0x34, 0x12, 0xFF, 0xFF}}));
  EXPECT_FALSE(p.ExportFile(PathOf("unknown.wpe")));
  EXPECT_EQ(ReadAll(PathOf("unknown.wpe")), std::vector<uint8_t>(rec.begin(), rec.begin() + 11));

  // Holds 19 bytes of the 27-byte stroke head; none of that partial event may reach the file.
  Load(p, std::vector<uint8_t>(rec.begin(), rec.begin() + 30));  // stroke cut short
  EXPECT_FALSE(p.ExportFile(PathOf("short.wpe")));
  EXPECT_EQ(ReadAll(PathOf("short.wpe")), std::vector<uint8_t>(rec.begin(), rec.begin() + 11));

  Load(p, rec);
  EXPECT_FALSE(p.ExportFile(PathOf("missing/dir/a.wpe")));
  // The path is the folder itself, which cannot be opened as a file for writing.
  EXPECT_FALSE(p.ExportFile(folder_.Path().string()));
}

TEST_F(EventFileTest, ExportToAFullDeviceFails) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "this system has no /dev/full";
  TEventPacket p;
  Load(p, SampleRecording());
  // The device opens normally and refuses the data with a no-space error. Buffered output may meet
  // that error only when flushed, so success has to be decided after the flush.
  EXPECT_FALSE(p.ExportFile("/dev/full"));
}

TEST_F(EventFileTest, ImportRefusesMissingAndDangerousFilesLeavingThePacket) {
  TEventPacket p;
  p.WriteUndo(5);
  std::string reason;
  EXPECT_FALSE(p.ImportFile(PathOf("nothing.wpe"), &reason));
  EXPECT_FALSE(reason.empty());

  std::vector<uint8_t> bad = SampleRecording();
  bad[11] = 0x77;  // the stroke's opcode becomes a word outside the table
  {
    // The inner block closes the stream, so the bytes are on disk before ImportFile opens the
    // file.
    std::ofstream out(PathOf("bad.wpe"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bad.data()), std::streamsize(bad.size()));
  }
  EXPECT_FALSE(p.ImportFile(PathOf("bad.wpe"), &reason));
  EXPECT_EQ(reason, "unknown event word 0x0077 at byte 11");
  // These are the three bytes of the undo written at the start, its opcode 0x0110 and the argument
  // 5; neither failed import has touched them.
  EXPECT_EQ(Bytes(p), (std::vector<uint8_t>{0x10, 0x01, 0x05}));

  { std::ofstream out(PathOf("empty.wpe"), std::ios::binary); }
  EXPECT_FALSE(p.ImportFile(PathOf("empty.wpe"), &reason));
  EXPECT_EQ(reason, "empty recording");
}

}  // namespace
}  // namespace quillora
