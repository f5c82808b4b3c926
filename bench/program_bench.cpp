// The program's drawing window inside the real frame, on the offscreen
// platform, over a 2048 x 2048 picture of 24 painted layers:
// - a pointer sample to repainted widget pixels: a mouse move sent to the
//   window with the button held (width-20 pen at 100 %), then the posted
//   repaint delivered, in a 1280 x 800 and a 3840 x 2160 window; beside it
//   the engine's stroke step alone (the same samples into a view no widget
//   shows), the bound the window adds its event and paint work to. The
//   press and release between strokes are not timed;
// - a full repaint of a 1920 x 1080 view at 25, 100 and 400 % and rotated
//   at 100 %.
// Every timed sample is checked afterwards in the window's backing store:
// it shows the composite's new pixel just ahead of the sample, and a
// repaint shows the view's pixel at the centre.
// With QT_SCALE_FACTOR=2 the same runs at a device pixel ratio of 2.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBackingStore>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/frame/document_commands.h"
#include "app/frame/main_frame.h"
#include "app/windows/pointer_input.h"
#include "bench_run.h"
#include "core/block_image.h"
#include "core/settings_store.h"
#include "events/event_packet.h"

namespace quillora {
namespace {

constexpr int32_t kSide = 2048;
constexpr int32_t kLayers = 24;
constexpr float kPenWidth = 20;
constexpr int32_t kSamples = 3000;
constexpr int32_t kSamplesPerStroke = 100;
// Farther apart than the pen's least recorded distance (20 / 4 + 2), so every
// sample is drawn.
constexpr int32_t kSampleStep = 9;
// Enough for the 99th percentile to be more than the slowest repaint.
constexpr int32_t kRepaints = 1000;

// Fully painted layers: every tile holds a gradient with a grain, light
// under multiply and dark under add and subtract, so the stack stays
// mid-grey and every layer changes the result.
void PaintLayer(TLayer& Layer, int32_t Index) {
  const bool Multiply = Layer.Mode() == bmMultiply;
  uint32_t Grain = 0x9E3779B9u * uint32_t(Index + 1) | 1;
  for (int32_t TY = 0; TY < kSide / kTileSize; ++TY)
    for (int32_t TX = 0; TX < kSide / kTileSize; ++TX) {
      TTC* Tile = Layer.Pixels().GetOrCreateTile(TX, TY);
      for (int32_t y = 0; y < kTileSize; ++y) {
        uint32_t* Row = Tile->Row(y);
        for (int32_t x = 0; x < kTileSize; ++x) {
          Grain ^= Grain << 13;
          Grain ^= Grain >> 17;
          Grain ^= Grain << 5;
          const uint32_t R = uint32_t(TX * 7 + Index) & 31, G = uint32_t(TY * 5 + Index) & 31, B = Grain & 31;
          const uint32_t Pixel = Multiply ? (0xFFFFFFu - (R << 16 | G << 8 | B)) : ((R / 4) << 16 | (G / 4) << 8 | B / 4);
          Row[x] = 0xFF000000u | Pixel;
        }
      }
    }
}

class TProgram {
 public:
  TProgram() : Folder_(Dir_.path()) {
    Frame_ = std::make_unique<TQuilloraMain>(Settings_, Folder_);
    Frame_->SetAutoUpdate(false);
    Frame_->SetAsk([](const QString&) { return true; });
    Frame_->SetInform([](const QString&) {});
    // Dialogs (the replay scale of the opened recording) taken as they stand.
    Frame_->Commands().SetRunDialog([](QDialog&) { return int(QDialog::Accepted); });
    // Room for the largest window in device pixels, and the frame around it.
    Frame_->resize((QSizeF(4200, 2500) / QGuiApplication::primaryScreen()->devicePixelRatio()).toSize());
    Frame_->show();
    QApplication::processEvents();
    Frame_->Activate();
    Open();
  }
  ~TProgram() {
    Frame_->close();
    Frame_.reset();
  }
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;

  bool Ok() const { return Window_ != nullptr; }
  TDrawWindow& Window() { return *Window_; }
  TQuilloraMain& Frame() { return *Frame_; }
  // A view of the paper that no widget shows: the engine's stroke step with
  // its transfer into a surface, and nothing of the toolkit.
  TDrawView& Unshown() { return Unshown_; }

