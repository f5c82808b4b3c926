// The drawing window inside the real frame, on the offscreen platform, while
// the save command writes a picture of 24 fully painted 5000 x 5000 layers:
// the window is repainted whenever the event loop lets it (a whole view of
// 1280 x 800 at 100 % each time), from just before the command until just
// after it returns, and the longest gap between two repaints is the time
// the window stood still. Five saves per kind; the summary gives the median
// and the worst of the longest gaps against the 50 ms target, the save's
// own time, the frames shown meanwhile and whether the progress appeared.

#include <QApplication>
#include <QMdiSubWindow>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/background_save.h"
#include "app/frame/document_commands.h"
#include "app/frame/main_frame.h"
#include "app/windows/draw_window.h"
#include "bench_machine.h"
#include "bench_run.h"
#include "core/block_image.h"
#include "core/settings_store.h"
#include "core/workers.h"
#include "events/event_packet.h"

namespace quillora {
namespace {

constexpr int32_t kSide = 5000;
constexpr int32_t kLayers = 24;
constexpr int32_t kRuns = 5;
constexpr double kGapTargetMs = 50;
constexpr double kProgressAfterMs = 500;

// Every tile painted with a gradient and a grain, so no tile is one colour
// and the encoder has real work.
void PaintLayer(TLayer& Layer, int32_t Index) {
  uint32_t Grain = 0x9E3779B9u * uint32_t(Index + 1) | 1;
  const int32_t Tiles = (kSide + kTileSize - 1) / kTileSize;
  for (int32_t TY = 0; TY < Tiles; ++TY)
    for (int32_t TX = 0; TX < Tiles; ++TX) {
      TTC* Tile = Layer.Pixels().GetOrCreateTile(TX, TY);
      for (int32_t y = 0; y < kTileSize; ++y) {
        uint32_t* Row = Tile->Row(y);
        for (int32_t x = 0; x < kTileSize; ++x) {
          Grain ^= Grain << 13;
          Grain ^= Grain >> 17;
          Grain ^= Grain << 5;
          const uint32_t R = uint32_t(TX * 7 + Index) & 63, G = uint32_t(TY * 5 + Index) & 63, B = Grain & 7;
          Row[x] = 0xFF000000u | (0xFFFFFFu - (R << 16 | G << 8 | B));
        }
      }
    }
  Layer.UpdateThumbnail();
}

struct TSaveRun {
  double SaveMs = 0;
  double LongestGapMs = 0;
  int32_t Frames = 0;
  bool ProgressShown = false;
  bool Saved = false;
};

class TProgram {
 public:
  TProgram() : Folder_(Dir_.path()) {
    Frame_ = std::make_unique<TQuilloraMain>(Settings_, Folder_);
    Frame_->SetAutoUpdate(false);
    Frame_->SetAsk([](const QString&) { return true; });
    Frame_->SetInform([this](const QString& Text) { Told_ = Text; });
    Frame_->Commands().SetRunDialog([](QDialog&) { return int(QDialog::Accepted); });
    Frame_->Commands().SetAskFileName([this](const TFileQuestion&) { return Target_; });
    Frame_->resize(1400, 1000);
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

  // What the save takes on the window's thread before the workers take over.
  double SnapshotMs() {
    const TClock::time_point Start = TClock::now();
    const TDocumentSnapshot Snapshot(Window_->Paper(), Window_->Engine().Streams[0]);
    return Milliseconds(TClock::now() - Start);
  }

  TSaveRun Save(const std::string& Extension) {
    Target_ = Dir_.filePath(QString::fromStdString("saved" + Extension));
    std::filesystem::remove(Target_.toStdString());
    Told_.clear();
    TSaveRun Run;
    TClock::time_point Last = TClock::now();
    const auto Frame = [&] {
      Window_->RefreshView();
      QApplication::sendPostedEvents();
      const TClock::time_point Now = TClock::now();
      Run.LongestGapMs = std::max(Run.LongestGapMs, Milliseconds(Now - Last));
      Last = Now;
      ++Run.Frames;
      for (const QProgressDialog* P : Frame_->findChildren<QProgressDialog*>())
        Run.ProgressShown = Run.ProgressShown || P->isVisible();
    };
    QTimer Repaint;
    QObject::connect(&Repaint, &QTimer::timeout, Frame);
    Repaint.start(0);
    Frame();
    Run.Frames = 0;
    Run.LongestGapMs = 0;
    const TClock::time_point Start = TClock::now();
    Frame_->Commands().Run(TCommand::SaveAs);
    Run.SaveMs = Milliseconds(TClock::now() - Start);
    Frame();
    Repaint.stop();
    Run.Saved = Told_ == QString::fromStdString(Frame_->Text("msgImageSaved")) &&
                std::filesystem::file_size(Target_.toStdString()) > 0;
    return Run;
  }

 private:
  void Open() {
    TEventPacket P;
    P.WriteNewCanvas(kSide, kSide);
    for (int32_t i = 1; i < kLayers; ++i) P.WriteNewLayer(bmMultiply);
    P.WriteEnd();
    const std::string File = (Dir_.path() + "/layers.wpe").toStdString();
    if (!P.ExportFile(File) || !Frame_->OpenByExtension(QString::fromStdString(File))) return;
    TDrawWindow* W = Frame_->ActiveDrawWindow();
    for (int i = 0; W && W->Engine().Replaying && i < 1'000'000; ++i) Frame_->Step().Run();
    if (!W || W->Engine().Replaying || W->Paper().Layers()->LayerCount() != kLayers) return;
    for (int32_t i = 0; i < kLayers; ++i) PaintLayer(*W->Paper().Layers()->Layer(i), i);
    W->FullRefresh(true);
    if (auto* Sub = qobject_cast<QMdiSubWindow*>(W->parentWidget())) Sub->resize(1280, 860);
    QApplication::processEvents();
    Window_ = W;
  }

  QTemporaryDir Dir_;
  TDataFolder Folder_;
  MemorySettingsStore Settings_;
  std::unique_ptr<TQuilloraMain> Frame_;
  TDrawWindow* Window_ = nullptr;
  QString Target_;
  QString Told_;
};

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

}  // namespace
}  // namespace quillora

int main(int argc, char** argv) {
  using namespace quillora;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QStandardPaths::setTestModeEnabled(true);
  // --threads N counts the workers the save spreads over (default: one per core).
  std::vector<char*> Args(argv, argv + argc);
  SetWorkerThreads(TakeThreadsFlag(Args, 0));
  int Count = int(Args.size());
  QApplication App(Count, Args.data());
  QApplication::setOrganizationName("HarlowmedeBench");
  QApplication::setApplicationName("QuilloraBench");
  TProgram Program;
  if (!Program.Ok()) {
    std::fprintf(stderr, "the drawing window could not be set up\n");
    return 1;
  }
  std::printf("%s, %d workers\n", CpuModel().c_str(), WorkerThreads());
  std::printf("%d layers of %d x %d, fully painted; window repainted whenever the event loop runs; %d saves a kind\n",
              kLayers, kSide, kSide, kRuns);
  std::vector<double> Snapshots;
  for (int32_t i = 0; i < kRuns; ++i) Snapshots.push_back(Program.SnapshotMs());
  std::printf("copy of the layers taken on the window's thread: %.1f ms (median)\n", Median(Snapshots));
  std::printf("%-6s %10s %14s %14s %10s %10s  %s\n", "kind", "save ms", "gap median ms", "gap worst ms",
              "frames", "progress", "target");
  bool AllMet = true;
  for (const char* Kind : {".wpb", ".bmp"}) {
    std::vector<double> Saves, Gaps;
    int32_t Frames = 0;
    bool Progress = true, Saved = true;
    for (int32_t i = 0; i < kRuns; ++i) {
      const TSaveRun R = Program.Save(Kind);
      Saves.push_back(R.SaveMs);
      Gaps.push_back(R.LongestGapMs);
      Frames += R.Frames;
      // Progress is owed only by saves over half a second.
      Progress = Progress && (R.ProgressShown || R.SaveMs < kProgressAfterMs + kGapTargetMs);
      Saved = Saved && R.Saved;
    }
    const double Worst = *std::max_element(Gaps.begin(), Gaps.end());
    const bool Met = Worst <= kGapTargetMs && Saved;
    AllMet = AllMet && Met;
    std::printf("%-6s %10.1f %14.1f %14.1f %10d %10s  %s (no gap > 50 ms)%s\n", Kind, Median(Saves), Median(Gaps),
                Worst, Frames / kRuns, Progress ? "shown" : "MISSING", Met ? "met" : "MISSED",
                Saved ? "" : " (a save failed)");
  }
  std::printf("%s\n", AllMet ? "every kind met the target" : "the target was MISSED");
  return 0;
}
