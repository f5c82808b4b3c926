/*
 * Drives TToolMode with plain values, with no window: palette clicks, held keys and pointer points
 * go in, and the tool, drag states, offsets, rubber bands and palette pixels are read back. A drag
 * is armed by a palette cell or by held keys, starts dragging on a press, and on release goes back
 * to Armed if the palette chose it or to Off if keys did. Shape points are collected in picture
 * coordinates and the band is drawn from them to the mouse, which is given in window coordinates.
 * The cursor is read through a TToolSet made from the mode. Tests start from a fresh mode, so the
 * order of calls within each one is what matters.
 */
#include "app/windows/tool_mode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numbers>
#include <vector>

#include "app/tools/tool_set.h"
#include "core/blend_tables.h"

namespace quillora {
namespace {

constexpr uint32_t kPictureColour = 0xFFC8C8C8u;

// The palette picture is one flat colour at exactly the palette's size, so a pixel that differs
// after a paint was changed by that paint.
TToolMode MakeMode() { return TToolMode(TTC(kPaletteWidth, kPaletteHeight, kPictureColour)); }

// The order is Ctrl, Alt, Space, Shift, and nothing but position tells them apart: Keys(true,
// false, true) is Ctrl+Space.
THeldKeys Keys(bool Ctrl, bool Alt, bool Space, bool Shift = false) {
  THeldKeys k;
  k.Ctrl = Ctrl;
  k.Alt = Alt;
  k.Space = Space;
  k.Shift = Shift;
  return k;
}

const THeldKeys kNoKeys{};
const THeldKeys kCtrl = Keys(true, false, false);

// Zoom index 0 shows one picture pixel per window pixel, 2 shows it doubled, and -2 packs four
// picture pixels into one window pixel. Margins, scroll and centre keep their defaults unless a
// test sets them.
TDisplay Display(int32_t ZoomIndex, float Angle = 0) {
  TDisplay d;
  d.ZoomIndex = ZoomIndex;
  d.Angle = Angle;
  return d;
}

// One palette click and the state expected after it. Variant is compared for the rectangle and
// polygon alone, as they have two cells each; for other tools the value in the table is a filler.
struct TPickCase {
  int32_t X, Y;
  int Tool;  // -1: no tool chosen
  uint8_t Variant;
  bool Pick;
  TDragState Move, Hand, Rotate;
};

constexpr TDragState Off = TDragState::Off, Armed = TDragState::Armed;

TEST(ToolModeTest, PickToolChoosesTheCellUnderThePoint) {
  // The points sit on the first and last pixels of the cells and on the grid between them. Columns
  // run from x 1 to 31 and 32 to 62, and y 50, 75 and 100 belong to no cell. Row 25 differs by
  // column: (31, 25) still picks the pen, while (40, 25) picks nothing.
  const TPickCase cases[] = {
      {1, 1, kToolPen, 0, false, Off, Off, Off},          {31, 25, kToolPen, 0, false, Off, Off, Off},
      {10, 0, kToolPen, 0, false, Off, Off, Off},         {0, 10, -1, 0, false, Off, Off, Off},
      {32, 1, kToolMove, 0, false, Armed, Off, Off},      {62, 24, kToolMove, 0, false, Armed, Off, Off},
      {40, 0, -1, 0, false, Off, Off, Off},               {40, 25, -1, 0, false, Off, Off, Off},
      {63, 10, -1, 0, false, Off, Off, Off},              {1, 26, kToolPick, 0, true, Off, Off, Off},
      {31, 49, kToolPick, 0, true, Off, Off, Off},        {32, 26, kToolLine, 0, false, Off, Off, Off},
      {62, 49, kToolLine, 0, false, Off, Off, Off},       {10, 50, -1, 0, false, Off, Off, Off},
      {1, 51, kToolRect, 1, false, Off, Off, Off},        {31, 74, kToolRect, 1, false, Off, Off, Off},
      {32, 51, kToolRect, 0, false, Off, Off, Off},       {62, 74, kToolRect, 0, false, Off, Off, Off},
      {10, 75, -1, 0, false, Off, Off, Off},              {1, 76, kToolPolygon, 1, false, Off, Off, Off},
      {31, 99, kToolPolygon, 1, false, Off, Off, Off},    {32, 76, kToolPolygon, 0, false, Off, Off, Off},
      {62, 99, kToolPolygon, 0, false, Off, Off, Off},    {10, 100, -1, 0, false, Off, Off, Off},
      {1, 101, kToolHand, 0, false, Off, Armed, Off},     {31, 124, kToolHand, 0, false, Off, Armed, Off},
      {32, 101, kToolRotate, 0, false, Off, Off, Armed},  {62, 124, kToolRotate, 0, false, Off, Off, Armed},
      {10, 130, -1, 0, false, Off, Off, Off},             {40, 149, -1, 0, false, Off, Off, Off},
  };
  for (const TPickCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "click at " << c.X << ", " << c.Y);
    TToolMode mode = MakeMode();
    // Start from no palette tool with a variant the cells must overwrite and
    // every temporary mode on, so a click that chooses nothing shows.
    mode.SetTool(0);
    mode.SetVariant(c.Variant == 1 ? 0 : 1);
    mode.UpdateTemporaryModes(Keys(true, true, true));
    // The checks below that all modes are off would pass without a click if the keys had not
    // switched something on first.
    ASSERT_TRUE(mode.ZoomOutArmed());
    mode.PickTool(c.X, c.Y);
    // A click on the grid leaves the tool at the 0 set above, yet the temporary modes are still
    // expected to go.
    EXPECT_EQ(mode.Tool(), c.Tool < 0 ? 0 : c.Tool);
    if (c.Tool == kToolRect || c.Tool == kToolPolygon) {
      EXPECT_EQ(mode.Variant(), c.Variant);
    }
    EXPECT_EQ(mode.PickArmed(), c.Pick);
    EXPECT_EQ(mode.MoveState(), c.Move);
    EXPECT_EQ(mode.HandState(), c.Hand);
    EXPECT_EQ(mode.RotateState(), c.Rotate);
    EXPECT_EQ(mode.PenWidthState(), Off);
    EXPECT_FALSE(mode.ZoomInArmed());
    EXPECT_FALSE(mode.ZoomOutArmed());
  }
}

// These tests take a position alone and need no mode object. The rotate reset range, (32, 26) to
// (62, 49), is the same cell that PickTool reads as the line tool, whereas the two zoom cells at y
// 126 to 149 choose no tool in PickTool.
TEST(ToolModeTest, CommandCellsCoverTheirRanges) {
  struct TCase {
    int32_t X, Y;
    bool Rotate, In, Out;
  };
  const TCase cases[] = {
      {32, 26, true, false, false},  {62, 49, true, false, false},  {31, 30, false, false, false},
      {40, 25, false, false, false}, {40, 50, false, false, false}, {63, 30, false, false, false},
      {1, 126, false, true, false},  {31, 149, false, true, false}, {0, 130, false, false, false},
      {10, 150, false, false, false}, {10, 125, false, false, false}, {32, 126, false, false, true},
      {62, 149, false, false, true}, {63, 130, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.X << ", " << c.Y);
    EXPECT_EQ(TToolMode::IsRotateResetCell(c.X, c.Y), c.Rotate);
    EXPECT_EQ(TToolMode::IsZoomInCell(c.X, c.Y), c.In);
    EXPECT_EQ(TToolMode::IsZoomOutCell(c.X, c.Y), c.Out);
  }
}

TEST(ToolModeTest, SetToolDropsShapesAndStates) {
  TToolMode mode = MakeMode();
  mode.SetTool(kToolPolygon);
  // Three points are the fewest that finish as a shape; a finished polygon keeps them, so the
  // change of tool has both points and a ready shape to drop.
  for (int i = 0; i < 3; ++i) mode.PolygonPoint({i, i}, kNoKeys);
  ASSERT_TRUE(mode.FinishPolygon(kNoKeys));
  // Ctrl+Space arms zoom in, which the change of tool must clear along with the shape.
  mode.UpdateTemporaryModes(Keys(true, false, true));
  mode.SetTool(kToolLine);
  EXPECT_EQ(mode.Tool(), kToolLine);
  EXPECT_EQ(mode.PointCount(), 0);
  EXPECT_FALSE(mode.ShapeReady());
  EXPECT_FALSE(mode.ZoomInArmed());
}

struct TKeyCase {
  const char* Name;
  THeldKeys Keys;
  // The drag states expected to be Armed and the zoom flags expected to be on. Ctrl+Space+Alt sets
  // both zoom flags, and the cursor then shows the minus.
  bool Hand, Rotate, PenWidth, ZoomIn, ZoomOut;
  TToolCursor Cursor;
};

// The combinations are not sums of their keys: Space+Alt rotates without arming the hand, Ctrl+Alt
// sets the pen width without rotating, and Ctrl alone or Shift alone arms nothing.
TEST(ToolModeTest, HeldKeysSwitchTemporaryModesAndCursor) {
  const TKeyCase cases[] = {
      {"nothing", kNoKeys, false, false, false, false, false, TToolCursor::Point2},
      {"Space", Keys(false, false, true), true, false, false, false, false, TToolCursor::HandPoint},
      {"Alt", Keys(false, true, false), false, true, false, false, false, TToolCursor::HandPoint},
      {"Ctrl", kCtrl, false, false, false, false, false, TToolCursor::Point2},
      {"Ctrl+Alt", Keys(true, true, false), false, false, true, false, false, TToolCursor::Cross},
      {"Ctrl+Space", Keys(true, false, true), false, false, false, true, false, TToolCursor::Plus},
      {"Ctrl+Space+Alt", Keys(true, true, true), false, false, false, true, true, TToolCursor::Minus},
      {"Space+Alt", Keys(false, true, true), false, true, false, false, false, TToolCursor::HandPoint},
      {"Shift", Keys(false, false, false, true), false, false, false, false, false, TToolCursor::Point2},
  };
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TToolMode mode = MakeMode();
    mode.UpdateTemporaryModes(c.Keys);
    EXPECT_EQ(mode.HandState() == Armed, c.Hand);
    EXPECT_EQ(mode.RotateState() == Armed, c.Rotate);
    EXPECT_EQ(mode.PenWidthState() == Armed, c.PenWidth);
    EXPECT_EQ(mode.ZoomInArmed(), c.ZoomIn);
    EXPECT_EQ(mode.ZoomOutArmed(), c.ZoomOut);
    EXPECT_EQ(TToolSet(mode).Cursor(), c.Cursor);
    // Letting every key go leaves the pen as it was.
    mode.UpdateTemporaryModes(kNoKeys);
    EXPECT_EQ(mode.HandState(), Off);
    EXPECT_EQ(mode.RotateState(), Off);
    EXPECT_EQ(mode.PenWidthState(), Off);
    EXPECT_FALSE(mode.ZoomInArmed() || mode.ZoomOutArmed());
    EXPECT_EQ(TToolSet(mode).Cursor(), TToolCursor::Point2);
  }
}

