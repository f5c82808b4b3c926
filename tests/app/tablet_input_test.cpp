// Tablet events on the drawing window: pressure reaches the recorded stroke,
// the mouse events that Qt makes of pen packets draw nothing of their own,
// and the pen's eraser end lends the eraser until the pen leaves.
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>

#include "events/event_test_util.h"
#include "frame_fixture.h"

namespace quillora::test {
namespace {

class TabletInputTest : public FrameTest {
 protected:
  // A pen packet at picture point (X, Y) from the given end of the pen.
  void Tablet(TDrawWindow& W, QEvent::Type Type, int32_t X, int32_t Y, qreal Pressure, const QPointingDevice& Pen) {
    const QPointF Local = WindowPoint(W, X, Y);
    QTabletEvent Event(Type, &Pen, Local, W.mapToGlobal(Local), Pressure, 0, 0, 0, 0, 0, Qt::NoModifier,
                       Pressure > 0 ? Qt::LeftButton : Qt::NoButton, Pressure > 0 ? Qt::LeftButton : Qt::NoButton);
    QApplication::sendEvent(&W, &Event);
  }

  static QPointingDevice MakePen(QPointingDevice::PointerType End) {
    return QPointingDevice("test pen", 7, QInputDevice::DeviceType::Stylus, End,
                           QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 2);
  }
};

TEST_F(TabletInputTest, PressureOfThePenReachesTheStrokeAndItsPixels) {
  TDrawWindow& W = OpenCanvas(200, 150);
  Frame->Brush().SetColour(0x000000);
  Frame->Brush().SetWidth(8);
  const QPointingDevice Pen = MakePen(QPointingDevice::PointerType::Pen);
  const int32_t Before = W.Engine().Streams[0].Memory().Size();

  // With the pen near, the mouse events Qt makes of its packets draw nothing.
  Tablet(W, QEvent::TabletMove, 20, 40, 0, Pen);
  QTest::mousePress(&W, Qt::LeftButton, {}, WindowPoint(W, 20, 40));
  QTest::mouseMove(&W, WindowPoint(W, 30, 40));
  QTest::mouseRelease(&W, Qt::LeftButton, {}, WindowPoint(W, 30, 40));
  EXPECT_EQ(W.Engine().Streams[0].Memory().Size(), Before);

  QTest::mousePress(&W, Qt::LeftButton, {}, WindowPoint(W, 20, 40));
  for (int32_t i = 0; i <= 8; ++i) Tablet(W, QEvent::TabletMove, 20 + 10 * i, 40, 0.1 + 0.1 * i, Pen);
  Tablet(W, QEvent::TabletRelease, 100, 40, 0, Pen);
  QTest::mouseRelease(&W, Qt::LeftButton, {}, WindowPoint(W, 100, 40));

  TEventPacket P;
  const std::vector<uint8_t> All = Bytes(W.Engine().Streams[0]);
  Load(P, std::vector<uint8_t>(All.begin() + Before, All.end()));
  ASSERT_TRUE(IsStrokeOpcode(P.ReadOpcode()));
  TStroke Brush;
  float X, Y, Pressure;
  P.ReadStrokeBegin(Brush, X, Y, Pressure);
  std::vector<float> Pressures;
  while (P.InStroke()) {
    P.ReadStrokePoint(X, Y, Pressure);
    Pressures.push_back(Pressure);
  }
  ASSERT_GE(Pressures.size(), 3u);
  EXPECT_EQ(Pressures.back(), 0.0f);
  EXPECT_EQ(X, 100);
  // Between the first and the last sample the pressure rises with the pen's.
  for (size_t i = 1; i + 1 < Pressures.size(); ++i) {
    EXPECT_GT(Pressures[i], 0.0f);
    EXPECT_LT(Pressures[i], 1.0f);
    EXPECT_GE(Pressures[i], Pressures[i - 1]);
  }
  EXPECT_NE(W.Paper().Composite().GetPixel(60, 40), W.Paper().Composite().GetPixel(150, 100));
}

TEST_F(TabletInputTest, EraserEndLendsTheEraserUntilThePenLeaves) {
  TDrawWindow& W = OpenCanvas(200, 150);
  Frame->Brush().SetBrushTool(btPen);
  const QPointingDevice Eraser = MakePen(QPointingDevice::PointerType::Eraser);

  Tablet(W, QEvent::TabletMove, 50, 50, 0, Eraser);
  EXPECT_EQ(Frame->Brush().BrushTool, btEraser);

  QTabletEvent Leave(QEvent::TabletLeaveProximity, &Eraser, QPointF(), QPointF(), 0, 0, 0, 0, 0, 0, Qt::NoModifier,
                     Qt::NoButton, Qt::NoButton);
  QApplication::sendEvent(qApp, &Leave);
  EXPECT_EQ(Frame->Brush().BrushTool, btPen);
}

}  // namespace
}  // namespace quillora::test
