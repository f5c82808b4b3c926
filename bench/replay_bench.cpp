// Replay of a recording, headless: 2,000 strokes of 100 points with mixed
// tools and widths on a 1024 x 1024 picture of four layers, run to its end
// through the drawing engine as quillora-cli runs it. Reported: stroke
// points per second, and where the time goes.
//
// How the shares are measured. The paper does a stroke point in one call
// (StrokeTo), so the split is taken two ways:
// 1. Variants: the same replay with the preview canvas released (nothing to
//    keep current, as in quillora-cli), at the preview window's size
//    (104 x 104, its paint box fitted to a square picture) and at the paper's
//    start-up size (4 x 4). The difference between the first two is the
//    share of preview updates in the program.
// 2. Phase timing: a harness replays the same recording doing a stroke
//    point's steps itself through the public calls StrokeTo is made of: the
//    brush's AddPoint and RenderSegment (the dabs), then the paper's
//    StrokeRefresh (the pen's and blur2's working-copy rebuild, composition
//    and the preview), each timed with a steady clock; stroke ends and every
//    other event go through the paper as usual and are timed too. Inside
//    StrokeRefresh, composition and the preview are timed by doing each once
//    more over the same rectangle (both write what they wrote before, so
//    this changes nothing); the rebuild is the rest. The harness must build
//    the same document as the engine, which is checked.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "brush/stroke.h"
#include "document/blend_mode.h"
#include "events/drawing_engine.h"
#include "events/event_packet.h"
#include "events/paper.h"
#include "bench_run.h"

namespace quillora {
namespace {

constexpr int32_t kSide = 1024;
constexpr int32_t kStrokes = 2000;
constexpr int32_t kPointsPerStroke = 100;
constexpr int64_t kPoints = int64_t(kStrokes) * kPointsPerStroke;
constexpr int32_t kPreviewSide = 104;
constexpr int32_t kRun = 25;

class TRandom {
 public:
  explicit TRandom(uint32_t Seed) : State_(Seed) {}
  uint32_t Next() {
    State_ ^= State_ << 13;
    State_ ^= State_ >> 17;
    State_ ^= State_ << 5;
    return State_;
  }
  // Uniform in [Low, High).
  double In(double Low, double High) { return Low + (High - Low) * double(Next() % 1000000u) / 1e6; }