TEST(ToolModeTest, ReleasingKeysKeepsTheChosenToolsOwnState) {
  // The hand chosen in the palette stays armed when Space comes up; the
  // rotation Alt switched on over it goes.
  TToolMode mode = MakeMode();
  // (10, 110) lies in the hand cell, so the hand is armed by the palette and not by a key.
  mode.PickTool(10, 110);
  mode.UpdateTemporaryModes(Keys(false, true, false));
  EXPECT_EQ(mode.RotateState(), Armed);
  mode.UpdateTemporaryModes(kNoKeys);
  EXPECT_EQ(mode.HandState(), Armed);
  EXPECT_EQ(mode.RotateState(), Off);
  EXPECT_EQ(TToolSet(mode).Cursor(), TToolCursor::HandPoint);

  // While Shift is still down the held modes stay on.
  mode.UpdateTemporaryModes(Keys(true, false, true, true));
  // Ctrl and Space are up, but Shift keeps the modes from being cleared: that takes all four keys
  // up. Shift by itself would not have armed the zoom.
  mode.UpdateTemporaryModes(Keys(false, false, false, true));
  EXPECT_TRUE(mode.ZoomInArmed());
}

TEST(ToolModeTest, CursorFollowsToolThenOverrides) {
  struct TCase {
    uint8_t Tool;
    TToolCursor Cursor;
  };
  // Tool 0 stands for no palette tool and shows the same cursor as the pen.
  const TCase tools[] = {{kToolPen, TToolCursor::Point2},   {kToolRotate, TToolCursor::HandPoint},
                         {kToolHand, TToolCursor::HandPoint}, {kToolRect, TToolCursor::Cross},
                         {kToolLine, TToolCursor::Cross},   {kToolPolygon, TToolCursor::Cross},
                         {kToolMove, TToolCursor::SizeAll}, {kToolPick, TToolCursor::Spoit},
                         {0, TToolCursor::Point2}};
  for (const TCase& c : tools) {
    TToolMode mode = MakeMode();
    mode.SetTool(c.Tool);
    EXPECT_EQ(TToolSet(mode).Cursor(), c.Cursor) << int(c.Tool);
  }
  // Pick armed in the palette, then Space: the hand wins over the dropper.
  TToolMode mode = MakeMode();
  mode.PickTool(10, 30);
  EXPECT_EQ(TToolSet(mode).Cursor(), TToolCursor::Spoit);
  mode.UpdateTemporaryModes(Keys(false, false, true));
  EXPECT_EQ(TToolSet(mode).Cursor(), TToolCursor::HandPoint);
  // Move tool with Ctrl+Alt: the pen-width cross wins over size-all.
  mode.PickTool(40, 10);
  // The move tool stays chosen and armed here, so two cursors compete and the temporary mode has
  // to win.
  mode.UpdateTemporaryModes(Keys(true, true, false));
  EXPECT_EQ(TToolSet(mode).Cursor(), TToolCursor::Cross);
}

