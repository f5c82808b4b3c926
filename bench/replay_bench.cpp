// Replay of a recording: 2,000 strokes of 100 points with mixed tools and
// widths on a 1024 x 1024 picture of four layers, run to its end two ways:
// 1. Headless, through the drawing engine as quillora-cli runs it: nothing is
//    shown, so only the final picture is composited.
// 2. As the program replays into a drawing window on screen: one replay
//    call per update step through the engine's ReplayStep, every change
//    composited and shown (the transfer to the screen is the window's and is
//    left out), and the 104 x 104 preview (the preview window's paint box
//    fitted to a square picture) taken every 500 ms, as the update step
//    refreshes the preview window while replaying.
// Reported: stroke points per second against the targets, the fingerprint
// of the final document for each way and worker count, and where the time
// goes.
//
// How the shares are measured. The paper does a stroke point in one call
// (StrokeTo), so a harness replays the same recording doing a stroke
// point's steps itself through the public calls StrokeTo is made of: the
// brush's AddPoint and RenderSegment (the dabs), then the paper's
// StrokeRefresh (the pen's and blur2's working-copy rebuild and
// composition) and the preview update, each timed with a steady clock;
// stroke ends and every other event go through the paper as usual and are
// timed too. Composition is timed by doing it once more over the same
// rectangle (it writes what it wrote before, so this changes nothing); the
// rebuild is the rest of the refresh. The harness must build the same
// document as the engine, which is checked.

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
#include "core/workers.h"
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

void SetPreview(TPaper& Paper, int32_t Side) {
  if (Side == 0)
    Paper.Preview().ReleaseSurface();
  else
    Paper.Preview().SetSize(Side, Side);
}

// A drawing window on screen, less the screen: the paper composites and
// shows every change as it would for the program's window.
class TShownView final : public TPaperView {
 public:
  bool CanShow() const override { return true; }
  int32_t ClientWidth() const override { return 1200; }
  int32_t ClientHeight() const override { return 1100; }
  int32_t ScrollMargin() const override { return 960; }
  void Show(const TViewBlit&, const TTC&, const TTC&) override { ++Shown; }
  int64_t Shown = 0;
};

enum TWay { wyHeadless = 0, wyProgram = 1 };

// How often the update step refreshes the preview window while replaying.
constexpr auto kPreviewRefresh = std::chrono::milliseconds(500);

// The update step's share of a replay: one replay call, on a full refresh
// the recomposite, repaint and preview of FullRefresh, and the preview taken
// when the preview window's refresh is due.
void ProgramStep(TDrawingEngine& Engine, TPaperView& View, TClock::time_point& LastPreview) {
  const TReplayStep Step = Engine.ReplayStep(0, false, View);
  if (Step.RefreshAll) {
    Engine.Paper.RecompositeAll();
    Engine.Paper.PaintWindow(View);
    Engine.Paper.UpdatePreview();
  }
  if (const auto Now = TClock::now(); Now - LastPreview > kPreviewRefresh) {
    benchmark::DoNotOptimize(Engine.Paper.Preview().Data());
    LastPreview = Now;
  }
}

// The recording replayed to its end one way; the engine is left with the
// final document.
std::unique_ptr<TDrawingEngine> Replay(TWay Way, int32_t PreviewSide, std::string* Error) {
  auto Engine = std::make_unique<TDrawingEngine>();
  SetPreview(Engine->Paper, Way == wyHeadless ? 0 : PreviewSide);
  TNullPaperView Nowhere;
  TShownView Shown;
  TPaperView& View = Way == wyHeadless ? static_cast<TPaperView&>(Nowhere) : Shown;
  const TEngineResult Imported = Engine->ImportAndReplay(RecordingFile(), 1.0f, 0, View);
  if (!Imported.Ok) {
    *Error = Imported.Detail;
    return nullptr;
  }
  if (Way == wyHeadless) {
    const TEngineResult Done = Engine->ReplayToEnd(View);
    if (!Done.Ok) *Error = Done.Detail;
  } else {
    TClock::time_point LastPreview = TClock::now();
    while (Engine->Replaying) ProgramStep(*Engine, View, LastPreview);
    benchmark::DoNotOptimize(Engine->Paper.Preview().Data());
  }
  return Engine;
}

