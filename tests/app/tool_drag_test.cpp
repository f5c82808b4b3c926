// The drags of the tools on a drawing window: each follows the pointer
// events it receives, with no update step between them, and the move
// layer drag records the offset its release computes.
#include <QMouseEvent>
#include <QTest>

#include "events/event_test_util.h"
#include "frame_fixture.h"

namespace quillora::test {
namespace {

class ToolDragTest : public FrameTest {
 protected:
  // A move carries no button of its own, while a press or release names the left one; Buttons is
  // the set still down after the event, so releases pass {}. sendEvent delivers before it returns,
  // so a check may follow at once.
  void Send(TDrawWindow& W, QEvent::Type Type, QPoint At, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers) {
    const Qt::MouseButton Button = Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent Event(Type, At, W.mapToGlobal(At), Button, Buttons, Modifiers);
    QApplication::sendEvent(&W, &Event);
  }
};

TEST_F(ToolDragTest, DragsFollowEachPointerEvent) {
  struct TCase {
    const char* Name;
    std::vector<Qt::Key> Keys;
    Qt::KeyboardModifiers Modifiers;
    std::function<void(TDrawWindow&, TScrollPositions Start)> Check;
  } Cases[] = {
      {"hand", {Qt::Key_Space}, {},
       [](TDrawWindow& W, TScrollPositions Start) {
         // The pointer goes from (200, 150) to (260, 170), so the picture follows it and both
         // scroll positions fall by 60 and 20: 300, 300 would become 240, 280.
         EXPECT_EQ(W.ScrollPositions(), (TScrollPositions{Start.Horizontal - 60, Start.Vertical - 20}));
       }},
      {"rotate", {Qt::Key_Alt}, Qt::AltModifier,
       [](TDrawWindow& W, TScrollPositions) { EXPECT_TRUE(W.Paper().Display().IsRotated()); }},
      {"pen width", {Qt::Key_Control, Qt::Key_Alt}, Qt::ControlModifier | Qt::AltModifier,
       [this](TDrawWindow&, TScrollPositions) { EXPECT_FLOAT_EQ(Frame->Brush().Width, 40.0f); }},
  };
  for (const TCase& C : Cases) {
    TDrawWindow& W = OpenCanvas(1200, 900);
    W.SetScrollPositions({300, 300});
    // Half the 60 pixels moved is added to this width: 10 + 30 gives the 40 that the pen width
    // case expects.
    Frame->Brush().SetWidth(10);
    for (Qt::Key Key : C.Keys) QTest::keyPress(&W, Key);
    const TScrollPositions Start = W.ScrollPositions();
    Send(W, QEvent::MouseButtonPress, {200, 150}, Qt::LeftButton, C.Modifiers);
    Send(W, QEvent::MouseMove, {260, 170}, Qt::LeftButton, C.Modifiers);
    SCOPED_TRACE(C.Name);
    // The check runs before the release, so a drag that acted on nothing but its release would
    // fail here.
    C.Check(W, Start);
    Send(W, QEvent::MouseButtonRelease, {260, 170}, {}, C.Modifiers);
    for (Qt::Key Key : C.Keys) QTest::keyRelease(&W, Key);
  }
}

TEST_F(ToolDragTest, MoveDragShowsTheLayerShiftedAndRecordsTheReleasesOffset) {
  TDrawWindow& W = OpenCanvas(200, 150);
  Frame->Brush().SetColour(0x000000);
  Frame->Brush().SetWidth(6);
  QTest::mousePress(&W, Qt::LeftButton, {}, WindowPoint(W, 50, 50));
  QTest::mouseMove(&W, WindowPoint(W, 51, 50));
  QTest::mouseRelease(&W, Qt::LeftButton, {}, WindowPoint(W, 52, 50));
  const uint32_t Ink = W.Paper().Composite().GetPixel(50, 50);
  // Were the ink white, the shifted pixel checked later would match bare paper and prove nothing.
  ASSERT_NE(Ink & 0xFFFFFF, 0xFFFFFFu);
  QTest::keyClick(&W, Qt::Key_V);
  // Taken after the stroke, so that the bytes read from here on begin with what the move drag
  // records.
  const int32_t Before = W.Engine().Streams[0].Memory().Size();

  const QPoint From = WindowPoint(W, 50, 50), To = WindowPoint(W, 80, 60);
  Send(W, QEvent::MouseButtonPress, From, Qt::LeftButton, {});
  Send(W, QEvent::MouseMove, To, Qt::LeftButton, {});
  // Shown shifted at once.
  EXPECT_EQ(W.Paper().Composite().GetPixel(80, 60), Ink);
  // The move changes what is shown but adds nothing to the stream; the record waits for the
  // release.
  EXPECT_EQ(W.Engine().Streams[0].Memory().Size(), Before);
  // Ten pixels past the last move: 30 + 10 gives DX 40, so an offset kept from that move would be
  // caught as 30.
  Send(W, QEvent::MouseButtonRelease, To + QPoint(10, 0), {}, {});

  TEventPacket P;
  const std::vector<uint8_t> All = Bytes(W.Engine().Streams[0]);
  Load(P, std::vector<uint8_t>(All.begin() + Before, All.end()));
  ASSERT_EQ(P.ReadOpcode(), evOffsetLayer);
  int32_t Layer, DX, DY;
  P.ReadOffsetLayer(Layer, DX, DY);
  EXPECT_EQ(DX, 40);
  EXPECT_EQ(DY, 10);
}

}  // namespace
}  // namespace quillora::test