  // The window's client area at Size device pixels, the view upright at
  // Zoom and centred on the picture.
  bool Place(QSize Size, int32_t Zoom) {
    auto* Sub = qobject_cast<QMdiSubWindow*>(Window_->parentWidget());
    if (!Sub) return false;
    Sub->resize(Sub->size() - Window_->size() + (QSizeF(Size) / Ratio()).toSize());
    QApplication::processEvents();
    TDisplay& D = Window_->Paper().Display();
    D.SetAngle(0);
    Window_->SetScrollBarsVisible(true);
    D.ZoomIndex = Zoom;
    Window_->CenterOn(false, kSide / 2, kSide / 2);
    QApplication::sendPostedEvents();
    return Window_->ClientSize() == TViewSize{Size.width(), Size.height()};
  }

  qreal Ratio() const { return Window_->devicePixelRatioF(); }
  // A device point of the client area in the window's logical pixels, as events carry it.
  QPointF Logical(QPoint Device) const { return QPointF(Device) / Ratio(); }

  // The window's pixel on screen at device point P of its client area.
  uint32_t ShownPixel(QPoint P) const {
    auto* Image = dynamic_cast<QImage*>(Window_->backingStore()->paintDevice());
    if (!Image) return 0;
    const QPoint At = (QPointF(Window_->mapTo(Window_->window(), QPoint(0, 0))) * Ratio()).toPoint() + P;
    if (!Image->rect().contains(At)) return 0;
    return Image->pixel(At) | 0xFF000000u;
  }

 private:
  void Open() {
    TEventPacket P;
    P.WriteNewCanvas(kSide, kSide);
    for (int32_t i = 1; i < kLayers; ++i) P.WriteNewLayer(TBlendMode(i % 3));
    P.WriteEnd();
    const std::string File = (Dir_.path() + "/layers.wpe").toStdString();
    if (!P.ExportFile(File) || !Frame_->OpenByExtension(QString::fromStdString(File))) return;
    TDrawWindow* W = Frame_->ActiveDrawWindow();
    for (int i = 0; W && W->Engine().Replaying && i < 1'000'000; ++i) Frame_->Step().Run();
    if (!W || W->Engine().Replaying || W->Paper().Layers()->LayerCount() != kLayers) return;
    for (int32_t i = 0; i < kLayers; ++i) PaintLayer(*W->Paper().Layers()->Layer(i), i);
    W->FullRefresh(true);
    TStroke& Brush = Frame_->Brush();
    Brush.SetBrushTool(btPen);
    Brush.SetWidth(kPenWidth);
    Brush.SetColour(0x203080);
    Window_ = W;
  }

