// The tool windows keeping up with the picture, inside the real frame on the
// offscreen platform, over a 2048 x 2048 picture of 24 layers:
// - the layer window's list of 24 rows redrawn and painted while a stroke is
//   drawn (one pen sample, untimed, between refreshes);
// - the preview brought up to date and painted with its frame while a stroke
//   is drawn, and while a recording replays (one replay step, untimed,
//   between refreshes).
// Each refresh must stay under 2 ms. After the runs the preview's centre is
// checked against the composite scaled down, and the list against the rows.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/main_frame.h"
#include "app/windows/layer_window.h"
#include "app/windows/pointer_input.h"
#include "app/windows/preview_window.h"
#include "bench_run.h"
#include "core/settings_store.h"
#include "events/event_packet.h"

namespace quillora {
namespace {

constexpr int32_t kSide = 2048;
constexpr int32_t kLayers = 24;
constexpr int32_t kRefreshes = 400;
constexpr int32_t kSamplesPerStroke = 60;

// A recording: the 24-layer canvas, then strokes on every layer across the picture.
void WriteRecording(TEventPacket& P, bool WithStrokes) {
  P.WriteNewCanvas(kSide, kSide);
  for (int32_t i = 1; i < kLayers; ++i) P.WriteNewLayer(TBlendMode(i % 3));
  if (WithStrokes) {
    TStroke Brush;
    Brush.SetBrushTool(btPen);
    Brush.SetWidth(24);
    for (int32_t S = 0; S < 200; ++S) {
      Brush.SetTargetLayer(S % kLayers);
      Brush.SetColour(0x9E3779B9u * uint32_t(S + 1) >> 8);
      const float Y = float(40 + (S * 97) % (kSide - 80));
      P.WriteStrokeBegin(Brush, 40, Y, 1);
      for (int32_t i = 1; i < kSamplesPerStroke; ++i) P.WriteStrokePoint(Brush, float(40 + i * 32), Y + float(i % 7), 1);
      P.WriteStrokeEnd();
    }
  }
  P.WriteEnd();
}

class TProgram {
 public:
  TProgram() : Folder_(Dir_.path()) {
    Frame_ = std::make_unique<TQuilloraMain>(Settings_, Folder_);
    Frame_->SetAutoUpdate(false);
    Frame_->SetAsk([](const QString&) { return true; });
    Frame_->SetInform([](const QString&) {});
    Frame_->Commands().SetRunDialog([](QDialog&) { return int(QDialog::Accepted); });
    Frame_->resize(1600, 1000);
    Frame_->show();
    QApplication::processEvents();
    Frame_->Activate();
    Drawn_ = Open("layers.wpe", false, true);
    // Every row in view at once.
    TLayerWindow& List = Frame_->ToolWindows().LayerWindow();
    List.resize(TLayerWindow::kWindowWidth, kLayers * TLayerList::RowHeight + 80);
    Frame_->ToolWindows().PreviewWindow().resize(200, 200);
    QApplication::processEvents();
  }
  ~TProgram() {
    Frame_->close();
    Frame_.reset();
  }
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;

  TQuilloraMain& Frame() { return *Frame_; }
  TDrawWindow* Drawn() { return Drawn_; }
  // A window replaying the recording with strokes; a new one each time.
  TDrawWindow* StartReplay() { return Open("strokes" + std::to_string(++Replays_) + ".wpe", true, false); }
  // Makes W the active window, as the update step sees it.
  void Activate(TDrawWindow& W) {
    Frame_->Area().setActiveSubWindow(qobject_cast<QMdiSubWindow*>(W.parentWidget()));
    Frame_->Step().Run();
  }

 private:
  TDrawWindow* Open(const std::string& Name, bool WithStrokes, bool ToEnd) {
    const std::string File = (Dir_.path() + "/").toStdString() + Name;
    TEventPacket P;
    WriteRecording(P, WithStrokes);
    if (!P.ExportFile(File) || !Frame_->OpenByExtension(QString::fromStdString(File)))
      return nullptr;
    TDrawWindow* W = Frame_->ActiveDrawWindow();
    for (int i = 0; ToEnd && W && W->Engine().Replaying && i < 1'000'000; ++i) Frame_->Step().Run();
    if (!W || W->Paper().Width() != kSide) return nullptr;
    return W;
  }

