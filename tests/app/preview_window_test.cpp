/*
 * Checks how the preview fits a picture into its client area, draws the frame of the visible part
 * and turns a drag into a new view position. The PreviewLayout tests call the arithmetic directly
 * with a hand-set TDisplay. The others drive the real frame, where a drag goes from a press on the
 * box through the cursor source to the document's scroll positions or rotation centre.
 * Step().Run() has to follow each change there, because the preview picks up the active document
 * and the cursor on that step.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <cmath>
#include <numbers>

#include "app/windows/preview_window.h"
#include "core/true_canvas.h"
#include "frame_fixture.h"

namespace quillora {
namespace {

TEST(PreviewLayout, FillsTheClientAreaAlongThePicturesLongerSide) {
  struct TCase {
    int32_t W, H, CW, CH;
    TPreviewBox Expected;
  };
  // Expected holds width, height, left and top. For 600 x 300 in 120 x 100 the scale is 120 / 600
  // = 0.2, so the height is 60 and the top (100 - 60) / 2 = 20. In the last row the height would
  // be about 0.02 and is raised to 1.
  const TCase Cases[] = {
      {600, 300, 120, 100, {120, 60, 0, 20}},
      {300, 600, 120, 100, {50, 100, 35, 0}},
      {100, 100, 80, 80, {80, 80, 0, 0}},
      {5000, 1, 113, 104, {113, 1, 0, 52}},  // never thinner than a pixel
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(TPreviewLayout::Layout(C.W, C.H, C.CW, C.CH), C.Expected) << C.W << " x " << C.H;
}

TEST(PreviewLayout, UprightFrameIsClampedToThePreview) {
  TDisplay D;
  D.ScrollX = 100;
  D.ScrollY = 50;
  // The scale is 120 / 600 = 0.2: left 100 * 0.2 = 20, top 50 * 0.2 = 10, right 20 + 400 * 0.2 =
  // 100. The bottom would be 10 + 300 * 0.2 = 70 and is held at 59, the preview's last row.
  EXPECT_EQ(TPreviewLayout::Upright(D, 120, 60, 600, 400, 300), (TUprightFrame{20, 10, 100, 59}));
  D.ScrollX = -30;  // left of the picture: held at its edge
  EXPECT_EQ(TPreviewLayout::Upright(D, 120, 60, 600, 400, 300).Left, 0);
  D.ScrollX = 100;
  D.ZoomIndex = 1;  // at 200 % the frame covers half as much
  const TUprightFrame Zoomed = TPreviewLayout::Upright(D, 120, 60, 600, 400, 300);
  // The expected width is worked out from ZoomFactor() itself, so the check does not depend on
  // which factor the index selects.
  EXPECT_FLOAT_EQ(Zoomed.Right - Zoomed.Left, float(400 / D.ZoomFactor() * 0.2));

  TTC Frame(120, 60, 0xFFFFFFFFu);
  // Back to the first zoom step, so the drawn frame has the corners 20, 10, 100 and 59 checked
  // above.
  D.ZoomIndex = 0;
  TPreviewLayout::DrawFrame(Frame, D, 120, 60, 600, 400, 300);
  // The four corners and a point on the top and left edges; the mask leaves the highest byte out
  // of the comparison.
  for (const auto& [X, Y] : {std::pair{20, 10}, {100, 10}, {20, 59}, {100, 59}, {60, 10}, {20, 30}})
    EXPECT_EQ(Frame.GetPixel(X, Y) & 0xFFFFFFu, 0xFF0000u) << X << ", " << Y;
  // The inside keeps the canvas colour: the frame is an outline, not a filled box.
  EXPECT_EQ(Frame.GetPixel(60, 30) & 0xFFFFFFu, 0xFFFFFFu);
}

TEST(PreviewLayout, RotatedFrameTurnsWithTheViewAndMarksItsTop) {
  TDisplay D;
  D.SetAngle(float(std::numbers::pi / 2));
  D.SetRotationCenter(300, 150);
  const TRotatedFrame F = TPreviewLayout::Rotated(D, 120, 600, 400, 300);
  // A quarter turn: the window's top edge (400 wide, 80 in the preview) runs upright.
  EXPECT_NEAR(F.Corners[0].X, F.Corners[1].X, 1e-3);
  // The absolute value accepts a turn either way, so the direction of rotation is not fixed here.
  EXPECT_NEAR(std::abs(F.Corners[1].Y - F.Corners[0].Y), 80, 1e-3);
  EXPECT_NEAR(std::abs(F.Corners[2].X - F.Corners[1].X), 60, 1e-3);
  EXPECT_NEAR((F.Corners[0].X + F.Corners[2].X) / 2, 60, 1e-3) << "centred on the rotation centre";
  EXPECT_NEAR((F.Corners[0].Y + F.Corners[2].Y) / 2, 30, 1e-3);
  // The dot lies halfway between corners 0 and 1, on the edge that is the window's top, so the
  // view's upper side can be told after a turn.
  EXPECT_NEAR(F.Dot.X, F.Corners[0].X, 1e-3);
  EXPECT_NEAR(F.Dot.Y, (F.Corners[0].Y + F.Corners[1].Y) / 2, 1e-3);
}

TEST(PreviewLayout, DragsBringThePointToTheMiddle) {
  // Each position is preview point * q * zoom - half the window + margin: 60 * 5 - 200 + 800 = 900
  // and 30 * 5 - 150 + 800 = 800. At 150 % the picture point 300, 150 becomes 450, 225, which
  // gives 1050 and 875.
  TDisplay D;
  // 600 wide in a preview 120 wide: q = 5; scroll margin 800; window 400 x 300.
  EXPECT_EQ(TPreviewLayout::DragScroll(D, 60, 30, 600, 120, 800, 400, 300), (TScrollPositions{900, 800}));
  D.ZoomIndex = 1;  // 150 %
  EXPECT_EQ(TPreviewLayout::DragScroll(D, 60, 30, 600, 120, 800, 400, 300), (TScrollPositions{1050, 875}));
  // The rotation centre is in picture pixels, so only q applies, without zoom, margin or window
  // size.
  EXPECT_EQ(TPreviewLayout::DragCentre(61, 7, 600, 120), (TPreviewPoint{305, 35}));
}

class PreviewWindowTest : public test::FrameTest {
 protected:
  TPreviewWindow& Preview() { return Frame->ToolWindows().PreviewWindow(); }
};

TEST_F(PreviewWindowTest, ShowsTheActiveDocumentAndScrollsItByDragging) {
  Preview().resize(120, 100);
  TDrawWindow& W = OpenCanvas(600, 300);
  Frame->Step().Run();
  ASSERT_EQ(Preview().ShownWindow(), &W);
  const qreal Ratio = Preview().devicePixelRatioF();
  // BoxLayout() is in device pixels and the widget's geometry in logical ones, hence the ratio
  // here and plain numbers below.
  EXPECT_EQ(Preview().BoxLayout(), TPreviewLayout::Layout(600, 300, int32_t(120 * Ratio), int32_t(100 * Ratio)));
  EXPECT_EQ(Preview().Box().geometry(), QRect(0, 20, 120, 60));
  EXPECT_EQ(W.Paper().Preview().Width(), 120);
  EXPECT_EQ(Preview().Shown().size(), QSize(120, 60));

  QPoint Cursor = Preview().Box().mapToGlobal(QPoint(30, 30));
  // The source reads Cursor by reference, so assigning to it moves the pointer for the next step;
  // no mouse move event is sent.
  Preview().SetCursorSource([&Cursor] { return Cursor; });
  const TScrollPositions Before = W.ScrollPositions();
  QTest::mousePress(&Preview().Box(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  Frame->Step().Run();
  EXPECT_EQ(W.ScrollPositions(), Before) << "a press alone scrolls nothing";

  Cursor = Preview().Box().mapToGlobal(QPoint(90, 45));
  Frame->Step().Run();
  const TViewSize Client = W.ClientSize();
  EXPECT_EQ(W.ScrollPositions(),
            TPreviewLayout::DragScroll(W.Paper().Display(), 90, 45, 600, 120, W.View().ScrollMargin(), Client.Width,
                                       Client.Height));
  // A check independent of DragScroll: box point 90, 45 is picture point 450, 225. One preview
  // pixel covers five picture pixels, which the tolerance of 6 allows for.
  const TViewPoint Middle = W.Paper().Display().ViewCenter(Client.Width, Client.Height);
  EXPECT_NEAR(Middle.X, 450, 6);
  EXPECT_NEAR(Middle.Y, 225, 6);
  QTest::mouseRelease(&Preview().Box(), Qt::LeftButton, Qt::NoModifier, QPoint(90, 45));
  const TScrollPositions Dropped = W.ScrollPositions();
  Cursor = Preview().Box().mapToGlobal(QPoint(10, 10));
  Frame->Step().Run();
  EXPECT_EQ(W.ScrollPositions(), Dropped) << "after the release the cursor no longer scrolls";
}

TEST_F(PreviewWindowTest, RotatedDragMovesTheCentreAndAltReleaseSetsItUpright) {
  Preview().resize(120, 100);
  TDrawWindow& W = OpenCanvas(600, 300);
  Frame->Step().Run();
  // With the view rotated, the drag sets the rotation centre: 60 * 5 = 300 and 30 * 5 = 150.
  W.Paper().Display().SetAngle(0.5f);
  QPoint Cursor = Preview().Box().mapToGlobal(QPoint(0, 0));
  Preview().SetCursorSource([&Cursor] { return Cursor; });
  QTest::mousePress(&Preview().Box(), Qt::LeftButton, Qt::NoModifier, QPoint(0, 0));
  Cursor = Preview().Box().mapToGlobal(QPoint(60, 30));
  Frame->Step().Run();
  EXPECT_EQ(W.Paper().Display().CenterX, 300);
  EXPECT_EQ(W.Paper().Display().CenterY, 150);
  QTest::mouseRelease(&Preview().Box(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 30));

  // Sent straight to the preview window, so the test does not depend on keyboard focus.
  QKeyEvent Release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
  QApplication::sendEvent(&Preview(), &Release);
  EXPECT_FALSE(W.Paper().Display().IsRotated());
}

TEST_F(PreviewWindowTest, ClosingTheDocumentClearsThePreview) {
  TDrawWindow& W = OpenCanvas(200, 100);
  Frame->Step().Run();
  ASSERT_EQ(Preview().ShownWindow(), &W);
  // W must not be used from here on; the preview has to let go of the window too.
  W.parentWidget()->close();
  QApplication::processEvents();
  EXPECT_EQ(Preview().ShownWindow(), nullptr);
  Preview().DrawPreview();  // nothing to show: keeps the cleared box
  const QImage Box = Preview().Box().grab().toImage();
  EXPECT_EQ(Box.pixelColor(Box.width() / 2, Box.height() / 2), Preview().palette().color(QPalette::Button));
}

}  // namespace
}  // namespace quillora