TEST(ToolModeTest, RotateDragTurnsAboutTheViewCentre) {
  const TViewSize client{400, 300};
  struct TCase {
    TViewPoint Move;
    // The angle expected from a start of 0. For {90, -120} the length is 150 and the movement goes
    // right, so the angle is -150 / 150 = -1; {0, 75} has no sideways part and gives 75 / 150 =
    // 0.5.
    float Angle;
  };
  // d is the truncated length of the movement, 150 pixels a radian; leftward (or
  // straight up or down) turns one way, rightward the other.
  const TCase cases[] = {{{-150, 0}, 1.0f}, {{150, 0}, -1.0f}, {{90, -120}, -1.0f}, {{0, 75}, 0.5f}, {{-3, -4}, float(5.0 / 150)}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Move.X << ", " << c.Move.Y);
    TToolMode mode = MakeMode();
    mode.PickTool(40, 110);
    TDisplay display = Display(2);
    // A margin and a scroll offset make the view centre depend on more than the window size.
    display.MarginX = 20;
    display.ScrollY = 30;
    // Read before the drag, while the view is upright: the drag must store this point as the
    // centre of rotation, or the picture would jump as it starts to turn.
    const TViewPoint centre = display.ViewCenter(client.Width, client.Height);
    const TViewPoint start{500, 400};
    mode.RotatePress(start, kNoKeys);
    ASSERT_EQ(mode.RotateState(), TDragState::Dragging);
    // A pointer still at the press point gives no turn, and false reports that the display was not
    // changed.
    EXPECT_FALSE(mode.RotateDrag(start, display, client));
    ASSERT_TRUE(mode.RotateDrag({start.X + c.Move.X, start.Y + c.Move.Y}, display, client));
    EXPECT_EQ(display.Angle, c.Angle);
    EXPECT_EQ(display.CenterX, float(centre.X));
    EXPECT_EQ(display.CenterY, float(centre.Y));
    EXPECT_EQ(display.ViewCenter(client.Width, client.Height), centre);
    // The rotate tool came from the palette, so it stays armed for another drag.
    mode.RotateRelease();
    EXPECT_EQ(mode.RotateState(), Armed);
  }
}

TEST(ToolModeTest, RotateDragKeepsTheCentreOfARotatedView) {
  TToolMode mode = MakeMode();
  mode.UpdateTemporaryModes(Keys(false, true, false));
  // The view is already turned, so the drag adds to its angle, 0.25 + 150 / 150 = 1.25, and must
  // keep the stored centre instead of taking the middle of the window again. These values are
  // exact in single precision, which allows the equality checks.
  TDisplay display = Display(0, 0.25f);
  display.SetRotationCenter(12.5f, 7.5f);
  mode.RotatePress({0, 0}, Keys(false, true, false));
  ASSERT_TRUE(mode.RotateDrag({-150, 0}, display, {200, 200}));
  EXPECT_EQ(display.Angle, 1.25f);
  EXPECT_EQ(display.CenterX, 12.5f);
  EXPECT_EQ(display.CenterY, 7.5f);
  // Armed by Alt, so the release turns it off.
  mode.RotateRelease();
  EXPECT_EQ(mode.RotateState(), Off);
}

