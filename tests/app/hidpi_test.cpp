// The program at a device pixel ratio of 2, which has to be set before the
// application object starts, so these tests are a program of their own: the
// picture is shown one picture pixel to one device pixel at 100 %, and the
// art our code draws is drawn at twice the pixels, not magnified.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <QTest>
#include <vector>

#include "app/windows/tools_window.h"
#include "frame_fixture.h"

namespace quillora::test {
namespace {

// Some aligned 2 x 2 block of device pixels holds two colours: a picture
// drawn at ratio 1 and magnified has no such block.
bool HasDevicePixelDetail(const QImage& Image) {
  for (int y = 0; y + 1 < Image.height(); y += 2)
    for (int x = 0; x + 1 < Image.width(); x += 2) {
      const QRgb Corner = Image.pixel(x, y);
      if (Image.pixel(x + 1, y) != Corner || Image.pixel(x, y + 1) != Corner || Image.pixel(x + 1, y + 1) != Corner)
        return true;
    }
  return false;
}

class HiDpiTest : public FrameTest {};

TEST_F(HiDpiTest, PicturePixelsAreDevicePixelsAndOurArtIsDrawnAtTwice) {
  TDrawWindow& W = OpenCanvas(300, 200);
  ASSERT_EQ(W.devicePixelRatioF(), 2);
  ASSERT_EQ(W.Paper().Display().ZoomIndex, 0);

  // A checker of single picture pixels: any magnification shows at once.
  TBlockImage& Pixels = W.Paper().Layers()->Layer(0)->Pixels();
  for (int32_t Y = 0; Y < 200; ++Y)
    for (int32_t X = 0; X < 300; ++X) Pixels.SetPixel(X, Y, (X + Y) % 2 ? 0x204080 : 0xE0C0A0);
  W.RedrawAll();
  const TTC& Composite = W.Paper().Composite();
  ASSERT_NE(Composite.GetPixel(100, 80), Composite.GetPixel(101, 80));

  const QImage& Surface = W.View().Surface();
  EXPECT_EQ(Surface.size(), W.size() * 2);
  EXPECT_EQ(Surface.devicePixelRatio(), 2);
  const QImage Shown = W.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(Shown.size(), W.size() * 2);
  const TViewSize Client = W.ClientSize();
  const TViewPoint Origin = W.Paper().Display().PictureToWindow(Client.Width, Client.Height, {100, 80});
  for (int32_t DY = 0; DY < 30; ++DY)
    for (int32_t DX = 0; DX < 40; ++DX) {
      const QRgb Want = Composite.GetPixel(100 + DX, 80 + DY) | 0xFF000000u;
      ASSERT_EQ(Surface.pixel(Origin.X + DX, Origin.Y + DY), Want) << DX << ", " << DY;
      ASSERT_EQ(Shown.pixel(Origin.X + DX, Origin.Y + DY), Want) << DX << ", " << DY;
    }

  // The drawing point over the picture, drawn at twice its logical size.
  const QPixmap Point = W.cursor().pixmap();
  EXPECT_EQ(Point.devicePixelRatio(), 2);
  EXPECT_EQ(Point.size(), QSize(2 * kCursorLogicalSize, 2 * kCursorLogicalSize));
  EXPECT_TRUE(HasDevicePixelDetail(Point.toImage()));

  // The tools palette on screen is the picture drawn at ratio 2.
  TToolsWindow& Tools = Frame->ToolsWindow();
  const QPixmap Palette = Tools.grab();
  EXPECT_EQ(Palette.devicePixelRatio(), 2);
  const QImage PaletteShown = Palette.toImage().convertToFormat(QImage::Format_RGB32);
  const QImage PaletteDrawn = Tools.PaletteImage(2).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(PaletteShown.size(), QSize(2 * kPaletteWidth, 2 * kPaletteHeight));
  EXPECT_EQ(PaletteShown, PaletteDrawn);
  EXPECT_TRUE(HasDevicePixelDetail(PaletteShown));
}

// The brush's outline is one device pixel of ink in one of halo, at twice the ratio as at once.
TEST_F(HiDpiTest, BrushOutlineIsOneDevicePixelWide) {
  TDrawWindow& W = OpenCanvas(300, 200);
  Frame->Brush().SetWidth(20);
  const QPoint At(80, 60);
  QTest::mouseMove(&W, At);
  const QImage Shown = W.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Along the row through the centre: one ink pixel on each side, the width apart.
  std::vector<int> Ink;
  for (int DX = -16; DX < 16; ++DX)
    if (qGray(Shown.pixel(2 * At.x() + DX, 2 * At.y())) < 96) Ink.push_back(DX);
  ASSERT_EQ(Ink.size(), 2u);
  EXPECT_NEAR(Ink[1] - Ink[0], 20, 1);
  EXPECT_EQ(Shown.pixel(2 * At.x() + Ink[1] + 1, 2 * At.y()) & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
}  // namespace quillora::test

int main(int argc, char** argv) {
  qputenv("QT_SCALE_FACTOR", "2");
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  QApplication::setOrganizationName("HarlowmedeTest");
  QApplication::setApplicationName("QuilloraTest");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
