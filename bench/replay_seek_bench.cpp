// Seeking in a replay: a recording of 1,000,000 stroke points (10,000
// strokes of 100 points, mixed tools and widths, now and then an undo) on a
// 2048 x 2048 picture of 24 layers. The replay runs once to its end through
// the replay controller, which takes its snapshots on the way; then seeks to
// random events, forwards and backwards, are timed one by one.
// Reported: the slowest and the median seek against the goal of 100 ms, and
// the snapshots' memory (what they hold that the document does not share)
// against 1 GB, each printed as met or missed.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "brush/stroke.h"
#include "core/workers.h"
#include "document/blend_mode.h"
#include "events/drawing_engine.h"
#include "events/event_packet.h"
#include "events/replay_controller.h"
#include "bench_run.h"

namespace quillora {
namespace {

constexpr int32_t kSide = 2048;
constexpr int32_t kLayers = 24;
constexpr int32_t kStrokes = 10000;
constexpr int32_t kPointsPerStroke = 100;
constexpr int32_t kSeeks = 60;
constexpr double kSeekGoalMs = 100.0;
constexpr int64_t kMemoryGoal = int64_t(1) << 30;

void WriteRecording(TEventPacket& P) {
  std::mt19937 Rng(2027);
  auto Int = [&](int32_t Lo, int32_t Hi) { return std::uniform_int_distribution<int32_t>(Lo, Hi)(Rng); };
  P.WriteNewCanvas(kSide, kSide);
  for (int32_t L = 1; L < kLayers; ++L) P.WriteNewLayer(L % 3 == 0 ? bmAdd : bmMultiply);
  for (int32_t S = 0; S < kStrokes; ++S) {
    TStroke B;
    const int32_t Tool = Int(0, 9);
    B.SetBrushTool(uint8_t(Tool < 6 ? 0 : Tool < 8 ? 1 : Tool < 9 ? 3 : 2));
    B.SetTargetLayer(Int(0, kLayers - 1));
    B.SetColour(uint32_t(Int(0, 0xFFFFFF)));
    B.SetIfSize(true);
    B.SetMin(40);
    B.SetWidth(float(Int(2, 24)));
    B.SetGamma(1.5f);
    B.SetEffect(50);
    B.SetEnv(40);
    B.SetSpeed(30);
    float X = float(Int(0, kSide)), Y = float(Int(0, kSide));
    P.WriteStrokeBegin(B, X, Y, 0.5f);
    for (int32_t i = 1; i < kPointsPerStroke; ++i) {
      X += float(Int(-4, 4));
      Y += float(Int(-4, 4));
      P.WriteStrokePoint(B, X, Y, float(Int(300, 1000)) / 1024.0f);
    }
    P.WriteStrokeEnd();
    if (Int(0, 49) == 0) P.WriteUndo(B.TargetLayer);
  }
  P.WriteEnd();
}

struct TSeekFigures {
  double FirstPassMs = 0;
  double MedianMs = 0;
  double SlowestMs = 0;
  int64_t SnapshotBytes = 0;
  int32_t Snapshots = 0;
  int64_t Spacing = 0;
};
TSeekFigures Figures;

void BM_Seek(benchmark::State& State) {
  TEventPacket Recording;
  WriteRecording(Recording);
  for (auto _ : State) {
    TDrawingEngine Engine;
    Engine.Paper.Preview().ReleaseSurface();
    TNullPaperView Nowhere;
    if (!Engine.ImportAndReplay(Recording.Memory(), "bench", 1.0f, 0, Nowhere).Ok) {
      State.SkipWithError("the recording was refused");
      return;
    }
    const auto Start = TClock::now();
    TReplayController Controller(Engine);
    const int32_t Events = Controller.Index().EventCount();
    Controller.SeekTo(Events);
    Figures.FirstPassMs = Milliseconds(TClock::now() - Start);

    std::mt19937 Rng(7);
    TLatency Seeks;
    int32_t From = Events;
    for (int32_t i = 0; i < kSeeks; ++i) {
      const int32_t N = std::uniform_int_distribution<int32_t>(1, Events)(Rng);
      const auto Begin = TClock::now();
      Controller.SeekTo(N);
      Seeks.Times.push_back(Milliseconds(TClock::now() - Begin));
      if (Seeks.Times.back() > 2 * kSeekGoalMs)
        std::printf("  slow seek from event %d to %d: %.0f ms\n", From, N, Seeks.Times.back());
      From = N;
    }
    Seeks.Report(State);
    std::sort(Seeks.Times.begin(), Seeks.Times.end());
    Figures.MedianMs = Seeks.Times[Seeks.Times.size() / 2];
    Figures.SlowestMs = Seeks.Times.back();
    Figures.SnapshotBytes = Controller.SnapshotBytes();
    Figures.Snapshots = Controller.SnapshotCount();
    Figures.Spacing = Controller.Spacing();
    State.counters["slowest_ms"] = Figures.SlowestMs;
    State.counters["snapshot_MB"] = double(Figures.SnapshotBytes) / (1 << 20);
  }
}

void PrintSummary(int32_t Workers) {
  const double MB = double(Figures.SnapshotBytes) / (1 << 20);
  std::printf("\nseek in %d points on %d x %d, %d layers, %d workers\n", kStrokes * kPointsPerStroke, kSide, kSide,
              kLayers, Workers);
  std::printf("  first pass with snapshots  %9.0f ms\n", Figures.FirstPassMs);
  std::printf("  snapshots                  %9d (every %lld interpreter calls)\n", Figures.Snapshots,
              static_cast<long long>(Figures.Spacing));
  std::printf("  seek median                %9.1f ms\n", Figures.MedianMs);
  std::printf("  seek slowest of %d        %9.1f ms   goal <= %.0f ms: %s\n", kSeeks, Figures.SlowestMs,
              kSeekGoalMs, Figures.SlowestMs <= kSeekGoalMs ? "met" : "missed");
  std::printf("  snapshot memory            %9.0f MB   goal <= %lld MB: %s\n", MB,
              static_cast<long long>(kMemoryGoal >> 20), Figures.SnapshotBytes <= kMemoryGoal ? "met" : "missed");
  // The snapshots count the tiles the document does not share with them and
  // their layers' grids; the process's peak also holds the document itself.
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  std::printf("  process peak (document and all)  %5ld MB\n", Usage.ru_maxrss / 1024);
}

}  // namespace
}  // namespace quillora

int main(int argc, char** argv) {
  std::vector<char*> Args(argv, argv + argc);
  const int32_t Workers = quillora::TakeThreadsFlag(Args, quillora::AvailableCores());
  quillora::SetWorkerThreads(Workers);
  benchmark::RegisterBenchmark("seek/1M_points_2048px_24_layers", quillora::BM_Seek)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  if (!quillora::RunBenchmarks(Args, {})) return 1;
  quillora::PrintSummary(Workers);
  benchmark::Shutdown();
  return 0;
}
