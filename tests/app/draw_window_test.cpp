// The drawing window driven through real widget input on the offscreen
// platform: strokes, shapes, keys and undo, each checked in the recorded
// events and in the pixels.
#include <QDir>
#include <QTest>
#include <vector>

#include "app/windows/pointer_input.h"
#include "app/windows/tools_window.h"
#include "events/event_test_util.h"
#include "frame_fixture.h"

namespace quillora::test {
namespace {

// A recorded point with its coordinates cut to whole numbers, so that tests can compare them
// exactly.
struct TReadPoint {
  int32_t X, Y;
  float Pressure;
};

// The stroke events written after byte From of the window's local stream.
struct TReadStroke {
  uint16_t Opcode = 0;
  // The point carried by the stroke's beginning. It is not repeated in Points, which holds those
  // after it up to and including the closing point.
  TReadPoint Head{};
  std::vector<TReadPoint> Points;
};

// Works on a copy of the stream's bytes in a packet of its own, so reading does not disturb the
// live recording. From must lie on the border between two events, which is why the tests take it
// from the stream's size before their input.
std::vector<TReadStroke> StrokesAfter(TDrawWindow& W, int32_t From) {
  const std::vector<uint8_t> All = Bytes(W.Engine().Streams[0]);
  TEventPacket P;
  Load(P, std::vector<uint8_t>(All.begin() + From, All.end()));
  std::vector<TReadStroke> Strokes;
  while (P.Memory().ReadPosition() < P.Memory().Size()) {
    TReadStroke S;
    S.Opcode = P.ReadOpcode();
    // Reading ends at the first event that is not a stroke, so strokes recorded after such an
    // event are not returned.
    if (!IsStrokeOpcode(S.Opcode)) break;
    TStroke Brush;
    float X, Y, Pr;
    P.ReadStrokeBegin(Brush, X, Y, Pr);
    S.Head = {int32_t(X), int32_t(Y), Pr};
    // The packet leaves the stroke once its closing point is read, so that point is the last one
    // in Points.
    while (P.InStroke()) {
      P.ReadStrokePoint(X, Y, Pr);
      S.Points.push_back({int32_t(X), int32_t(Y), Pr});
    }
    Strokes.push_back(S);
  }
  return Strokes;
}

class DrawWindowTest : public FrameTest {};

// The frame destroyed with documents still open (no close first): the
// documents' windows go with it without reaching the menu it has already
// lost, and their journals go too.
TEST_F(DrawWindowTest, TheFrameGoesWithDocumentsStillOpen) {
  for (const char* Name : {"a.wpe", "b.wpe"})
    ASSERT_TRUE(Frame->OpenByExtension(QString::fromStdString(WriteRecording(Name, 64, 64))));
  ASSERT_EQ(Frame->DrawWindows().size(), 2u);
  const QString Journals = TDataFolder(QString::fromStdString(Folder.Path().string())).JournalFolder();
  // The journals have to exist before the frame goes, or the last check would pass without showing
  // anything.
  ASSERT_FALSE(QDir(Journals).entryList({"*.wpj"}, QDir::Files).isEmpty());
  Frame.reset();
  EXPECT_TRUE(QDir(Journals).entryList({"*.wpj"}, QDir::Files).isEmpty());
}

// The head is 20. The points 21 and 22 pass as the first two after it, 23 is dropped as 1 from 22,
// 25 passes as 3 from 22, 26 is dropped as 1 from 25, and the release at 40 becomes the closing
// point. The mouse gives full pressure, the closing point none.
TEST_F(DrawWindowTest, MouseStrokeRecordsHeadFilteredPointsAndClosingPoint) {
  TDrawWindow& W = OpenCanvas(200, 150);
  Frame->Brush().SetColour(0x000000);
  Frame->Brush().SetWidth(3);
  const int32_t Before = W.Engine().Streams[0].Memory().Size();
  const uint32_t PaperBefore = W.Paper().Composite().GetPixel(25, 20);

  QTest::mousePress(&W, Qt::LeftButton, {}, WindowPoint(W, 20, 20));
  // Under 2 pixels apart are dropped once the stroke has two points.
  for (int32_t X : {21, 22, 23, 25, 26}) QTest::mouseMove(&W, WindowPoint(W, X, 20));
  QTest::mouseRelease(&W, Qt::LeftButton, {}, WindowPoint(W, 40, 20));

  const std::vector<TReadStroke> Strokes = StrokesAfter(W, Before);
  ASSERT_EQ(Strokes.size(), 1u);
  EXPECT_EQ(Strokes[0].Opcode, btPen);
  EXPECT_EQ(Strokes[0].Head.X, 20);
  EXPECT_EQ(Strokes[0].Head.Y, 20);
  std::vector<int32_t> Xs;
  for (const TReadPoint& P : Strokes[0].Points) Xs.push_back(P.X);
  EXPECT_EQ(Xs, (std::vector<int32_t>{21, 22, 25, 40}));
  EXPECT_FLOAT_EQ(Strokes[0].Points.back().Pressure, 0.0f);
  EXPECT_FLOAT_EQ(Strokes[0].Points.front().Pressure, 1.0f);
  EXPECT_FALSE(W.Engine().LocalStrokeOpen());
  // The whole stroke counts as one change, however many points it has.
  EXPECT_EQ(W.Engine().ChangeCount, 1);

  // Drawn on the picture: dark along the path, paper far from it.
  EXPECT_NE(W.Paper().Composite().GetPixel(25, 20) & 0xFFFFFF, PaperBefore & 0xFFFFFF);
  // The top byte is masked off here and in the other pixel checks, so only the colour is compared.
  EXPECT_EQ(W.Paper().Composite().GetPixel(100, 100) & 0xFFFFFF, 0xFFFFFFu);

  // The recording replays to the pixels the user saw.
  TDrawingEngine Replayed;
  TEventPacket& Local = W.Engine().Streams[0];
  // The end marker is written for the exported file only and dropped again right after the export,
  // so that the window's stream can take further events.
  Local.WriteEnd();
  const std::string File = Folder / "stroke.wpe";
  ASSERT_TRUE(Local.ExportFile(File));
  Local.DropEndMarker();
  TNullPaperView Nowhere;
  ASSERT_TRUE(Replayed.OpenToEnd(File, 1.0f, Nowhere).Ok);
  // The composite is built anew from the layers before its pixels are read, since the replay had
  // no view to show them in.
  Replayed.Paper.RecompositeAll();
  for (int32_t Y = 0; Y < 150; ++Y)
    for (int32_t X = 0; X < 200; ++X)
      ASSERT_EQ(Replayed.Paper.Composite().GetPixel(X, Y) & 0xFFFFFF, W.Paper().Composite().GetPixel(X, Y) & 0xFFFFFF)
          << X << "," << Y;
}

// For the narrow brush the distance is 2 and grows by 1 with each step of zooming out, so index -2
// gives 4; zooming in does not lower it. WIDTH 20 gives 7 at index 0 and at -2 alike, so there the
// width decides and not the zoom.
TEST_F(DrawWindowTest, MinimumDistanceFollowsZoomAndWidth) {
  struct TCase {
    int32_t Zoom;
    float Width;
    float Expected;
  } Cases[] = {{-2, 3, 4.0f}, {-1, 3, 3.0f}, {0, 3, 2.0f}, {3, 5, 2.0f}, {0, 20, 7.0f}, {-2, 20, 7.0f}};
  for (const TCase& C : Cases) {
    TStroke Brush;
    Brush.SetBrushTool(btPen);
    Brush.SetIfSize(false);
    Brush.SetWidth(C.Width);
    EXPECT_FLOAT_EQ(TPointerInput::MinimumDistance(C.Zoom, Brush), C.Expected) << C.Zoom << " " << C.Width;
  }
}

TEST_F(DrawWindowTest, WideBrushAtHalfSizeRecordsFewerPoints) {
  TDrawWindow& W = OpenCanvas(400, 300);
  W.ZoomOutAt(false, 200, 150);
  ASSERT_EQ(W.Paper().Display().ZoomIndex, -1);
  Frame->Brush().SetIfSize(false);
  Frame->Brush().SetWidth(20);
  const int32_t Before = W.Engine().Streams[0].Memory().Size();
  // Picture points 2 apart: at WIDTH 20 only every fourth passes (7 pixels).
  QTest::mousePress(&W, Qt::LeftButton, {}, WindowPoint(W, 100, 100));
  // At half size a step of 2 in the picture is one pixel in the window, so each move lands on a
  // window pixel of its own.
  for (int32_t X = 102; X <= 160; X += 2) QTest::mouseMove(&W, WindowPoint(W, X, 100));
  QTest::mouseRelease(&W, Qt::LeftButton, {}, WindowPoint(W, 160, 100));
  const std::vector<TReadStroke> Strokes = StrokesAfter(W, Before);
  ASSERT_EQ(Strokes.size(), 1u);
  std::vector<int32_t> Xs;
  for (const TReadPoint& P : Strokes[0].Points) Xs.push_back(P.X);
  // 102 and 104 pass as the first two points. After 104 the moves to 106, 108 and 110 are only 2,
  // 4 and 6 away, and 112 is the first at 7 or more. 160 stands twice because the last move passes
  // the filter, 8 from 152, and the release then adds the closing point at the same place without
  // filtering it.
  EXPECT_EQ(Xs, (std::vector<int32_t>{102, 104, 112, 120, 128, 136, 144, 152, 160, 160}));
}

// Samples are fed straight to TPointerInput with an engine and no window, which makes a drag of
// this length practical to test.
TEST_F(DrawWindowTest, LongDragSplitsAfterSixtyThousandPoints) {
  TDrawingEngine Engine;
  TNullPaperView Nowhere;
  ASSERT_TRUE(Engine.Paper.NewDocument("split", 64, 64));
  TStroke Brush;
  Brush.SetBrushTool(btPen);
  Brush.SetWidth(1);
  TEventPacket& Local = Engine.Streams[0];
  // Alternating points 3 apart all pass the filter.
  auto Point = [](int32_t i) { return TViewPoint{10 + 3 * (i % 2), 10}; };
  // The first sample opens the stroke and becomes its head, which the point counter leaves out.
  TPointerInput::Sample(Engine, Brush, Nowhere, Point(0), 1.0f);
  for (int32_t i = 1; i <= TPointerInput::kSplitPoints + 1; ++i)
    TPointerInput::Sample(Engine, Brush, Nowhere, Point(i), 1.0f);
  EXPECT_TRUE(Local.InStroke());
  // The stroke is still open with one point more than kSplitPoints: the split is made by the
  // sample that finds the count above the limit, not by the one that takes it there.
  EXPECT_EQ(Local.PointCounter(), TPointerInput::kSplitPoints + 1);
  const int32_t Closed = Local.Memory().Size();
  // The next sample only closes the stroke; the one after opens another.
  TPointerInput::Sample(Engine, Brush, Nowhere, Point(0), 1.0f);
  EXPECT_FALSE(Local.InStroke());
  // The closing sample adds no bytes, so its own position is not recorded as a point.
  EXPECT_EQ(Local.Memory().Size(), Closed);
  TPointerInput::Sample(Engine, Brush, Nowhere, Point(1), 1.0f);
  EXPECT_TRUE(Local.InStroke());
  // The sample that opens the new stroke is its head, so the count starts again from 0.
  EXPECT_EQ(Local.PointCounter(), 0);
}

// The drag runs up and to the left, from (50, 40) to (10, 20), yet the event holds the top left
// corner (10, 20) and the size 40 x 20. The right and bottom edges are outside the fill: (49, 39)
// is coloured and (50, 40) is still paper.
TEST_F(DrawWindowTest, RectangleFillsOrderedCornersAndRecordsIt) {
  TDrawWindow& W = OpenCanvas(120, 90);
  Frame->Brush().SetColour(0x112233);
  Frame->ToolMode().SetTool(kToolRect);
  Frame->ToolMode().SetVariant(kVariantFill);
  const int32_t Before = W.Engine().Streams[0].Memory().Size();
  QTest::mousePress(&W, Qt::LeftButton, {}, WindowPoint(W, 50, 40));
  QTest::mouseMove(&W, WindowPoint(W, 30, 30));
  QTest::mouseRelease(&W, Qt::LeftButton, {}, WindowPoint(W, 10, 20));

  TEventPacket Expected;
  Expected.WriteFillRect(0, 10, 20, 40, 20, 0x112233);
  const std::vector<uint8_t> All = Bytes(W.Engine().Streams[0]);
  // Everything after Before is compared byte for byte, so an extra event, such as one for the move
  // in between, would fail here.
  EXPECT_EQ(std::vector<uint8_t>(All.begin() + Before, All.end()), Bytes(Expected));
  const TTC& C = W.Paper().Composite();
  EXPECT_EQ(C.GetPixel(10, 20) & 0xFFFFFF, 0x112233u);
  EXPECT_EQ(C.GetPixel(49, 39) & 0xFFFFFF, 0x112233u);
  EXPECT_EQ(C.GetPixel(50, 40) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(C.GetPixel(9, 20) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_TRUE(W.Paper().Layers()->CanUndo(0));
}

TEST_F(DrawWindowTest, ClickWithoutMovementClearsTheSelectionEntryAndRecordsNothing) {
  TDrawWindow& W = OpenCanvas(120, 90);
  for (uint8_t Tool : {kToolRect, kToolLine}) {
    Frame->ToolMode().SetTool(Tool);
    // Measured anew for each tool, so a failure names the tool that recorded something.
    const int32_t Before = W.Engine().Streams[0].Memory().Size();
    QTest::mouseClick(&W, Qt::LeftButton, {}, WindowPoint(W, 30, 30));
    EXPECT_EQ(W.Engine().Streams[0].Memory().Size(), Before) << int(Tool);
    EXPECT_FALSE(W.ButtonHeld);
    // No point may be left waiting, or the next shape would start with a corner from this click.
    EXPECT_EQ(Frame->ToolMode().PointCount(), 0);
  }
}

TEST_F(DrawWindowTest, PolygonDoubleClickFillsAndRecordsTheCorners) {
  TDrawWindow& W = OpenCanvas(120, 90);
  Frame->Brush().SetColour(0x445566);
  Frame->ToolMode().SetTool(kToolPolygon);
  Frame->ToolMode().SetVariant(kVariantFill);
  const int32_t Before = W.Engine().Streams[0].Memory().Size();
  for (TViewPoint P : {TViewPoint{10, 10}, TViewPoint{60, 10}})
    QTest::mouseClick(&W, Qt::LeftButton, {}, WindowPoint(W, P.X, P.Y));
  QTest::mouseClick(&W, Qt::LeftButton, {}, WindowPoint(W, 10, 60));
  // The last corner is clicked and then double-clicked in the same place, yet the event must hold
  // three corners: the double click ends the polygon without repeating the point.
  QTest::mouseDClick(&W, Qt::LeftButton, {}, WindowPoint(W, 10, 60));

  TEventPacket Expected;
  const std::vector<TIntPoint> Corners{{10, 10}, {60, 10}, {10, 60}};
  Expected.WriteFillPolygon(0, 0x445566, Corners);
  const std::vector<uint8_t> All = Bytes(W.Engine().Streams[0]);
  EXPECT_EQ(std::vector<uint8_t>(All.begin() + Before, All.end()), Bytes(Expected));
  // Filled through the smoothed selection mask: the brush colour to within a step.
  const uint32_t Inside = W.Paper().Composite().GetPixel(20, 20);
  for (int Shift : {0, 8, 16})
    EXPECT_NEAR(int((Inside >> Shift) & 0xFF), int((0x445566u >> Shift) & 0xFF), 1) << Shift;
  // The slanted side runs from (60, 10) to (10, 60), where X + Y is 70. (20, 20) adds up to 40 and
  // lies inside, (55, 55) adds up to 110 and lies outside though within the bounding box.
  EXPECT_EQ(W.Paper().Composite().GetPixel(55, 55) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(Frame->ToolMode().PointCount(), 0);
}

TEST_F(DrawWindowTest, UndoDuringAStrokeDoesNothingAndAfterItRestoresThePixels) {
  TDrawWindow& W = OpenCanvas(100, 80);
  Frame->Brush().SetWidth(4);
  QTest::mousePress(&W, Qt::LeftButton, {}, WindowPoint(W, 20, 40));
  QTest::mouseMove(&W, WindowPoint(W, 50, 40));
  const int32_t During = W.Engine().Streams[0].Memory().Size();
  // Undo is tried both by its shortcut and by a direct call, since each could reach the open
  // stroke by its own way.
  QTest::keyClick(&W, Qt::Key_Z, Qt::ControlModifier);
  W.UndoActive();
  EXPECT_EQ(W.Engine().Streams[0].Memory().Size(), During);
  QTest::mouseRelease(&W, Qt::LeftButton, {}, WindowPoint(W, 60, 40));
  // The stroke has to be visible first, or white pixels after the undo would prove nothing.
  ASSERT_NE(W.Paper().Composite().GetPixel(40, 40) & 0xFFFFFF, 0xFFFFFFu);

  W.UndoActive();
  EXPECT_EQ(W.Paper().Composite().GetPixel(40, 40) & 0xFFFFFF, 0xFFFFFFu);
  TEventPacket Expected;
  Expected.WriteUndo(0);
  const std::vector<uint8_t> All = Bytes(W.Engine().Streams[0]);
  // Only the end of the stream is compared, because undo does not take the stroke out of the
  // recording: its event is added after it.
  const std::vector<uint8_t> Tail(All.end() - int32_t(Bytes(Expected).size()), All.end());
  EXPECT_EQ(Tail, Bytes(Expected));
}

TEST_F(DrawWindowTest, ToolKeysChooseToolsAndHeldKeysSwitchTheCursor) {
  TDrawWindow& W = OpenCanvas(100, 80);
  struct TKeyCase {
    Qt::Key Key;
    uint8_t Tool;
  } Keys[] = {{Qt::Key_N, kToolLine}, {Qt::Key_I, kToolPick}, {Qt::Key_V, kToolMove},
              {Qt::Key_H, kToolHand}, {Qt::Key_X, kToolRect}, {Qt::Key_B, kToolPen}};
  for (const TKeyCase& K : Keys) {
    QTest::keyClick(&W, K.Key);
    EXPECT_EQ(Frame->ToolMode().Tool(), K.Tool) << K.Key;
  }
  QTest::keyClick(&W, Qt::Key_X);
  EXPECT_EQ(Frame->ToolMode().Variant(), kVariantClear);
  // Back to the pen, so the held keys below start from the ordinary drawing tool.
  QTest::keyClick(&W, Qt::Key_B);

  // Held keys: the temporary modes and their cursors, back on release.
  const Qt::CursorShape Hand = Frame->CursorFor(TToolCursor::HandPoint).shape();
  QTest::keyPress(&W, Qt::Key_Space);
  EXPECT_EQ(Frame->ToolMode().HandState(), TDragState::Armed);
  EXPECT_EQ(W.cursor().shape(), Hand);
  // Control joins the Space already held and turns the hand into zooming in. With Alt held
  // instead, the same key arms the pen width, so the key held first decides what Control means.
  QTest::keyPress(&W, Qt::Key_Control);
  EXPECT_TRUE(Frame->ToolMode().ZoomInArmed());
  QTest::keyRelease(&W, Qt::Key_Control);
  QTest::keyRelease(&W, Qt::Key_Space);
  EXPECT_EQ(Frame->ToolMode().HandState(), TDragState::Off);
  EXPECT_FALSE(Frame->ToolMode().ZoomInArmed());

  QTest::keyPress(&W, Qt::Key_Alt);
  EXPECT_EQ(Frame->ToolMode().RotateState(), TDragState::Armed);
  QTest::keyPress(&W, Qt::Key_Control);
  EXPECT_EQ(Frame->ToolMode().PenWidthState(), TDragState::Armed);
  QTest::keyRelease(&W, Qt::Key_Control);
  QTest::keyRelease(&W, Qt::Key_Alt);
  EXPECT_EQ(Frame->ToolMode().PenWidthState(), TDragState::Off);
  EXPECT_EQ(Frame->ToolMode().RotateState(), TDragState::Off);
}

TEST_F(DrawWindowTest, HeldHotkeyKeepsThePointerFromDrawing) {
  TDrawWindow& W = OpenCanvas(100, 80);
  const int32_t Before = W.Engine().Streams[0].Memory().Size();
  QTest::keyPress(&W, Qt::Key_S);
  QTest::mousePress(&W, Qt::LeftButton, {}, WindowPoint(W, 20, 20));
  QTest::mouseMove(&W, WindowPoint(W, 60, 20));
  // The button is released while S is still down, so the whole drag falls within the hold and no
  // part of it may be recorded.
  QTest::mouseRelease(&W, Qt::LeftButton, {}, WindowPoint(W, 60, 20));
  QTest::keyRelease(&W, Qt::Key_S);
  EXPECT_EQ(W.Engine().Streams[0].Memory().Size(), Before);
}

// Modifier keys are pressed without naming their own modifier: QTest would
// press the key once for the modifier and once more for itself.
TEST_F(DrawWindowTest, QuickAltTapSetsARotatedViewUpright) {
  TDrawWindow& W = OpenCanvas(100, 80);
  W.Paper().Display().SetRotationCenter(50, 40);
  W.Paper().Display().SetAngle(1.0f);
  // Held too long: stays rotated.
  QTest::keyPress(&W, Qt::Key_Alt);
  // Time is moved on by hand instead of waited for. 400 is too long for a tap and 100 is short
  // enough, so the limit lies between them.
  Clock += 400;
  QTest::keyRelease(&W, Qt::Key_Alt);
  EXPECT_TRUE(W.Paper().Display().IsRotated());
  QTest::keyPress(&W, Qt::Key_Alt);
  Clock += 100;
  QTest::keyRelease(&W, Qt::Key_Alt);
  EXPECT_FALSE(W.Paper().Display().IsRotated());
}

TEST_F(DrawWindowTest, DeleteClearsAndInsertFillsTheActiveLayerWithEvents) {
  TDrawWindow& W = OpenCanvas(60, 40);
  Frame->Brush().SetColour(0x00FF00);
  const int32_t Before = W.Engine().Streams[0].Memory().Size();
  // The fill comes first so that Delete has something to clear; the expected bytes fix the same
  // order for the two events.
  QTest::keyClick(&W, Qt::Key_Insert);
  EXPECT_EQ(W.Paper().Composite().GetPixel(30, 20) & 0xFFFFFF, 0x00FF00u);
  QTest::keyClick(&W, Qt::Key_Delete);
  EXPECT_EQ(W.Paper().Composite().GetPixel(30, 20) & 0xFFFFFF, 0xFFFFFFu);
  TEventPacket Expected;
  Expected.WriteFillLayer(0, 0x00FF00);
  Expected.WriteClearLayer(0);
  const std::vector<uint8_t> All = Bytes(W.Engine().Streams[0]);
  EXPECT_EQ(std::vector<uint8_t>(All.begin() + Before, All.end()), Bytes(Expected));
}

TEST_F(DrawWindowTest, WheelZoomsAboutThePointer) {
  TDrawWindow& W = OpenCanvas(400, 300);
  const QPoint At = WindowPoint(W, 100, 100);
  // Qt counts 120 units for one notch of a wheel. Turned down, a notch raises the zoom index by 1;
  // the two notches up then take it from 1 through 0 to -1.
  QWheelEvent Down(At, W.mapToGlobal(At), {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&W, &Down);
  EXPECT_EQ(W.Paper().Display().ZoomIndex, 1);
  QWheelEvent Up(At, W.mapToGlobal(At), {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&W, &Up);
  QApplication::sendEvent(&W, &Up);
  EXPECT_EQ(W.Paper().Display().ZoomIndex, -1);
}

}  // namespace
}  // namespace quillora::test
