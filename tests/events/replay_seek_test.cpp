// Seeking in a replay: the document before any event, forwards or
// backwards, equals the one a replay of the recording cut before that event
// builds, with one worker or many, as snapshots are taken and thinned out.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "brush/stroke.h"
#include "core/workers.h"
#include "document/blend_mode.h"
#include "events/drawing_engine.h"
#include "events/paper.h"
#include "events/random_recording.h"
#include "events/replay_controller.h"
#include "events/replay_snapshot.h"
#include "document/layer_stack.h"

namespace quillora {
namespace {

using test::WriteRandomRecording;

// The document and composite of the recording's first N events, replayed
// from a file cut there.
std::string Reference(uint32_t Seed, int32_t Events, int32_t N, int32_t MaxSide = 140) {
  TEventPacket Cut;
  WriteRandomRecording(Seed, Events, Cut, N, MaxSide);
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
  struct TCase {
    uint32_t Seed;
    int32_t MaxSide;  // on a large canvas strokes reach only some of the tiles
  };
  for (const TCase Case : {TCase{21, 140}, TCase{22, 140}, TCase{23, 700}, TCase{24, 900}}) {
    SCOPED_TRACE(Case.Seed);
    constexpr int32_t kEvents = 120;
    TEventPacket Full;
    WriteRandomRecording(Case.Seed, kEvents, Full, INT32_MAX, Case.MaxSide);
    TDrawingEngine Engine;
    TNullPaperView Nowhere;
    ASSERT_TRUE(Engine.ImportAndReplay(Full.Memory(), "full", 1.0f, 0, Nowhere).Ok);
    // Snapshots close together and a small budget, so that seeks land
    // between them and the thinning runs.
    TReplayController Controller(Engine, 400 << 10, 40);
    ASSERT_EQ(Controller.Index().EventCount(), kEvents);

    std::mt19937 Rng(Case.Seed);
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
      EXPECT_EQ(Shown(Engine.Paper), Reference(Case.Seed, kEvents, N, Case.MaxSide));
    }
    EXPECT_GT(Controller.SnapshotCount(), 1);
    EXPECT_GT(Controller.Spacing(), 40) << "the budget never thinned the snapshots out";
  }
}

// Only strokes, undo and rectangles on a few layers of a canvas many tiles
// wide: seeks go by the tiles the events reach, and broad brushes drawn
// along tile edges reach into the next tiles.
void WriteTileEdgeStrokes(TEventPacket& P, int32_t StopAfter) {
  std::mt19937 Rng(5);
  auto Int = [&](int32_t Lo, int32_t Hi) { return std::uniform_int_distribution<int32_t>(Lo, Hi)(Rng); };
  P.WriteNewCanvas(600, 500);
  if (StopAfter > 1) P.WriteNewLayer(bmAdd);
  if (StopAfter > 2) P.WriteNewLayer(bmMultiply);
  for (int32_t E = 3; E < StopAfter && E < 150; ++E) {
    const int32_t Layer = Int(0, 2);
    if (Int(0, 9) == 0) {
      P.WriteUndo(Layer);
      continue;
    }
    if (Int(0, 9) == 0) {
      P.WriteFillRect(Layer, Int(0, 560), Int(0, 460), Int(1, 90), Int(1, 90), uint32_t(Int(0, 0xFFFFFF)));
      continue;
    }
    TStroke B;
    B.SetBrushTool(uint8_t(Int(0, 4)));
    B.SetTargetLayer(Layer);
    B.SetColour(uint32_t(Int(0, 0xFFFFFF)));
    B.SetIfSize(Int(0, 1) == 1);
    B.SetMin(float(Int(20, 100)));
    B.SetWidth(float(Int(10, 40)));
    B.SetGamma(1.0f);
    B.SetEffect(float(Int(20, 90)));
    B.SetEnv(float(Int(0, 90)));
    B.SetSpeed(float(Int(0, 90)));
    // Along a tile edge, a little to one side of it.
    float X = float(64 * Int(1, 8) + Int(-3, 3)), Y = float(Int(20, 480));
    P.WriteStrokeBegin(B, X, Y, 1.0f);
    for (int32_t n = Int(1, 15); n > 0; --n) {
      Y += float(Int(-8, 8));
      P.WriteStrokePoint(B, X + float(Int(-2, 2)), Y, float(Int(500, 1024)) / 1024.0f);
    }
    P.WriteStrokeEnd();
  }
  P.WriteEnd();
}

TEST_P(ReplaySeekTest, SeeksByTheTilesEventsReachMatchTheCutRecording) {
  TEventPacket Full;
  WriteTileEdgeStrokes(Full, INT32_MAX);
  TDrawingEngine Engine;
  TNullPaperView Nowhere;
  ASSERT_TRUE(Engine.ImportAndReplay(Full.Memory(), "full", 1.0f, 0, Nowhere).Ok);
  TReplayController Controller(Engine, TReplayController::kDefaultBudget, 60);
  ASSERT_TRUE(Controller.SeekTo(Controller.Index().EventCount()));
  std::mt19937 Rng(9);
  for (int32_t Seek = 0; Seek < 12; ++Seek) {
    const int32_t N = std::uniform_int_distribution<int32_t>(1, Controller.Index().EventCount())(Rng);
    SCOPED_TRACE(N);
    ASSERT_TRUE(Controller.SeekTo(N));
    TEventPacket Cut;
    WriteTileEdgeStrokes(Cut, N);
    TDrawingEngine Reference;
    ASSERT_TRUE(Reference.ImportAndReplay(Cut.Memory(), "cut", 1.0f, 0, Nowhere).Ok);
    ASSERT_TRUE(Reference.ReplayToEnd(Nowhere).Ok);
    Reference.Paper.RecompositeAll();
    EXPECT_EQ(Shown(Engine.Paper), DescribeDocument(Reference.Paper));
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

TEST(ReplaySnapshotTest, ASnapshotCountsOnlyTheTilesTheDocumentNoLongerShares) {
  TPaper Paper;
  ASSERT_TRUE(Paper.NewDocument("modes", 700, 500));
  TLayerMng& Stack = *Paper.Layers();
  Stack.AddLayer(bmAdd);
  Stack.AddLayer(bmSubtract);
  Stack.FillLayerRect(1, 10, 10, 30, 30, 0x123456);
  Stack.FillLayerRect(2, 0, 0, 128, 64, 0x654321);  // whole tiles of one colour
  auto Tiles = std::make_shared<TSnapshotTiles>();
  auto Snapshot = CaptureSnapshot(Paper, TStroke(), 1, nullptr, TTouched(0), Tiles);
  ASSERT_EQ(Snapshot->Layers.size(), 3u);
  for (int32_t L = 0; L < 3; ++L) {
    const TLayer& Copy = Snapshot->Layers[size_t(L)]->Layer;
    EXPECT_EQ(Copy.Mode(), Stack.Layer(L)->Mode());
    EXPECT_EQ(Copy.Pixels().TileCount(), Stack.Layer(L)->Pixels().TileCount()) << "layer " << L;
  }
  EXPECT_EQ(Snapshot->Layers[1]->Layer.Pixels().TileAt(0, 0), Stack.Layer(1)->Pixels().TileAt(0, 0));
  // Only the copies' own bookkeeping: every tile is the document's too.
  const int64_t Shared = Tiles->BytesBeyond(Paper);

  // Painting the tile again gives the document its own; the snapshot keeps the old one.
  const uint32_t Before = Stack.Layer(1)->Pixels().GetPixel(22, 22);
  Stack.FillLayerRect(1, 20, 20, 5, 5, 0xABCDEF);
  EXPECT_EQ(Tiles->BytesBeyond(Paper), Shared + kTileBytes);
  EXPECT_EQ(Snapshot->Layers[1]->Layer.Pixels().GetPixel(22, 22), Before);
  EXPECT_NE(Stack.Layer(1)->Pixels().GetPixel(22, 22), Before);
  // Painting the document's own tile again, or a tile of one colour, holds nothing more.
  Stack.FillLayerRect(1, 30, 30, 5, 5, 0x0000FF);
  Stack.FillLayerRect(2, 70, 10, 5, 5, 0x0000FF);
  EXPECT_EQ(Tiles->BytesBeyond(Paper), Shared + kTileBytes);
  Snapshot.reset();
  EXPECT_EQ(Tiles->BytesBeyond(Paper), 0);
}

INSTANTIATE_TEST_SUITE_P(Workers, ReplaySeekTest, ::testing::Values(1, 4));

}  // namespace
}  // namespace quillora
