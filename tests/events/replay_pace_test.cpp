// A replay bar's pace through the engine's replay gate, by a clock the test
// turns: pause holds the picture, a speed starts strokes on its beat; and
// drawing on from a seek point cuts the recording there.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "events/drawing_engine.h"
#include "events/paper.h"
#include "events/random_recording.h"
#include "events/replay_controller.h"
#include "events/replay_index.h"
#include "events/replay_pace.h"
#include "stroke_recording.h"

namespace quillora {
namespace {

// A canvas and Strokes strokes of three points each.
void WriteStrokes(TEventPacket& P, int32_t Strokes) {
  P.WriteNewCanvas(120, 90);
  for (int32_t S = 0; S < Strokes; ++S) {
    const float X = float(10 + S % 100), Y = float(10 + S % 70);
    WriteStroke(P, ExactBrush(0, 0, 0x204060u), {{X, Y, 0.8f}, {X + 5, Y + 3, 0.9f}, {X + 9, Y + 1, 0.7f}});
  }
  P.WriteEnd();
}

struct TPacedReplay {
  TDrawingEngine Engine;
  TNullPaperView Nowhere;
  TReplayPace Pace;
  uint32_t Clock = 0;
  std::unique_ptr<TReplayController> Controller;

  explicit TPacedReplay(const TEventPacket& Recording) {
    EXPECT_TRUE(Engine.ImportAndReplay(Recording.Memory(), "paced", 1.0f, 0, Nowhere).Ok);
    Controller = std::make_unique<TReplayController>(Engine);
    Engine.ReplayGate = [this] { return Pace.Allow(Clock, Controller->StrokeStartsNext()); };
  }
  // The update step's calls, as many as it likes; the strokes they began.
  int32_t Steps(int32_t Count) {
    int32_t Strokes = 0;
    for (int32_t i = 0; i < Count && Engine.Replaying; ++i) {
      const TReplayStep Step = Engine.ReplayStep(Clock, false, Nowhere);
      if (Step.EventStarted && IsStrokeOpcode(Step.Opcode)) ++Strokes;
    }
    return Strokes;
  }
};

TEST(ReplayPaceTest, PauseHoldsThePictureEvenInsideAStroke) {
  TEventPacket Recording;
  WriteStrokes(Recording, 20);
  TPacedReplay Replay(Recording);
  Replay.Steps(7);  // inside the third stroke
  ASSERT_TRUE(Replay.Engine.Streams[0].InStroke());
  Replay.Pace.Pause();
  const int32_t Position = Replay.Engine.Streams[0].Memory().ReadPosition();
  Replay.Engine.Paper.RecompositeAll();
  const std::string Picture = DescribeDocument(Replay.Engine.Paper);
  for (Replay.Clock = 0; Replay.Clock < 5000; Replay.Clock += 10) {
    EXPECT_FALSE(Replay.Engine.ReplayStep(Replay.Clock, false, Replay.Nowhere).Ran);
  }
  EXPECT_EQ(Replay.Engine.Streams[0].Memory().ReadPosition(), Position);
  Replay.Engine.Paper.RecompositeAll();
  EXPECT_EQ(DescribeDocument(Replay.Engine.Paper), Picture);

  Replay.Pace.Play(Replay.Clock);
  Replay.Steps(1);
  EXPECT_GT(Replay.Engine.Streams[0].Memory().ReadPosition(), Position);
}

TEST(ReplayPaceTest, ASpeedStartsStrokesOnItsBeatAndTheFastestWaitsForNoClock) {
  struct TCase {
    int32_t Speed;
    int32_t StrokesIn10s;  // strokes k = 0, 1, ... start at k / rate seconds
  };
  for (const TCase Case : {TCase{0, 3}, TCase{2, 11}, TCase{3, 21}, TCase{8, 641}}) {
    SCOPED_TRACE(Case.Speed);
    TEventPacket Recording;
    WriteStrokes(Recording, 700);
    TPacedReplay Replay(Recording);
    Replay.Steps(3);  // the first stroke, before the pace is set
    Replay.Pace.SetSpeed(Case.Speed, 0);
    int32_t Strokes = 0;
    const double Beat = 1000.0 / TReplayPace::StrokesPerSecond(Case.Speed);
    for (Replay.Clock = 0; Replay.Clock <= 10000; ++Replay.Clock) {
      const int32_t Began = Replay.Steps(50);
      // Never ahead of the beat.
      Strokes += Began;
      ASSERT_LE(double(Strokes - 1) * Beat, double(Replay.Clock) + 1e-9) << Strokes;
    }
    EXPECT_EQ(Strokes, Case.StrokesIn10s);
  }

  TEventPacket Recording;
  WriteStrokes(Recording, 50);
  TPacedReplay Replay(Recording);
  Replay.Pace.SetSpeed(TReplayPace::kFastest, 0);
  EXPECT_EQ(Replay.Steps(1000), 50);
  EXPECT_FALSE(Replay.Engine.Replaying);
}

TEST(ReplayPaceTest, DrawingOnFromASeekPointCutsTheRecordingThere) {
  TEventPacket Full;
  test::WriteRandomRecording(61, 70, Full);
  const TRecordingIndex Index(Full.Memory());
  TPacedReplay Replay(Full);
  Replay.Steps(400);
  ASSERT_TRUE(Replay.Controller->SeekTo(25));
  // Paused halfway into a stroke, as a bar may leave it.
  while (!Replay.Engine.Streams[0].InStroke()) Replay.Steps(1);
  const int32_t Stroke = Replay.Controller->CurrentEvent();
  ASSERT_TRUE(Replay.Controller->CutHere());
  EXPECT_FALSE(Replay.Engine.Replaying);
  EXPECT_FALSE(Replay.Controller->Valid());

  // The recording holds the events up to and including that stroke, and
  // drawing goes on after it.
  const TMyMemory& Memory = Replay.Engine.Streams[0].Memory();
  ASSERT_EQ(Memory.Size(), Index.Start(Stroke + 1));
  EXPECT_EQ(std::memcmp(Memory.Memory(), Full.Memory().Memory(), size_t(Memory.Size())), 0);
  TEventPacket Expected;
  test::WriteRandomRecording(61, 70, Expected, Stroke + 1);
  Expected.Memory().Truncate(Expected.Memory().Size() - 2);
  WriteStroke(Expected, ExactBrush(0, 0, 0x808080u), {{5, 5, 1}, {30, 30, 1}});
  WriteStroke(Replay.Engine.Streams[0], ExactBrush(0, 0, 0x808080u), {{5, 5, 1}, {30, 30, 1}});
  ASSERT_EQ(Replay.Engine.Streams[0].Memory().Size(), Expected.Memory().Size());
  EXPECT_EQ(std::memcmp(Replay.Engine.Streams[0].Memory().Memory(), Expected.Memory().Memory(),
                        size_t(Expected.Memory().Size())),
            0);
}

}  // namespace
}  // namespace quillora
