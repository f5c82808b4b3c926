// What the pen shows on the view only: the brush's outline around the
// pointer at the current zoom, and the open stroke's tip up to the newest
// sample. Neither reaches the picture or the recording.
#include <QTest>

#include "frame_fixture.h"

namespace quillora::test {
namespace {

class PenOverlayTest : public FrameTest {
 protected:
  static bool Dark(QRgb C) { return qGray(C) < 96; }
  // The view as shown, at the window point of picture point (X, Y).
  static QRgb Shown(TDrawWindow& W, int32_t X, int32_t Y) {
    return W.grab().toImage().pixel(WindowPoint(W, X, Y));
  }
};

TEST_F(PenOverlayTest, OutlineCircleFollowsThePointerAtTheZoom) {
  TDrawWindow& W = OpenCanvas(400, 300);
  Frame->Brush().SetWidth(20);
  const int32_t Recorded = W.Engine().Streams[0].Memory().Size();
  for (int Steps : {0, 1}) {
    if (Steps) W.ZoomInAt(false, 200, 150);
    const double Radius = std::round(20 * double(W.Paper().Display().ZoomFactor()) / 2);
    QTest::mouseMove(&W, WindowPoint(W, 200, 150));
    const QImage View = W.grab().toImage();
    const QPoint Centre = WindowPoint(W, 200, 150);
    // A dark ring at the radius, the paper inside and beyond it.
    int Ring = 0;
    for (int Dx = int(Radius) - 1; Dx <= int(Radius) + 1; ++Dx) Ring += Dark(View.pixel(Centre + QPoint(Dx, 0)));
    EXPECT_EQ(Ring, 1) << "zoom step " << Steps;
    EXPECT_FALSE(Dark(View.pixel(Centre + QPoint(int(Radius) / 2, 0))));
    EXPECT_FALSE(Dark(View.pixel(Centre + QPoint(int(Radius) + 4, 0))));
  }
  // Gone when the pointer leaves, and while a held key lends another tool.
  QTest::keyPress(&W, Qt::Key_Space);
  const QPoint Centre = WindowPoint(W, 200, 150);
  const double Radius = std::round(20 * double(W.Paper().Display().ZoomFactor()) / 2);
  EXPECT_FALSE(Dark(W.grab().toImage().pixel(Centre + QPoint(int(Radius), 0))));
  QTest::keyRelease(&W, Qt::Key_Space);
  EXPECT_EQ(W.Engine().Streams[0].Memory().Size(), Recorded);
  for (int32_t Y = 0; Y < 300; Y += 7)
    for (int32_t X = 0; X < 400; X += 7) ASSERT_EQ(W.Paper().Composite().GetPixel(X, Y) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(PenOverlayTest, TipUpToTheNewestSampleShowsOnTheViewUntilTheBrushDrawsIt) {
  TDrawWindow& W = OpenCanvas(200, 150);
  Frame->Brush().SetColour(0x000000);
  Frame->Brush().SetWidth(3);
  QTest::mousePress(&W, Qt::LeftButton, {}, WindowPoint(W, 20, 40));
  QTest::mouseMove(&W, WindowPoint(W, 60, 40));
  QTest::mouseMove(&W, WindowPoint(W, 100, 40));
  QTest::mouseMove(&W, WindowPoint(W, 140, 40));
  // The brush has drawn to where its history says, short of the newest
  // sample; the rest shows on the view only.
  const int32_t Drawn = int32_t(Frame->Brush().HistX[1]);
  ASSERT_LT(Drawn, 130);
  EXPECT_TRUE(Dark(W.Paper().Composite().GetPixel(Drawn - 5, 40)));
  for (int32_t X : {Drawn + 5, 135}) {
    EXPECT_FALSE(Dark(W.Paper().Composite().GetPixel(X, 40))) << X;
    EXPECT_TRUE(Dark(Shown(W, X, 40))) << X;
  }
  EXPECT_FALSE(Dark(Shown(W, 135, 60)));
  // The release closes the stroke as the rules draw it; the tip goes.
  QTest::mouseRelease(&W, Qt::LeftButton, {}, WindowPoint(W, 140, 40));
  EXPECT_EQ(Dark(Shown(W, 138, 40)), Dark(W.Paper().Composite().GetPixel(138, 40)));
}

}  // namespace
}  // namespace quillora::test