// With Ctrl or Space down the press belongs to another mode, so the state stays at Armed and no
// drag starts. Alt is not among the keys here because it is the one that arms the rotation.
TEST(ToolModeTest, RotatePressNeedsCtrlAndSpaceUp) {
  for (const THeldKeys& keys : {kCtrl, Keys(false, false, true)}) {
    TToolMode mode = MakeMode();
    mode.PickTool(40, 110);
    mode.RotatePress({0, 0}, keys);
    EXPECT_EQ(mode.RotateState(), Armed);
  }
}

// The new width is the start width plus half the horizontal movement in picture pixels. At zoom
// index 2, 40 window pixels are 20 picture pixels, so 10 + 10 = 20.
TEST(ToolModeTest, PenWidthDragScalesByZoomAndStaysInRange) {
  struct TCase {
    int32_t DX;
    int32_t ZoomIndex;
    float Start;
    // Empty when the result falls outside 0 to 200, both ends included: -44 at index 2 gives 10 -
    // 11 = -1 and is refused, not clamped, while 760 gives 10 + 190 = 200 and is taken. Fractions
    // survive, as 3 at index 0 gives 11.5.
    std::optional<float> Width;
  };
  const TCase cases[] = {
      {40, 2, 10, 20.0f},   {-40, 2, 10, 0.0f},    {-44, 2, 10, std::nullopt}, {760, 2, 10, 200.0f},
      {764, 2, 10, std::nullopt}, {40, 0, 10, 30.0f}, {3, 0, 10, 11.5f},        {0, 2, 10, 10.0f},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.DX << " at zoom " << c.ZoomIndex);
    TToolMode mode = MakeMode();
    const THeldKeys ctrlAlt = Keys(true, true, false);
    mode.UpdateTemporaryModes(ctrlAlt);
    mode.PenWidthPress({100, 50}, c.Start);
    ASSERT_EQ(mode.PenWidthState(), TDragState::Dragging);
    // Only the horizontal movement counts.
    EXPECT_EQ(mode.PenWidthDrag({100 + c.DX, 90}, ctrlAlt, Display(c.ZoomIndex)), c.Width);
  }
}

TEST(ToolModeTest, PenWidthDragNeedsArmingAndSpaceUp) {
  TToolMode mode = MakeMode();
  // Without Ctrl+Alt having armed the mode first, the press is ignored and the drag after it
  // yields no width.
  mode.PenWidthPress({0, 0}, 10);
  EXPECT_EQ(mode.PenWidthState(), Off);
  EXPECT_EQ(mode.PenWidthDrag({40, 0}, kNoKeys, Display(0)), std::nullopt);

  mode.UpdateTemporaryModes(Keys(true, true, false));
  mode.PenWidthPress({0, 0}, 10);
  EXPECT_EQ(mode.PenWidthDrag({0, 0}, kNoKeys, Display(0)), std::nullopt);
  // The same 40 pixels at this zoom would give 30 with Space up; Space holds the width back even
  // in a running drag.
  EXPECT_EQ(mode.PenWidthDrag({40, 0}, Keys(true, true, true), Display(0)), std::nullopt);
  // The pen width is armed by keys, so its release goes to Off, and later movement yields nothing.
  mode.PenWidthRelease();
  EXPECT_EQ(mode.PenWidthState(), Off);
  EXPECT_EQ(mode.PenWidthDrag({40, 0}, kNoKeys, Display(0)), std::nullopt);
}

TEST(ToolModeTest, PolygonTakesAtMost10001Points) {
  TToolMode mode = MakeMode();
  mode.SetTool(kToolPolygon);
  // One point more than the limit is offered. The last of them is ignored, not written over the
  // final point, so the list ends with i = 10000.
  for (int32_t i = 0; i < 10002; ++i) mode.PolygonPoint({i, -i}, kNoKeys);
  EXPECT_EQ(mode.PointCount(), 10001);
  EXPECT_EQ(mode.Points().back(), (TViewPoint{10000, -10000}));
  // LastMouse keeps the first point of the shape; adding further points does not move it.
  EXPECT_EQ(mode.LastMouse(), (TViewPoint{0, 0}));
}

TEST(ToolModeTest, PolygonPointsNeedThePolygonToolAndNoKey) {
  TToolMode mode = MakeMode();
  // A new mode does not start with the polygon tool, so the point is refused.
  mode.PolygonPoint({1, 1}, kNoKeys);
  EXPECT_EQ(mode.PointCount(), 0);
  mode.SetTool(kToolPolygon);
  mode.PolygonPoint({1, 1}, kCtrl);
  EXPECT_EQ(mode.PointCount(), 0);
  mode.PolygonPoint({1, 1}, Keys(false, false, false, true));  // Shift is no key here
  EXPECT_EQ(mode.PointCount(), 1);
}