 private:
  uint32_t State_;
};

// The recording: four layers (multiply, multiply, add, subtract), then the
// strokes in runs of kRun on one layer, as people draw, the layers taken in
// turn; each stroke's tool, width and colour drawn at random, its points
// along a gently curving path about 3 pixels apart.
std::vector<uint8_t> MakeRecording() {
  TEventPacket P;
  P.WriteNewCanvas(kSide, kSide);
  P.WritePaperColor(0xF4F0E8);
  P.WriteNewLayer(bmMultiply);
  P.WriteNewLayer(bmAdd);
  P.WriteNewLayer(bmSubtract);
  TRandom R(0x5EEDu);
  for (int32_t S = 0; S < kStrokes; ++S) {
    TStroke B;
    const uint8_t Tool = uint8_t(R.Next() % 5);
    B.SetBrushTool(Tool);
    B.SetColour(R.Next() & 0xFFFFFFu);
    B.SetGamma(1);
    B.SetIfSize(true);
    B.SetIfTransparency(true);
    switch (Tool) {
      case btPen:
        B.SetWidth(float(R.In(1.5, 8)));
        B.SetMin(50);
        break;
      case btWatercolour:
        B.SetWidth(float(R.In(8, 32)));
        B.SetEffect(65);
        B.SetEnv(40);
        B.SetSpeed(30);
        break;
      case btBlur:
        B.SetWidth(float(R.In(6, 20)));
        B.SetEffect(20);
        break;
      case btEraser:
        B.SetWidth(float(R.In(6, 24)));
        B.SetIfEdge(true);
        break;
      default:
        B.SetWidth(float(R.In(6, 20)));
        break;
    }
    B.SetTargetLayer(S / kRun % 4);
    double X = R.In(40, kSide - 40), Y = R.In(40, kSide - 40), A = R.In(0, 6.283), Turn = R.In(-0.05, 0.05);
    P.WriteStrokeBegin(B, float(X), float(Y), 0);
    for (int32_t I = 0; I < kPointsPerStroke; ++I) {
      A += Turn;
      X = std::clamp(X + 3 * std::cos(A), 0.0, double(kSide - 1));
      Y = std::clamp(Y + 3 * std::sin(A), 0.0, double(kSide - 1));
      P.WriteStrokePoint(B, float(X), float(Y), float(0.35 + 0.6 * std::sin(3.1416 * I / kPointsPerStroke)));
    }
    P.WriteStrokeEnd();
  }
  P.WriteEnd();
  const uint8_t* Data = P.Memory().Memory();
  return std::vector<uint8_t>(Data, Data + P.Memory().Size());
}

const std::string& RecordingFile() {
  static const std::string Path = [] {
    const std::string Name =
        (std::filesystem::temp_directory_path() / ("quillora_replay_bench_" + std::to_string(getpid()) + ".wpe"))
            .string();
    const std::vector<uint8_t> Bytes = MakeRecording();
    std::ofstream(Name, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    return Name;
  }();
  return Path;
}

enum TPreview { pvNone = 0, pvStartUp = 4, pvWindow = kPreviewSide };

void SetPreview(TPaper& Paper, int32_t Preview) {
  if (Preview == pvNone)
    Paper.Preview().ReleaseSurface();
  else
    Paper.Preview().SetSize(Preview, Preview);
}

// The engine's own headless replay, as quillora-cli render runs it.
void BM_Replay(benchmark::State& State) {
  const int32_t Preview = int32_t(State.range(0));
  TNullPaperView View;
  std::string Log;
  for (auto _ : State) {
    State.PauseTiming();
    auto Engine = std::make_unique<TDrawingEngine>();
    SetPreview(Engine->Paper, Preview);
    const TEngineResult Imported = Engine->ImportAndReplay(RecordingFile(), 1.0f, 0, View);
    if (!Imported.Ok) {
      State.SkipWithError(Imported.Detail.c_str());
      return;
    }
    State.ResumeTiming();
    Engine->ReplayToEnd(View);
    State.PauseTiming();
    Engine.reset();
    State.ResumeTiming();
  }
  State.counters["points/s"] = benchmark::Counter(double(State.iterations()) * double(kPoints),
                                                  benchmark::Counter::kIsRate);
}

// The start-up preview makes a replay take over a minute, so it runs only
// when asked for (--start-up-preview).
void RegisterReplays(bool StartUp) {
  auto* B = benchmark::RegisterBenchmark("BM_Replay", BM_Replay);
  B->ArgName("preview")->Arg(pvNone)->Arg(pvWindow);
  if (StartUp) B->Arg(pvStartUp);
  B->Iterations(1)->Unit(benchmark::kMillisecond);
}

// ---- phase timing ----

using TClock = std::chrono::steady_clock;

struct TPhases {
  double Dabs = 0, Refresh = 0, Compose = 0, Preview = 0, StrokeHeads = 0, StrokeEnds = 0, OtherEvents = 0,
         Total = 0;
  std::string Document;  // DescribeDocument at the end, to hold against the engine's
};

double Seconds(TClock::time_point A, TClock::time_point B) { return std::chrono::duration<double>(B - A).count(); }

TPhases ReplayInPhases() {
  TPhases Ph;
  TPaper Paper;
  SetPreview(Paper, pvWindow);
  TEventPacket Packet;
  if (!Packet.ImportFile(RecordingFile())) return Ph;
  TStroke Brush;
  TNullPaperView View;
  TTC Scratch;
  const auto Start = TClock::now();
  for (;;) {
    if (!Packet.InStroke()) {
      const uint8_t* Next = Packet.Memory().ReadPointer();
      const bool Head = Packet.Memory().Available() >= 2 && IsStrokeOpcode(uint16_t(Next[0] | Next[1] << 8));
      uint16_t Opcode = 0;
      bool RefreshAll = false;
      const auto T0 = TClock::now();
      const bool More = Paper.Interpret(Packet, Brush, View, Opcode, RefreshAll);
      (Head ? Ph.StrokeHeads : Ph.OtherEvents) += Seconds(T0, TClock::now());
      if (!More) break;
      continue;
    }
    // One stroke point, as StrokeTo does it.
    float X = 0, Y = 0, P = 0;
    const bool Last = Packet.ReadStrokePoint(X, Y, P);
    TLayerMng& Layers = *Paper.Layers();
    const int32_t Layer = Brush.TargetLayer;
    if (Paper.StrokeOpen(Brush) && Layers.HasLayer(Layer) && Layers.Flow().Holds(Layer)) {
      const auto T0 = TClock::now();
      Brush.AddPoint(X, Y, P);
      Brush.RenderSegment(Layers.FlowPixels(Layer), Layers.FlowCoverage(Layer), *Layers.LayerPixels(Layer));
      const auto T1 = TClock::now();
      int32_t Left, Top, Right, Bottom;
      Brush.SegmentDirtyRect(Left, Top, Right, Bottom);
      Paper.StrokeRefresh(View, Brush, Left, Top, Right, Bottom);
      const auto T2 = TClock::now();
      Ph.Dabs += Seconds(T0, T1);
      Ph.Refresh += Seconds(T1, T2);
      // The two parts of the refresh done once more, each alone.
      const int32_t L = std::max(Left, 0), T = std::max(Top, 0);
      const int32_t W = std::min(Right, Paper.Width()) - L, H = std::min(Bottom, Paper.Height()) - T;
      if (W > 0 && H > 0) {
        const auto C0 = TClock::now();
        Layers.ComposeRect(Paper.Composite(), L, T, W, H, L, T, Layer);
        const auto C1 = TClock::now();
        Paper.UpdatePreviewRect(L, T, W, H);
        const auto C2 = TClock::now();
        Ph.Compose += Seconds(C0, C1);
        Ph.Preview += Seconds(C1, C2);
      }
    }
    if (Last) {
      const auto T0 = TClock::now();
      int32_t RX, RY, RW, RH;
      Paper.EndStroke(Brush, View, RX, RY, RW, RH);
      Ph.StrokeEnds += Seconds(T0, TClock::now());
    }
  }
  Ph.Total = Seconds(Start, TClock::now()) - Ph.Compose - Ph.Preview;
  Paper.RecompositeAll();
  Ph.Document = DescribeDocument(Paper);
  return Ph;
}

std::string EngineDocument() {
  TDrawingEngine Engine;
  TNullPaperView View;
  SetPreview(Engine.Paper, pvWindow);
  Engine.OpenToEnd(RecordingFile(), 1.0f, View);
  Engine.Paper.RecompositeAll();
  return DescribeDocument(Engine.Paper);
}

void PrintSummary(const TRateReporter& Reporter) {
  std::printf("\n%d strokes of %d points (%lld points), mixed tools and widths, %d x %d, four layers\n", kStrokes,
              kPointsPerStroke, static_cast<long long>(kPoints), kSide, kSide);
  const auto Rate = [&Reporter](int32_t Preview) {
    return Reporter.Rate("BM_Replay/preview:" + std::to_string(Preview) + "/iterations:1");
  };
  const double None = Rate(pvNone), Window = Rate(pvWindow), StartUp = Rate(pvStartUp);
  if (None > 0) std::printf("  no preview (quillora-cli):        %10.0f points/s\n", None);
  if (Window > 0) std::printf("  %d x %d preview (the program):   %10.0f points/s\n", kPreviewSide, kPreviewSide, Window);
  if (StartUp > 0) std::printf("  4 x 4 start-up preview:           %10.0f points/s\n", StartUp);
  if (None > 0 && Window > 0)
    std::printf("  preview updates, from the variants: %.1f %% of the program's replay time\n",
                100.0 * (1.0 - Window / None));

  const TPhases Ph = ReplayInPhases();
  if (Ph.Total <= 0) {
    std::printf("\nphase timing failed: the recording could not be read\n");
    return;
  }
  const double Rebuild = std::max(0.0, Ph.Refresh - Ph.Compose - Ph.Preview);
  const double Rest =
      std::max(0.0, Ph.Total - Ph.Dabs - Ph.Refresh - Ph.StrokeHeads - Ph.StrokeEnds - Ph.OtherEvents);
  auto Share = [&](double T) { return 100.0 * T / Ph.Total; };
  std::printf("\nphase timing, %d x %d preview: %.2f s in all, %.0f points/s\n", kPreviewSide, kPreviewSide, Ph.Total,
              double(kPoints) / Ph.Total);
  const struct {
    const char* Name;
    double Time;
  } Rows[] = {
      {"dabs (AddPoint, RenderSegment)", Ph.Dabs},
      {"composition of each segment's rectangle", Ph.Compose},
      {"preview updates", Ph.Preview},
      {"pen and blur2 working-copy rebuild", Rebuild},
      {"stroke heads (flow slot preparation)", Ph.StrokeHeads},
      {"stroke ends (undo snapshot, copy back, thumbnail)", Ph.StrokeEnds},
      {"other events", Ph.OtherEvents},
      {"reading points, bookkeeping", Rest},
  };
  for (const auto& Row : Rows) std::printf("  %-52s %5.1f %%\n", Row.Name, Share(Row.Time));
  std::printf("  the harness built the engine's document: %s\n", Ph.Document == EngineDocument() ? "yes" : "NO");
}

}  // namespace
}  // namespace quillora

int main(int argc, char** argv) {
  // Each replay takes seconds and is measured once; give
  // --benchmark_repetitions=N for medians on a busy machine.
  std::vector<char*> Args;
  bool StartUp = false;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::string(argv[i]) == "--start-up-preview")
      StartUp = true;
    else
      Args.push_back(argv[i]);
  }
  quillora::RegisterReplays(StartUp);
  quillora::TRateReporter Reporter({"points/s"});
  if (!quillora::RunBenchmarks(Args, {}, &Reporter)) return 1;
  quillora::PrintSummary(Reporter);
  std::filesystem::remove(quillora::RecordingFile());
  benchmark::Shutdown();
  return 0;
}
