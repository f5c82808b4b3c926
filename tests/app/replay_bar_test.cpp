// The replay bar of a window that replays a recording, driven through its
// controls under the frame's own update step and a clock the test moves.

#include <QComboBox>
#include <cstring>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

#include "app/windows/draw_window.h"
#include "app/windows/replay_bar.h"
#include "events/random_recording.h"
#include "events/replay_index.h"
#include "frame_fixture.h"

namespace quillora {
namespace {

class ReplayBarTest : public test::FrameTest {
 protected:
  // Opens a random recording of kEvents events; the replay stands after its canvas.
  TReplayBar& Open() {
    Frame->SetLanguage(TLanguage::kEnglish);
    TEventPacket P;
    test::WriteRandomRecording(77, kEvents, P);
    const std::string Path = Folder / "random.wpe";
    EXPECT_TRUE(P.ExportFile(Path));
    EXPECT_TRUE(Frame->OpenByExtension(QString::fromStdString(Path)));
    Window = Frame->ActiveDrawWindow();
    TReplayBar* Bar = Window->findChild<TReplayBar*>();
    EXPECT_NE(Bar, nullptr);
    return *Bar;
  }
  int32_t ReadPosition() const { return Window->Engine().Streams[0].Memory().ReadPosition(); }
  // The document as replaying the recording's first N events builds it.
  static std::string Reference(int32_t N) {
    TEventPacket Cut;
    test::WriteRandomRecording(77, kEvents, Cut, N);
    TDrawingEngine Engine;
    TNullPaperView Nowhere;
    EXPECT_TRUE(Engine.ImportAndReplay(Cut.Memory(), "cut", 1.0f, 0, Nowhere).Ok);
    EXPECT_TRUE(Engine.ReplayToEnd(Nowhere).Ok);
    Engine.Paper.RecompositeAll();
    return DescribeDocument(Engine.Paper);
  }

  static constexpr int32_t kEvents = 90;
  TDrawWindow* Window = nullptr;
};

TEST_F(ReplayBarTest, PauseHoldsTheReplayUnderTheUpdateStepAndPlayGoesOn) {
  TReplayBar& Bar = Open();
  EXPECT_EQ(Bar.Timeline()->maximum(), kEvents);
  EXPECT_EQ(Bar.PlayButton()->text(), "Pause");
  QTest::mouseClick(Bar.PlayButton(), Qt::LeftButton);
  EXPECT_EQ(Bar.PlayButton()->text(), "Play");
  const int32_t Held = ReadPosition();
  for (int i = 0; i < 500; ++i, ++Clock) Frame->Step().Run();
  EXPECT_EQ(ReadPosition(), Held);
  // A held replay is not stepped continuously: the program stays idle.
  EXPECT_EQ(Frame->UpdateInterval(), TQuilloraMain::kHeldReplayInterval);
  QTest::mouseClick(Bar.PlayButton(), Qt::LeftButton);
  Frame->Step().Run();
  EXPECT_GT(ReadPosition(), Held);
  EXPECT_EQ(Frame->UpdateInterval(), 0);
  ReplayToEnd();
  Bar.Refresh();
  EXPECT_EQ(Bar.Timeline()->value(), kEvents);
}

TEST_F(ReplayBarTest, ASpeedPacesStrokesByTheClock) {
  TReplayBar& Bar = Open();
  // 1 stroke per second: in 3.5 s of steps, strokes 0, 1, 2 and 3 start.
  const int Index = Bar.SpeedBox()->findData(2);
  ASSERT_GE(Index, 0);
  Bar.SpeedBox()->setCurrentIndex(Index);
  emit Bar.SpeedBox()->activated(Index);
  const TRecordingIndex& Events = Bar.Controller().Index();
  for (const uint32_t Start = Clock; Clock - Start < 3500; Clock += 5)
    for (int i = 0; i < 20; ++i) Frame->Step().Run();
  Bar.Refresh();
  const int32_t Event = Bar.Controller().CurrentEvent();
  const int32_t Strokes = Events.StrokesBefore(Event) + (Window->Engine().Streams[0].InStroke() ? 1 : 0);
  EXPECT_EQ(Strokes, 4);
  EXPECT_TRUE(Bar.Position()->text().startsWith("Stroke 4 / " + QString::number(Events.StrokeCount())))
      << Bar.Position()->text().toStdString();
}

TEST_F(ReplayBarTest, TheTimelineGoesToAnyEventAndDrawingThereAsksFirst) {
  TReplayBar& Bar = Open();
  QTest::mouseClick(Bar.PlayButton(), Qt::LeftButton);  // paused
  for (const int32_t N : {60, 12, 47}) {
    Bar.Timeline()->setValue(N);
    EXPECT_EQ(Bar.Controller().CurrentEvent(), N);
    EXPECT_EQ(DescribeDocument(Window->Paper()), Reference(N));
    EXPECT_TRUE(Bar.Position()->text().endsWith(QString("Event %1 / %2").arg(N).arg(kEvents)));
  }

  // No: the press does nothing and the replay stays as it was.
  Answer = false;
  const QPoint Middle(Window->width() / 2, Window->height() / 3);
  QTest::mousePress(Window, Qt::LeftButton, {}, Middle);
  QTest::mouseRelease(Window, Qt::LeftButton, {}, Middle);
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions.back(), "Draw from here? The recording's events after this point will be dropped.");
  EXPECT_TRUE(Window->Engine().Replaying);

  // Yes: the recording ends at the picture shown, and the press draws on
  // from there.
  Answer = true;
  TEventPacket Original;
  test::WriteRandomRecording(77, kEvents, Original);
  const int32_t Cut = Bar.Controller().Index().Start(47);
  QTest::mousePress(Window, Qt::LeftButton, {}, Middle);
  QTest::mouseRelease(Window, Qt::LeftButton, {}, Middle);
  EXPECT_FALSE(Window->Engine().Replaying);
  const TMyMemory& Recording = Window->Engine().Streams[0].Memory();
  ASSERT_GT(Recording.Size(), Cut + 2);
  EXPECT_EQ(std::memcmp(Recording.Memory(), Original.Memory().Memory(), size_t(Cut)), 0);
  EXPECT_EQ(Recording.Memory()[Cut + 1], 0) << "a stroke follows the cut";
  Bar.Refresh();
  EXPECT_FALSE(Bar.isVisible());
}

TEST_F(ReplayBarTest, SpeaksKorean) {
  TReplayBar& Bar = Open();
  Frame->SetLanguage(TLanguage::kKorean);
  Bar.Refresh();
  EXPECT_EQ(Bar.PlayButton()->text(), QString::fromUtf8("일시정지"));
  EXPECT_EQ(Bar.SpeedBox()->itemText(Bar.SpeedBox()->count() - 1), QString::fromUtf8("최고 속도"));
  EXPECT_TRUE(Bar.Position()->text().startsWith(QString::fromUtf8("획 ")));
}

}  // namespace
}  // namespace quillora
