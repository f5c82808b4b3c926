/*
 * Pins down the bytes of the events a TEventPacket writes and reads. Rows() pairs a writer call
 * with hand-written bytes and a reader check for each event, and three tests walk it: one runs the
 * writers, one runs the readers on the bytes at three scales, and one compares the rows with
 * EventTable() and MeasureEvent. Writers and readers are thus held to the same bytes, not to each
 * other, so a matching mistake in both still shows. The other tests cover tools, scaling, brush
 * limits, out-of-range values and count caps.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "event_test_util.h"
#include "events/event_table.h"

namespace quillora {
namespace {

using test::Bytes;
using test::Join;
using test::kSampleBlock;
using test::Load;
using test::SampleBrush;
using test::Scaled;

// write records one whole event into a fresh packet, and bytes is the full result, starting with
// the opcode, low byte first: 00 01 02 is opcode 0x0100 with mode 2. read has to consume all that
// follows the opcode, as the scale test expects nothing to be left.
struct LayoutRow {
  const char* name;
  std::function<void(TEventPacket&)> write;
  std::vector<uint8_t> bytes;
  // Called after ReadOpcode with the packet's scale; checks the fields.
  std::function<void(TEventPacket&, float)> read;
};

// Width is the one field here that follows the scale; the rest must come back the same at 1, 2 and
// 0.5. BrushTool is left to the callers because the 17-byte block does not hold it: a stroke
// carries it in the opcode, a line in a word of its own.
void ExpectSampleBrush(const TStroke& b, float scale) {
  EXPECT_EQ(b.TargetLayer, 2);
  EXPECT_EQ(b.Colour, 0x112233u);  // the marker byte does not travel
  EXPECT_TRUE(b.IfSize);
  EXPECT_FALSE(b.IfTransparency);
  EXPECT_TRUE(b.IfEdge);
  EXPECT_EQ(b.Min, 75.0f);
  // Fractions are stored x 256: 1.5 is 384, or 80 01. Scaled it becomes 3.0 or 0.75, all exact in
  // binary, which is why EXPECT_EQ on floats works here.
  EXPECT_EQ(b.Width, float(1.5 * double(scale)));
  EXPECT_EQ(b.Gamma, 2.25f);
  EXPECT_EQ(b.Effect, 65.0f);
  EXPECT_EQ(b.Env, 40.0f);
  EXPECT_EQ(b.Speed, 30.5f);
}

// For events whose body is a single number that must not be scaled, such as evUndo's 0x17 = 23.
// Both arguments are captured by value, so the returned function outlives this call.
std::function<void(TEventPacket&, float)> ReadsLayer(void (TEventPacket::*reader)(int32_t&), int32_t layer) {
  return [reader, layer](TEventPacket& p, float) {
    int32_t got = -1;
    (p.*reader)(got);
    EXPECT_EQ(got, layer);
  };
}

// For events that are an opcode alone: no value to compare, so what counts is the caller's check
// that no bytes are left.
std::function<void(TEventPacket&, float)> ReadsNothing(void (TEventPacket::*reader)()) {
  return [reader](TEventPacket& p, float) { (p.*reader)(); };
}

// Built on the first call and then shared. An event added to EventTable() needs a row here under
// its exact name, or TheRowsCoverEveryEventOfTheProtocol fails. Odd and negative numbers are worth
// having: at scale 0.5, 5 becomes 2 and -3 becomes -1, while even ones hide a rounding mistake.
const std::vector<LayoutRow>& Rows() {
  static const std::vector<LayoutRow> rows = {
      {"evStroke",
       [](TEventPacket& p) {
         TStroke b = SampleBrush();
         // Changes the opcode, not the block: the event starts 01 00 and kSampleBlock follows as
         // it is.
         b.SetBrushTool(btWatercolour);
         // Coordinates are cut toward zero: -3.7 goes out as -3 (FD FF), 5.9 as 5. Pressure is
         // stored x 1024, so 0.5 is 512, or 00 02. The 02 00 after that is the point count.
         p.WriteStrokeBegin(b, -3.7f, 5.9f, 0.5f);
         p.WriteStrokePoint(b, 10.2f, -20.9f, 1.0f);
         // 0.2499 x 1024 is 255.9, cut to 255, so the reader gives back 255/1024.
         p.WriteStrokePoint(b, 0, 0, 0.2499f);
         p.WriteStrokeEnd();
       },
       Join({{0x01, 0x00},
             kSampleBlock,
             {0xFD, 0xFF, 0x05, 0x00, 0x00, 0x02, 0x02, 0x00},
             {0x0A, 0x00, 0xEC, 0xFF, 0x00, 0x04},
             {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00}}),
       [](TEventPacket& p, float s) {
         TStroke b;
         float x = 0, y = 0, pr = 0;
         p.ReadStrokeBegin(b, x, y, pr);
         ExpectSampleBrush(b, s);
         EXPECT_EQ(b.BrushTool, 0);  // the caller sets the tool from the opcode
         EXPECT_EQ(x, float(Scaled(-3, s)));
         EXPECT_EQ(y, float(Scaled(5, s)));
         EXPECT_EQ(pr, 0.5f);
         EXPECT_TRUE(p.InStroke());
         // After the head this is the stored count. ReadStrokePoint returns true on the last
         // point, which also closes the stroke, so a replay loop can stop on it without counting.
         EXPECT_EQ(p.PointCounter(), 2);
         EXPECT_FALSE(p.ReadStrokePoint(x, y, pr));
         EXPECT_EQ(x, float(Scaled(10, s)));
         EXPECT_EQ(y, float(Scaled(-20, s)));
         EXPECT_EQ(pr, 1.0f);
         EXPECT_TRUE(p.ReadStrokePoint(x, y, pr));
         EXPECT_EQ(x, 0.0f);
         EXPECT_EQ(y, 0.0f);
         EXPECT_EQ(pr, 255.0f / 1024.0f);
         EXPECT_FALSE(p.InStroke());
       }},
      {"evNewLayer", [](TEventPacket& p) { p.WriteNewLayer(2); }, {0x00, 0x01, 0x02},
       [](TEventPacket& p, float) {
         int32_t mode = -1;
         p.ReadNewLayer(mode);
         EXPECT_EQ(mode, 2);
       }},
      {"evDeleteLayer", [](TEventPacket& p) { p.WriteDeleteLayer(5); }, {0x01, 0x01, 0x05},
       ReadsLayer(&TEventPacket::ReadDeleteLayer, 5)},
      {"evCombineLayers", [](TEventPacket& p) { p.WriteCombineLayers(); }, {0x02, 0x01},
       ReadsNothing(&TEventPacket::ReadCombineLayers)},
      {"evCopyLayer", [](TEventPacket& p) { p.WriteCopyLayer(6); }, {0x03, 0x01, 0x06},
       ReadsLayer(&TEventPacket::ReadCopyLayer, 6)},
      {"evMoveLayer", [](TEventPacket& p) { p.WriteMoveLayer(1, 4); }, {0x04, 0x01, 0x01, 0x04},
       [](TEventPacket& p, float) {
         int32_t layer = -1, position = -1;
         p.ReadMoveLayer(layer, position);
         EXPECT_EQ(layer, 1);
         EXPECT_EQ(position, 4);
       }},
      {"evCombineLower", [](TEventPacket& p) { p.WriteCombineLower(3); }, {0x05, 0x01, 0x03},
       ReadsLayer(&TEventPacket::ReadCombineLower, 3)},
      {"evUndo", [](TEventPacket& p) { p.WriteUndo(23); }, {0x10, 0x01, 0x17}, ReadsLayer(&TEventPacket::ReadUndo, 23)},
      {"evSelectLayer", [](TEventPacket& p) { p.WriteSelectLayer(8); }, {0x11, 0x01, 0x08},
       ReadsLayer(&TEventPacket::ReadSelectLayer, 8)},
      {"evLayerVisible", [](TEventPacket& p) { p.WriteLayerVisible(2, true); }, {0x12, 0x01, 0x02, 0x01},
       [](TEventPacket& p, float) {
         int32_t layer = -1;
         bool visible = false;
         p.ReadLayerVisible(layer, visible);
         EXPECT_EQ(layer, 2);
         EXPECT_TRUE(visible);
       }},
      {"evLayerOpacity", [](TEventPacket& p) { p.WriteLayerOpacity(3, 200); }, {0x13, 0x01, 0x03, 0xC8},
       [](TEventPacket& p, float) {
         int32_t layer = -1, opacity = -1;
         p.ReadLayerOpacity(layer, opacity);
         EXPECT_EQ(layer, 3);
         EXPECT_EQ(opacity, 200);
       }},
      {"evLayerBlend", [](TEventPacket& p) { p.WriteLayerBlend(4, 3); }, {0x14, 0x01, 0x04, 0x03},
       [](TEventPacket& p, float) {
         int32_t layer = -1, mode = -1;
         p.ReadLayerBlend(layer, mode);
         EXPECT_EQ(layer, 4);
         EXPECT_EQ(mode, 3);
       }},
      {"evLayerSolo", [](TEventPacket& p) { p.WriteLayerSolo(9); }, {0x15, 0x01, 0x09},
       ReadsLayer(&TEventPacket::ReadLayerSolo, 9)},
      {"evLayerFlipV", [](TEventPacket& p) { p.WriteLayerFlipV(1); }, {0x20, 0x01, 0x01},
       ReadsLayer(&TEventPacket::ReadLayerFlipV, 1)},
      {"evLayerMirror", [](TEventPacket& p) { p.WriteLayerMirror(2); }, {0x21, 0x01, 0x02},
       ReadsLayer(&TEventPacket::ReadLayerMirror, 2)},
      {"evLayerRotate180", [](TEventPacket& p) { p.WriteLayerRotate180(3); }, {0x22, 0x01, 0x03},
       ReadsLayer(&TEventPacket::ReadLayerRotate180, 3)},
      {"evLayerNegative", [](TEventPacket& p) { p.WriteLayerNegative(4); }, {0x23, 0x01, 0x04},
       ReadsLayer(&TEventPacket::ReadLayerNegative, 4)},
      {"evClearLayer", [](TEventPacket& p) { p.WriteClearLayer(5); }, {0x24, 0x01, 0x05},
       ReadsLayer(&TEventPacket::ReadClearLayer, 5)},
      {"evFillLayer", [](TEventPacket& p) { p.WriteFillLayer(6, 0xFF112233); }, {0x25, 0x01, 0x06, 0x11, 0x22, 0x33},
       [](TEventPacket& p, float) {
         int32_t layer = -1;
         uint32_t colour = 0;
         p.ReadFillLayer(layer, colour);
         EXPECT_EQ(layer, 6);
         // The writer was given 0xFF112233. Colours take three bytes, high byte first, unlike the
         // little-endian words, and the top byte is dropped on the way.
         EXPECT_EQ(colour, 0x112233u);
       }},
      {"evOffsetLayer", [](TEventPacket& p) { p.WriteOffsetLayer(7, -3, 5); },
       {0x26, 0x01, 0x07, 0xFD, 0xFF, 0x05, 0x00},
       [](TEventPacket& p, float s) {
         int32_t layer = -1, dx = 0, dy = 0;
         p.ReadOffsetLayer(layer, dx, dy);
         EXPECT_EQ(layer, 7);
         EXPECT_EQ(dx, Scaled(-3, s));
         EXPECT_EQ(dy, Scaled(5, s));
       }},
      {"evClearRect", [](TEventPacket& p) { p.WriteClearRect(1, -3, 5, 7, 9); },
       {0x27, 0x01, 0x01, 0xFD, 0xFF, 0x05, 0x00, 0x07, 0x00, 0x09, 0x00},
       [](TEventPacket& p, float s) {
         int32_t layer = -1, x = 0, y = 0, w = 0, h = 0;
         p.ReadClearRect(layer, x, y, w, h);
         EXPECT_EQ(layer, 1);
         EXPECT_EQ(x, Scaled(-3, s));
         EXPECT_EQ(y, Scaled(5, s));
         EXPECT_EQ(w, Scaled(7, s));
         // The size is scaled by itself, not taken from scaled edges: at 0.5, h 9 gives 4, while
         // edges 5 and 14 would give 7 - 2 = 5.
         EXPECT_EQ(h, Scaled(9, s));
       }},
      {"evFillRect", [](TEventPacket& p) { p.WriteFillRect(2, 10, -20, 30, 41, 0xABCDEF); },
       {0x28, 0x01, 0x02, 0x0A, 0x00, 0xEC, 0xFF, 0x1E, 0x00, 0x29, 0x00, 0xAB, 0xCD, 0xEF},
       [](TEventPacket& p, float s) {
         int32_t layer = -1, x = 0, y = 0, w = 0, h = 0;
         uint32_t colour = 0;
         p.ReadFillRect(layer, x, y, w, h, colour);
         EXPECT_EQ(layer, 2);
         EXPECT_EQ(x, Scaled(10, s));
         EXPECT_EQ(y, Scaled(-20, s));
         EXPECT_EQ(w, Scaled(30, s));
         EXPECT_EQ(h, Scaled(41, s));
         EXPECT_EQ(colour, 0xABCDEFu);
       }},
      {"evClearPolygon",
       [](TEventPacket& p) {
         const TIntPoint pts[] = {{1, 2}, {-3, 4}, {5, -7}};
         p.WriteClearPolygon(3, pts);
       },
       {0x29, 0x01, 0x03, 0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0xFD, 0xFF, 0x04, 0x00, 0x05, 0x00, 0xF9, 0xFF},
       [](TEventPacket& p, float s) {
         int32_t layer = -1;
         std::vector<TIntPoint> pts(9);  // a reader sizes the array to the count
         p.ReadClearPolygon(layer, pts);
         EXPECT_EQ(layer, 3);
         const std::vector<TIntPoint> expected = {
             {Scaled(1, s), Scaled(2, s)}, {Scaled(-3, s), Scaled(4, s)}, {Scaled(5, s), Scaled(-7, s)}};
         EXPECT_EQ(pts, expected);
       }},
      {"evFillPolygon",
       [](TEventPacket& p) {
         const TIntPoint pts[] = {{100, 200}, {-1, -1}};
         p.WriteFillPolygon(4, 0x010203, pts);
       },
       {0x30, 0x01, 0x04, 0x01, 0x02, 0x03, 0x02, 0x00, 0x64, 0x00, 0xC8, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
       [](TEventPacket& p, float s) {
         int32_t layer = -1;
         uint32_t colour = 0;
         // Empty at first, where evClearPolygon's row starts with nine points, so both growing and
         // shrinking to the count are tried.
         std::vector<TIntPoint> pts;
         p.ReadFillPolygon(layer, colour, pts);
         EXPECT_EQ(layer, 4);
         EXPECT_EQ(colour, 0x010203u);
         const std::vector<TIntPoint> expected = {{Scaled(100, s), Scaled(200, s)}, {Scaled(-1, s), Scaled(-1, s)}};
         EXPECT_EQ(pts, expected);
       }},
      {"evLine", [](TEventPacket& p) { p.WriteLine(SampleBrush(), 3, 100, -100, 32767, -32768); },
       Join({{0x31, 0x01}, kSampleBlock, {0x03, 0x00, 0x64, 0x00, 0x9C, 0xFF, 0xFF, 0x7F, 0x00, 0x80}}),
       [](TEventPacket& p, float s) {
         TStroke b;
         int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
         p.ReadLine(b, x1, y1, x2, y2);
         ExpectSampleBrush(b, s);
         // The opcode is fixed for lines, so the tool is a word after the brush block, and
         // ReadLine stores it in the brush itself.
         EXPECT_EQ(b.BrushTool, 3);
         EXPECT_EQ(x1, Scaled(100, s));
         EXPECT_EQ(y1, Scaled(-100, s));
         EXPECT_EQ(x2, Scaled(32767, s));
         EXPECT_EQ(y2, Scaled(-32768, s));
       }},
      {"evNewCanvas", [](TEventPacket& p) { p.WriteNewCanvas(600, 400); }, {0x00, 0x02, 0x58, 0x02, 0x90, 0x01},
       [](TEventPacket& p, float s) {
         int32_t w = 0, h = 0;
         p.ReadNewCanvas(w, h);
         EXPECT_EQ(w, Scaled(600, s));
         EXPECT_EQ(h, Scaled(400, s));
       }},
      {"evPaperColor", [](TEventPacket& p) { p.WritePaperColor(0x123456); }, {0x01, 0x02, 0x12, 0x34, 0x56},
       [](TEventPacket& p, float) {
         uint32_t colour = 0;
         p.ReadPaperColor(colour);
         EXPECT_EQ(colour, 0x123456u);
       }},
      {"evCanvasSize", [](TEventPacket& p) { p.WriteCanvasSize(640, 481, 4); },
       {0x02, 0x02, 0x80, 0x02, 0xE1, 0x01, 0x04},
       [](TEventPacket& p, float s) {
         int32_t w = 0, h = 0, anchor = -1;
         p.ReadCanvasSize(w, h, anchor);
         EXPECT_EQ(w, Scaled(640, s));
         EXPECT_EQ(h, Scaled(481, s));
         EXPECT_EQ(anchor, 4);  // not a size: never scaled
       }},
      {"evResolution", [](TEventPacket& p) { p.WriteResolution(320, 241); }, {0x03, 0x02, 0x40, 0x01, 0xF1, 0x00},
       [](TEventPacket& p, float s) {
         int32_t w = 0, h = 0;
         p.ReadResolution(w, h);
         EXPECT_EQ(w, Scaled(320, s));
         EXPECT_EQ(h, Scaled(241, s));
       }},
      {"evRotateRight", [](TEventPacket& p) { p.WriteRotateRight(); }, {0x04, 0x02},
       ReadsNothing(&TEventPacket::ReadRotateRight)},
      {"evRotateLeft", [](TEventPacket& p) { p.WriteRotateLeft(); }, {0x05, 0x02},
       ReadsNothing(&TEventPacket::ReadRotateLeft)},
      {"evResetUndo", [](TEventPacket& p) { p.WriteResetUndo(); }, {0x06, 0x02},
       ReadsNothing(&TEventPacket::ReadResetUndo)},
      {"evResetLayerUndo", [](TEventPacket& p) { p.WriteResetLayerUndo(5); }, {0x07, 0x02, 0x05},
       ReadsLayer(&TEventPacket::ReadResetLayerUndo, 5)},
      {"evNewCanvas2", [](TEventPacket& p) { p.WriteNewCanvas2(300, 201); }, {0x08, 0x02, 0x2C, 0x01, 0xC9, 0x00},
       [](TEventPacket& p, float s) {
         int32_t w = 0, h = 0;
         p.ReadNewCanvas2(w, h);
         EXPECT_EQ(w, Scaled(300, s));
         EXPECT_EQ(h, Scaled(201, s));
       }},
      {"evFlipV", [](TEventPacket& p) { p.WriteFlipV(); }, {0x10, 0x02}, ReadsNothing(&TEventPacket::ReadFlipV)},
      {"evMirror", [](TEventPacket& p) { p.WriteMirror(); }, {0x11, 0x02}, ReadsNothing(&TEventPacket::ReadMirror)},
      {"evRotate180", [](TEventPacket& p) { p.WriteRotate180(); }, {0x12, 0x02},
       ReadsNothing(&TEventPacket::ReadRotate180)},
      {"evNegative", [](TEventPacket& p) { p.WriteNegative(); }, {0x13, 0x02},
       ReadsNothing(&TEventPacket::ReadNegative)},
      {"evEnd", [](TEventPacket& p) { p.WriteEnd(); }, {0xFF, 0xFF}, [](TEventPacket&, float) {}},
  };
  return rows;
}

TEST(EventLayout, EveryWriterProducesItsBytes) {
  for (const LayoutRow& row : Rows()) {
    SCOPED_TRACE(row.name);
    TEventPacket p;
    row.write(p);
    EXPECT_EQ(Bytes(p), row.bytes);
    EXPECT_FALSE(p.InStroke());
  }
}

// Reads the hand-written bytes, not a writer's output. Scale 1 alone would hide a value scaled by
// mistake or one left unscaled; 2 and 0.5 reveal both.
TEST(EventLayout, EveryReaderTakesBackExactlyItsEventAtEachScale) {
  for (const float scale : {1.0f, 2.0f, 0.5f}) {
    for (const LayoutRow& row : Rows()) {
      SCOPED_TRACE(std::string(row.name) + " at scale " + std::to_string(scale));
      TEventPacket p;
      Load(p, row.bytes);
      p.SetScale(scale);
      EXPECT_EQ(p.ReadOpcode(), uint16_t(row.bytes[0] | row.bytes[1] << 8));
      row.read(p, scale);
      // In a longer stream, a reader that took too few bytes would make the next ReadOpcode start
      // inside this event.
      EXPECT_EQ(p.Memory().Available(), 0) << "reader length differs from the event's";
    }
  }
}

TEST(EventLayout, TheRowsCoverEveryEventOfTheProtocol) {
  std::set<std::string> named;
  for (const LayoutRow& row : Rows()) named.insert(row.name);
  for (const TEventInfo& info : EventTable()) EXPECT_TRUE(named.count(info.Name)) << info.Name;
  // The table's names are all in the set by now, so equal sizes mean the rows name nothing the
  // table lacks.
  EXPECT_EQ(named.size(), EventTable().size());
  // And each row's length is the table's.
  for (const LayoutRow& row : Rows()) {
    const TEventMeasure m = MeasureEvent(row.bytes.data(), int64_t(row.bytes.size()));
    ASSERT_EQ(m.Extent, TEventExtent::Whole) << row.name;
    EXPECT_STREQ(m.Info->Name, row.name);
    EXPECT_EQ(m.Length, int32_t(row.bytes.size())) << row.name;
  }
}

TEST(EventLayout, StrokeOpcodeIsTheTool) {
  for (int tool = 0; tool < 8; ++tool) {
    TStroke b = SampleBrush();
    // Assigned directly, so that the writer is tested and not the setter. 0 to 4 go out as they
    // are, 5 to 7 as 0.
    b.BrushTool = uint8_t(tool);
    TEventPacket p;
    p.WriteStrokeBegin(b, 0, 0, 0);
    p.WriteStrokeEnd();
    // A value that names no tool goes out as the pen, keeping the stream readable.
    EXPECT_EQ(p.Memory().Memory()[0], tool <= 4 ? tool : 0) << tool;
    EXPECT_EQ(p.Memory().Memory()[1], 0);
  }
}

// The scale is applied on reading and the stored words stay as written, so it can change between
// events, and the same four events can be rewound and read again at another scale.
TEST(EventLayout, ScaleIsAFloatWithTheProductInDouble) {
  TEventPacket p;
  p.WriteNewCanvas(600, 400);
  p.WriteOffsetLayer(0, -3, 5);
  p.WriteOffsetLayer(0, 10, -10);
  p.WriteNewCanvas(40000, 65535);  // sizes are unsigned

  int32_t w = 0, h = 0, layer = 0, dx = 0, dy = 0;
  p.SetScale(2.0f);
  p.ReadOpcode();
  p.ReadNewCanvas(w, h);
  EXPECT_EQ(w, 1200);
  EXPECT_EQ(h, 800);
  p.ReadOpcode();
  p.ReadOffsetLayer(layer, dx, dy);
  EXPECT_EQ(dx, -6);
  EXPECT_EQ(dy, 10);

  p.SetScale(0.7f);  // 10 x 0.7f is 6.99999988 in double (7.0 in float arithmetic)
  p.ReadOpcode();
  p.ReadOffsetLayer(layer, dx, dy);
  EXPECT_EQ(dx, 6);
  EXPECT_EQ(dy, -6);  // truncated toward zero, not floored
  p.SetScale(1.0f);
  p.ReadOpcode();
  p.ReadNewCanvas(w, h);
  EXPECT_EQ(w, 40000);
  EXPECT_EQ(h, 65535);

  p.Memory().Rewind();
  p.SetScale(0.5f);
  p.ReadOpcode();
  p.ReadNewCanvas(w, h);
  EXPECT_EQ(w, 300);
  p.ReadOpcode();
  p.ReadOffsetLayer(layer, dx, dy);
  EXPECT_EQ(dx, -1);
  EXPECT_EQ(dy, 2);

  // Products with a NaN scale would be NaN, which has no defined conversion to an integer, so the
  // last usable scale stays in force.
  p.SetScale(NAN);  // ignored
  EXPECT_EQ(p.Scale(), 0.5f);
}

// The writers store these fields without limiting them, and the limits are applied when a block is
// read into a brush.
TEST(EventLayout, BrushBlockIsAppliedThroughTheSettersLimits) {
  TStroke wild;
  wild.Min = 200;     // 51200
  wild.Width = 250;   // 64000, beyond what a setter keeps
  wild.Gamma = 0;     // a setter would refuse 0
  wild.Effect = 255.9f;
  wild.Env = 101;
  wild.Speed = 0;
  TEventPacket p;
  p.WriteStrokeBegin(wild, 0, 0, 0);
  p.WriteStrokeEnd();
  p.WriteLine(wild, 2, 0, 0, 0, 0);
  wild.Gamma = 7;
  wild.Width = 0;
  p.WriteLine(wild, 9, 0, 0, 0, 0);

  for (const float scale : {1.0f, 0.5f}) {
    p.Memory().Rewind();
    p.SetScale(scale);
    TStroke b;
    // Without this, the block's Gamma 0 would equal the brush's own 0 and count as no change, and
    // 0.01 would not be reached.
    b.SetGamma(1);
    float x, y, pr;
    p.ReadOpcode();
    p.ReadStrokeBegin(b, x, y, pr);
    EXPECT_EQ(b.Min, 100.0f);
    // Scaling comes before the limit: at 0.5, 250 becomes 125 and passes. Limiting first would
    // give 200 x 0.5 = 100.
    EXPECT_EQ(b.Width, scale == 1.0f ? 200.0f : 125.0f);
    EXPECT_EQ(b.Gamma, 0.01f);
    EXPECT_EQ(b.Effect, 100.0f);
    EXPECT_EQ(b.Env, 100.0f);
    EXPECT_EQ(b.Speed, 0.0f);
    EXPECT_TRUE(b.Changed);

    int32_t x1, y1, x2, y2;
    p.ReadOpcode();
    b.SetChanged(false);
    p.ReadLine(b, x1, y1, x2, y2);
    EXPECT_EQ(b.BrushTool, 2);
    EXPECT_TRUE(b.Changed);
    p.ReadOpcode();
    p.ReadLine(b, x1, y1, x2, y2);
    EXPECT_EQ(b.BrushTool, 2);  // tool field 9 names no tool: left as it was
    EXPECT_EQ(b.Gamma, 6.0f);
    EXPECT_EQ(b.Width, 0.1f);
  }

  // The setter compares before it limits: a fresh brush's Gamma 0 meets a
  // block's 0 as no change (a zero exponent leaves pressures as they are).
  p.Memory().Rewind();
  TStroke fresh;
  float x, y, pr;
  p.ReadOpcode();
  p.ReadStrokeBegin(fresh, x, y, pr);
  EXPECT_EQ(fresh.Gamma, 0.0f);
}

// Unknown modes and tools are written as all ones, which name nothing, while opacity is clamped to
// 0 to 255: 300 becomes 255 and -5 becomes 0.
TEST(EventLayout, ValuesOutsideTheirRangesAreNeverTakenForValidOnes) {
  TEventPacket p;
  p.WriteNewLayer(7);
  p.WriteLayerBlend(1, -1);
  p.WriteLayerOpacity(1, 300);
  p.WriteLayerOpacity(1, -5);
  p.WriteLine(TStroke(), 70000, 0, 0, 0, 0);
  const std::vector<uint8_t> bytes = Bytes(p);
  // Offsets run on through the events: evNewLayer takes 3 bytes, the blend and the two opacities 4
  // each, so evLine starts at 15. Its tool follows 2 opcode and 17 block bytes, at 15 + 19.
  EXPECT_EQ(bytes[2], 0xFF);
  EXPECT_EQ(bytes[6], 0xFF);
  EXPECT_EQ(bytes[10], 255);
  EXPECT_EQ(bytes[14], 0);
  EXPECT_EQ(bytes[15 + 19], 0xFF);
  EXPECT_EQ(bytes[15 + 20], 0xFF);

  // Readers leave the caller's mode alone for a byte beyond 3, and see a
  // layer as visible only for exactly 1.
  Load(p, {0x00, 0x01, 0x04, 0x14, 0x01, 0x02, 0x09, 0x12, 0x01, 0x02, 0x02, 0x12, 0x01, 0x02, 0x00});
  // The mode carries over from the first read to the second, so its starting 1 serves both; the
  // layer is still taken even though the mode is refused.
  int32_t mode = 1, layer = 0;
  bool visible = true;
  p.ReadOpcode();
  p.ReadNewLayer(mode);
  EXPECT_EQ(mode, 1);
  p.ReadOpcode();
  p.ReadLayerBlend(layer, mode);
  EXPECT_EQ(layer, 2);
  EXPECT_EQ(mode, 1);
  p.ReadOpcode();
  p.ReadLayerVisible(layer, visible);
  EXPECT_FALSE(visible);
  visible = true;
  p.ReadOpcode();
  p.ReadLayerVisible(layer, visible);
  EXPECT_FALSE(visible);
}

TEST(EventLayout, PolygonWritersCapTheirCount) {
  std::vector<TIntPoint> many(70000, TIntPoint{1, 2});
  TEventPacket p;
  p.WriteClearPolygon(0, many);
  // The head is 5 bytes. Uncapped, 70000 would wrap to 4464 in the 16-bit count with far more
  // points behind it, and the next opcode would be read from the middle of them.
  EXPECT_EQ(p.Memory().Size(), 5 + 4 * 65535);
  EXPECT_EQ(p.Memory().ReadWord(3), 65535);
  p.Clear();
  p.WriteClearPolygon(0, {});
  EXPECT_EQ(Bytes(p), (std::vector<uint8_t>{0x29, 0x01, 0x00, 0x00, 0x00}));
}

// In a stroke x is at 19, y at 21, pressure at 23 and the count at 25; the first point starts at
// 27. Converting NaN or a float beyond the integer range is undefined in C++, so a plain cast in
// the writer could not be relied on for these results.
TEST(EventLayout, StrokeFieldsAreTruncatedToTheirLow16Bits) {
  TEventPacket p;
  TStroke b;
  p.WriteStrokeBegin(b, 70000.9f, -1e30f, 2.0f);  // beyond 16 bits, and beyond any integer
  p.WriteStrokePoint(b, NAN, -0.9f, -0.001f);
  p.WriteStrokeEnd();
  TMyMemory& m = p.Memory();
  EXPECT_EQ(m.ReadWord(19), uint16_t(70000));
  EXPECT_EQ(m.ReadWord(21), 0);  // saturated, then its low 16 bits
  // 2.0 x 1024: a pressure above 1 is not limited here.
  EXPECT_EQ(m.ReadWord(23), 2048);
  EXPECT_EQ(m.ReadWord(27), 0);       // NaN gives 0
  EXPECT_EQ(m.ReadWord(29), 0);       // -0.9 truncates toward zero
  EXPECT_EQ(m.ReadWord(31), 0xFFFF);  // -1.024 truncates to -1
}

}  // namespace
}  // namespace quillora
