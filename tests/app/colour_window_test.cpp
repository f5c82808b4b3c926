/*
 * Checks the hue bar, the colour field with its palette, and the window that ties them to the
 * brush. The field tests work on a TColourField built from the hue bar: they set a hue and a
 * point, read the colour there, and search for a colour the other way round. The window tests drag
 * and click at window coordinates and compare the field position, the preview and the frame's
 * brush, which must agree.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "app/art/colour_art.h"
#include "app/windows/colour_window.h"
#include "brush/stroke.h"
#include "core/settings_store.h"
#include "frame_fixture.h"

namespace quillora {
namespace {

// The hue runs red, magenta, blue, cyan, green, yellow down 128 rows. A sixth is 21.33 rows, so
// just the start and the half, row 64, fall on whole rows and are compared exactly; the others may
// be off by 16 in each channel.
TEST(HueBar, FollowsTheHueCircleDownTheBar) {
  const TTC Bar = HueBarCanvas();
  const std::pair<int, uint32_t> Rows[] = {{0, 0xFF0000}, {64, 0x00FFFF}};
  for (const auto& [Y, Colour] : Rows) EXPECT_EQ(Bar.GetPixel(19, Y) & 0xFFFFFFu, Colour) << Y;
  auto Near = [&](int Y, uint32_t Colour) {
    const uint32_t C = Bar.GetPixel(19, Y);
    for (int Shift : {16, 8, 0}) EXPECT_NEAR(int((C >> Shift) & 0xFF), int((Colour >> Shift) & 0xFF), 16) << Y;
  };
  Near(21, 0xFF00FF);
  Near(43, 0x0000FF);
  Near(85, 0x00FF00);
  Near(107, 0xFFFF00);
}

class ColourFieldTest : public ::testing::Test {
 protected:
  TColourField Field{HueBarCanvas()};
};

TEST_F(ColourFieldTest, CornersAreWhiteAndBlackWhateverTheHue) {
  for (const int32_t Hue : {0, 40, 90, 127}) {
    Field.SetHue(Hue);
    Field.SetFieldPoint(0, 0);
    EXPECT_EQ(Field.FieldColour(), 0xFFFFFFu) << Hue;
    Field.SetFieldPoint(0, 127);
    EXPECT_EQ(Field.FieldColour(), 0u) << Hue;
    // Points outside the field are held to its edges: -20 becomes 0 and 400 becomes 127.
    Field.SetFieldPoint(-20, 400);
    EXPECT_EQ(Field.Position(), (TFieldPosition{Hue, 0, 127}));
  }
  // The saturated end of the top row holds nearly the hue itself.
  Field.SetHue(0);
  // The hue is blended with strength 2 x 127 = 254 out of 255, so a trace of white remains and the
  // red is not exact.
  Field.SetFieldPoint(127, 0);
  EXPECT_GE(Field.FieldColour() >> 16, 0xFDu);
  EXPECT_LE(Field.FieldColour() & 0xFFFF, 0x0303u);
}

// Rebuilds the field pixel by pixel. The top row is white with the hue laid over it at strength 2
// x X; a lower row is that top colour over black at strength 255 - 2 x Y, which leaves 1 at Y =
// 127.
TEST_F(ColourFieldTest, FieldIsBuiltWithTheBlendTable) {
  TTC Expected(128, 128, 0xFF000000u);
  const uint32_t Hue = Field.HueAt(30);
  for (int32_t X = 0; X < 128; ++X) {
    Expected.BlendPixel(X, 0, 0xFFFFFF, 255);
    Expected.BlendPixel(X, 0, Hue, uint8_t(2 * X));
  }
  TTC Built;
  TColourField::BuildField(Built, Hue, 128);
  for (int32_t X = 0; X < 128; ++X) {
    ASSERT_EQ(Built.GetPixel(X, 0), Expected.GetPixel(X, 0)) << X;
    for (int32_t Y = 1; Y < 128; ++Y) {
      // A fresh black pixel for each point, so that blends do not pile up.
      TTC One(1, 1, 0xFF000000u);
      One.BlendPixel(0, 0, Expected.GetPixel(X, 0), uint8_t(255 - 2 * Y));
      ASSERT_EQ(Built.GetPixel(X, Y), One.GetPixel(0, 0)) << X << ", " << Y;
    }
  }
}

TEST_F(ColourFieldTest, LocateColorFindsAFieldColourAgain) {
  const TFieldPosition Cases[] = {{0, 64, 8}, {21, 120, 40}, {43, 96, 0}, {64, 32, 16}, {100, 8, 64}, {127, 112, 104}};
  for (const TFieldPosition& P : Cases) {
    Field.SetHue(P.Hue);
    Field.SetFieldPoint(P.X, P.Y);
    const uint32_t Colour = Field.FieldColour();
    // A separate field, so the position found cannot be one left over from setting up the case.
    TColourField Other(HueBarCanvas());
    const TFieldPosition Found = Other.LocateColor(Colour);
    EXPECT_EQ(Other.FieldColour(), Colour) << "hue " << P.Hue << " at " << P.X << ", " << P.Y;
    // A different place only where an earlier hue row gives the same colour.
    if (Found != P) {
      // The search settles on the earlier hue row when several fit. The same point under that hue
      // must then give the same colour.
      EXPECT_LT(Found.Hue, P.Hue);
      Field.SetHue(Found.Hue);
      Field.SetFieldPoint(P.X, P.Y);
      EXPECT_EQ(Field.FieldColour(), Colour);
    }
  }
  // A colour no field holds exactly still finds its nearest neighbour.
  const TFieldPosition Near = Field.LocateColor(0x336699);
  // LocateColor has already moved the field to the hue it found, so just the point is set.
  Field.SetFieldPoint(Near.X, Near.Y);
  const uint32_t Got = Field.FieldColour();
  for (int Shift : {16, 8, 0}) EXPECT_NEAR(int((Got >> Shift) & 0xFF), int((0x336699u >> Shift) & 0xFF), 6);
}

TEST_F(ColourFieldTest, PaletteDefaultsSwatchesAndStorage) {
  // Each default is a grey 5 lighter than the one before, from 0x85 for swatch 1 to 0xD0 for
  // swatch 16.
  for (int32_t N = 1; N <= 16; ++N) EXPECT_EQ(Field.PaletteColour(N), 0x808080u + 0x050505u * uint32_t(N));
  EXPECT_EQ(Field.PaletteColour(1), 0x858585u);
  EXPECT_EQ(Field.PaletteColour(16), 0xD0D0D0u);
  // Swatches are 20 x 12 pixels in two columns of eight, numbered down the first and then the
  // second: (20, 0) is 9. Points outside are held to the grid, so (5, -3) gives 1 and (30, 200)
  // gives 16.
  const std::tuple<int32_t, int32_t, int32_t> Swatches[] = {{0, 0, 1}, {19, 11, 1}, {19, 12, 2}, {20, 0, 9},
                                                             {39, 95, 16}, {5, -3, 1}, {30, 200, 16}};
  for (const auto& [X, Y, N] : Swatches) EXPECT_EQ(TColourField::SwatchAt(X, Y), N) << X << ", " << Y;

  MemorySettingsStore Settings;
  // One stored colour: swatch 3 must be read from the settings while its neighbour keeps the
  // default.
  Settings.WriteInt("", "PaletteRGB3", 0x123456);
  Field.LoadPalette(Settings);
  EXPECT_EQ(Field.PaletteColour(3), 0x123456u);
  EXPECT_EQ(Field.PaletteColour(4), TColourField::DefaultColour(4));
  // The top byte is dropped, so 0xABCDEF is stored. Saving also writes swatches that were never
  // changed, as number 16 shows.
  Field.SetPaletteColour(12, 0xFFABCDEFu);
  Field.SavePalette(Settings);
  EXPECT_EQ(Settings.ReadInt("", "PaletteRGB12"), 0xABCDEF);
  EXPECT_EQ(Settings.ReadInt("", "PaletteRGB16"), 0xD0D0D0);
}

class ColourWindowTest : public test::FrameTest {
 protected:
  TColorWindow& Window() { return Frame->ToolWindows().ColourWindow(); }
  QPoint InField(int X, int Y) { return TColorWindow::kFieldArea.topLeft() + QPoint(X, Y); }
};

TEST_F(ColourWindowTest, FieldAndHueDragsSetTheBrushColourAndStopAtTheEdges) {
  EXPECT_EQ(Window().PreviewColour(), 0u) << "a fresh start shows black";
  QTest::mousePress(&Window(), Qt::LeftButton, Qt::NoModifier, InField(0, 0));
  EXPECT_EQ(Frame->Brush().Colour & 0xFFFFFFu, 0xFFFFFFu);
  // The drag goes on outside the field while the button is held, with each coordinate stopped at
  // its own edge: bottom left is black, top right the full hue.
  QTest::mouseMove(&Window(), InField(-40, 300));
  EXPECT_EQ(Window().Field().Position().X, 0);
  EXPECT_EQ(Window().Field().Position().Y, 127);
  EXPECT_EQ(Frame->Brush().Colour & 0xFFFFFFu, 0u);
  QTest::mouseMove(&Window(), InField(500, -9));
  EXPECT_EQ(Window().Field().Position(), (TFieldPosition{0, 127, 0}));
  QTest::mouseRelease(&Window(), Qt::LeftButton, Qt::NoModifier, InField(500, -9));
  const uint32_t Red = Frame->Brush().Colour & 0xFFFFFFu;

  const QPoint Hue = TColorWindow::kHueArea.topLeft() + QPoint(5, 64);
  QTest::mousePress(&Window(), Qt::LeftButton, Qt::NoModifier, Hue);
  // Row 64 + 200 lies far below the bar, so the hue stops at 127. The field point stays, and the
  // brush must take the new colour at once.
  QTest::mouseMove(&Window(), Hue + QPoint(0, 200));
  QTest::mouseRelease(&Window(), Qt::LeftButton, Qt::NoModifier, Hue + QPoint(0, 200));
  EXPECT_EQ(Window().Field().Position().Hue, 127);
  EXPECT_NE(Frame->Brush().Colour & 0xFFFFFFu, Red);
  EXPECT_EQ(Window().PreviewColour(), Frame->Brush().Colour & 0xFFFFFFu);
}

TEST_F(ColourWindowTest, SwatchesGiveAndTakeColoursAndSurviveARestart) {
  // X = 25 is in the second column and Y = 41 in its fourth row, so the swatch is 8 + 4 = 12.
  const QPoint Swatch12 = TColorWindow::kPaletteArea.topLeft() + QPoint(25, 3 * 12 + 5);
  Frame->Brush().SetColour(0x2468AC);
  QTest::mouseClick(&Window(), Qt::RightButton, Qt::NoModifier, Swatch12);
  EXPECT_EQ(Window().Field().PaletteColour(12), 0x2468ACu);
  // Black in between, so that the left click has to bring the colour back from the swatch.
  Frame->Brush().SetColour(0);
  QTest::mouseClick(&Window(), Qt::LeftButton, Qt::NoModifier, Swatch12);
  EXPECT_EQ(Frame->Brush().Colour & 0xFFFFFFu, 0x2468ACu);
  EXPECT_EQ(Window().PreviewColour(), 0x2468ACu);

  // Destroying the frame is what must have written the palette by the time it is read. The
  // settings outlive the frame, and the new one loads from them; swatch 11 shows that an untouched
  // one still has its default.
  DestroyFrame();
  EXPECT_EQ(Settings.ReadInt("", "PaletteRGB12"), 0x2468AC);
  MakeFrame();
  EXPECT_EQ(Window().Field().PaletteColour(12), 0x2468ACu);
  EXPECT_EQ(Window().Field().PaletteColour(11), TColourField::DefaultColour(11));
}

TEST_F(ColourWindowTest, PickedColourIsFoundInTheField) {
  // The colour is taken from a real field position, so the window can be expected to find it
  // exactly and not just something near.
  TColourField Probe(HueBarCanvas());
  Probe.SetHue(50);
  Probe.SetFieldPoint(80, 24);
  const uint32_t Colour = Probe.FieldColour();
  Frame->Brush().SetColour(Colour);
  Frame->ColourPicked();
  EXPECT_EQ(Window().Field().FieldColour(), Colour);
  EXPECT_EQ(Window().PreviewColour(), Colour);
}

}  // namespace
}  // namespace quillora