TEST(ToolModeTest, RemoveLastPointStopsAtZero) {
  TToolMode mode = MakeMode();
  mode.SetTool(kToolPolygon);
  mode.PolygonPoint({1, 2}, kNoKeys);
  mode.PolygonPoint({3, 4}, kNoKeys);
  mode.PolygonPoint({5, 6}, kNoKeys);
  mode.RemoveLastPoint();
  ASSERT_EQ(mode.PointCount(), 2);
  EXPECT_EQ(mode.Points().back(), (TViewPoint{3, 4}));
  // Two points are left for three removals, so the last call meets an empty list and must do
  // nothing.
  mode.RemoveLastPoint();
  mode.RemoveLastPoint();
  mode.RemoveLastPoint();
  EXPECT_EQ(mode.PointCount(), 0);
  EXPECT_FALSE(mode.ShapeReady());

  // A line's only point goes, and the line with it.
  mode.SetTool(kToolLine);
  mode.LineStart({7, 8}, kNoKeys);
  // A line is ready from its first point, because the mouse supplies the other end.
  ASSERT_TRUE(mode.ShapeReady());
  mode.RemoveLastPoint();
  EXPECT_EQ(mode.PointCount(), 0);
  EXPECT_FALSE(mode.ShapeReady());
}

// The result tells whether the call ended the polygon, not whether a shape came of it. The wrong
// tool or a held key gives false and leaves the points alone; too few points give true but are
// thrown away.
TEST(ToolModeTest, FinishPolygonNeedsThreePoints) {
  TToolMode mode = MakeMode();
  EXPECT_FALSE(mode.FinishPolygon(kNoKeys));
  mode.SetTool(kToolPolygon);
  mode.PolygonPoint({0, 0}, kNoKeys);
  mode.PolygonPoint({5, 0}, kNoKeys);
  EXPECT_FALSE(mode.FinishPolygon(kCtrl));
  EXPECT_EQ(mode.PointCount(), 2);
  // Two points are dropped, so the next polygon starts from an empty list.
  EXPECT_TRUE(mode.FinishPolygon(kNoKeys));
  EXPECT_EQ(mode.PointCount(), 0);
  EXPECT_FALSE(mode.ShapeReady());
  for (int32_t i = 0; i < 3; ++i) mode.PolygonPoint({i, 0}, kNoKeys);
  EXPECT_TRUE(mode.FinishPolygon(kNoKeys));
  EXPECT_EQ(mode.PointCount(), 3);
  // With three points the list is kept and the shape becomes ready, for the caller to use before
  // it is dropped.
  EXPECT_TRUE(mode.ShapeReady());
}

TEST(ToolModeTest, LineAndRectStartTakeOnePoint) {
  TToolMode mode = MakeMode();
  mode.SetTool(kToolRect);
  // A start meant for another tool is refused, so a rectangle cannot pick up a line's first point.
  mode.LineStart({1, 1}, kNoKeys);
  EXPECT_EQ(mode.PointCount(), 0);
  mode.RectStart({1, 1}, Keys(false, true, false));
  EXPECT_EQ(mode.PointCount(), 0);
  mode.RectStart({4, 5}, kNoKeys);
  // A second start replaces the point instead of adding one, while LastMouse stays where the first
  // start put it.
  mode.RectStart({6, 7}, kNoKeys);
  ASSERT_EQ(mode.PointCount(), 1);
  EXPECT_EQ(mode.Points()[0], (TViewPoint{6, 7}));
  EXPECT_EQ(mode.LastMouse(), (TViewPoint{4, 5}));
  EXPECT_TRUE(mode.ShapeReady());
}

TEST(ToolModeTest, MoveDragOffsetFollowsZoomAndRotation) {
  struct TCase {
    TViewPoint Move;
    int32_t ZoomIndex;
    float Angle;
    // The window movement divided by the zoom, turned back by the view's angle and cut toward
    // zero. {31, -7} at index 1, a scale of about 1.5, is near (20.7, -4.7) and gives (20, -4);
    // {30, 0} at index 2 is 15, which half a turn makes -15.
    TLayerOffset Offset;
  };
  // A single-precision angle is never exactly pi or pi / 2, so a rotated
  // offset may come out one pixel nearer zero: trunc(-14.99999...) is -14.
  const float pi = std::numbers::pi_v<float>;
  const TCase cases[] = {
      {{30, 0}, 2, pi, {-15, 0}},    {{30, 0}, 2, 0, {15, 0}},       {{30, 0}, 0, pi / 2, {0, 30}},
      {{31, -7}, 1, 0, {20, -4}},    {{10, 10}, -2, 0, {40, 40}},    {{0, 0}, 0, 0, {0, 0}},
  };
  // Compares an offset that may be missing with the wanted one, and fails with a message before
  // reading an empty result.
  const auto near = [](std::optional<TLayerOffset> Got, TLayerOffset Want, bool Rotated) {
    if (!Got) return testing::AssertionFailure() << "no offset";
    // Equal, or (rotated) one step nearer zero.
    const auto within = [Rotated](int32_t G, int32_t W) {
      // For a wanted -15 in a rotated view, -14 passes but -16 does not. A wanted 0 must match
      // exactly, as nothing is nearer zero.
      return G == W || (Rotated && std::abs(G - W) == 1 && std::abs(G) < std::abs(W));
    };
    if (within(Got->DX, Want.DX) && within(Got->DY, Want.DY)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "got (" << Got->DX << ", " << Got->DY << ")";
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Move.X << ", " << c.Move.Y << " zoom " << c.ZoomIndex << " angle " << c.Angle);
    TToolMode mode = MakeMode();
    mode.PickTool(40, 10);
    const TDisplay display = Display(c.ZoomIndex, c.Angle);
    const TViewPoint start{300, 200}, end{start.X + c.Move.X, start.Y + c.Move.Y};
    mode.MovePress(start, kNoKeys);
    ASSERT_EQ(mode.MoveState(), TDragState::Dragging);
    EXPECT_EQ(mode.MoveDrag(start, display), std::nullopt);
    // The case without movement ends at its start, where MoveDrag gives no offset, as just
    // checked.
    if (end != start) {
      EXPECT_TRUE(near(mode.MoveDrag(end, display), c.Offset, c.Angle != 0));
    }
    // The offset is measured from the press, not from the last drag event, so it repeats the whole
    // movement. Unlike MoveDrag, the release also reports an offset of (0, 0).
    EXPECT_TRUE(near(mode.MoveRelease(end, display), c.Offset, c.Angle != 0));
    EXPECT_EQ(mode.MoveState(), Armed);
    // The first release ended the drag, so a second has no offset to give and a layer cannot be
    // shifted twice.
    EXPECT_EQ(mode.MoveRelease(end, display), std::nullopt);
  }
}

