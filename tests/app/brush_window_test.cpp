/*
 * Checks the brush panel's rules on their own and then the window that carries them. The panel
 * tests press, move and release at panel coordinates with times passed in by hand, and read the
 * results from a brush the fixture owns and from the returned TPanelResult. The window tests go
 * through Qt mouse events and the frame's key handling, and look at the frame's brush, the window
 * title and the timers.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "app/windows/brush_selection.h"
#include "app/windows/brush_window.h"
#include "brush/stroke.h"
#include "core/settings_store.h"
#include "frame_fixture.h"

namespace quillora {
namespace {

// The panel over its own brush and rows; texts come back as their keys.
class BrushPanelTest : public ::testing::Test {
 protected:
  // The text function returns the key in angle brackets, so expected captions name keys and do not
  // depend on a language.
  BrushPanelTest() : Panel(Rows, Brush, Settings, [](std::string_view Key) { return "<" + std::string(Key) + ">"; }) {
    Panel.SelectToolRow(0, 0);
  }
  // A press and release at (X, Y) at time Now.
  TPanelResult Click(int32_t X, int32_t Y, uint32_t Now = 0) {
    // The release ends the drag or arrow repeat the press may have begun, so it cannot leak into
    // the next click.
    const TPanelResult R = Panel.Press(X, Y, Now);
    Panel.Release();
    return R;
  }
  // The panel point of position P inside a bar.
  static int32_t At(TBrushBar Bar, int32_t P) { return TBrushPanel::Bar(Bar).Place().x() + 10 + P; }
  // Six pixels below the bar's top edge; At gives the matching X, with position 0 ten pixels in
  // from the left.
  static int32_t Middle(TBrushBar Bar) { return TBrushPanel::Bar(Bar).Place().y() + 6; }

  // Settings, Brush and Rows stand before Panel because members are built in declaration order and
  // Panel's constructor is given all three.
  MemorySettingsStore Settings;
  TStroke Brush;
  TBrushSelection Rows;
  TBrushPanel Panel;
};

// Up to 40 the width equals the position, except that position 0 gives 0.1 and not zero. Beyond 40
// each position adds 4: position 60 gives 40 + 20 x 4 = 120, and 80 gives 200. The knob must come
// back to the clicked position, which checks the reverse mapping too.
TEST_F(BrushPanelTest, WidthBarIsLinearToFortyThenFourTimesSteeper) {
  const std::pair<int32_t, float> Positions[] = {{0, 0.1f}, {20, 20}, {40, 40}, {60, 120}, {80, 200}};
  for (const auto& [P, Width] : Positions) {
    const TPanelResult R = Click(At(TBrushBar::Width, P), Middle(TBrushBar::Width));
    EXPECT_FLOAT_EQ(Brush.Width, Width) << "position " << P;
    EXPECT_EQ(Panel.KnobPosition(TBrushBar::Width), P);
    ASSERT_TRUE(R.Caption);
    EXPECT_EQ(R.Caption->rfind("<PenWindow2.BrushInfoPrefix><lblBrushWidth>", 0), 0u) << *R.Caption;
  }
  // The caption shows three significant digits and the unit.
  EXPECT_EQ(*Click(At(TBrushBar::Width, 41), Middle(TBrushBar::Width)).Caption,
            "<PenWindow2.BrushInfoPrefix><lblBrushWidth>44[pixel]");
  // Outside the inner range a drag leaves the value.
  Panel.Press(At(TBrushBar::Width, 40), Middle(TBrushBar::Width), 0);
  // Position 90 lies past the last one, 80, so the width stays 40. The drag is still alive, and
  // moving back to 10 takes effect.
  Panel.Move(At(TBrushBar::Width, 90), 0);
  EXPECT_FLOAT_EQ(Brush.Width, 40);
  Panel.Move(At(TBrushBar::Width, 10), 0);
  EXPECT_FLOAT_EQ(Brush.Width, 10);
  Panel.Release();
}

// Moving without a press gives a hint and no edit. The width is first set to 44, so hovering at
// position 5 must report the brush's value and not the one under the pointer.
TEST_F(BrushPanelTest, HoveringASizeBarOrTheCurveNamesItAndItsValue) {
  Click(At(TBrushBar::Width, 41), Middle(TBrushBar::Width));
  const struct {
    int32_t X, Y;
    std::string Hint;
  } Cases[] = {
      {At(TBrushBar::Width, 5), Middle(TBrushBar::Width), "<lblBrushWidth>44[pixel]"},
      {150, 100, "<lblPressCorrect>" + std::to_string(int(Brush.Gamma))},
      {60, 5, ""},  // nothing there: the tooltip goes
  };
  for (const auto& C : Cases) {
    const TPanelResult R = Panel.Move(C.X, C.Y);
    ASSERT_TRUE(R.Hint);
    EXPECT_EQ(*R.Hint, C.Hint);
  }
  // The brush's minimum size was not set here, so the test looks at the label and the unit and
  // leaves the number open.
  const TPanelResult Min = Panel.Move(At(TBrushBar::Min, 5), Middle(TBrushBar::Min));
  ASSERT_TRUE(Min.Hint);
  EXPECT_EQ(Min.Hint->rfind("<lblMinimumSize>", 0), 0u) << *Min.Hint;
  EXPECT_TRUE(Min.Hint->ends_with("[%]")) << *Min.Hint;
}

TEST_F(BrushPanelTest, EraserDimsWhatItDoesNotUse) {
  // The tool rows are 32 pixels high, so Y = 106 falls in the fourth one, index 3.
  Click(5, 3 * 32 + 10);
  ASSERT_EQ(Brush.BrushTool, btEraser);
  // Known values set after the eraser is chosen, so a click that got through to a dimmed bar would
  // show.
  Brush.SetMin(30);
  Brush.SetEffect(30);
  const bool IfSize = Brush.IfSize, IfTransparency = Brush.IfTransparency, IfEdge = Brush.IfEdge;
  for (const TBrushBar Bar : {TBrushBar::Min, TBrushBar::Effect, TBrushBar::Env, TBrushBar::Speed}) {
    EXPECT_FALSE(Panel.Uses(Bar));
    Click(At(Bar, 5), Middle(Bar));
    Click(TBrushPanel::Bar(Bar).Place().x() + 2, Middle(Bar));  // its left arrow
  }
  EXPECT_FLOAT_EQ(Brush.Min, 30);
  EXPECT_FLOAT_EQ(Brush.Effect, 30);
  // Each switch is clicked exactly once, so a live one ends up flipped; a second click would flip
  // it back and hide the difference.
  for (int32_t S = 0; S < kBrushSwitches; ++S) {
    const QPoint P = TBrushPanel::Switch(S).Place() + QPoint(3, 3);
    Click(P.x(), P.y());
  }
  EXPECT_EQ(Brush.IfSize, IfSize);
  EXPECT_NE(Brush.IfTransparency, IfTransparency);
  EXPECT_NE(Brush.IfEdge, IfEdge);
  EXPECT_TRUE(Panel.Uses(TBrushBar::Width));
}

// The press at 1000 steps by 0.5 at once. Ticks at 1150, 1300 and 1450 come less than 500 ms later
// and leave the value alone, though they still ask for a redraw. From 1600 on each tick adds 1, so
// 10.5 becomes 11.5 and then 12.5.
TEST_F(BrushPanelTest, ArrowRepeatsAfterHalfASecondInLargerSteps) {
  Click(5, 32 + 10);  // watercolour
  Brush.SetEffect(10);
  // The right arrow is reached 65 pixels from the bar's left edge, the left arrow 3 pixels from
  // it.
  const int32_t RightArrow = TBrushPanel::Bar(TBrushBar::Effect).Place().x() + 65;
  const TPanelResult Press = Panel.Press(RightArrow, Middle(TBrushBar::Effect), 1000);
  EXPECT_TRUE(Press.RepeatStarted);
  EXPECT_FLOAT_EQ(Brush.Effect, 10.5f);
  EXPECT_EQ(*Press.Caption, "<PenWindow2.BrushInfoPrefix><lblEffect>10.5[%]");
  const std::pair<uint32_t, float> Ticks[] = {{1150, 10.5f}, {1300, 10.5f}, {1450, 10.5f}, {1600, 11.5f}, {1750, 12.5f}};
  for (const auto& [Now, Effect] : Ticks) {
    EXPECT_TRUE(Panel.RepeatTick(Now).Redraw);
    EXPECT_FLOAT_EQ(Brush.Effect, Effect) << "at " << Now;
  }
  Panel.Release();
  EXPECT_FALSE(Panel.RepeatTick(1900).Redraw);
  EXPECT_FLOAT_EQ(Brush.Effect, 12.5f);
  // The left arrow steps down, the limit holds.
  Brush.SetEffect(0.2f);
  // A half step down from 0.2 would give -0.3; the value stops at 0.
  Click(TBrushPanel::Bar(TBrushBar::Effect).Place().x() + 3, Middle(TBrushBar::Effect));
  EXPECT_FLOAT_EQ(Brush.Effect, 0);
}

TEST_F(BrushPanelTest, SavedPresetComesBackWhenSelectedAgain) {
  Click(At(TBrushBar::Width, 30), Middle(TBrushBar::Width));
  Click(At(TBrushBar::Min, 40), Middle(TBrushBar::Min));
  // This point is the save button. The settings are saved on the press, and the button stays down
  // until the release.
  const TPanelResult Saved = Panel.Press(185, 5, 0);
  EXPECT_TRUE(Panel.SavePressed());
  EXPECT_EQ(*Saved.Caption, "<PenWindow2.BrushInfoPrefix><msgSettingsSaved>");
  Panel.Release();
  EXPECT_FALSE(Panel.SavePressed());

  // Preset cells are 24 pixels apart, so X = 64 hits the second, index 1. Its width must differ
  // from 30; otherwise finding 30 again under preset 1 would prove nothing.
  Click(35 + 24 + 5, 6);  // preset 2
  EXPECT_EQ(Panel.SelectedPreset(), 1);
  EXPECT_NE(Brush.Width, 30);
  Click(40, 6);  // preset 1
  EXPECT_EQ(Panel.SelectedPreset(), 0);
  EXPECT_FLOAT_EQ(Brush.Width, 30);
  EXPECT_FLOAT_EQ(Brush.Min, 50);
  // Another tool's preset 1 is its own.
  Click(5, 32 + 5);
  EXPECT_EQ(Brush.BrushTool, btWatercolour);
  EXPECT_NE(Brush.Width, 30);
}

TEST_F(BrushPanelTest, CurveAndFadeFollowTheirFormulas) {
  // The expected value relies on integer division: at J = 40, 3200 / 79 is 40 and the curve stands
  // at 39. At J = 79 it reaches -1, one above the top row.
  for (int32_t J = 1; J <= 79; ++J) EXPECT_EQ(TBrushPanel::CurveY(J, 1), 79 - (80 * J) / 79) << J;
  for (int32_t J = 2; J <= 77; ++J) EXPECT_GT(TBrushPanel::CurveY(J, 2), TBrushPanel::CurveY(J, 1)) << J;
  // Dragging the curve: the left half maps 0..1, the right half 1..6.
  Panel.Press(148, 100, 0);
  // The left half starts at X = 137 and is 22 pixels wide, so 148 gives 11 / 22 = 0.5. At 170 the
  // right half gives 11 / 22 x 5 + 1 = 3.5. At 137 the result would be 0, but gamma is held at
  // 0.01.
  EXPECT_FLOAT_EQ(Brush.Gamma, 0.5f);
  Panel.Move(170, 100);
  EXPECT_FLOAT_EQ(Brush.Gamma, float((170 - 159) / 22.0 * 5 + 1));
  Panel.Move(137, 100);
  EXPECT_FLOAT_EQ(Brush.Gamma, 0.01f);
  Panel.Release();

  const TPanelResult Row = Panel.SelectToolRow(3, 5000);
  EXPECT_TRUE(Row.FadeStarted);
  const std::pair<uint32_t, int> Fade[] = {{5000, 255}, {5100, 128}, {5200, 0}};
  // The fade runs from 255 to 0 in 200 ms, with 128 halfway. An absent value counts as 0 here, so
  // 5200 may give either; at 5201 there must be no value.
  for (const auto& [Now, Opacity] : Fade) EXPECT_EQ(Panel.FadeOpacity(Now).value_or(0), Opacity) << Now;
  EXPECT_FALSE(Panel.FadeOpacity(5201));
  EXPECT_FALSE(Panel.SelectToolRow(4, 6000).Redraw) << "there is no fifth row";
}

class BrushWindowTest : public test::FrameTest {
 protected:
  TPenWindow2& Window() { return Frame->ToolWindows().BrushWindow(); }
  // Builds the expected title from the frame's current language, so the tests hold whichever one
  // is active.
  QString Name(const char* Key) {
    return QString::fromStdString(Frame->Language().Text("PenWindow2.BrushInfoPrefix") + Frame->Language().Text(Key));
  }
};

// Y = 80 lies in the third tool row. The first click selects btBlur2, and each double click then
// swaps the two kinds once.
TEST_F(BrushWindowTest, DoubleClickOnTheBlurIconSwitchesItsKind) {
  QTest::mouseClick(&Window(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 80));
  EXPECT_EQ(Frame->Brush().BrushTool, btBlur2);
  EXPECT_EQ(Window().windowTitle(), Name("toolBlurNew"));
  QTest::mouseDClick(&Window(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 80));
  EXPECT_EQ(Frame->Brush().BrushTool, btBlur);
  EXPECT_EQ(Window().windowTitle(), Name("toolBlurFormer"));
  QTest::mouseDClick(&Window(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 80));
  EXPECT_EQ(Frame->Brush().BrushTool, btBlur2);
  EXPECT_TRUE(Window().FadeTimer().isActive());
}

TEST_F(BrushWindowTest, KeysStepPresetsWithinTheirLimits) {
  TBrushSelection& Rows = Frame->BrushRows();
  Frame->HandleKey(Qt::Key_E);
  EXPECT_EQ(Rows.CurrentPreset(Frame->Brush()), 0) << "E with preset 1 does nothing";
  // Four steps lead from preset 1 to preset 5; the two extra presses check that R stops there and
  // does not wrap round.
  for (int i = 0; i < 6; ++i) Frame->HandleKey(Qt::Key_R);
  EXPECT_EQ(Rows.CurrentPreset(Frame->Brush()), 4) << "R stops at preset 5";
  EXPECT_EQ(Window().CurrentPreset(), 4);
  Frame->HandleKey(Qt::Key_E);
  EXPECT_EQ(Rows.CurrentPreset(Frame->Brush()), 3);
  Frame->HandleKey(Qt::Key_F);
  EXPECT_EQ(Frame->Brush().BrushTool, btEraser);
  EXPECT_EQ(Window().windowTitle(), Name("toolEraser"));
}

TEST_F(BrushWindowTest, PressesWhileReplayingChangeNothing) {
  TDrawWindow& W = OpenCanvas(40, 40);
  W.Engine().Replaying = true;
  const float Width = Frame->Brush().Width;
  // Position 70 on the width bar, worth 40 + 30 x 4 = 160. The same click is repeated after the
  // replay and must then work, which shows that the point was right and the replay blocked it.
  QTest::mouseClick(&Window(), Qt::LeftButton, Qt::NoModifier, QPoint(34 + 10 + 70, 121));
  QTest::mouseClick(&Window(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 40));
  EXPECT_EQ(Frame->Brush().Width, Width);
  EXPECT_EQ(Frame->Brush().BrushTool, btPen);
  W.Engine().Replaying = false;
  QTest::mouseClick(&Window(), Qt::LeftButton, Qt::NoModifier, QPoint(34 + 10 + 70, 121));
  EXPECT_FLOAT_EQ(Frame->Brush().Width, 160);
}

// RepeatStep is called by hand with the fixture's clock moved on, so nothing waits for real time.
// At 400 ms nothing changes; at 550 ms the half second is over and the speed drops by a full 1.
TEST_F(BrushWindowTest, HeldArrowRepeatsOnTheTimer) {
  Frame->HandleKey(Qt::Key_S);  // watercolour
  Frame->Brush().SetSpeed(50);
  const QPoint Left(TBrushPanel::Bar(TBrushBar::Speed).Place() + QPoint(3, 6));
  QTest::mousePress(&Window(), Qt::LeftButton, Qt::NoModifier, Left);
  EXPECT_TRUE(Window().RepeatTimer().isActive());
  EXPECT_FLOAT_EQ(Frame->Brush().Speed, 49.5f);
  Clock += 400;
  Window().RepeatStep();
  EXPECT_FLOAT_EQ(Frame->Brush().Speed, 49.5f);
  Clock += 150;
  Window().RepeatStep();
  EXPECT_FLOAT_EQ(Frame->Brush().Speed, 48.5f);
  QTest::mouseRelease(&Window(), Qt::LeftButton, Qt::NoModifier, Left);
  EXPECT_FALSE(Window().RepeatTimer().isActive());
}

}  // namespace
}  // namespace quillora
