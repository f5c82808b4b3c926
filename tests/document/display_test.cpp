/*
 * Checks the display model that places a picture in a window: zoom steps, caption, scroll bars,
 * coordinate mappings and the choice of what to paint. LayoutScrollBars turns scroll positions
 * into margins and scroll offsets kept in the TDisplay, and the mappings and renderers then read
 * those, or the rotation centre and angle once the view is turned. An unrotated view at 100% or
 * more is painted straight from the composite as a copy or stretch; a smaller or rotated one is
 * first resampled into a view buffer. The tests therefore set up the state first, then compare
 * rectangles, points or pixels with values worked out by hand or with the mapping itself.
 */
#include "document/display.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "core/true_canvas.h"
#include "core/true_canvas_dc.h"

namespace quillora {
namespace {

// Width in window pixels of the grey border that can be scrolled into view on each side of the
// picture. It does not grow with the zoom.
constexpr int32_t S = 640;

// Every pixel names its own position, so a view pixel tells where it came from.
TTC MakeComposite(int32_t W, int32_t H) {
  // The column takes the low 12 bits and the row the bits above, so positions stay unique only
  // while the width is at most 4096.
  TTC C;
  C.SetSize(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) C.SetPixel(x, y, uint32_t(y) << 12 | uint32_t(x));
  return C;
}

// Reverses the packing of MakeComposite. It gives a meaningful position only for pixels copied
// whole from such a composite, not for background.
TViewPoint Decode(uint32_t V) { return {int32_t(V & 0xFFF), int32_t((V >> 12) & 0xFFF)}; }

// Writes the index directly instead of stepping to it, which also lets a test set one outside the
// table.
TDisplay AtZoom(int32_t Index) {
  TDisplay D;
  D.ZoomIndex = Index;
  return D;
}

// ---- zoom table ----

TEST(DisplayZoom, TableFactorsAndTexts) {
  const struct {
    int32_t Index;
    long double Factor;
    const char* Text;
  } Table[] = {{-2, 0.25L, " 25%"},
               {-1, 0.5L, " 50%"},
               {0, 1.0L, "100%"},
               {1, 1.5L, "150%"},
               {2, 2.0L, "200%"},
               {3, 3.0L, "300%"},
               {4, 4.0L, "400%"},
               {5, 6.0L, "600%"},
               {6, 8.0L, "800%"},
               // Outside the table: factor 1.
               {7, 1.0L, "100%"},
               {-3, 1.0L, "100%"},
               {INT32_MIN, 1.0L, "100%"}};
  for (const auto& T : Table) {
    const TDisplay D = AtZoom(T.Index);
    // Exact comparison works because 0.25, 0.5, 1.5 and the whole factors all have exact binary
    // representations.
    EXPECT_EQ(D.ZoomFactor(), T.Factor) << T.Index;
    EXPECT_STREQ(D.ZoomText(), T.Text) << T.Index;
  }
}

TEST(DisplayZoom, StepsStopAtTheEndsOfTheTable) {
  TDisplay D;
  int32_t Steps = 0;
  while (D.ZoomIn()) ++Steps;
  // A new display starts at index 0, so there are six steps up to 6, and then eight down from 6 to
  // -2.
  EXPECT_EQ(Steps, 6);
  EXPECT_EQ(D.ZoomIndex, 6);
  EXPECT_FALSE(D.CanZoomIn());
  // A refused step must report false and leave the index where it was.
  EXPECT_FALSE(D.ZoomIn());
  EXPECT_EQ(D.ZoomIndex, 6);
  EXPECT_STREQ(D.ZoomText(), "800%");

  Steps = 0;
  while (D.ZoomOut()) ++Steps;
  EXPECT_EQ(Steps, 8);
  EXPECT_EQ(D.ZoomIndex, -2);
  EXPECT_FALSE(D.CanZoomOut());
  EXPECT_FALSE(D.ZoomOut());
  EXPECT_EQ(D.ZoomIndex, -2);
  EXPECT_TRUE(D.CanZoomIn());
}

TEST(DisplayZoom, ResetFromEveryStepGivesHundredPercent) {
  for (int32_t i = kMinZoomIndex; i <= kMaxZoomIndex; ++i) {
    TDisplay D = AtZoom(i);
    D.ZoomReset();
    EXPECT_EQ(D.ZoomIndex, 0);
    EXPECT_STREQ(D.ZoomText(), "100%");
  }
}

TEST(DisplayZoom, FitWindowUsesTheIntegerRuleOfEachStep) {
  const struct {
    int32_t Index;
    // Each side is scaled, cut to a whole number and enlarged by 80. At 150%, 641 x 483 gives 961
    // + 80 = 1041 and 724 + 80 = 804; at 25% both sizes give 160 + 80 and 120 + 80.
    TViewSize Even, Odd;  // 640 x 480 and 641 x 483
  } Table[] = {
      {-2, {240, 200}, {240, 200}},    {-1, {400, 320}, {400, 321}},    {0, {720, 560}, {721, 563}},
      {1, {1040, 800}, {1041, 804}},   {2, {1360, 1040}, {1362, 1046}}, {3, {2000, 1520}, {2003, 1529}},
      {4, {2640, 2000}, {2644, 2012}}, {5, {3920, 2960}, {3926, 2978}}, {6, {5200, 3920}, {5208, 3944}},
  };
  for (const auto& T : Table) {
    const TDisplay D = AtZoom(T.Index);
    EXPECT_EQ(D.FitWindow(640, 480), T.Even) << T.Index;
    EXPECT_EQ(D.FitWindow(641, 483), T.Odd) << T.Index;
  }
}

// ---- caption ----

TEST(DisplayCaption, SessionPrefixNameSizeAndZoom) {
  TDisplay D;
  EXPECT_EQ(D.CaptionText(0, "NONAME", 600, 600), "<OFFLINE>  \"NONAME\" 600*600 : 100%");
  // The zoom text is padded to four characters, so two spaces precede 25% in the caption.
  D.ZoomIndex = -2;
  EXPECT_EQ(D.CaptionText(1, "C:\\pictures\\a.wpb", 1024, 768),
            "<NETWORKING>  \"C:\\pictures\\a.wpb\" 1024*768 :  25%");
  D.ZoomIndex = 6;
  // A session value of 2 gets neither prefix, only the single space before the quoted name.
  EXPECT_EQ(D.CaptionText(2, "", 1, 2), " \"\" 1*2 : 800%");
}

// ---- scroll model ----

TEST(DisplayScroll, LeadingMarginAndTrailingStripsAtHundredPercent) {
  TDisplay D;
  // A position below S leaves a margin of S minus the position, here 640 - 500 = 140. The vertical
  // position equals S, so the picture starts exactly at the top with neither margin nor scroll.
  const TScrollLayout L = D.LayoutScrollBars(1000, 700, 300, 200, S, {500, 640});
  ASSERT_TRUE(L.Visible);
  EXPECT_EQ(D.MarginX, 140);
  EXPECT_EQ(D.ScrollX, 0);
  EXPECT_EQ(D.MarginY, 0);
  EXPECT_EQ(D.ScrollY, 0);
  // The range is 300 + 2 * 640 = 1580, and taking off the client width of 1000 leaves 580 as the
  // last position. The length is the client width less 16.
  EXPECT_EQ(L.Horizontal, (TScrollBarSetting{984, 1580, 1000, 10, 984, 580, 500}));
  EXPECT_EQ(L.Vertical, (TScrollBarSetting{684, 1480, 700, 10, 684, 780, 640}));

  ASSERT_EQ(L.StripCount, 3);
  EXPECT_EQ(L.Strips[0], (TViewRect{0, 0, 140, 700}));     // left of the picture
  // The picture ends at 140 + 300 = 440, which leaves 560 of the 1000 columns.
  EXPECT_EQ(L.Strips[1], (TViewRect{440, 0, 560, 700}));   // right of it, to the edge
  EXPECT_EQ(L.Strips[2], (TViewRect{0, 200, 1000, 500}));  // below it

  // The picture spans window columns 140..439.
  EXPECT_EQ(D.WindowToPicture(1000, 700, {140, 0}).X, 0);
  EXPECT_EQ(D.WindowToPicture(1000, 700, {439, 0}).X, 299);
  EXPECT_EQ(D.PictureToWindow(1000, 700, {0, 0}), (TViewPoint{140, 0}));
}

TEST(DisplayScroll, ScrolledInAtTwoHundredPercent) {
  TDisplay D = AtZoom(2);
  // The position is 60 beyond S. That is in window pixels, so at 200% it becomes a scroll offset
  // of 30 picture pixels, and window point 10 shows picture point 10 / 2 + 30 = 35.
  const TScrollLayout L = D.LayoutScrollBars(800, 600, 1000, 1000, S, {700, 700});
  EXPECT_EQ(D.MarginX, 0);
  EXPECT_EQ(D.ScrollX, 30);
  EXPECT_EQ(D.ScrollY, 30);
  EXPECT_EQ(D.WindowToPicture(800, 600, {10, 10}), (TViewPoint{35, 35}));
  EXPECT_EQ(L.StripCount, 0);
  // Only the picture part of the range is zoomed: 1000 * 2 + 1280 = 3280. The large step shrinks
  // with the zoom, 784 / 2 = 392, while the small one grows to 20.
  EXPECT_EQ(L.Horizontal, (TScrollBarSetting{784, 3280, 800, 20, 392, 2480, 700}));
}

TEST(DisplayScroll, BarStepsFollowTheZoom) {
  const struct {
    int32_t Index;
    int32_t Small, Large, Max;
  } Table[] = {{-2, 2, 3136, 1530}, {-1, 5, 1568, 1780}, {1, 15, 522, 2780}, {5, 60, 130, 7280}};
  // Fractions are cut off: at 25% the small step of 2.5 becomes 2, and at 150% the large step 784
  // / 1.5 becomes 522.
  for (const auto& T : Table) {
    TDisplay D = AtZoom(T.Index);
    const TScrollLayout L = D.LayoutScrollBars(800, 600, 1000, 1000, S, {0, 0});
    EXPECT_EQ(L.Horizontal.SmallChange, T.Small) << T.Index;
    EXPECT_EQ(L.Horizontal.LargeChange, T.Large) << T.Index;
    EXPECT_EQ(L.Horizontal.Max, T.Max) << T.Index;
  }
}

TEST(DisplayScroll, PositionsArePulledIntoTheRange) {
  const struct {
    int32_t Client, Pos, Expected, MaxPosition;
  } Table[] = {
      {1000, 5000, 580, 580},  // beyond the end
      {1000, 580, 580, 580},   // exactly at it
      {1000, -20, 0, 580},     // before the start
      {2000, 300, 0, 0},       // client wider than the whole range
  };
  for (const auto& T : Table) {
    TDisplay D;
    const TScrollLayout L = D.LayoutScrollBars(T.Client, 500, 300, 300, S, {T.Pos, 0});
    EXPECT_EQ(L.Horizontal.Position, T.Expected) << T.Pos;
    EXPECT_EQ(L.Horizontal.MaxPosition, T.MaxPosition) << T.Pos;
    // Holds for each row because all the expected positions are below S; beyond S the margin would
    // be 0 and the scroll offset would take over.
    EXPECT_EQ(D.MarginX, S - T.Expected) << T.Pos;
  }
  // Scrolled fully to the end, the picture's right edge sits S short of the client's.
  TDisplay D;
  // The last position, 580, leaves a margin of 60, so the picture ends at 360 and exactly 640
  // columns remain to its right.
  const TScrollLayout L = D.LayoutScrollBars(1000, 500, 300, 300, S, {5000, 0});
  EXPECT_EQ(D.ScrollX, 0);
  EXPECT_EQ(D.MarginX, 60);
  EXPECT_EQ(L.Strips[1], (TViewRect{360, 0, 640, 500}));
}

TEST(DisplayScroll, StripsAreClippedToTheClientArea) {
  TDisplay D;
  // A client smaller than the margin: all grey, nothing outside the client.
  const TScrollLayout L = D.LayoutScrollBars(100, 80, 300, 300, S, {0, 0});
  // Both margins are larger than the client, so each of the two strips is cut to the whole client
  // area instead of reaching past it.
  EXPECT_EQ(D.MarginX, S);
  EXPECT_EQ(D.MarginY, S);
  ASSERT_EQ(L.StripCount, 2);
  EXPECT_EQ(L.Strips[0], (TViewRect{0, 0, 100, 80}));
  EXPECT_EQ(L.Strips[1], (TViewRect{0, 0, 100, 80}));
  // A bar cannot be shorter than nothing.
  EXPECT_EQ(L.Horizontal.Length, 84);
  // With 10 pixels of client height, 10 - 16 would be negative, so the length stops at 0.
  EXPECT_EQ(D.LayoutScrollBars(10, 10, 300, 300, S, {0, 0}).Vertical.Length, 0);
}

TEST(DisplayScroll, RotatedViewHidesTheBarsAndKeepsTheOffsets) {
  TDisplay D;
  // Leaves a margin of 640 - 500 = 140 and a vertical scroll of 700 - 640 = 60 for the rotated
  // call to preserve.
  D.LayoutScrollBars(1000, 700, 300, 200, S, {500, 700});
  D.SetAngle(0.5f);
  // Positions of 0 would give margins of 640 and no scroll if they were applied, so the old values
  // below prove that a rotated layout does not write them.
  const TScrollLayout L = D.LayoutScrollBars(1000, 700, 300, 200, S, {0, 0});
  EXPECT_FALSE(L.Visible);
  EXPECT_EQ(L.StripCount, 0);
  EXPECT_EQ(D.MarginX, 140);
  EXPECT_EQ(D.ScrollY, 60);
}

TEST(DisplayScroll, CentringBringsThePointToTheViewCentre) {
  for (int32_t Index = kMinZoomIndex; Index <= kMaxZoomIndex; ++Index)
    for (const TViewPoint P : {TViewPoint{333, 444}, TViewPoint{0, 0}, TViewPoint{1000, 800}, TViewPoint{7, 795}}) {
      TDisplay D = AtZoom(Index);
      // The positions take effect only through LayoutScrollBars, which stores the margins and
      // offsets that ViewCenter reads. Even the picture's corners can be centred, because S is
      // larger than half the client.
      const TScrollPositions Pos = D.CenterPositions(P.X, P.Y, 640, 480, S);
      D.LayoutScrollBars(640, 480, 1000, 800, S, Pos);
      const TViewPoint C = D.ViewCenter(640, 480);
      // One window pixel covers 1 / zoom picture pixels, so the allowance is 5 at 25% but only
      // 1.125 at 800%.
      const double Tolerance = 1 + 1 / double(D.ZoomFactor());
      EXPECT_LE(std::abs(C.X - P.X), Tolerance) << Index << " " << P.X;
      EXPECT_LE(std::abs(C.Y - P.Y), Tolerance) << Index << " " << P.Y;
    }
  // The position is the scaled point plus S less half the client, with fractions cut: 499 + 640 -
  // 320 = 819 and 666 + 640 - 240 = 1066.
  EXPECT_EQ(AtZoom(1).CenterPositions(333, 444, 640, 480, S), (TScrollPositions{819, 1066}));
  EXPECT_EQ(AtZoom(0).CenterPositions(333, 444, 641, 481, S), (TScrollPositions{653, 844}));
}

// ---- mappings ----

TEST(DisplayMapping, ViewCenterAtThePictureEdge) {
  for (int32_t Index = kMinZoomIndex; Index <= kMaxZoomIndex; ++Index) {
    const TDisplay D = AtZoom(Index);
    const long double z = D.ZoomFactor();
    // Without margin or scroll the centre is half the client, 301 / 2 = 150, divided by the zoom;
    // both divisions cut the fraction.
    EXPECT_EQ(D.ViewCenter(301, 201), (TViewPoint{int32_t(150 / z), int32_t(100 / z)})) << Index;
  }
  EXPECT_EQ(AtZoom(1).ViewCenter(301, 201), (TViewPoint{100, 66}));
}

// A margin and a scroll offset exclude each other on the same axis, but the two axes are
// independent, as in the last row below.
struct TOffsets {
  int32_t MarginX, MarginY, ScrollX, ScrollY;
};
// Scroll offsets of 13 and 14 differ at 150%: the first gives 19.5 window pixels, the second
// exactly 21.
constexpr TOffsets kOffsets[] = {{37, 11, 0, 0}, {0, 0, 13, 8}, {0, 0, 14, 9}, {5, 0, 0, 21}};

TEST(DisplayMapping, PictureToWindowAndBackAtEveryStep) {
  for (int32_t Index = kMinZoomIndex; Index <= kMaxZoomIndex; ++Index)
    for (const TOffsets& O : kOffsets) {
      TDisplay D = AtZoom(Index);
      D.MarginX = O.MarginX;
      D.MarginY = O.MarginY;
      D.ScrollX = O.ScrollX;
      D.ScrollY = O.ScrollY;
      // Below 100% several picture pixels share one window pixel, so only the trip that starts in
      // the window can return exactly.
      if (Index < 0) {
        // Each window pixel shows one picture pixel, which maps back onto it.
        for (int32_t X = O.MarginX; X < O.MarginX + 300; ++X) {
          const TViewPoint P = D.WindowToPicture(800, 600, {X, X + O.MarginY - O.MarginX});
          EXPECT_EQ(D.PictureToWindow(800, 600, P), (TViewPoint{X, X + O.MarginY - O.MarginX})) << Index;
        }
        continue;
      }
      // Starting at the larger offset keeps both window coordinates from falling before the
      // origin, where cutting towards zero would act the other way.
      for (int32_t p = std::max(O.ScrollX, O.ScrollY); p < 300; ++p) {
        const TViewPoint Back = D.WindowToPicture(800, 600, D.PictureToWindow(800, 600, {p, p}));
        // For example, with no offset picture pixel 1 starts at 1.5, is cut to window pixel 1, and
        // 1 / 1.5 cuts back to 0.
        if (Index == 1) {
          // Picture pixels are 1 or 2 window pixels wide; truncation can land one short.
          EXPECT_TRUE(Back.X == p || Back.X == p - 1) << p;
          EXPECT_TRUE(Back.Y == p || Back.Y == p - 1) << p;
        } else {
          EXPECT_EQ(Back, (TViewPoint{p, p})) << Index << " " << p;
        }
      }
    }
}

TEST(DisplayMapping, PointsJustOutsideMapToZero) {
  TDisplay D = AtZoom(2);
  D.MarginX = 40;
  D.MarginY = 30;
  // (39 - 40) / 2 is -0.5 and is cut towards zero, so a result of 0 alone does not prove that the
  // point lies on the picture.
  EXPECT_EQ(D.WindowToPicture(800, 600, {39, 29}), (TViewPoint{0, 0}));
  EXPECT_EQ(D.WindowToPicture(800, 600, {38, 28}), (TViewPoint{-1, -1}));
}

TEST(DisplayMapping, QuarterTurnMapsTheWindowCentreToTheRotationCentre) {
  for (int32_t Index : {0, 3, -1})
    for (const TViewSize C : {TViewSize{400, 300}, TViewSize{401, 301}}) {
      TDisplay D = AtZoom(Index);
      D.SetRotationCenter(123.75f, 45.5f);
      D.AddAngle(float(std::numbers::pi / 2));
      EXPECT_TRUE(D.IsRotated());
      // The fractions of the rotation centre are cut, so 123.75 and 45.5 give 123 and 45 whatever
      // the zoom or the parity of the client.
      EXPECT_EQ(D.WindowToPicture(C.Width, C.Height, {C.Width / 2, C.Height / 2}), (TViewPoint{123, 45}));
      EXPECT_EQ(D.ViewCenter(C.Width, C.Height), (TViewPoint{123, 45}));
    }
  // Turned a quarter, a step right in the window is a step down in the picture.
  TDisplay D;
  D.SetRotationCenter(100.5f, 50.25f);
  D.SetAngle(float(std::numbers::pi / 2));
  // The window centre is (200, 150). Ten pixels to the right add 10 to the picture row, and 50.25
  // + 10 is cut to 60.
  EXPECT_EQ(D.WindowToPicture(400, 300, {210, 150}), (TViewPoint{100, 60}));
  EXPECT_EQ(D.WindowToPicture(400, 300, {200, 160}), (TViewPoint{90, 50}));
  // The way back starts from whole picture pixels: 60 - 50.25 = 9.75, so the column is 209.75 cut
  // to 209, one short of the 210 above.
  EXPECT_EQ(D.PictureToWindow(400, 300, {100, 60}), (TViewPoint{209, 150}));
}

TEST(DisplayMapping, RotatedRoundTripsStayWithinAPixel) {
  for (float Angle : {0.3f, float(std::numbers::pi / 2), -2.0f, float(std::numbers::pi)})
    for (int32_t Index : {-1, 0, 2}) {
      TDisplay D = AtZoom(Index);
      D.SetRotationCenter(150.5f, 90.25f);
      D.SetAngle(Angle);
      // Both conversions cut fractions, and the loss in the window counts for 1 / zoom picture
      // pixels. This allows 4 at 50% and 1.75 at 200%.
      const double Tolerance = 1 + 1.5 / double(D.ZoomFactor());
      for (int32_t y = 0; y < 200; y += 7)
        for (int32_t x = 0; x < 300; x += 7) {
          const TViewPoint Back = D.WindowToPicture(500, 400, D.PictureToWindow(500, 400, {x, y}));
          ASSERT_LE(std::abs(Back.X - x), Tolerance) << Angle << " " << Index;
          ASSERT_LE(std::abs(Back.Y - y), Tolerance) << Angle << " " << Index;
        }
    }
}

TEST(DisplayMapping, DraggingTheRotationCentreKeepsThePointUnderTheCursor) {
  TDisplay D;
  D.SetRotationCenter(10, 10);
  // The centre moves against the drag, because the picture has to follow the cursor.
  D.MoveRotationCenter(3, 4);
  EXPECT_FLOAT_EQ(D.CenterX, 7);
  EXPECT_FLOAT_EQ(D.CenterY, 6);

  for (float Angle : {0.9f, -2.5f}) {
    TDisplay R = AtZoom(2);
    R.SetRotationCenter(120.5f, 80.5f);
    R.SetAngle(Angle);
    const TViewPoint Grabbed = R.WindowToPicture(400, 300, {250, 130});
    const int32_t dx = 14, dy = -9;
    // The drag is converted from window to picture pixels by the zoom only; MoveRotationCenter has
    // to account for the angle itself.
    R.MoveRotationCenter(float(dx / R.ZoomFactor()), float(dy / R.ZoomFactor()));
    const TViewPoint Now = R.WindowToPicture(400, 300, {250 + dx, 130 + dy});
    EXPECT_LE(std::abs(Now.X - Grabbed.X), 1) << Angle;
    EXPECT_LE(std::abs(Now.Y - Grabbed.Y), 1) << Angle;
  }
}

// ---- rendering ----

TEST(DisplayRender, DirectViewIsACopyOrStretchOfTheVisiblePart) {
  const TTC Composite = MakeComposite(300, 200);
  // Shared by all the blocks below, so its untouched initial size at the end speaks for every
  // direct paint.
  TTC Buffer;
  {
    TDisplay D = AtZoom(2);
    D.ScrollX = 30;
    D.MarginY = 25;
    const TViewBlit B = D.PaintWindow(Composite, Buffer, 800, 600);
    EXPECT_EQ(B.Source, TViewSource::Composite);
    EXPECT_TRUE(B.Stretch);
    // Scrolled by 30, the 300-pixel-wide picture has 270 columns left, which fill 540 window
    // columns at 200%.
    EXPECT_EQ(B.Src, (TViewRect{30, 0, 270, 200}));  // cut at the picture's right and bottom edges
    EXPECT_EQ(B.Dst, (TViewRect{0, 25, 540, 400}));
  }
  {
    TDisplay D;
    D.ScrollX = 10;
    D.ScrollY = 20;
    const TViewBlit B = D.PaintWindow(Composite, Buffer, 100, 50);
    EXPECT_FALSE(B.Stretch);
    EXPECT_EQ(B.Src, (TViewRect{10, 20, 100, 50}));
    EXPECT_EQ(B.Dst, (TViewRect{0, 0, 100, 50}));
  }
  {
    const TViewBlit B = AtZoom(1).PaintWindow(Composite, Buffer, 100, 50);
    EXPECT_TRUE(B.Stretch);
    // 100 / 1.5 and 50 / 1.5 are cut to 66 and 33 source pixels, and scaling those back up gives
    // 99 and 49.5, cut to 49.
    EXPECT_EQ(B.Src, (TViewRect{0, 0, 66, 33}));
    EXPECT_EQ(B.Dst, (TViewRect{0, 0, 99, 49}));
  }
  {
    // Scrolled past the picture's end: nothing of it is in view.
    TDisplay D;
    D.ScrollX = 300;
    EXPECT_EQ(D.PaintWindow(Composite, Buffer, 100, 50).Source, TViewSource::None);
  }
  EXPECT_EQ(TDisplay().PaintWindow(Composite, Buffer, 0, 50).Source, TViewSource::None);
  EXPECT_EQ(Buffer.Width(), 4);  // a direct view never touches the view buffer
}

TEST(DisplayRender, ShowRectDirectAtEveryStep) {
  const TTC Composite = MakeComposite(300, 200);
  TTC Buffer;
  const struct {
    int32_t Index;
    TViewRect Src, Offset;  // Offset: destination relative to the origin
  } Table[] = {
      {0, {3, 5, 7, 9}, {3, 5, 7, 9}},     {1, {3, 5, 7, 9}, {4, 7, 10, 13}},   {1, {-3, -5, 7, 9}, {-4, -7, 10, 13}},
      {2, {3, 5, 7, 9}, {6, 10, 14, 18}},  {3, {3, 5, 7, 9}, {9, 15, 21, 27}},  {4, {3, 5, 7, 9}, {12, 20, 28, 36}},
      {5, {3, 5, 7, 9}, {18, 30, 42, 54}}, {6, {3, 5, 7, 9}, {24, 40, 56, 72}},
  };
  for (const auto& T : Table) {
    TDisplay D = AtZoom(T.Index);
    D.MarginX = 5;
    D.ScrollY = 10;
    const TViewBlit B = D.ShowRect(Composite, Buffer, 800, 600, T.Src.X, T.Src.Y, T.Src.W, T.Src.H);
    EXPECT_EQ(B.Source, TViewSource::Composite);
    EXPECT_EQ(B.Stretch, T.Index != 0);
    // The source rectangle comes back as given, even the one that starts at (-3, -5) outside the
    // picture.
    EXPECT_EQ(B.Src, T.Src);
    EXPECT_EQ(B.Dst, (TViewRect{D.OriginX() + T.Offset.X, D.OriginY() + T.Offset.Y, T.Offset.W, T.Offset.H}))
        << T.Index;
  }
  TDisplay D = AtZoom(1);
  D.MarginX = 5;
  D.ScrollY = 10;
  EXPECT_EQ(D.OriginX(), 5);
  // The vertical scroll of 10 picture pixels is 15 window pixels at 150%.
  EXPECT_EQ(D.OriginY(), -15);
  // The scaled offset is cut before the origin is added: 7.5 becomes 7 and -15 + 7 = -8. Cutting
  // the sum -7.5 would give -7 instead.
  EXPECT_EQ(D.ShowRect(Composite, Buffer, 800, 600, 3, 5, 7, 9).Dst, (TViewRect{9, -8, 10, 13}));
  EXPECT_EQ(D.ShowRect(Composite, Buffer, 800, 600, 3, 5, 0, 9).Source, TViewSource::None);
}

TEST(DisplayRender, ShowRectDirectFarOutsideIsCutToThePicture) {
  const TTC Composite = MakeComposite(50, 40);
  TTC Buffer;
  TDisplay D = AtZoom(6);
  D.MarginX = 3;
  // The rectangle reaches from -2^30 to about 2^30 and covers the picture. Scaling it by 8 before
  // cutting it to the picture would overflow 32 bits.
  const TViewBlit B = D.ShowRect(Composite, Buffer, 800, 600, -(1 << 30), -(1 << 30), INT32_MAX, INT32_MAX);
  EXPECT_EQ(B.Src, (TViewRect{0, 0, 50, 40}));
  EXPECT_EQ(B.Dst, (TViewRect{3, 0, 400, 320}));
  // Start plus size exceeds 32 bits here, and the rectangle must still count as outside.
  EXPECT_EQ(D.ShowRect(Composite, Buffer, 800, 600, INT32_MAX, INT32_MAX, INT32_MAX, 5).Source, TViewSource::None);
}

// Checks every view pixel against the window-to-picture mapping: inside the
// picture it must come from (about) the mapped pixel, well outside it is grey.
void ExpectViewMatchesMapping(const TDisplay& D, const TTC& Composite, const TTC& Buffer) {
  // Counts the pixels that were compared with the picture, so that a view showing only background
  // cannot pass.
  int32_t Inside = 0;
  for (int32_t Y = 0; Y < Buffer.Height(); ++Y)
    for (int32_t X = 0; X < Buffer.Width(); ++X) {
      const TViewPoint P = D.WindowToPicture(Buffer.Width(), Buffer.Height(), {X, Y});
      const uint32_t V = Buffer.GetPixel(X, Y);
      // A band of two pixels around the picture's edge is left unchecked, since rounding may put
      // those pixels on either side.
      if (P.X >= 2 && P.Y >= 2 && P.X < Composite.Width() - 2 && P.Y < Composite.Height() - 2) {
        ASSERT_NE(V, kViewBackground) << X << "," << Y;
        const TViewPoint Q = Decode(V);
        ASSERT_LE(std::abs(Q.X - P.X), 1) << X << "," << Y;
        ASSERT_LE(std::abs(Q.Y - P.Y), 1) << X << "," << Y;
        ++Inside;
      } else if (P.X < -2 || P.Y < -2 || P.X > Composite.Width() + 2 || P.Y > Composite.Height() + 2) {
        ASSERT_EQ(V, kViewBackground) << X << "," << Y;
      }
    }
  EXPECT_GT(Inside, 1000);
}

TEST(DisplayRender, RotatedViewAgreesWithTheMapping) {
  const TTC Composite = MakeComposite(200, 150);
  for (int32_t Index : {-2, 0, 2})
    for (float Angle : {0.7f, -2.2f}) {
      TDisplay D = AtZoom(Index);
      D.SetRotationCenter(30, 40);
      D.SetAngle(Angle);
      TTC Buffer;
      const TViewBlit B = D.PaintWindow(Composite, Buffer, 161, 120);
      ASSERT_EQ(B.Source, TViewSource::ViewBuffer);
      EXPECT_EQ(B.Dst, (TViewRect{0, 0, 161, 120}));
      EXPECT_EQ(B.Src, B.Dst);
      ASSERT_EQ(Buffer.Width(), 161);
      ASSERT_EQ(Buffer.Height(), 120);
      // A failing ASSERT inside the helper returns only from the helper, so the remaining zooms
      // and angles are still tried.
      ExpectViewMatchesMapping(D, Composite, Buffer);
    }
}

TEST(DisplayRender, ZoomedOutViewIsResampledAboutTheViewCentre) {
  const TTC Composite = MakeComposite(300, 300);
  TDisplay D = AtZoom(-1);
  D.MarginX = 10;
  D.ScrollY = 40;
  TTC Buffer;
  // A buffer of the wrong size must be brought to the client's size by PaintWindow.
  Buffer.SetSize(7, 7);
  const TViewBlit B = D.PaintWindow(Composite, Buffer, 200, 100);
  EXPECT_EQ(B.Source, TViewSource::ViewBuffer);
  EXPECT_EQ(Buffer.Width(), 200);
  const TViewPoint C = D.ViewCenter(200, 100);
  // (100 - 10) / 0.5 = 180 across, and 50 / 0.5 + 40 = 140 down.
  EXPECT_EQ(C, (TViewPoint{180, 140}));
  EXPECT_EQ(Buffer.GetPixel(100, 50), Composite.GetPixel(C.X, C.Y));
  // At 50% five window pixels to the left are ten picture pixels, and three down are six.
  EXPECT_EQ(Buffer.GetPixel(100 - 5, 50 + 3), Composite.GetPixel(C.X - 10, C.Y + 6));
}

TEST(DisplayRender, ShowRectResampledRendersOnlyItsSquare) {
  const TTC Composite = MakeComposite(300, 300);
  TDisplay D = AtZoom(-1);
  TTC Full, Buffer;
  D.PaintWindow(Composite, Full, 200, 100);
  // The buffer must already have the client's size, or ShowRect would render the whole view
  // instead of the square.
  Buffer.SetSize(200, 100);
  Buffer.Fill(0xABCDEF);
  // r = trunc(0.5 * 40 * sqrt 2 / 2) + 1 = 15 about window point (12, 20).
  const TViewBlit B = D.ShowRect(Composite, Buffer, 200, 100, 10, 20, 30, 40);
  ASSERT_EQ(B.Source, TViewSource::ViewBuffer);
  // The square would start at column 12 - 15 = -3, so it is cut at the window's left edge and
  // keeps 27 of its 30 columns. Its rows run from 20 - 15 = 5 to 34.
  EXPECT_EQ(B.Dst, (TViewRect{0, 5, 27, 30}));
  EXPECT_EQ(B.Src, B.Dst);
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 200; ++x) {
      const bool InSquare = x < 27 && y >= 5 && y < 35;
      ASSERT_EQ(Buffer.GetPixel(x, y), InSquare ? Full.GetPixel(x, y) : 0xABCDEFu) << x << "," << y;
    }
}

TEST(DisplayRender, ShowRectRotatedSquareHoldsTheWholeRectangle) {
  const TTC Composite = MakeComposite(300, 200);
  for (float Angle : {0.4f, 2.0f, -1.1f})
    for (int32_t Index : {-2, 0, 3}) {
      TDisplay D = AtZoom(Index);
      D.SetRotationCenter(150.6f, 80.2f);
      D.SetAngle(Angle);
      TTC Full, Buffer;
      D.PaintWindow(Composite, Full, 640, 480);
      Buffer.SetSize(640, 480);
      // The fill colour marks what ShowRect leaves alone, so pixels outside the square can be
      // checked as well.
      Buffer.Fill(0xABCDEF);
      // Close to the rotation centre, so even at 300% the square stays inside the window and its
      // bounds are not cut.
      const int32_t X = 120, Y = 70, W = 25, H = 12;
      const TViewBlit B = D.ShowRect(Composite, Buffer, 640, 480, X, Y, W, H);
      ASSERT_EQ(B.Source, TViewSource::ViewBuffer);
      // The far edges are included, so the square must also hold the points just past the
      // rectangle's last row and column.
      for (int32_t y = Y; y <= Y + H; ++y)
        for (int32_t x = X; x <= X + W; ++x) {
          const TViewPoint P = D.PictureToWindow(640, 480, {x, y});
          ASSERT_GE(P.X, B.Dst.X) << Angle << " " << Index;
          ASSERT_GE(P.Y, B.Dst.Y) << Angle << " " << Index;
          ASSERT_LT(P.X, B.Dst.X + B.Dst.W) << Angle << " " << Index;
          ASSERT_LT(P.Y, B.Dst.Y + B.Dst.H) << Angle << " " << Index;
        }
      for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x) {
          const bool InSquare = x >= B.Dst.X && x < B.Dst.X + B.Dst.W && y >= B.Dst.Y && y < B.Dst.Y + B.Dst.H;
          ASSERT_EQ(Buffer.GetPixel(x, y), InSquare ? Full.GetPixel(x, y) : 0xABCDEFu);
        }
    }
}

