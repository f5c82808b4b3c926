// The program at a device pixel ratio of 2, which has to be set before the
// application object starts, so these tests are a program of their own: the
// picture is shown one picture pixel to one device pixel at 100 %, and the
// art our code draws is drawn at twice the pixels, not magnified.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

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