void BM_Replay(benchmark::State& State) {
  const auto Way = TWay(State.range(0));
  const int32_t PreviewSide = int32_t(State.range(1));
  SetWorkerThreads(int32_t(State.range(2)));
  for (auto _ : State) {
    std::string Error;
    std::unique_ptr<TDrawingEngine> Engine = Replay(Way, PreviewSide, &Error);
    State.PauseTiming();
    if (!Engine || !Error.empty()) {
      State.SkipWithError(Error.c_str());
      return;
    }
    Engine.reset();
    State.ResumeTiming();
  }
  State.counters["points/s"] = benchmark::Counter(double(State.iterations()) * double(kPoints),
                                                  benchmark::Counter::kIsRate);
}

std::string ReplayName(TWay Way, int32_t PreviewSide, int32_t Workers) {
  return "BM_Replay/way:" + std::to_string(int(Way)) + "/preview:" + std::to_string(PreviewSide) +
         "/workers:" + std::to_string(Workers) + "/iterations:1/real_time";
}

// The program's start-up preview of 4 x 4 averages a quarter of the picture
// into each of its pixels on every step, so it runs only when asked for
// (--start-up-preview).
void RegisterReplays(bool StartUp, int32_t Workers) {
  auto* B = benchmark::RegisterBenchmark("BM_Replay", BM_Replay);
  B->ArgNames({"way", "preview", "workers"});
  for (const int32_t N : {1, Workers}) {
    B->Args({wyHeadless, 0, N})->Args({wyProgram, kPreviewSide, N});
    if (StartUp) B->Args({wyProgram, 4, N});
    if (Workers == 1) break;
  }
  B->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

// The final document and composite of a replay, which must not depend on
// the way or the number of workers.
uint64_t ReplayFingerprint(TWay Way, int32_t Workers) {
  SetWorkerThreads(Workers);
  std::string Error;
  const std::unique_ptr<TDrawingEngine> Engine = Replay(Way, kPreviewSide, &Error);
  if (!Engine) return 0;
  const std::string Text = DescribeDocument(Engine->Paper);
  TFingerprint F;
  F.Add(Text.data(), Text.size());
  const TTC& C = Engine->Paper.Composite();
  F.Add(C.Data(), size_t(C.Width()) * size_t(C.Height()) * 4);
  return F.Value();
}

// ---- phase timing ----

struct TPhases {
  double Dabs = 0, Refresh = 0, Compose = 0, Preview = 0, StrokeHeads = 0, StrokeEnds = 0, OtherEvents = 0,
         Total = 0;
  std::string Document;  // DescribeDocument at the end, to hold against the engine's
};

double Seconds(TClock::time_point A, TClock::time_point B) { return std::chrono::duration<double>(B - A).count(); }

TPhases ReplayInPhases() {
  TPhases Ph;
  TPaper Paper;
  SetPreview(Paper, kPreviewSide);
  TEventPacket Packet;
  if (!Packet.ImportFile(RecordingFile())) return Ph;
  TStroke Brush;
  TShownView View;
  const auto Start = TClock::now();
  TClock::time_point LastPreview = Start;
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
      if (T2 - LastPreview > kPreviewRefresh) {
        benchmark::DoNotOptimize(Paper.Preview().Data());
        LastPreview = TClock::now();
        Ph.Preview += Seconds(T2, LastPreview);
      }
      // The refresh's composition done once more, alone.
      const int32_t L = std::max(Left, 0), T = std::max(Top, 0);
      const int32_t W = std::min(Right, Paper.Width()) - L, H = std::min(Bottom, Paper.Height()) - T;
      if (W > 0 && H > 0) {
        const auto C0 = TClock::now();
        Layers.ComposeRect(Paper.Composite(), L, T, W, H, L, T, Layer);
        Ph.Compose += Seconds(C0, TClock::now());
      }
    }
    if (Last) {
      const auto T0 = TClock::now();
      int32_t RX, RY, RW, RH;
      Paper.EndStroke(Brush, View, RX, RY, RW, RH);
      Ph.StrokeEnds += Seconds(T0, TClock::now());
    }
  }
  Ph.Total = Seconds(Start, TClock::now()) - Ph.Compose;
  Paper.RecompositeAll();
  Ph.Document = DescribeDocument(Paper);
  return Ph;
}

std::string EngineDocument() {
  TDrawingEngine Engine;
  TNullPaperView View;
  Engine.OpenToEnd(RecordingFile(), 1.0f, View);
  return DescribeDocument(Engine.Paper);
}

std::string Verdict(bool Met, const char* Target) { return std::string(Met ? "met" : "MISSED") + " (" + Target + ")"; }

