#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

#include "brush/coverage.h"
#include "brush/dabs.h"
#include "brush/rect_region.h"
#include "brush/stroke.h"

// Expected values marked "by hand" were worked out on paper from the
// rendering rules (walk, dab formulas, blend rule), not taken from a run.
// Where a whole image is compared, the expected image is made by calling the
// dab operations directly at centres, radii and opacities worked out by hand,
// which checks the walk and the per-tool choices independently of the dabs.

namespace quillora {
namespace {

constexpr int32_t kSize = 40;

struct TBuffers {
  TBlockImage Layer;
  TBlockImage Flow;
  TBlockChannel Mask;

  explicit TBuffers(uint32_t Fill = 0xFF000000u) {
    Layer.SetSize(kSize, kSize);
    Layer.Fill(Fill);
    Flow.SetSize(kSize, kSize);
    Layer.CloneTo(Flow);
    Mask.SetSize(kSize, kSize);
  }
};

// Pixels (over the whole test picture) where the two images differ.
int32_t Differences(const TBlockChannel& A, const TBlockChannel& B) {
  int32_t N = 0;
  for (int32_t y = 0; y < kSize; ++y)
    for (int32_t x = 0; x < kSize; ++x) N += A.GetPixel(x, y) != B.GetPixel(x, y);
  return N;
}

int32_t Differences(const TBlockImage& A, const TBlockImage& B) {
  int32_t N = 0;
  for (int32_t y = 0; y < kSize; ++y)
    for (int32_t x = 0; x < kSize; ++x) N += A.GetPixel(x, y) != B.GetPixel(x, y);
  return N;
}

int32_t NonZero(const TBlockChannel& A) {
  int32_t N = 0;
  for (int32_t y = 0; y < kSize; ++y)
    for (int32_t x = 0; x < kSize; ++x) N += A.GetPixel(x, y) != 0;
  return N;
}

TStroke Pen(float Width, float Min, bool IfSize, bool IfTransparency) {
  TStroke S;
  S.SetBrushTool(btPen);
  S.SetWidth(Width);
  S.SetMin(Min);
  S.SetIfSize(IfSize);
  S.SetIfTransparency(IfTransparency);
  S.SetGamma(1);
  return S;
}

struct TRect {
  int32_t L, T, R, B;
  friend bool operator==(const TRect&, const TRect&) = default;
};

TRect SegmentRectOf(const TStroke& S) {
  TRect R{};
  S.SegmentDirtyRect(R.L, R.T, R.R, R.B);
  return R;
}

TRect StrokeRectOf(const TStroke& S) {
  TRect R{};
  S.StrokeDirtyRect(R.L, R.T, R.R, R.B);
  return R;
}

TEST(RectRegion, IncludeWidensAndEmptyingKeepsBounds) {
  TRectRegion R;
  EXPECT_TRUE(R.Empty);
  R.Include(5, -3);
  EXPECT_FALSE(R.Empty);
  EXPECT_EQ(R.Left, 5);
  EXPECT_EQ(R.Right, 5);
  EXPECT_EQ(R.Top, -3);
  EXPECT_EQ(R.Bottom, -3);
  R.Include(-2, 7);
  R.Include(1, 0);
  EXPECT_EQ(R.Left, -2);
  EXPECT_EQ(R.Top, -3);
  EXPECT_EQ(R.Right, 5);
  EXPECT_EQ(R.Bottom, 7);
  R.MakeEmpty();
  EXPECT_TRUE(R.Empty);
  EXPECT_EQ(R.Left, -2);
  EXPECT_EQ(R.Bottom, 7);
  // The first point after emptying replaces the old bounds.
  R.Include(20, 30);
  EXPECT_EQ(R.Left, 20);
  EXPECT_EQ(R.Top, 30);
  EXPECT_EQ(R.Right, 20);
  EXPECT_EQ(R.Bottom, 30);
}

TEST(StrokeState, CopiesKeepTheirOwnSwatch) {
  static_assert(std::is_copy_constructible_v<TStroke> && std::is_move_assignable_v<TStroke>);
  TStroke A;
  EXPECT_EQ(A.PaintSwatch.Width(), 2);
  EXPECT_EQ(A.PaintSwatch.Height(), 1);
  A.PaintSwatch.SetPixel(1, 0, 0xFF123456u);
  TStroke B = A;
  B.PaintSwatch.SetPixel(1, 0, 0xFF000001u);
  EXPECT_EQ(A.PaintSwatch.GetPixel(1, 0), 0xFF123456u);
  std::vector<TStroke> Slots(4);
  Slots[2] = std::move(B);
  EXPECT_EQ(Slots[2].PaintSwatch.GetPixel(1, 0), 0xFF000001u);
}

TEST(StrokeState, StartStrokeResetsAndAddPointSmooths) {
  TBuffers Buf;
  TStroke S = Pen(1.5f, 75, true, true);
  S.Count = 17;
  S.Total = 3;
  S.StrokeRect.Include(1, 1);
  S.StartStroke(Buf.Layer, 0, 12.25f, 7.5f);
  EXPECT_EQ(S.Count, 0);
  EXPECT_EQ(S.Total, 0.0f);
  EXPECT_TRUE(S.StrokeRect.Empty);
  for (int32_t i = 0; i < TStroke::kHistory; ++i) {
    EXPECT_EQ(S.HistX[i], 12.25f);
    EXPECT_EQ(S.HistY[i], 7.5f);
    EXPECT_EQ(S.HistP[i], 0.0f);
  }
  S.AddPoint(20.25f, 3.5f, 1.0f);
  EXPECT_EQ(S.HistX[0], 20.25f);
  EXPECT_EQ(S.HistP[0], 1.0f);
  EXPECT_EQ(S.HistX[1], 16.25f);  // by hand: (20.25 + 12.25) / 2
  EXPECT_EQ(S.HistY[1], 5.5f);
  EXPECT_EQ(S.HistP[1], 0.5f);
  EXPECT_EQ(S.HistX[2], 12.25f);
  S.AddPoint(0.25f, 1.5f, 0.0f);
  EXPECT_EQ(S.HistX[2], 16.25f);  // the smoothed point moved one place back
  EXPECT_EQ(S.HistP[2], 0.5f);
  EXPECT_EQ(S.HistX[1], 8.25f);  // by hand: (0.25 + 16.25) / 2
  EXPECT_EQ(S.HistY[1], 3.5f);
  EXPECT_EQ(S.HistP[1], 0.25f);
  EXPECT_EQ(S.HistX[7], 12.25f);
}

// Thin pen, first segment of a stroke that does not move: the segment runs
// from pressure 0 to 0.5 at one spot in two half steps (sizes below 2), and
// every dab is a 5 x 5-sampled disc plus a row span across the walk.
TEST(StrokePen, FirstSegmentOfAStillThinPenByHand) {
  TBuffers Buf;
  TStroke S = Pen(1.5f, 75, true, false);
  S.StartStroke(Buf.Layer, 0, 10, 10);
  S.AddPoint(10, 10, 1);
  S.RenderSegment(Buf.Flow, Buf.Mask, Buf.Layer);

  EXPECT_EQ(S.Count, 2);
  EXPECT_EQ(S.Total, 0.0f);
  // By hand. Dab 1 at (10.5, 10.5), dab 2 at (10.5, 11.0), both r = 1.125
  // (pressure 0 at both: q = 0 as the segment has D = 0).
  const uint8_t Expected[4][3] = {
      {10, 102, 10},    // row 9: disc corners and edge of dab 1
      {155, 255, 159},  // row 10: span of dab 1 (39 and 40 of 64 samples at the ends)
      {155, 255, 159},  // row 11: span of dab 2
      {0, 0, 0},        // row 12: dab 2 reaches no sample of it
  };
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t i = 0; i < 3; ++i)
      EXPECT_EQ(Buf.Mask.GetPixel(9 + i, 9 + j), Expected[j][i]) << "pixel " << 9 + i << "," << 9 + j;
  EXPECT_EQ(NonZero(Buf.Mask), 9);
  // The pen only raises coverage; the flow image is the document's to tint.
  EXPECT_EQ(Differences(Buf.Flow, Buf.Layer), 0);