  QTemporaryDir Dir_;
  TDataFolder Folder_;
  MemorySettingsStore Settings_;
  std::unique_ptr<TQuilloraMain> Frame_;
  TDrawWindow* Window_ = nullptr;
  TDrawView Unshown_{[](const QRect&) {}};
};

// Sample i of the run, in device pixels of a client area of Size: strokes
// of kSamplesPerStroke samples across a 900 x 600 box at the centre, back
// and forth, each a few rows below the last.
QPoint SamplePoint(QSize Size, int32_t i) {
  const int32_t Stroke = i / kSamplesPerStroke, Step = i % kSamplesPerStroke;
  const int32_t Left = Size.width() / 2 - 450, Top = Size.height() / 2 - 300;
  const int32_t X = Stroke % 2 ? 900 - Step * kSampleStep : Step * kSampleStep;
  return {Left + X, Top + (Stroke * 37) % 600};
}

// A point the sample's segment covers and the stroke did not before: a few
// pixels on along the stroke, beyond the last dab's reach.
QPoint FreshPoint(QSize Size, int32_t i) {
  const int32_t Stroke = i / kSamplesPerStroke;
  return SamplePoint(Size, i) + QPoint(Stroke % 2 ? -5 : 5, 0);
}

// Each stroke in its own colour, so a stroke over an earlier one still
// changes what is shown.
uint32_t StrokeColour(int32_t i) { return 0x9E3779B9u * uint32_t(i / kSamplesPerStroke + 1) >> 8; }

// A mouse event at device point At of the window's client area.
void SendMouse(TProgram& P, QEvent::Type Type, QPoint At, Qt::MouseButton Button, Qt::MouseButtons Buttons) {
  TDrawWindow& W = P.Window();
  const QPointF Point = P.Logical(At);
  QMouseEvent Event(Type, Point, W.mapToGlobal(Point), Button, Buttons, Qt::NoModifier);
  QApplication::sendEvent(&W, &Event);
}

void BM_PointerToPixels(benchmark::State& State, TProgram& P) {
  const QSize Size(int(State.range(0)), int(State.range(1)));
  if (!P.Ok() || !P.Place(Size, 0)) {
    State.SkipWithError("the drawing window could not be set up");
    return;
  }
  TDrawWindow& W = P.Window();
  TLatency Latency;
  int32_t Changed = 0, i = 0;
  for (auto _ : State) {
    const QPoint At = SamplePoint(Size, i);
    if (i % kSamplesPerStroke == 0) {
      SendMouse(P, QEvent::MouseButtonRelease, At, Qt::LeftButton, Qt::NoButton);
      P.Frame().Brush().SetColour(StrokeColour(i));
      SendMouse(P, QEvent::MouseButtonPress, At, Qt::LeftButton, Qt::LeftButton);
      QApplication::sendPostedEvents();
    }
    const QPoint Fresh = FreshPoint(Size, i);
    const uint32_t Before = P.ShownPixel(Fresh);
    const TClock::time_point Start = TClock::now();
    SendMouse(P, QEvent::MouseMove, At, Qt::NoButton, Qt::LeftButton);
    QApplication::sendPostedEvents();
    const double Took = Milliseconds(TClock::now() - Start);
    State.SetIterationTime(Took / 1000);
    Latency.Times.push_back(Took);
    const TViewPoint Picture = W.ToPicture({Fresh.x(), Fresh.y()});
    const uint32_t Shown = P.ShownPixel(Fresh);
    if (Shown != (W.Paper().Composite().GetPixel(Picture.X, Picture.Y) | 0xFF000000u)) {
      State.SkipWithError("the window does not show the composite at the sample");
      break;
    }
    Changed += Shown != Before;
    ++i;
  }
  SendMouse(P, QEvent::MouseButtonRelease, SamplePoint(Size, i), Qt::LeftButton, Qt::NoButton);
  QApplication::sendPostedEvents();
  if (Changed < i / 2) State.SkipWithError("most samples changed nothing on screen");
  Latency.Report(State);
}

// The same samples without the toolkit: the pointer routine's stroke step
// straight into an unshown view of the window's size.
void BM_EngineStrokeStep(benchmark::State& State, TProgram& P) {
  const QSize Size(int(State.range(0)), int(State.range(1)));
  if (!P.Ok() || !P.Place(Size, 0)) {
    State.SkipWithError("the drawing window could not be set up");
    return;
  }
  TDrawWindow& W = P.Window();
  TDrawView& View = P.Unshown();
  View.Resize(W.ClientSize().Width, W.ClientSize().Height, P.Ratio());
  TDrawingEngine& Engine = W.Engine();
  TStroke& Brush = P.Frame().Brush();
  TLatency Latency;
  int32_t i = 0;
  for (auto _ : State) {
    const QPoint At = SamplePoint(Size, i);
    const TViewPoint Picture = W.ToPicture({At.x(), At.y()});
    if (i % kSamplesPerStroke == 0) {
      TPointerInput::Release(Engine, Brush, View, Picture);
      TPointerInput::Sample(Engine, Brush, View, Picture, 1.0f);
    }
    const TClock::time_point Start = TClock::now();
    TPointerInput::Sample(Engine, Brush, View, Picture, 1.0f);
    const double Took = Milliseconds(TClock::now() - Start);
    State.SetIterationTime(Took / 1000);
    Latency.Times.push_back(Took);
    ++i;
  }
  const QPoint End = SamplePoint(Size, i);
  TPointerInput::Release(Engine, Brush, View, W.ToPicture({End.x(), End.y()}));
  W.RefreshView();
  QApplication::sendPostedEvents();
  Latency.Report(State);
}

// The whole view shown again from the composite and painted: what a scroll,
// a zoom step or an exposed window costs.
void BM_FullRepaint(benchmark::State& State, TProgram& P) {
  const int32_t Zoom = int32_t(State.range(0));
  const bool Rotated = State.range(1) != 0;
  if (!P.Ok() || !P.Place(QSize(1920, 1080), Zoom)) {
    State.SkipWithError("the drawing window could not be set up");
    return;
  }
  TDrawWindow& W = P.Window();
  TDisplay& D = W.Paper().Display();
  if (Rotated) {
    D.SetRotationCenter(kSide / 2.0f, kSide / 2.0f);
    D.SetAngle(0.5f);
    W.SetScrollBarsVisible(false);
  }
  TLatency Latency;
  const QPoint Middle(960, 540);
  for (auto _ : State) {
    const TClock::time_point Start = TClock::now();
    W.RefreshView();
    QApplication::sendPostedEvents();
    const double Took = Milliseconds(TClock::now() - Start);
    State.SetIterationTime(Took / 1000);
    Latency.Times.push_back(Took);
  }
  // The window shows what the view drew, and a direct view draws the composite.
  const TViewPoint Picture = W.ToPicture({Middle.x(), Middle.y()});
  const uint32_t Shown = P.ShownPixel(Middle);
  if (Shown != W.View().Surface().pixel(Middle) ||
      (!D.IsResampled() && Shown != (W.Paper().Composite().GetPixel(Picture.X, Picture.Y) | 0xFF000000u)))
    State.SkipWithError("the window does not show the picture at its centre");
  Latency.Report(State);
}

const QSize kWindows[] = {{1280, 800}, {3840, 2160}};

struct TRepaintCase {
  const char* Name;
  int32_t Zoom;
  bool Rotated;
};
constexpr TRepaintCase kRepaints_[] = {{"25 %", -2, false}, {"100 %", 0, false}, {"400 %", 4, false},
                                       {"100 %, rotated", 0, true}};

std::string Suffix(int32_t Iterations) { return "/iterations:" + std::to_string(Iterations) + "/manual_time"; }
std::string PointerName(QSize S) {
  return "BM_PointerToPixels/" + std::to_string(S.width()) + "/" + std::to_string(S.height()) + Suffix(kSamples);
}
std::string EngineName(QSize S) {
  return "BM_EngineStrokeStep/" + std::to_string(S.width()) + "/" + std::to_string(S.height()) + Suffix(kSamples);
}
std::string RepaintName(const TRepaintCase& C) {
  return "BM_FullRepaint/" + std::to_string(C.Zoom) + "/" + std::to_string(int(C.Rotated)) + Suffix(kRepaints);
}

void RegisterAll(TProgram& P) {
  const auto With = [&P](void (*Run)(benchmark::State&, TProgram&)) {
    return [&P, Run](benchmark::State& State) { Run(State, P); };
  };
  for (const QSize S : kWindows) {
    benchmark::RegisterBenchmark("BM_PointerToPixels", With(BM_PointerToPixels))
        ->Args({S.width(), S.height()})
        ->Iterations(kSamples)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_EngineStrokeStep", With(BM_EngineStrokeStep))
        ->Args({S.width(), S.height()})
        ->Iterations(kSamples)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
  for (const TRepaintCase& C : kRepaints_)
    benchmark::RegisterBenchmark("BM_FullRepaint", With(BM_FullRepaint))
        ->Args({C.Zoom, C.Rotated ? 1 : 0})
        ->Iterations(kRepaints)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

std::string Verdict(bool Met, const char* Target) { return std::string(Met ? "met" : "MISSED") + " (" + Target + ")"; }

void PrintSummary(const TRateReporter& Median, const TRateReporter& P99, qreal Ratio) {
  std::printf("\n%d layers of %d x %d, width-%.0f pen at 100 %%, %d samples a run, device pixel ratio %.2g "
              "(sizes in device pixels; medians of the runs, ms)\n",
              kLayers, kSide, kSide, double(kPenWidth), kSamples, double(Ratio));
  std::printf("%-34s %8s %8s  %-22s %s\n", "pointer sample to widget pixels", "median", "p99", "target median",
              "target p99");
  for (const QSize S : kWindows) {
    const double M = Median.Rate(PointerName(S)), Q = P99.Rate(PointerName(S));
    const double EM = Median.Rate(EngineName(S)), EQ = P99.Rate(EngineName(S));
    if (M > 0)
      std::printf("  %4d x %-4d window %14s %8.3f %8.3f  %-22s %s\n", S.width(), S.height(), "", M, Q,
                  Verdict(M <= 2, "<= 2 ms").c_str(), Verdict(Q <= 4, "<= 4 ms").c_str());
    if (EM > 0)
      std::printf("  %4d x %-4d engine step alone %5s %8.3f %8.3f  window / engine: %.2f (median)\n", S.width(),
                  S.height(), "", EM, EQ, M > 0 ? M / EM : 0.0);
  }
  std::printf("\n%-34s %8s %8s  %s\n", "full repaint of 1920 x 1080", "median", "p99", "target median");
  for (const TRepaintCase& C : kRepaints_) {
    const double M = Median.Rate(RepaintName(C)), Q = P99.Rate(RepaintName(C));
    if (M > 0) std::printf("  %-32s %8.3f %8.3f  %s\n", C.Name, M, Q, Verdict(M <= 8, "<= 8 ms").c_str());
  }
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

}  // namespace
}  // namespace quillora

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QStandardPaths::setTestModeEnabled(true);
  QApplication App(argc, argv);
  QApplication::setOrganizationName("HarlowmedeBench");
  QApplication::setApplicationName("QuilloraBench");
  // The program goes before the application object does.
  quillora::TProgram Program;
  quillora::RegisterAll(Program);
  quillora::TLatencyReporter Reporter;
  if (!quillora::RunBenchmarks({argv, argv + argc}, quillora::RepeatedRuns(), &Reporter)) return 1;
  quillora::PrintSummary(Reporter, Reporter.P99, Program.Ok() ? Program.Ratio() : 1);
  benchmark::Shutdown();
  return 0;
}
