// Tablet events on the drawing window: pressure reaches the recorded stroke,
// the mouse events that Qt makes of pen packets draw nothing of their own,
// the pen's eraser end lends the eraser until the pen leaves or its tip is
// used, and the mouse draws again once it moves by itself.
#include <QMouseEvent>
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

  // A mouse event as Qt makes it of a pen packet: it carries the pen.
  void PenMouse(TDrawWindow& W, QEvent::Type Type, int32_t X, int32_t Y, const QPointingDevice& Pen) {
    const QPointF Local = WindowPoint(W, X, Y);
    const Qt::MouseButtons Buttons = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent Event(Type, Local, W.mapToGlobal(Local), Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      Buttons, Qt::NoModifier, &Pen);
    QApplication::sendEvent(&W, &Event);
  }

  int32_t Recorded(TDrawWindow& W) { return W.Engine().Streams[0].Memory().Size(); }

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
  PenMouse(W, QEvent::MouseButtonPress, 20, 40, Pen);
  PenMouse(W, QEvent::MouseMove, 30, 40, Pen);
  PenMouse(W, QEvent::MouseButtonRelease, 30, 40, Pen);
  EXPECT_EQ(W.Engine().Streams[0].Memory().Size(), Before);

  PenMouse(W, QEvent::MouseButtonPress, 20, 40, Pen);
  for (int32_t i = 0; i <= 8; ++i) Tablet(W, QEvent::TabletMove, 20 + 10 * i, 40, 0.1 + 0.1 * i, Pen);
  Tablet(W, QEvent::TabletRelease, 100, 40, 0, Pen);
  PenMouse(W, QEvent::MouseButtonRelease, 100, 40, Pen);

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

// The platform may send no proximity events at all: each packet names its end.
TEST_F(TabletInputTest, TipAfterTheEraserEndDrawsWithThePen) {
  TDrawWindow& W = OpenCanvas(200, 150);
  Frame->Brush().SetBrushTool(btPen);
  const QPointingDevice Eraser = MakePen(QPointingDevice::PointerType::Eraser);
  const QPointingDevice Tip = MakePen(QPointingDevice::PointerType::Pen);
  Tablet(W, QEvent::TabletMove, 50, 50, 0, Eraser);
  ASSERT_EQ(Frame->Brush().BrushTool, btEraser);
  Tablet(W, QEvent::TabletMove, 60, 50, 0, Tip);
  EXPECT_EQ(Frame->Brush().BrushTool, btPen);

  const int32_t Before = Recorded(W);
  PenMouse(W, QEvent::MouseButtonPress, 60, 50, Tip);
  for (int32_t i = 0; i <= 4; ++i) Tablet(W, QEvent::TabletMove, 60 + 10 * i, 50, 0.5, Tip);
  Tablet(W, QEvent::TabletRelease, 100, 50, 0, Tip);
  PenMouse(W, QEvent::MouseButtonRelease, 100, 50, Tip);
  TEventPacket P;
  const std::vector<uint8_t> All = Bytes(W.Engine().Streams[0]);
  Load(P, std::vector<uint8_t>(All.begin() + Before, All.end()));
  EXPECT_EQ(P.ReadOpcode(), btPen);
}

TEST_F(TabletInputTest, MouseDrawsAgainAfterThePen) {
  TDrawWindow& W = OpenCanvas(200, 150);
  Frame->Brush().SetBrushTool(btPen);
  const QPointingDevice Eraser = MakePen(QPointingDevice::PointerType::Eraser);
  Tablet(W, QEvent::TabletMove, 50, 50, 0, Eraser);
  ASSERT_EQ(Frame->Brush().BrushTool, btEraser);

  const int32_t Before = Recorded(W);
  QTest::mouseMove(&W, WindowPoint(W, 20, 30));
  EXPECT_EQ(Frame->Brush().BrushTool, btPen);
  QTest::mousePress(&W, Qt::LeftButton, {}, WindowPoint(W, 20, 30));
  QTest::mouseMove(&W, WindowPoint(W, 60, 30));
  QTest::mouseRelease(&W, Qt::LeftButton, {}, WindowPoint(W, 60, 30));
  TEventPacket P;
  const std::vector<uint8_t> All = Bytes(W.Engine().Streams[0]);
  ASSERT_GT(int32_t(All.size()), Before);
  Load(P, std::vector<uint8_t>(All.begin() + Before, All.end()));
  EXPECT_EQ(P.ReadOpcode(), btPen);
}

}  // namespace
}  // namespace quillora::test