  // By hand: dab boxes (7, 7)-(13, 13) and (7, 7)-(13, 14); the stroke box
  // (6, 6)-(13, 13) from d = 3.5 around (10, 10).
  EXPECT_EQ(SegmentRectOf(S), (TRect{4, 4, 14, 16}));
  EXPECT_EQ(StrokeRectOf(S), (TRect{4, 4, 14, 14}));
}

TEST(StrokePen, TransparentPenStartsInvisible) {
  TBuffers Buf;
  TStroke S = Pen(1.5f, 75, true, true);
  S.StartStroke(Buf.Layer, 0, 10, 10);
  S.AddPoint(10, 10, 1);
  S.RenderSegment(Buf.Flow, Buf.Mask, Buf.Layer);
  // Pressure 0 all along the first still segment: opacity 0.
  EXPECT_EQ(NonZero(Buf.Mask), 0);
  EXPECT_FALSE(S.SegmentRect.Empty);
  S.AddPoint(10, 10, 1);  // now 0.5 to 0.75
  S.RenderSegment(Buf.Flow, Buf.Mask, Buf.Layer);
  EXPECT_EQ(S.Count, 4);
  EXPECT_EQ(Buf.Mask.GetPixel(10, 10), 127);  // by hand: centre pixel, 255 x 0.5 fully sampled
}

// A thin pen walking along x takes half steps and lays column spans.
TEST(StrokePen, ThinPenHalfStepsAlongX) {
  TBuffers Buf;
  TStroke S = Pen(1.5f, 75, true, false);
  S.StartStroke(Buf.Layer, 0, 10, 10);
  S.DrawSegment(Buf.Flow, Buf.Mask, 10, 10, 1, 12, 10, 1, Buf.Layer);
  EXPECT_EQ(S.Count, 6);  // by hand: n = 3 steps, doubled

  TBlockChannel Want;
  Want.SetSize(kSize, kSize);
  for (float X : {10.5f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f}) {
    CoverDisc(Want, 255, X, 10.5f, 1.5f, 1, false);
    CoverColumnSpan(Want, int32_t(X), 255, 9.0f, 12.0f, 1);
  }
  EXPECT_EQ(Differences(Buf.Mask, Want), 0);
  // By hand: the span 9..12 through column 10 covers 63 of 64 samples of row 9.
  EXPECT_EQ(Buf.Mask.GetPixel(10, 9), 251);
  EXPECT_EQ(Buf.Mask.GetPixel(10, 11), 255);
  EXPECT_EQ(Buf.Mask.GetPixel(10, 12), 0);
  // By hand: L = 2 over trunc(D) + 1 = 3, pressure 1 at every step: 6 x 8 / 3.
  EXPECT_NEAR(S.Total, 16.0f, 1e-5);
}

// Wide pen (interval 3): dabs fall on every third step, counted across
// segments, and the dirty rectangles truncate toward zero.
TEST(StrokePen, IntervalRunsAcrossSegments) {
  TBuffers Buf;
  TStroke S = Pen(19, 0, false, false);
  S.StartStroke(Buf.Layer, 0, 0, 0);
  S.DrawSegment(Buf.Flow, Buf.Mask, 0, 0, 1, 10, 5, 1, Buf.Layer);
  EXPECT_EQ(S.Count, 11);
  TBlockChannel Want;
  Want.SetSize(kSize, kSize);
  // By hand: steps 0, 3, 6, 9 at x = 0, 3, 6, 9 with y += 0.5 a step.
  for (auto [X, Y] : {std::pair{0.5f, 0.5f}, {3.5f, 2.0f}, {6.5f, 3.5f}, {9.5f, 5.0f}})
    CoverDisc(Want, 255, X, Y, 19, 1, false);
  EXPECT_EQ(Differences(Buf.Mask, Want), 0);

  Buf.Mask.FillRect(0, 0, kSize, kSize, 0);
  Want.FillRect(0, 0, kSize, kSize, 0);
  S.DrawSegment(Buf.Flow, Buf.Mask, 10, 5, 1, 20, 10, 1, Buf.Layer);
  EXPECT_EQ(S.Count, 22);
  // By hand: Count 12, 15, 18, 21 are steps 1, 4, 7, 10 of this segment.
  for (auto [X, Y] : {std::pair{11.5f, 6.0f}, {14.5f, 7.5f}, {17.5f, 9.0f}, {20.5f, 10.5f}})
    CoverDisc(Want, 255, X, Y, 19, 1, false);
  EXPECT_EQ(Differences(Buf.Mask, Want), 0);
  // By hand: dab boxes span x trunc(-9.5) = -9 .. 41 and y trunc(-15) .. 31;
  // -9 div 2 is -4, so the left edge is -10 (not -12).
  EXPECT_EQ(SegmentRectOf(S), (TRect{-10, -16, 42, 32}));
  // By hand: d = 21 around (0, 0), (10, 5), (10, 5), (20, 10).
  EXPECT_EQ(StrokeRectOf(S), (TRect{-22, -22, 42, 32}));
  // By hand: 22 steps of sqrt(125) / 11 x 4 at pressure 1.
  EXPECT_NEAR(S.Total, 8 * std::sqrt(125.0), 1e-3);

  // A = B with Count 22: one step, 22 mod 3 is not 0, so no dab; the
  // segment's rectangle keeps the last bounds that had one.
  S.DrawSegment(Buf.Flow, Buf.Mask, 20, 10, 1, 20, 10, 1, Buf.Layer);
  EXPECT_EQ(S.Count, 23);
  EXPECT_TRUE(S.SegmentRect.Empty);
  EXPECT_EQ(SegmentRectOf(S), (TRect{-10, -16, 42, 32}));

  // A new stroke forgets the old rectangle.
  S.StartStroke(Buf.Layer, 0, 30, 30);
  S.DrawSegment(Buf.Flow, Buf.Mask, 30, 30, 1, 30, 30, 1, Buf.Layer);
  EXPECT_EQ(StrokeRectOf(S), (TRect{6, 6, 52, 52}));  // by hand: 9 .. 51
}

// A stroke that never moves walks one step per segment; with interval 3 a
// dab falls in segments 1 and 4 only.
TEST(StrokeBlur2, StillStrokeDabsOnMultiplesOfTheInterval) {
  TBuffers Buf;
  TStroke S;
  S.SetBrushTool(btBlur2);
  S.SetWidth(8);  // interval trunc(8 / 4) + 1 = 3
  S.SetGamma(1);
  S.StartStroke(Buf.Layer, 0, 20, 20);
  std::vector<bool> Dabbed;
  std::vector<TRect> Rects;
  for (int32_t k = 0; k < 6; ++k) {
    S.AddPoint(20, 20, 1);
    S.RenderSegment(Buf.Flow, Buf.Mask, Buf.Layer);
    Dabbed.push_back(!S.SegmentRect.Empty);
    Rects.push_back(SegmentRectOf(S));
    EXPECT_EQ(S.Count, k + 1);
  }
  EXPECT_EQ(Dabbed, (std::vector<bool>{true, false, false, true, false, false}));
  for (const TRect& R : Rects) EXPECT_EQ(R, (TRect{8, 8, 32, 32}));  // by hand: 10 .. 30
  // First dab at pressure 0 (value 0), the second at the fourth segment's
  // start pressure 0.875 (value 28) and curve 1: by hand the centre pixel
  // (no corner out, f = 255 - trunc(8 x 255 / 1600) = 254) gets (28 x 254) >> 8 = 27.
  EXPECT_EQ(Buf.Mask.GetPixel(20, 20), 27);
  TBlockChannel Want;
  Want.SetSize(kSize, kSize);
  CoverDisc(Want, 28, 20.5f, 20.5f, 8, 1, true);
  EXPECT_EQ(Differences(Buf.Mask, Want), 0);
  EXPECT_EQ(Differences(Buf.Flow, Buf.Layer), 0);
}

TEST(StrokeBlur2, SoftDiscOfThirtyTwoTimesPressure) {
  TBuffers Buf;
  TStroke S;
  S.SetBrushTool(btBlur2);
  S.SetWidth(4);
  S.StartStroke(Buf.Layer, 0, 10, 10);
  S.DrawSegment(Buf.Flow, Buf.Mask, 10, 10, 1, 10, 10, 1, Buf.Layer);
  EXPECT_EQ(Buf.Mask.GetPixel(10, 10), 31);  // by hand: f = 250, (32 x 250) >> 8
  // Interval 2: the first step at (20, 20) has Count 1 and no dab.
  S.DrawSegment(Buf.Flow, Buf.Mask, 20, 20, 0.5f, 20, 20, 0.5f, Buf.Layer);
  EXPECT_EQ(Buf.Mask.GetPixel(20, 20), 0);
  S.DrawSegment(Buf.Flow, Buf.Mask, 20, 20, 0.5f, 20, 20, 0.5f, Buf.Layer);
  EXPECT_EQ(S.Count, 3);
  EXPECT_EQ(Buf.Mask.GetPixel(20, 20), 15);  // by hand: (16 x 250) >> 8
  TBlockChannel Want;
  Want.SetSize(kSize, kSize);
  CoverDisc(Want, 32, 10.5f, 10.5f, 4, 1, true);
  CoverDisc(Want, 16, 20.5f, 20.5f, 4, 1, true);
  EXPECT_EQ(Differences(Buf.Mask, Want), 0);
}

// Curved pressures show in Total: a segment from (0, 0, 0) to (10, 0, p1)
// walks 11 steps of pressure i x p1 / 10, so Total = 40 / 11 x p1 / 10 x 66 = 24 p1.
TEST(StrokePressure, CurveAppliesToTheSegmentEnds) {
  struct TCase {
    float Gamma;
    float Raw;  // pressure of the raw point; the smoothed one is half of it
    double Total;
  };
  const TCase Cases[] = {
      {1, 1, 12.0},                        // p1 = 0.5
      {2, 1, 6.0},                         // 0.5^2 = 0.25
      {0.5f, 1, 24 * std::sqrt(0.5)},      // 0.5^0.5
      {1, 4, 24.0},                        // 2 clamps to 1
      {2, -1, 0.0},                        // a negative pressure curves to 0
      {1, -1, 0.0},
  };
  for (const TCase& C : Cases) {
    TBuffers Buf;
    TStroke S = Pen(16, 0, false, false);
    S.SetGamma(C.Gamma);
    S.StartStroke(Buf.Layer, 0, 0, 0);
    S.AddPoint(20, 0, C.Raw);
    S.RenderSegment(Buf.Flow, Buf.Mask, Buf.Layer);
    EXPECT_NEAR(S.Total, C.Total, 1e-4) << "gamma " << C.Gamma << " raw " << C.Raw;
    EXPECT_EQ(S.HistP[1], C.Raw / 2);  // the history keeps the uncurved value
  }
}

TEST(StrokePen, SizesBelowMinusEightKeepAnIntervalOfOne) {
  TBuffers Buf;
  // SizeAt(0) = 5 x -160 / 100 = -8: the interval would be 0.
  TStroke S = Pen(5, -160, true, true);
  S.StartStroke(Buf.Layer, 0, 10, 10);
  S.DrawSegment(Buf.Flow, Buf.Mask, 10, 10, 0, 10, 10, 0, Buf.Layer);
  EXPECT_EQ(S.Count, 2);  // half steps as the size is below 2
  EXPECT_FALSE(S.SegmentRect.Empty);
  EXPECT_EQ(NonZero(Buf.Mask), 0);
}

TEST(StrokeSegment, UnreachableOrNonFiniteEndsDrawNothing) {
  TBuffers Buf;
  TStroke S = Pen(4, 0, false, false);
  S.StartStroke(Buf.Layer, 0, 10, 10);
  S.DrawSegment(Buf.Flow, Buf.Mask, 10, 10, 1, 1e30f, 10, 1, Buf.Layer);
  S.DrawSegment(Buf.Flow, Buf.Mask, 10, 10, NAN, 12, 10, 1, Buf.Layer);
  S.DrawSegment(Buf.Flow, Buf.Mask, 10, INFINITY, 1, 12, 10, 1, Buf.Layer);
  EXPECT_EQ(S.Count, 0);
  EXPECT_TRUE(S.StrokeRect.Empty);
  EXPECT_EQ(NonZero(Buf.Mask), 0);
}

// The eraser lays the layer's background; Width 2 takes two half steps.
TEST(StrokeEraser, LaysTheBackgroundInHalfSteps) {
  TBuffers Buf(0xFF000000u);  // black layer over a white background
  Buf.Flow.SetBackground(0x123456);  // the layer's background is what counts
  TStroke S;
  S.SetBrushTool(btEraser);
  S.SetWidth(2);
  S.StartStroke(Buf.Layer, 0, 10, 10);
  S.DrawSegment(Buf.Flow, Buf.Mask, 10, 10, 1, 10, 10, 1, Buf.Layer);
  EXPECT_EQ(S.Count, 2);
  // By hand: (10, 10) lies wholly inside the first disc (alpha 255); (10, 8)
  // is reached by the first disc only, with 4 of 16 samples: alpha 63, black
  // to 62; (10, 13) by neither.
  EXPECT_EQ(Buf.Flow.GetPixel(10, 10), 0xFFFFFFFFu);
  EXPECT_EQ(Buf.Flow.GetPixel(10, 8), 0xFF3E3E3Eu);
  EXPECT_EQ(Buf.Flow.GetPixel(10, 13), 0xFF000000u);
  TBlockImage Want;
  Want.SetSize(kSize, kSize);
  Buf.Layer.CloneTo(Want);
  DrawDisc(Want, 0xFFFFFF, false, 10.5f, 10.5f, 2, 1);
  DrawDisc(Want, 0xFFFFFF, false, 10.5f, 11.0f, 2, 1);
  EXPECT_EQ(Differences(Buf.Flow, Want), 0);
  EXPECT_EQ(NonZero(Buf.Mask), 0);

  // Width 12: no half steps, interval 4, soft edge and pressure as opacity.
  TBuffers Wide(0xFF000000u);
  S.SetWidth(12);
  S.SetIfEdge(true);
  S.SetIfTransparency(true);
  S.StartStroke(Wide.Layer, 0, 5, 5);
  S.DrawSegment(Wide.Flow, Wide.Mask, 5, 5, 0.5f, 15, 5, 0.5f, Wide.Layer);
  EXPECT_EQ(S.Count, 11);
  Wide.Layer.CloneTo(Want);
  for (float X : {5.5f, 9.5f, 13.5f}) DrawDisc(Want, 0xFFFFFF, true, X, 5.5f, 12, 0.5f);
  EXPECT_EQ(Differences(Wide.Flow, Want), 0);
}

// The blur averages the layer (not the flow image); Effect 0 gives K = 0,
// which the blur treats as 1.
TEST(StrokeBlur, AveragesTheLayerInsideTheDisc) {
  struct TCase {
    float Effect;
    int32_t K;
    uint32_t Centre;  // by hand: (10, 10) after the dab
  };
  // One white pixel at (11, 10) on black; centre alpha 255 - trunc(8 x 255 / 256) = 248.
  // K 1: average 255 / 9 = 28, black moves by trunc(2 x 248 x 14 / 255) = 27.
  // K 2: average 255 / 25 = 10, black moves by trunc(2 x 248 x 5 / 255) = 9.
  const TCase Cases[] = {{0, 1, 0xFF1B1B1Bu}, {50, 2, 0xFF090909u}};
  for (const TCase& C : Cases) {
    TBuffers Buf(0xFF000000u);
    Buf.Layer.SetPixel(11, 10, 0xFFFFFFFFu);
    Buf.Flow.SetPixel(30, 30, 0xFF00FF00u);  // the flow image's own paint is not read
    TStroke S;
    S.SetBrushTool(btBlur);
    S.SetWidth(4);
    S.SetEffect(C.Effect);
    S.StartStroke(Buf.Layer, 0, 10, 10);
    S.DrawSegment(Buf.Flow, Buf.Mask, 10, 10, 1, 10, 10, 1, Buf.Layer);
    EXPECT_EQ(Buf.Flow.GetPixel(10, 10), C.Centre) << "effect " << C.Effect;
    TBlockImage Want;
    Want.SetSize(kSize, kSize);
    Buf.Layer.CloneTo(Want);
    Want.SetPixel(11, 10, 0xFF000000u);
    Want.SetPixel(30, 30, 0xFF00FF00u);
    BlurDisc(Want, Buf.Layer, C.K, 10.5f, 10.5f, 4);
    EXPECT_EQ(Differences(Buf.Flow, Want), 0) << "effect " << C.Effect;
  }
}

// The layer used for watercolour pick-up: two halves.
void TwoHalves(TBlockImage& Layer, uint32_t Left, uint32_t Right) {
  Layer.FillRect(0, 0, 8, kSize, Left);
  Layer.FillRect(8, 0, kSize - 8, kSize, Right);
}

TEST(StrokeWatercolour, StartPicksUpTheAverageUnderTheStart) {
  TBuffers Buf;
  TStroke S;
  S.SetBrushTool(btWatercolour);
  S.SetColour(0x0000FF);
  S.SetEffect(65);
  // By hand: the square x -2..8 clamps to ten columns of red 200 and one of
  // 100: 11 x 2100 / 121 = 190 (integer division).
  TwoHalves(Buf.Layer, 0xFFC83264u, 0xFF643264u);
  S.StartStroke(Buf.Layer, 0, 3.7f, 2.2f);
  EXPECT_EQ(S.Picked, 0xFFBE3264u);
  EXPECT_EQ(S.MixRed, 190.0f);
  EXPECT_EQ(S.MixGreen, 50.0f);
  EXPECT_EQ(S.MixBlue, 100.0f);
  // By hand: Alpha 255 - trunc(0.65 x 255) = 90 toward blue:
  // 190 -> 123, 50 -> 33, 100 -> 154.
  EXPECT_EQ(S.PaintSwatch.GetPixel(0, 0), 0xFF7B219Au);

  // Mode 3 lays the colour over white by its marker byte 0x80: by hand
  // 64 -> 158, 32 -> 142, 16 -> 134.
  Buf.Layer.Fill(0x80402010u);
  S.StartStroke(Buf.Layer, 3, 20, 20);
  EXPECT_EQ(S.Picked, 0x809E8E86u);
  S.StartStroke(Buf.Layer, 0, 20, 20);
  EXPECT_EQ(S.Picked, 0x80402010u);
  EXPECT_EQ(S.MixRed, 64.0f);

  // Effect 0 keeps nothing of the picked colour (Alpha 255 stores Colour);
  // Effect 100 keeps all of it (Alpha 0).
  S.SetEffect(0);
  S.StartStroke(Buf.Layer, 0, 20, 20);
  EXPECT_EQ(S.PaintSwatch.GetPixel(0, 0), 0xFF0000FFu);
  S.SetEffect(100);
  S.StartStroke(Buf.Layer, 0, 20, 20);
  EXPECT_EQ(S.PaintSwatch.GetPixel(0, 0), 0xFF402010u);
  // Out-of-range Effect values are held to an Alpha of 0..255.
  S.SetEffect(250);
  S.StartStroke(Buf.Layer, 0, 20, 20);
  EXPECT_EQ(S.PaintSwatch.GetPixel(0, 0), 0xFF402010u);
  S.SetEffect(-50);
  S.StartStroke(Buf.Layer, 0, 20, 20);
  EXPECT_EQ(S.PaintSwatch.GetPixel(0, 0), 0xFF0000FFu);

  // Other tools pick nothing up.
  TStroke P = Pen(4, 0, false, false);
  P.StartStroke(Buf.Layer, 0, 20, 20);
  EXPECT_EQ(P.Picked, 0u);
}

TStroke Watercolour(float Width, float Effect, float Env, float Speed) {
  TStroke S;
  S.SetBrushTool(btWatercolour);
  S.SetColour(0x0000FF);
  S.SetWidth(Width);
  S.SetEffect(Effect);
  S.SetEnv(Env);
  S.SetSpeed(Speed);
  S.SetGamma(1);
  return S;
}

// Speed 0: the paint is the selected colour from the first dab, then pulled
// toward the surroundings by Env.
TEST(StrokeWatercolour, SpeedZeroStartsFromTheColour) {
  TBuffers Buf(0xFFC83264u);  // picks up (200, 50, 100)
  // Earlier paint around the dab: (100, 50, 103).
  Buf.Flow.Fill(0xFF643267u);
  TStroke S = Watercolour(3, 65, 40, 0);
  S.StartStroke(Buf.Layer, 0, 10, 10);
  S.DrawSegment(Buf.Flow, Buf.Mask, 10, 10, 1, 10, 10, 1, Buf.Layer);
  EXPECT_EQ(S.Count, 1);
  // By hand, e = 4: red 200 moves 4 toward 100, green is already there,
  // blue 100 is within 4 of 103 and jumps to it.
  EXPECT_EQ(S.MixRed, 196.0f);
  EXPECT_EQ(S.MixGreen, 50.0f);
  EXPECT_EQ(S.MixBlue, 103.0f);
  // By hand: blue (0, 0, 255) toward (196, 50, 103) with Alpha 102:
  // 0 -> 78, 0 -> 20, 255 -> 195.
  EXPECT_EQ(S.PaintSwatch.GetPixel(1, 0), 0xFF4E14C3u);
  TBlockImage Want;
  Want.SetSize(kSize, kSize);
  Want.Fill(0xFF643267u);
  DrawDisc(Want, 0xFF4E14C3u, false, 10.5f, 10.5f, 3, 0.35f);  // IfSize and IfTransparency off
  EXPECT_EQ(Differences(Buf.Flow, Want), 0);
  EXPECT_EQ(NonZero(Buf.Mask), 0);
}

// Env above 100 (possible through a preset or a brush block) makes the pull
// Alpha trunc(2 x 255) = 510, held to 255: the paint becomes the tracked mix.
TEST(StrokeWatercolour, EnvAboveAHundredHoldsItsAlpha) {
  TBuffers Buf(0xFFC83264u);
  Buf.Flow.Fill(0xFF643267u);
  TStroke S = Watercolour(3, 65, 200, 0);
  S.StartStroke(Buf.Layer, 0, 10, 10);
  S.DrawSegment(Buf.Flow, Buf.Mask, 10, 10, 1, 10, 10, 1, Buf.Layer);
  // By hand, e = 20: red 200 -> 180, green stays 50, blue jumps to 103.
  EXPECT_EQ(S.PaintSwatch.GetPixel(1, 0), 0xFFB43267u);
}

// Env 0: the surroundings never count; the paint drifts from the starting
// paint toward the colour with the distance walked.
TEST(StrokeWatercolour, EnvZeroIgnoresTheSurroundings) {
  TBuffers Buf(0xFFC83264u);
  Buf.Flow.Fill(0xFF00FF00u);
  TStroke S = Watercolour(3, 65, 0, 30);
  S.StartStroke(Buf.Layer, 0, 10, 10);
  // By hand: starting paint (200, 50, 100) toward blue with Alpha 90.
  EXPECT_EQ(S.PaintSwatch.GetPixel(0, 0), 0xFF82219Au);
  S.DrawSegment(Buf.Flow, Buf.Mask, 10, 10, 1, 10, 10, 1, Buf.Layer);
  // Total 0 at the dab: t = 0, so the paint is the starting paint.
  EXPECT_EQ(S.PaintSwatch.GetPixel(1, 0), 0xFF82219Au);
  TBlockImage Want;
  Want.SetSize(kSize, kSize);
  Want.Fill(0xFF00FF00u);
  DrawDisc(Want, 0xFF82219Au, false, 10.5f, 10.5f, 3, 0.35f);
  EXPECT_EQ(Differences(Buf.Flow, Want), 0);

  // The still segment adds nothing to Total (its length is 0). Then eleven
  // steps along x, one dab each (interval 1), 40 / 11 of Total per step at
  // pressure 1: the last dab sees Total = 10 x 40 / 11 = 36.36, so by hand
  // t = 36.36 / 180 and Alpha trunc(255 t) = 51: (130, 33, 154) -> (104, 27, 174).
  S.DrawSegment(Buf.Flow, Buf.Mask, 10, 10, 1, 20, 10, 1, Buf.Layer);
  EXPECT_EQ(S.Count, 12);
  EXPECT_EQ(S.MixRed, 200.0f);
  EXPECT_EQ(S.MixGreen, 50.0f);
  EXPECT_EQ(S.MixBlue, 100.0f);
  EXPECT_EQ(S.PaintSwatch.GetPixel(1, 0), 0xFF681BAEu);
}

// Pressure sets the watercolour's radius and opacity; Width 16 dabs on every
// second step.
TEST(StrokeWatercolour, PressureScalesRadiusAndOpacity) {
  TBuffers Buf(0xFFFFFFFFu);
  TStroke S = Watercolour(16, 65, 0, 0);  // Speed 0, Env 0: the paint is blue
  S.SetIfSize(true);
  S.SetIfTransparency(true);
  S.SetIfEdge(true);
  S.StartStroke(Buf.Layer, 0, 10, 10);
  S.DrawSegment(Buf.Flow, Buf.Mask, 10, 10, 0.5f, 12, 10, 0.5f, Buf.Layer);
  EXPECT_EQ(S.Count, 3);
  // By hand: r = 16 / 3 x 2 x 0.5 + 16 / 3 = 10.666..., o = 0.175, dabs at steps 0 and 2.
  const float R = float(16.0 / 3.0 * 2.0 * 0.5 + 16.0 / 3.0);
  TBlockImage Want;
  Want.SetSize(kSize, kSize);
  Want.Fill(0xFFFFFFFFu);
  DrawDisc(Want, 0xFF0000FFu, true, 10.5f, 10.5f, R, 0.175f);
  DrawDisc(Want, 0xFF0000FFu, true, 12.5f, 10.5f, R, 0.175f);
  EXPECT_EQ(Differences(Buf.Flow, Want), 0);
  // By hand: boxes x trunc(10.5 - 12.67) = -2 .. trunc(12.5 + 12.67) = 25,
  // y -2 .. trunc(10.5 + 12.67) = 23.
  EXPECT_EQ(SegmentRectOf(S), (TRect{-4, -4, 26, 24}));
}

}  // namespace
}  // namespace quillora