TEST(ToolModeTest, MovePressNeedsNoKeyAndNoOtherDrag) {
  TToolMode mode = MakeMode();
  mode.PickTool(40, 10);
  mode.MovePress({0, 0}, kCtrl);
  EXPECT_EQ(mode.MoveState(), Armed);
  // Space arms the hand over the move tool. The press that follows passes no keys, so it is the
  // armed hand that keeps the move from starting.
  mode.UpdateTemporaryModes(Keys(false, false, true));
  mode.MovePress({0, 0}, kNoKeys);
  EXPECT_EQ(mode.MoveState(), Armed);
  // Choosing another tool disarms the move, after which a press has nothing to start.
  mode.SetTool(kToolPen);
  mode.MovePress({0, 0}, kNoKeys);
  EXPECT_EQ(mode.MoveState(), Off);
}

// Scrolling runs against the pointer and counts from the previous event, not from the press: 10
// left and 5 down turn (700, 640) into (710, 635), and 2 right then gives 708. Window pixels are
// used as they are, although the view is doubled.
TEST(ToolModeTest, HandDragScrollsAnUprightView) {
  TToolMode mode = MakeMode();
  const THeldKeys space = Keys(false, false, true);
  mode.UpdateTemporaryModes(space);
  TDisplay display = Display(2);
  TScrollPositions positions{700, 640};
  mode.HandPress({100, 100}, space);
  ASSERT_EQ(mode.HandState(), TDragState::Dragging);
  // Asked to act on every pointer event of the drag, moved or not.
  EXPECT_TRUE(mode.HandDrag({100, 100}, space, display, positions));
  EXPECT_EQ(positions, (TScrollPositions{700, 640}));
  EXPECT_TRUE(mode.HandDrag({90, 105}, space, display, positions));
  EXPECT_EQ(positions, (TScrollPositions{710, 635}));
  EXPECT_TRUE(mode.HandDrag({92, 105}, space, display, positions));
  EXPECT_EQ(positions, (TScrollPositions{708, 635}));
  // Ctrl+Space is the zoom combination, so the drag refuses the event and must leave the positions
  // untouched.
  EXPECT_FALSE(mode.HandDrag({0, 0}, Keys(true, false, true), display, positions));
  EXPECT_EQ(positions, (TScrollPositions{708, 635}));
  // Armed by Space, so the release turns it off.
  mode.HandRelease();
  EXPECT_EQ(mode.HandState(), Off);
  EXPECT_FALSE(mode.HandDrag({50, 50}, space, display, positions));
}

// A rotated view is moved through its centre, and the scroll positions stay as they were. The
// movement (10, 4) is (5, 2) in picture pixels at double size, and half a turn reverses the usual
// direction, so (100, 50) becomes (105, 52).
TEST(ToolModeTest, HandDragMovesTheCentreOfARotatedView) {
  TToolMode mode = MakeMode();
  mode.PickTool(10, 110);
  TDisplay display = Display(2, std::numbers::pi_v<float>);
  display.SetRotationCenter(100, 50);
  TScrollPositions positions{10, 20};
  mode.HandPress({0, 0}, kNoKeys);
  mode.HandPress({0, 0}, Keys(false, true, false));  // Alt keeps the drag as it is
  ASSERT_TRUE(mode.HandDrag({10, 4}, kNoKeys, display, positions));
  // Upside down, dragging right moves the centre right in the picture.
  EXPECT_NEAR(display.CenterX, 105, 1e-4);
  // The angle is a rounded pi, so the centre is compared within a tolerance.
  EXPECT_NEAR(display.CenterY, 52, 1e-4);
  EXPECT_EQ(positions, (TScrollPositions{10, 20}));
  mode.HandRelease();
  EXPECT_EQ(mode.HandState(), Armed);
}

TEST(ToolModeTest, HandPressNeedsAltUp) {
  TToolMode mode = MakeMode();
  mode.PickTool(10, 110);
  // The hand is armed, but Alt is the key for rotating, so the press leaves it at Armed.
  mode.HandPress({0, 0}, Keys(false, true, false));
  EXPECT_EQ(mode.HandState(), Armed);
}

// Band edges come in pairs, a black line followed by a white one shifted by a pixel; these two
// helpers keep the expected lists in that order.
TBandLine Black(TViewPoint A, TViewPoint B) { return {A, B, 0x000000}; }
TBandLine White(TViewPoint A, TViewPoint B) { return {A, B, 0xFFFFFF}; }

