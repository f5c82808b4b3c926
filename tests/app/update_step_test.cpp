// The update step driven with a clock the test moves: recovery saves,
// replay through the step, stopping and pacing of a replay.
#include <QFile>
#include <QTest>

#include "events/event_test_util.h"
#include "frame_fixture.h"

namespace quillora::test {
namespace {

class UpdateStepTest : public FrameTest {
 protected:
  void Strokes(TDrawWindow& W, int Count) {
    for (int i = 0; i < Count; ++i) {
      // Rows run from 5 to 64 and then repeat: stroke 59 lies on row 64, stroke 60 on row 5 again.
      // That keeps any count inside the 80-pixel canvas.
      const int32_t Y = 5 + i % 60;
      QTest::mousePress(&W, Qt::LeftButton, {}, WindowPoint(W, 10, Y));
      QTest::mouseMove(&W, WindowPoint(W, 30, Y));
      QTest::mouseRelease(&W, Qt::LeftButton, {}, WindowPoint(W, 40, Y));
    }
  }
  bool RecoveryWritten() const { return QFile::exists(Frame->Folder().RecoveryFile()); }
};

TEST_F(UpdateStepTest, RecoverySaveWaitsForFiftyOneStrokesAndFiveQuietSeconds) {
  struct TCase {
    int Strokes;
    uint32_t Quiet;
    bool SpaceHeld;
    // One case meets every condition and each other case misses just one. Both limits are exact:
    // 50 strokes are too few, and 5000 ms is too short where 5001 is enough.
    bool Saved;
  } Cases[] = {{51, 5001, false, true}, {50, 5001, false, false}, {51, 5000, false, false}, {51, 5001, true, false}};
  for (const TCase& C : Cases) {
    // Each case needs a new frame and no leftover file, since RecoveryWritten only asks whether
    // the file exists and the first case leaves one behind.
    DestroyFrame();
    QFile::remove(QString::fromStdString(Folder / "$$$tmp.wpb"));
    MakeFrame();
    TDrawWindow& W = OpenCanvas(80, 80);
    Strokes(W, C.Strokes);
    if (C.SpaceHeld) QTest::keyPress(&W, Qt::Key_Space);
    Clock += C.Quiet;
    Frame->Step().Run();
    EXPECT_EQ(RecoveryWritten(), C.Saved) << C.Strokes << " strokes, " << C.Quiet << " ms, space " << C.SpaceHeld;
    if (C.SpaceHeld) QTest::keyRelease(&W, Qt::Key_Space);
  }
}

TEST_F(UpdateStepTest, ReplayEndsWithTheImportedCaptionAndDrawingContinuesAfterIt) {
  DestroyFrame();
  // The expected caption is in English, so the setting is written while no frame exists and the
  // new frame starts with it.
  Settings.WriteBool("", "Japanese", false);
  MakeFrame();
  const std::string File = WriteRecording("fill.wpe", 50, 40, [](TEventPacket& P) { P.WriteFillLayer(0, 0x0000FF); });
  ASSERT_TRUE(Frame->OpenByExtension(QString::fromStdString(File)));
  TDrawWindow* W = Frame->ActiveDrawWindow();
  EXPECT_TRUE(W->Engine().Replaying);
  EXPECT_TRUE(Frame->Continuous());
  // This advance is the 1234[ms] the caption must report.
  Clock += 1234;
  ReplayToEnd();
  EXPECT_EQ(W->windowTitle().toStdString(), W->Paper().CaptionText() + " : <Imported : 1234[ms]>");
  EXPECT_EQ(W->Paper().Composite().GetPixel(10, 10) & 0xFFFFFF, 0x0000FFu);
  EXPECT_FALSE(Frame->Continuous());
  // The end marker is gone: the next edit follows the imported events.
  QTest::keyClick(W, Qt::Key_Delete);
  TEventPacket Expected;
  Expected.WriteNewCanvas(50, 40);
  Expected.WriteFillLayer(0, 0x0000FF);
  Expected.WriteClearLayer(0);
  // Comparing whole streams also catches an end marker left between the fill and the clear.
  EXPECT_EQ(Bytes(W->Engine().Streams[0]), Bytes(Expected));
}

TEST_F(UpdateStepTest, EventWaitPacesReplayToOneCallPerEightMilliseconds) {
  Frame->SetEventWait(true);
  const std::string File = WriteRecording("ten.wpe", 20, 20, [](TEventPacket& P) {
    for (int i = 0; i < 10; ++i) P.WriteFillLayer(0, uint32_t(i));
  });
  ASSERT_TRUE(Frame->OpenByExtension(QString::fromStdString(File)));
  TDrawWindow* W = Frame->ActiveDrawWindow();
  int Steps = 0;
  const uint32_t Start = Clock;
  // The step limit turns a replay that never finishes into a failure instead of a hang. The clock
  // moves one millisecond per step, so most steps fall inside a wait.
  while (W->Engine().Replaying && Steps < 10000) {
    Frame->Step().Run();
    ++Clock;
    ++Steps;
  }
  EXPECT_FALSE(W->Engine().Replaying);
  // Ten events and the end: eleven calls, eight milliseconds apart at the least.
  EXPECT_GE(Clock - Start, 10u * 8u);
}

}  // namespace
}  // namespace quillora::test