TEST(DisplayRender, ShowRectWithAStaleBufferRendersTheWholeView) {
  const TTC Composite = MakeComposite(100, 100);
  TDisplay D;
  D.SetAngle(0.3f);
  D.SetRotationCenter(50, 50);
  TTC Buffer;
  Buffer.SetSize(20, 20);
  // Only a 5 x 5 rectangle is asked for, but a 20 x 20 buffer holds no usable view around it, so
  // the result has to cover the whole client.
  const TViewBlit B = D.ShowRect(Composite, Buffer, 120, 90, 10, 10, 5, 5);
  EXPECT_EQ(B.Dst, (TViewRect{0, 0, 120, 90}));
  EXPECT_EQ(Buffer.Width(), 120);
  EXPECT_EQ(Buffer.Height(), 90);
  TTC Full;
  D.PaintWindow(Composite, Full, 120, 90);
  for (int32_t y = 0; y < 90; ++y)
    for (int32_t x = 0; x < 120; ++x) ASSERT_EQ(Buffer.GetPixel(x, y), Full.GetPixel(x, y));
}

TEST(DisplayRender, NothingToDrawWithoutAClientAreaOrAPicture) {
  const TTC Composite = MakeComposite(10, 10);
  TTC Buffer;
  TDisplay D = AtZoom(-1);
  EXPECT_EQ(D.PaintWindow(Composite, Buffer, 0, 0).Source, TViewSource::None);
  EXPECT_EQ(D.ShowRect(Composite, Buffer, 100, 0, 0, 0, 5, 5).Source, TViewSource::None);
  // The calls that found nothing to draw must not have resized the buffer either.
  EXPECT_EQ(Buffer.Width(), 4);
  TTCDC Released;
  Released.SetSize(10, 10);
  // From here on the composite has no pixels to read. Both the resampled path at 50% and the
  // direct path of a new display have to report None.
  Released.ReleaseSurface();
  EXPECT_EQ(D.PaintWindow(Released, Buffer, 100, 100).Source, TViewSource::None);
  EXPECT_EQ(D.ShowRect(Released, Buffer, 100, 100, 0, 0, 5, 5).Source, TViewSource::None);
  EXPECT_EQ(TDisplay().ShowRect(Released, Buffer, 100, 100, 0, 0, 5, 5).Source, TViewSource::None);
}

TEST(DisplayRender, AReleasedViewBufferIsRenewed) {
  const TTC Composite = MakeComposite(10, 10);
  TTCDC Buffer;
  Buffer.SetSize(100, 100);
  // The buffer was given the client's size before its pixels were released, so a matching size
  // alone must not lead to reuse.
  Buffer.ReleaseSurface();
  const TViewBlit B = AtZoom(-1).PaintWindow(Composite, Buffer, 100, 100);
  EXPECT_EQ(B.Source, TViewSource::ViewBuffer);
  // The pixel reads below need a surface, so the test stops here if there is none.
  ASSERT_TRUE(Buffer.HasPixels());
  // Centred on picture point (100, 100) at 50%: the picture fills window pixels 0..4.
  EXPECT_EQ(Buffer.GetPixel(2, 3), Composite.GetPixel(4, 6));
  EXPECT_EQ(Buffer.GetPixel(50, 50), kViewBackground);
}

}  // namespace
}  // namespace quillora