TEST(ToolModeTest, LineBandFollowsTheMouseAndErasesWhereItWas) {
  TToolMode mode = MakeMode();
  mode.SetTool(kToolLine);
  const TDisplay display = Display(0);
  const TViewSize client{300, 200};
  // There is no start point yet, so there is no band and nothing to erase.
  EXPECT_FALSE(mode.RubberBand(display, client, {40, 25}).Erase);
  mode.LineStart({10, 20}, kNoKeys);

  // Flatter than steep: the white line runs one pixel below.
  TRubberBand band = mode.RubberBand(display, client, {40, 25});
  // The box is x, y, width, height around the start, the old mouse and the new one, with 4 pixels
  // added on the low sides and 8 on the high ones: x from 10 - 4 = 6, width 40 - 10 + 12 = 42.
  EXPECT_EQ(band.Erase, (TViewRect{6, 16, 42, 17}));
  EXPECT_EQ(band.Lines, (std::vector<TBandLine>{Black({10, 20}, {40, 25}), White({10, 21}, {40, 26})}));
  EXPECT_EQ(mode.LastMouse(), (TViewPoint{40, 25}));

  // Steep (and a tie counts as steep): one pixel to the right. The erase box
  // takes in where the band was.
  band = mode.RubberBand(display, client, {12, 60});
  // The mouse is now at x 12, but the previous 40 still sets the width to 42; without it the right
  // part of the old band would stay on screen.
  EXPECT_EQ(band.Erase, (TViewRect{6, 16, 42, 52}));
  EXPECT_EQ(band.Lines, (std::vector<TBandLine>{Black({10, 20}, {12, 60}), White({11, 20}, {13, 60})}));
  band = mode.RubberBand(display, client, {20, 30});
  EXPECT_EQ(band.Lines[1], White({11, 20}, {21, 30}));

  // Once the points are dropped, the band ends even though the line tool is still chosen.
  mode.DropPoints();
  EXPECT_FALSE(mode.RubberBand(display, client, {40, 25}).Erase);
}

TEST(ToolModeTest, RectangleBandMapsItsCornersToTheWindow) {
  TToolMode mode = MakeMode();
  mode.SetTool(kToolRect);
  TDisplay display = Display(2);
  display.MarginX = 5;
  display.MarginY = 7;
  const TViewSize client{300, 200};
  mode.RectStart({10, 10}, kNoKeys);
  // Window (45, 47) is picture (20, 20); corners land at 5 + 2x, 7 + 2y.
  const TRubberBand band = mode.RubberBand(display, client, {45, 47});
  // The erase box is in picture pixels, with the 10 to 20 span giving 10 + 12 = 22, while the
  // lines below are in window pixels. Mixing the two would show at any zoom or margin.
  EXPECT_EQ(band.Erase, (TViewRect{6, 6, 22, 22}));
  EXPECT_EQ(band.Lines, (std::vector<TBandLine>{Black({25, 27}, {45, 27}), White({25, 28}, {45, 28}),
                                                  Black({45, 27}, {45, 47}), White({46, 27}, {46, 47}),
                                                  Black({45, 47}, {25, 47}), White({45, 48}, {25, 48}),
                                                  Black({25, 47}, {25, 27}), White({26, 47}, {26, 27})}));
}

TEST(ToolModeTest, RectangleBandTurnsWithTheView) {
  TToolMode mode = MakeMode();
  mode.SetTool(kToolRect);
  TDisplay display = Display(1, 0.5f);
  display.SetRotationCenter(40, 30);
  const TViewSize client{200, 160};
  mode.RectStart({20, 25}, kNoKeys);
  const TViewPoint mouse{150, 20};
  // The rectangle is upright in the picture, so its far corner is the picture point under the
  // mouse; seen in the window, all four corners turn with the view.
  const TViewPoint far = display.WindowToPicture(client.Width, client.Height, mouse);
  const TRubberBand band = mode.RubberBand(display, client, mouse);
  // The display's own mapping gives the expected corners, so the test checks which corners are
  // joined and in what order, not the rotation itself.
  const auto at = [&](int32_t X, int32_t Y) { return display.PictureToWindow(client.Width, client.Height, {X, Y}); };
  const TViewPoint corners[] = {at(20, 25), at(far.X, 25), at(far.X, far.Y), at(20, far.Y)};
  // Four edges of two lines each. The size is asserted because the loop below indexes the list;
  // even entries are the black lines, and the remainder by 4 leads the last edge back to the first
  // corner.
  ASSERT_EQ(band.Lines.size(), 8u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(band.Lines[2 * i].From, corners[i]);
    EXPECT_EQ(band.Lines[2 * i].To, corners[(i + 1) % 4]);
  }
}

TEST(ToolModeTest, PolygonBandJoinsThePointsAndTheMouse) {
  TToolMode mode = MakeMode();
  mode.SetTool(kToolPolygon);
  const TDisplay display = Display(0);
  const TViewSize client{300, 200};
  mode.PolygonPoint({10, 10}, kNoKeys);
  // One point: drawn as a line.
  TRubberBand band = mode.RubberBand(display, client, {30, 12});
  EXPECT_EQ(band.Lines, (std::vector<TBandLine>{Black({10, 10}, {30, 12}), White({10, 11}, {30, 13})}));
  mode.PolygonPoint({30, 12}, kNoKeys);
  mode.PolygonPoint({30, 40}, kNoKeys);
  band = mode.RubberBand(display, client, {5, 41});
  // The top is 12 - 4 = 8, not 6, so the first point (10, 10) is outside the box: the edge that
  // starts there does not move with the mouse.
  EXPECT_EQ(band.Erase, (TViewRect{1, 8, 37, 41}));
  // The chain stays open: it ends at the mouse, with no edge back to the first point.
  EXPECT_EQ(band.Lines,
            (std::vector<TBandLine>{Black({10, 10}, {30, 12}), White({10, 11}, {30, 13}), Black({30, 12}, {30, 40}),
                                    White({31, 12}, {31, 40}), Black({30, 40}, {5, 41}), White({30, 41}, {5, 42})}));
}

