/*
 * Checks that strokes paint the same pixels whether they come from direct calls or from a recorded
 * packet. A stroke is begun with its first point, extended point by point and then ended; until
 * the end the paint is held in a working copy, and only then does the layer change. Papers built
 * from the same picture and brush settings are compared pixel by pixel, and a composite refreshed
 * piece by piece is compared with one built afresh. Other tests cover strokes that cannot start,
 * strokes open at the same time and the straight stroke.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "brush/dabs.h"
#include "events/paper.h"

namespace quillora {
namespace {

using TPoints = std::vector<std::array<float, 3>>;

// Integer positions and pressures in 1/1024 steps survive the packet exactly.
const TPoints kPoints = {{12, 14, 0.25f}, {20, 18, 0.5f}, {31, 22, 1}, {40, 30, 1}, {44, 41, 0.75f}, {30, 44, 0.5f}};

// Only the tool and the layer vary, so two brushes made with the same arguments start with equal
// settings and their results can be compared exactly.
TStroke MakeBrush(uint8_t Tool, int32_t Layer) {
  TStroke B;
  B.SetBrushTool(Tool);
  B.SetTargetLayer(Layer);
  B.SetColour(0x2040C0);
  B.SetWidth(5);
  B.SetIfSize(true);
  B.SetMin(20);
  B.SetEffect(50);
  B.SetEnv(30);
  B.SetSpeed(40);
  return B;
}

// A document with some paint to smear, blur and erase.
void MakePicture(TPaper& Paper) {
  ASSERT_TRUE(Paper.NewDocument("P", 64, 56));
  TLayerMng& S = *Paper.Layers();
  // The fills save no undo step, so the count starts at 0 and a finished stroke must bring it to
  // exactly 1. The second rectangle overlaps the first from (30, 20) to (37, 37), which gives the
  // strokes a colour edge to cross.
  S.FillLayerRect(0, 8, 8, 30, 30, 0xC08040);
  S.FillLayerRect(0, 30, 20, 20, 25, 0x4080C0);
  // Filling changes the layer only; without this the composite would still show the empty
  // document.
  Paper.RecompositeAll();
}

// Points must not be empty, because the first one goes into the begin event. Six points become one
// begin, five point events and one end.
void WriteStroke(TEventPacket& P, const TStroke& B, const TPoints& Points) {
  P.WriteStrokeBegin(B, Points[0][0], Points[0][1], Points[0][2]);
  for (size_t i = 1; i < Points.size(); ++i) P.WriteStrokePoint(B, Points[i][0], Points[i][1], Points[i][2]);
  P.WriteStrokeEnd();
}

void ExpectSameImage(const TBlockImage& A, const TBlockImage& B, int32_t W, int32_t H) {
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      ASSERT_EQ(A.GetPixel(x, y) & 0xFFFFFF, B.GetPixel(x, y) & 0xFFFFFF) << x << "," << y;
}

void ExpectSameCanvas(const TTC& A, const TTC& B) {
  // The sizes are compared first because the loops use the bounds of A to read both canvases.
  ASSERT_EQ(A.Width(), B.Width());
  ASSERT_EQ(A.Height(), B.Height());
  for (int32_t y = 0; y < A.Height(); ++y)
    for (int32_t x = 0; x < A.Width(); ++x)
      ASSERT_EQ(A.GetPixel(x, y) & 0xFFFFFF, B.GetPixel(x, y) & 0xFFFFFF) << x << "," << y;
}

// The composite as a full refresh would build it.
TTC FreshComposite(const TPaper& Paper) {
  TTC C;
  C.SetSize(Paper.Width(), Paper.Height());
  Paper.Layers()->ComposeAll(C);
  return C;
}

// The copy is given the source's size before the pixels are cloned, and it serves as a snapshot
// that later painting on the paper must not change.
TBlockImage CopyOf(const TBlockImage& Source) {
  TBlockImage Copy;
  Copy.SetSize(Source.Width(), Source.Height());
  Source.CloneTo(Copy);
  return Copy;
}

bool CoverageIsClear(const TBlockChannel& Coverage, int32_t W, int32_t H) {
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      if (Coverage.GetPixel(x, y) != 0) return false;
  return true;
}

class PaperStroke : public ::testing::TestWithParam<uint8_t> {};

// Every tool: the stroke replayed by the interpreter paints exactly what the
// window's own calls paint, leaves the composite as a full refresh would
// build it, frees its slot, and one undo brings the layer back.
TEST_P(PaperStroke, InterpreterMatchesDirectCallsAndUndoRestores) {
  const uint8_t Tool = GetParam();
  TNullPaperView View;

  TPaper Direct;
  MakePicture(Direct);
  // Taken before the stroke, this is used twice: to find the pixels the stroke changed and to
  // check what undo brings back.
  const TBlockImage Before = CopyOf(*Direct.Layers()->LayerPixels(0));
  TStroke Local = MakeBrush(Tool, 0);
  TEventPacket Recording;
  WriteStroke(Recording, Local, kPoints);
  Recording.WriteEnd();
  {
    // The local brush as the packet carries it, so both sides start equal.
    TEventPacket Copy;
    // The begin event is read from a second packet, so the read position of Recording stays at its
    // start for the replay below.
    Copy.Memory().WriteBlock(Recording.Memory().Memory(), Recording.Memory().Size());
    float X, Y, P;
    Copy.ReadOpcode();
    Copy.ReadStrokeBegin(Local, X, Y, P);
    // Setting the tool after the read makes sure that Local has the tool under test, whatever the
    // read left there.
    Local.SetBrushTool(Tool);
  }
  ASSERT_TRUE(Direct.BeginStroke(Local, kPoints[0][0], kPoints[0][1], kPoints[0][2]));
  // The loop starts at 1 because BeginStroke has already taken point 0.
  for (size_t i = 1; i < kPoints.size(); ++i) Direct.StrokeTo(Local, View, kPoints[i][0], kPoints[i][1], kPoints[i][2]);
  int32_t X, Y, W, H;
  ASSERT_TRUE(Direct.EndStroke(Local, View, X, Y, W, H));
  EXPECT_GT(W, 0);
  EXPECT_GT(H, 0);

  TPaper Replayed;
  MakePicture(Replayed);
  TStroke Slot;
  uint16_t Opcode = 0;
  bool RefreshAll = false;
  // The limit of 100 turns a replay that would never finish into a test failure.
  int Calls = 0;
  while (Replayed.Interpret(Recording, Slot, View, Opcode, RefreshAll)) ASSERT_LT(++Calls, 100);
  // Calls counts the returns of true: six for the six points, although the packet also holds the
  // end of the stroke and the end of the recording.
  EXPECT_EQ(Calls, int(kPoints.size()));
  EXPECT_EQ(Slot.BrushTool, Tool);

  const TBlockImage& Painted = *Direct.Layers()->LayerPixels(0);
  ExpectSameImage(*Replayed.Layers()->LayerPixels(0), Painted, 64, 56);
  ExpectSameCanvas(Replayed.Composite(), Direct.Composite());
  // The composite was refreshed in pieces during the stroke; comparing it with a fresh one shows
  // any piece that was missed.
  ExpectSameCanvas(Direct.Composite(), FreshComposite(Direct));
  EXPECT_EQ(Direct.Layers()->Layer(0)->UndoCount(), 1);
  EXPECT_FALSE(Direct.Layers()->Flow().SlotBusy(0));
  EXPECT_TRUE(CoverageIsClear(Direct.Layers()->FlowCoverage(0), 64, 56)) << "coverage is cleared at the end";

  // Something was painted, and nothing outside the returned rectangle.
  bool Changed = false;
  for (int32_t y = 0; y < 56; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const bool Differs = (Painted.GetPixel(x, y) & 0xFFFFFF) != (Before.GetPixel(x, y) & 0xFFFFFF);
      Changed |= Differs;
      if (Differs) {
        // The returned rectangle is half open: X + W and Y + H are the first column and row
        // outside it.
        ASSERT_GE(x, X);
        ASSERT_GE(y, Y);
        ASSERT_LT(x, X + W);
        ASSERT_LT(y, Y + H);
      }
    }
  EXPECT_TRUE(Changed);

  TEventPacket Undo;
  Undo.WriteUndo(0);
  Undo.WriteEnd();
  while (Replayed.Interpret(Undo, Slot, View, Opcode, RefreshAll)) {
  }
  // Before was copied from the other paper, which is valid because MakePicture gives both the same
  // start.
  ExpectSameImage(*Replayed.Layers()->LayerPixels(0), Before, 64, 56);
  // The loop above ignores RefreshAll, so the undo event itself must have brought the composite up
  // to date.
  ExpectSameCanvas(Replayed.Composite(), FreshComposite(Replayed));
}

INSTANTIATE_TEST_SUITE_P(Tools, PaperStroke, ::testing::Values(btPen, btWatercolour, btBlur, btEraser, btBlur2));

TEST(PaperStrokeFlow, StrokeRefreshShowsTheWorkingCopyWhileTheStrokeIsOpen) {
  TPaper Paper;
  MakePicture(Paper);
  TNullPaperView View;
  TStroke Brush = MakeBrush(btPen, 0);
  // (31, 22) is a point of kPoints with full pressure, so the stroke passes right over it. The
  // layer holds 0x4080C0 there and the brush paints 0x2040C0, so the change is visible.
  const uint32_t Under = Paper.Layers()->LayerPixels(0)->GetPixel(31, 22) & 0xFFFFFF;
  ASSERT_TRUE(Paper.BeginStroke(Brush, 10, 10, 1));
  EXPECT_TRUE(Paper.Layers()->Flow().SlotBusy(0));
  for (const auto& P : kPoints) Paper.StrokeTo(Brush, View, P[0], P[1], P[2]);
  // The layer itself is untouched until the end; the composite shows the
  // stroke through the working copy.
  EXPECT_EQ(Paper.Layers()->LayerPixels(0)->GetPixel(31, 22) & 0xFFFFFF, Under);
  TTC Expected;
  Expected.SetSize(64, 56);
  Paper.Layers()->ComposeRect(Expected, 0, 0, 64, 56, 0, 0, 0);
  ExpectSameCanvas(Paper.Composite(), Expected);
  EXPECT_NE(Paper.Composite().GetPixel(31, 22) & 0xFFFFFF, Under);
}

TEST(PaperStrokeFlow, StrokesWithoutALayerOrWithoutAnOpenStrokeDoNothing) {
  TPaper Paper;
  TNullPaperView View;
  TStroke Brush = MakeBrush(btPen, 0);
  EXPECT_FALSE(Paper.BeginStroke(Brush, 1, 1, 1)) << "no document yet";
  MakePicture(Paper);
  const std::string Before = DescribeDocument(Paper);

  // The picture has only layer 0, so layer 1 is a target that does not exist.
  Brush.SetTargetLayer(1);
  EXPECT_FALSE(Paper.BeginStroke(Brush, 1, 1, 1));
  Paper.StrokeTo(Brush, View, 20, 20, 1);
  // Starting from -1 shows that EndStroke writes the zeros itself. The OR below is 0 only if all
  // four values are 0.
  int32_t X = -1, Y = -1, W = -1, H = -1;
  EXPECT_FALSE(Paper.EndStroke(Brush, View, X, Y, W, H));
  EXPECT_EQ(X | Y | W | H, 0);
  Paper.DrawStraightStroke(Brush, View, 0, 0, 50, 50);

  // A brush with no open stroke, even one naming a good layer.
  TStroke Other = MakeBrush(btPen, 0);
  Paper.StrokeTo(Other, View, 20, 20, 1);
  EXPECT_FALSE(Paper.EndStroke(Other, View, X, Y, W, H));
  EXPECT_EQ(DescribeDocument(Paper), Before);
}

TEST(PaperStrokeFlow, AStrokeKeepsTheLayerItBeganOn) {
  TPaper Paper;
  MakePicture(Paper);
  Paper.Layers()->AddLayer(bmMultiply);
  TNullPaperView View;
  TStroke Brush = MakeBrush(btPen, 1);
  ASSERT_TRUE(Paper.BeginStroke(Brush, 10, 10, 1));
  Brush.SetTargetLayer(0);
  Paper.StrokeTo(Brush, View, 30, 30, 1);
  int32_t X, Y, W, H;
  ASSERT_TRUE(Paper.EndStroke(Brush, View, X, Y, W, H));
  // Layer 1 was added empty, so any tile in it must come from this stroke.
  EXPECT_GT(Paper.Layers()->LayerPixels(1)->TileCount(), 0);
  EXPECT_EQ(Paper.Layers()->Layer(0)->UndoCount(), 0);
  EXPECT_EQ(Paper.Layers()->Layer(1)->UndoCount(), 1);
}

TEST(PaperStrokeFlow, InterleavedStrokesOfTwoParticipants) {
  TPaper Paper;
  MakePicture(Paper);
  Paper.Layers()->AddLayer(bmMultiply);
  // Both strokes are open at the same time, and each needs a flow slot of its own.
  Paper.Layers()->Flow().SetSlotCount(4);
  Paper.SetSession(1);
  TNullPaperView View;

  TEventPacket A, B;
  // The strokes go to different layers, so neither changes what the other paints on. That is what
  // allows the comparison with a serial replay at the end.
  WriteStroke(A, MakeBrush(btPen, 0), kPoints);
  WriteStroke(B, MakeBrush(btEraser, 1), kPoints);
  A.WriteEnd();
  B.WriteEnd();
  // Each packet keeps its own brush, because Interpret carries the open stroke from call to call
  // in it.
  TStroke BrushA, BrushB;
  uint16_t Op;
  bool All;
  bool MoreA = true, MoreB = true;
  // Taking one step from each packet per round keeps the two strokes interleaved from beginning to
  // end.
  while (MoreA || MoreB) {
    if (MoreA) MoreA = Paper.Interpret(A, BrushA, View, Op, All);
    if (MoreB) MoreB = Paper.Interpret(B, BrushB, View, Op, All);
  }
  EXPECT_EQ(Paper.Layers()->Layer(0)->UndoCount(), 1);
  EXPECT_EQ(Paper.Layers()->Layer(1)->UndoCount(), 1);
  for (int32_t S = 0; S < 4; ++S) EXPECT_FALSE(Paper.Layers()->Flow().SlotBusy(S));
  // In a session the end of each stroke refreshes its rectangle itself.
  ExpectSameCanvas(Paper.Composite(), FreshComposite(Paper));

  // The same two strokes one after the other paint the same layers.
  TPaper Serial;
  MakePicture(Serial);
  Serial.Layers()->AddLayer(bmMultiply);
  TEventPacket Both;
  WriteStroke(Both, MakeBrush(btPen, 0), kPoints);
  WriteStroke(Both, MakeBrush(btEraser, 1), kPoints);
  Both.WriteEnd();
  // One brush is enough here, since the first stroke has ended before the second begins.
  TStroke One;
  while (Serial.Interpret(Both, One, View, Op, All)) {
  }
  for (int32_t L = 0; L < 2; ++L)
    ExpectSameImage(*Paper.Layers()->LayerPixels(L), *Serial.Layers()->LayerPixels(L), 64, 56);
}

TEST(PaperStrokeFlow, StraightStrokeIsOneFullPressureSegment) {
  TPaper Paper;
  MakePicture(Paper);
  TNullPaperView View;
  TStroke Brush = MakeBrush(btPen, 0);
  Brush.SetIfSize(false);
  Paper.DrawStraightStroke(Brush, View, 4, 50, 60, 50);
  EXPECT_FALSE(Paper.StrokeOpen(Brush));
  EXPECT_EQ(Paper.Layers()->Layer(0)->UndoCount(), 1);

  // The same segment drawn by hand into a copy of the layer.
  TPaper Hand;
  MakePicture(Hand);
  TStroke Ref = MakeBrush(btPen, 0);
  Ref.SetIfSize(false);
  // The segment is drawn into a copy, so the layer of Hand stays as it was and can still be passed
  // as the unpainted original.
  TBlockImage Flow = CopyOf(*Hand.Layers()->LayerPixels(0));
  TBlockChannel Mask;
  Mask.SetSize(64, 56);
  Ref.StartStroke(*Hand.Layers()->LayerPixels(0), 0, 4, 50);
  Ref.DrawSegment(Flow, Mask, 4, 50, 1, 60, 50, 1, *Hand.Layers()->LayerPixels(0));
  int32_t L, T, R, B;
  Ref.StrokeDirtyRect(L, T, R, B);
  // The segment leaves its shape in Mask, and the colour is applied through it in a separate step.
  // Only the dirty rectangle is tinted; R and B are exclusive, so its size is R - L by B - T.
  TintThroughMask(Flow, Mask, L, T, R - L, B - T, Ref.Colour);
  ExpectSameImage(*Paper.Layers()->LayerPixels(0), Flow, 64, 56);
}

}  // namespace
}  // namespace quillora
