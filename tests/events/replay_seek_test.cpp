// Seeking in a replay: the document before any event, forwards or
// backwards, equals the one a replay of the recording cut before that event
// builds, with one worker or many, as snapshots are taken and thinned out.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/workers.h"
#include "events/drawing_engine.h"
#include "events/paper.h"
#include "events/random_recording.h"
#include "events/replay_controller.h"

namespace quillora {
namespace {

using test::WriteRandomRecording;

// The document and composite of the recording's first N events, replayed
// from a file cut there.
std::string Reference(uint32_t Seed, int32_t Events, int32_t N) {
  TEventPacket Cut;
  WriteRandomRecording(Seed, Events, Cut, N);
  TDrawingEngine Engine;
  TNullPaperView Nowhere;
  EXPECT_TRUE(Engine.ImportAndReplay(Cut.Memory(), "cut", 1.0f, 0, Nowhere).Ok);
  EXPECT_TRUE(Engine.ReplayToEnd(Nowhere).Ok);
  Engine.Paper.RecompositeAll();
  return DescribeDocument(Engine.Paper);
}

// The document with the composite as it stands, not recomposited.
std::string Shown(const TPaper& Paper) { return DescribeDocument(Paper); }

class ReplaySeekTest : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { SetWorkerThreads(GetParam()); }
  void TearDown() override { SetWorkerThreads(0); }
};

TEST_P(ReplaySeekTest, ASeekShowsWhatTheCutRecordingReplaysTo) {
  for (const uint32_t Seed : {21u, 22u, 23u, 24u}) {
    SCOPED_TRACE(Seed);
    constexpr int32_t kEvents = 120;
    TEventPacket Full;
    WriteRandomRecording(Seed, kEvents, Full);
    TDrawingEngine Engine;
    TNullPaperView Nowhere;
    ASSERT_TRUE(Engine.ImportAndReplay(Full.Memory(), "full", 1.0f, 0, Nowhere).Ok);
    // Snapshots close together and a small budget, so that seeks land
    // between them and the thinning runs.
    TReplayController Controller(Engine, 400 << 10, 40);
    ASSERT_EQ(Controller.Index().EventCount(), kEvents);

    std::mt19937 Rng(Seed);
    // Part of the way by the ordinary replay, stopping inside a stroke.
    for (int32_t Call = 0; Call < 300 && Engine.Replaying; ++Call) {
      Engine.ReplayStep(0, false, Nowhere);
      Controller.Observe();
    }
    for (int32_t Seek = 0; Seek < 8; ++Seek) {
      const int32_t N = std::uniform_int_distribution<int32_t>(1, kEvents)(Rng);
      SCOPED_TRACE(N);
      ASSERT_TRUE(Controller.SeekTo(N));
      EXPECT_EQ(Controller.CurrentEvent(), N);
      EXPECT_EQ(Shown(Engine.Paper), Reference(Seed, kEvents, N));
    }
    EXPECT_GT(Controller.SnapshotCount(), 1);
    EXPECT_GT(Controller.Spacing(), 40) << "the budget never thinned the snapshots out";
  }
}

TEST_P(ReplaySeekTest, AReplayThatEndedSeeksBackAndRunsOnToTheSameEnd) {
  constexpr uint32_t Seed = 31;
  constexpr int32_t kEvents = 80;
  TEventPacket Full;
  WriteRandomRecording(Seed, kEvents, Full);
  TDrawingEngine Engine;
  TNullPaperView Nowhere;
  ASSERT_TRUE(Engine.ImportAndReplay(Full.Memory(), "full", 1.0f, 0, Nowhere).Ok);
  TReplayController Controller(Engine, TReplayController::kDefaultBudget, 64);
  while (Engine.Replaying) {
    Engine.ReplayStep(0, false, Nowhere);
    Controller.Observe();
  }
  Engine.Paper.RecompositeAll();
  const std::string End = Shown(Engine.Paper);
  const int32_t EndSize = Engine.Streams[0].Memory().Size();
  ASSERT_TRUE(Controller.Valid());

  ASSERT_TRUE(Controller.SeekTo(kEvents / 3));
  EXPECT_TRUE(Engine.Replaying);
  EXPECT_EQ(Shown(Engine.Paper), Reference(Seed, kEvents, kEvents / 3));
  TReplayStep Step;
  while (Engine.Replaying) Step = Engine.ReplayStep(0, false, Nowhere);
  EXPECT_TRUE(Step.Ended);
  Engine.Paper.RecompositeAll();
  EXPECT_EQ(Shown(Engine.Paper), End);
  EXPECT_EQ(Engine.Streams[0].Memory().Size(), EndSize);
}

TEST_P(ReplaySeekTest, NoSeekOnceTheRecordingChangedOrOutsideIt) {
  TEventPacket Full;
  WriteRandomRecording(41, 30, Full);
  TDrawingEngine Engine;
  TNullPaperView Nowhere;
  ASSERT_TRUE(Engine.ImportAndReplay(Full.Memory(), "full", 1.0f, 0, Nowhere).Ok);
  TReplayController Controller(Engine);
  EXPECT_FALSE(Controller.SeekTo(0));
  EXPECT_FALSE(Controller.SeekTo(31));
  ASSERT_TRUE(Controller.SeekTo(20));

  // A stop cuts the recording at the read position.
  Engine.StopReplay = true;
  while (Engine.Replaying) Engine.ReplayStep(0, false, Nowhere);
  EXPECT_FALSE(Controller.Valid());
  EXPECT_FALSE(Controller.SeekTo(5));
}

INSTANTIATE_TEST_SUITE_P(Workers, ReplaySeekTest, ::testing::Values(1, 4));

}  // namespace
}  // namespace quillora