// The expected colours go through BlendValue with the palette's constants, so they follow a change
// of those constants.
uint32_t Darkened(uint32_t C) { return BlendValue(C, 0, kPaletteDarkenAlpha); }
uint32_t Framed(uint32_t C) { return BlendValue(C, kPaletteFrameColour, kPaletteFrameAlpha); }

TEST(ToolModeTest, PaintPaletteDarkensOtherCellsAndFramesTheCurrent) {
  TToolMode mode = MakeMode();
  // The reference is kept over the second paint below, so the later checks read the repainted
  // palette through it.
  const TTC& p = mode.PaintPalette();
  const uint32_t c = kPictureColour;
  // The pen cell (1, 1): frame on its edges, inside untouched, row 25 too.
  EXPECT_EQ(p.GetPixel(1, 1), Framed(c));
  EXPECT_EQ(p.GetPixel(15, 1), Framed(c));
  EXPECT_EQ(p.GetPixel(1, 12), Framed(c));
  EXPECT_EQ(p.GetPixel(15, 24), Framed(c));
  EXPECT_EQ(p.GetPixel(30, 12), Framed(c));
  // Corners two lines share are blended twice.
  EXPECT_EQ(p.GetPixel(30, 1), Framed(Framed(c)));
  // The top left corner (1, 1) is the exception: it is expected above with a single blend.
  EXPECT_EQ(p.GetPixel(1, 24), Framed(Framed(c)));
  EXPECT_EQ(p.GetPixel(30, 24), Framed(Framed(c)));
  EXPECT_EQ(p.GetPixel(15, 12), c);
  EXPECT_EQ(p.GetPixel(15, 25), c);
  EXPECT_EQ(p.GetPixel(31, 12), c);  // the grid between columns
  EXPECT_EQ(p.GetPixel(0, 12), c);
  EXPECT_EQ(p.GetPixel(62, 150), c);
  // Every other cell, the zoom cells included, whole.
  for (const TPaletteCell cell : {TPaletteCell{1, 0}, TPaletteCell{0, 2}, TPaletteCell{1, 4}, TPaletteCell{0, 5},
                                  TPaletteCell{1, 5}}) {
    EXPECT_EQ(p.GetPixel(cell.X(), cell.Y()), Darkened(c));
    // The far corner, 29 across and 24 down, shows that a darkened area is 30 by 25 pixels, one
    // row more than the frame covers.
    EXPECT_EQ(p.GetPixel(cell.X() + 29, cell.Y() + 24), Darkened(c));
  }
  // A second paint starts again from the picture.
  mode.PaintPalette();
  EXPECT_EQ(p.GetPixel(15, 12), c);
  // Darkening over the previous result instead of a fresh copy would have blended this pixel
  // twice.
  EXPECT_EQ(p.GetPixel(40, 12), Darkened(c));
}

TEST(ToolModeTest, PaintPaletteShowsTheShapeVariantChosen) {
  struct TCase {
    int32_t X, Y;
    // Current is the cell clicked and Other the same tool's second variant. They share a tool
    // number, so a paint that looked at the tool alone would leave both bright.
    TPaletteCell Current, Other;
  };
  const TCase cases[] = {{40, 60, {1, 2}, {0, 2}}, {10, 60, {0, 2}, {1, 2}},
                         {40, 80, {1, 3}, {0, 3}}, {10, 80, {0, 3}, {1, 3}}};
  for (const TCase& c : cases) {
    TToolMode mode = MakeMode();
    mode.PickTool(c.X, c.Y);
    const TTC& p = mode.PaintPalette();
    EXPECT_EQ(p.GetPixel(c.Current.X() + 10, c.Current.Y() + 10), kPictureColour);
    // The top edge of the frame, taken 10 pixels in to keep clear of the corners, where lines may
    // blend twice.
    EXPECT_EQ(p.GetPixel(c.Current.X() + 10, c.Current.Y()), Framed(kPictureColour));
    EXPECT_EQ(p.GetPixel(c.Other.X() + 10, c.Other.Y() + 10), Darkened(kPictureColour));
    EXPECT_EQ(p.GetPixel(1, 12), Darkened(kPictureColour));  // the pen cell
  }
}

TEST(ToolModeTest, PaletteTakesThePictureCutToItsSize) {
  TTC big(80, 200, 0xFF123456u);
  // The odd pixel lies near the bottom right of the palette area, so finding it at the same place
  // shows that the picture is cut from its top left and neither scaled nor centred.
  big.SetPixel(62, 150, 0xFF00FF00u);
  const TToolMode mode(big);
  EXPECT_EQ(mode.PalettePicture.Width(), kPaletteWidth);
  EXPECT_EQ(mode.PalettePicture.Height(), kPaletteHeight);
  EXPECT_EQ(mode.PalettePicture.GetPixel(62, 150), 0xFF00FF00u);
  // The palette holds the picture before any paint has been asked for.
  EXPECT_EQ(mode.Palette.GetPixel(0, 0), 0xFF123456u);
  const TToolMode small(TTC(10, 10, 0xFF123456u));
  // Where a smaller picture does not reach, the colour is 0. The mask leaves the alpha byte out of
  // the comparison.
  EXPECT_EQ(small.PalettePicture.GetPixel(20, 20) & 0xFFFFFFu, 0u);
}

}  // namespace
}  // namespace quillora