void PrintSummary(const TRateReporter& Reporter, bool StartUp, int32_t Workers) {
  std::printf("\n%d strokes of %d points (%lld points), mixed tools and widths, %d x %d, four layers\n", kStrokes,
              kPointsPerStroke, static_cast<long long>(kPoints), kSide, kSide);
  std::printf("%-44s %8s %12s  %s\n", "", "workers", "points/s", "target");
  const struct {
    TWay Way;
    int32_t Preview;
    const char* Name;
    double Want;
    const char* Target;
  } Rows[] = {{wyHeadless, 0, "headless (quillora-cli)", 200000, ">= 200,000 points/s"},
              {wyProgram, kPreviewSide, "shown, with the program's 104 x 104 preview", 150000, ">= 150,000 points/s"},
              {wyProgram, 4, "shown, with the 4 x 4 start-up preview", 0, ""}};
  for (const auto& Row : Rows) {
    if (Row.Preview == 4 && !StartUp) continue;
    for (const int32_t N : {1, Workers}) {
      const double Rate = Reporter.Rate(ReplayName(Row.Way, Row.Preview, N));
      if (Rate > 0)
        std::printf("%-44s %8d %12.0f  %s\n", Row.Name, N, Rate,
                    Row.Want > 0 ? Verdict(Rate >= Row.Want, Row.Target).c_str() : "-");
      if (Workers == 1) break;
    }
  }

  std::printf("\nfingerprint of the final document and composite (the same every way and with %d workers?)\n",
              Workers);
  const uint64_t One = ReplayFingerprint(wyHeadless, 1);
  bool Same = true;
  for (const TWay Way : {wyHeadless, wyProgram})
    for (const int32_t N : {1, Workers}) Same = Same && ReplayFingerprint(Way, N) == One;
  std::printf("  %016llx %s\n", static_cast<unsigned long long>(One), Same ? "same" : "DIFFERENT");
  SetWorkerThreads(Workers);

  const TPhases Ph = ReplayInPhases();
  if (Ph.Total <= 0) {
    std::printf("\nphase timing failed: the recording could not be read\n");
    return;
  }
  const double Rebuild = std::max(0.0, Ph.Refresh - Ph.Compose);
  const double Rest = std::max(0.0, Ph.Total - Ph.Dabs - Ph.Refresh - Ph.Preview - Ph.StrokeHeads - Ph.StrokeEnds -
                                        Ph.OtherEvents);
  auto Share = [&](double T) { return 100.0 * T / Ph.Total; };
  std::printf("\nphase timing, shown with the %d x %d preview: %.2f s in all, %.0f points/s\n", kPreviewSide,
              kPreviewSide, Ph.Total, double(kPoints) / Ph.Total);
  const struct {
    const char* Name;
    double Time;
  } Phases[] = {
      {"dabs (AddPoint, RenderSegment)", Ph.Dabs},
      {"composition of each segment's rectangle", Ph.Compose},
      {"preview updates, twice a second", Ph.Preview},
      {"pen and blur2 working-copy rebuild, showing", Rebuild},
      {"stroke heads (flow slot preparation)", Ph.StrokeHeads},
      {"stroke ends (undo snapshot, copy back, thumbnail)", Ph.StrokeEnds},
      {"other events", Ph.OtherEvents},
      {"reading points, bookkeeping", Rest},
  };
  for (const auto& Row : Phases) std::printf("  %-52s %5.1f %%\n", Row.Name, Share(Row.Time));
  std::printf("  the harness built the engine's document: %s\n", Ph.Document == EngineDocument() ? "yes" : "NO");
}

}  // namespace
}  // namespace quillora

int main(int argc, char** argv) {
  // Each replay takes seconds; the median of five is reported.
  std::vector<char*> Args;
  bool StartUp = false;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::string(argv[i]) == "--start-up-preview")
      StartUp = true;
    else
      Args.push_back(argv[i]);
  }
  const int32_t Workers = quillora::TakeThreadsFlag(Args, quillora::AvailableCores());
  quillora::RegisterReplays(StartUp, Workers);
  quillora::TRateReporter Reporter({"points/s"});
  if (!quillora::RunBenchmarks(Args, quillora::RepeatedRuns(), &Reporter)) return 1;
  quillora::PrintSummary(Reporter, StartUp, Workers);
  std::filesystem::remove(quillora::RecordingFile());
  benchmark::Shutdown();
  return 0;
}