  QTemporaryDir Dir_;
  TDataFolder Folder_;
  MemorySettingsStore Settings_;
  std::unique_ptr<TQuilloraMain> Frame_;
  TDrawWindow* Drawn_ = nullptr;
  int32_t Replays_ = 0;
};

// One pen sample of a stroke across the picture, strokes of kSamplesPerStroke samples.
void DrawSample(TQuilloraMain& Frame, TDrawWindow& W, int32_t i) {
  const TViewPoint At{64 + (i % kSamplesPerStroke) * 30, 64 + (i / kSamplesPerStroke * 53) % (kSide - 128)};
  TStroke& Brush = Frame.Brush();
  if (i % kSamplesPerStroke == 0) {
    TPointerInput::Release(W.Engine(), Brush, W.PaperView(), At);
    Brush.SetTargetLayer(W.Paper().Layers()->ActiveIndex());
    TPointerInput::Sample(W.Engine(), Brush, W.PaperView(), At, 1.0f);
  }
  TPointerInput::Sample(W.Engine(), Brush, W.PaperView(), At, 1.0f);
}

void EndStroke(TQuilloraMain& Frame, TDrawWindow& W) {
  TPointerInput::Release(W.Engine(), Frame.Brush(), W.PaperView(), {64, 64});
}

// Times Refresh after each sample of one long stroke, then ends the stroke;
// none when the picture could not be set up.
TDrawWindow* TimeDuringStroke(benchmark::State& State, TProgram& P, TLatency& Latency,
                              const std::function<void()>& Refresh) {
  TDrawWindow* W = P.Drawn();
  if (!W) {
    State.SkipWithError("the picture could not be set up");
    return nullptr;
  }
  P.Activate(*W);
  int32_t i = 0;
  for (auto _ : State) {
    DrawSample(P.Frame(), *W, i++);
    const TClock::time_point Start = TClock::now();
    Refresh();
    const double Took = Milliseconds(TClock::now() - Start);
    State.SetIterationTime(Took / 1000);
    Latency.Times.push_back(Took);
  }
  EndStroke(P.Frame(), *W);
  return W;
}

void BM_LayerListDuringStroke(benchmark::State& State, TProgram& P) {
  TLayerWindow& List = P.Frame().ToolWindows().LayerWindow();
  TLatency Latency;
  TDrawWindow* W = TimeDuringStroke(State, P, Latency, [&] {
    List.RefreshList();
    List.ListView().repaint();
  });
  if (!W) return;
  if (List.List().Rows(W->Paper()).size() != size_t(kLayers) || List.ListView().height() < kLayers * 50)
    State.SkipWithError("the list does not show all 24 rows");
  Latency.Report(State);
}

// The preview's centre pixel against the composite scaled the same way.
bool PreviewMatches(TPreviewWindow& Preview, TDrawWindow& W) {
  W.Paper().UpdatePendingPreview();
  TTC Expected;
  Expected.SetSize(W.Paper().Preview().Width(), W.Paper().Preview().Height());
  W.Paper().Composite().ScaleBoxTo(Expected);
  const int32_t X = Expected.Width() / 2, Y = Expected.Height() / 2;
  return Preview.Shown().pixel(X, Y) == (Expected.GetPixel(X, Y) | 0xFF000000u);
}

void BM_PreviewDuringStroke(benchmark::State& State, TProgram& P) {
  TPreviewWindow& Preview = P.Frame().ToolWindows().PreviewWindow();
  TLatency Latency;
  TDrawWindow* W = TimeDuringStroke(State, P, Latency, [&] {
    Preview.DrawPreview();
    Preview.Box().repaint();
  });
  if (!W) return;
  Preview.DrawPreview();
  if (!PreviewMatches(Preview, *W)) State.SkipWithError("the preview does not show the picture");
  Latency.Report(State);
}

void BM_PreviewDuringReplay(benchmark::State& State, TProgram& P) {
  TDrawWindow* W = P.StartReplay();
  if (!W) {
    State.SkipWithError("the recording could not be opened");
    return;
  }
  TPreviewWindow& Preview = P.Frame().ToolWindows().PreviewWindow();
  P.Activate(*W);
  TLatency Latency;
  for (auto _ : State) {
    if (W->Engine().Replaying) P.Frame().Step().Run();
    const TClock::time_point Start = TClock::now();
    Preview.DrawPreview();
    Preview.Box().repaint();
    const double Took = Milliseconds(TClock::now() - Start);
    State.SetIterationTime(Took / 1000);
    Latency.Times.push_back(Took);
  }
  if (!W->Engine().Replaying) State.SkipWithError("the replay ended before the runs did");
  if (!PreviewMatches(Preview, *W)) State.SkipWithError("the preview does not show the picture");
  Latency.Report(State);
}

std::string Name(const char* Bench) {
  return std::string(Bench) + "/iterations:" + std::to_string(kRefreshes) + "/manual_time";
}

// The medians on the console, the 99th percentiles kept quietly beside them.
class TLatencyReporter : public TRateReporter {
 public:
  TLatencyReporter() : TRateReporter({"median_ms"}) {
    P99.SetOutputStream(&Quiet_);
    P99.SetErrorStream(&Quiet_);
  }
  void ReportRuns(const std::vector<Run>& Runs) override {
    TRateReporter::ReportRuns(Runs);
    P99.ReportRuns(Runs);
  }

 private:
  std::ostream Quiet_{nullptr};

 public:
  TRateReporter P99{"p99_ms"};
};

const char* const kBenches[] = {"BM_LayerListDuringStroke", "BM_PreviewDuringStroke", "BM_PreviewDuringReplay"};

void RegisterAll(TProgram& P) {
  void (*const Runs[])(benchmark::State&, TProgram&) = {BM_LayerListDuringStroke, BM_PreviewDuringStroke,
                                                         BM_PreviewDuringReplay};
  for (size_t i = 0; i < std::size(Runs); ++i)
    benchmark::RegisterBenchmark(kBenches[i], [&P, Run = Runs[i]](benchmark::State& State) { Run(State, P); })
        ->Iterations(kRefreshes)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

void PrintSummary(const TLatencyReporter& Reporter, qreal Ratio) {
  std::printf("\n%d layers of %d x %d, device pixel ratio %.2g (medians of the runs, ms)\n", kLayers, kSide, kSide,
              double(Ratio));
  std::printf("%-40s %8s %8s  %s\n", "refresh", "median", "p99", "target median");
  const char* const Labels[] = {"layer list of 24 rows, during a stroke", "preview, during a stroke",
                                "preview, during a replay"};
  for (size_t i = 0; i < std::size(kBenches); ++i) {
    const double M = Reporter.Rate(Name(kBenches[i])), Q = Reporter.P99.Rate(Name(kBenches[i]));
    if (M > 0) std::printf("  %-38s %8.3f %8.3f  %s (< 2 ms)\n", Labels[i], M, Q, M < 2 ? "met" : "MISSED");
  }
}

}  // namespace
}  // namespace quillora

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QStandardPaths::setTestModeEnabled(true);
  QApplication App(argc, argv);
  QApplication::setOrganizationName("HarlowmedeBench");
  QApplication::setApplicationName("QuilloraBench");
  quillora::TProgram Program;
  quillora::RegisterAll(Program);
  quillora::TLatencyReporter Reporter;
  if (!quillora::RunBenchmarks({argv, argv + argc}, quillora::RepeatedRuns(), &Reporter)) return 1;
  quillora::PrintSummary(Reporter, QGuiApplication::primaryScreen()->devicePixelRatio());
  benchmark::Shutdown();
  return 0;
}
