// What edits cost on a large picture, and what large pictures hold.
// 1. Replay throughput per event kind on a 5000 x 5000 picture of four
//    layers (fills on the top one, as on the active layer, and once spread
//    over all four): each recording holds one kind of event alone, replayed
//    headless through the drawing engine as quillora-cli runs it; the time
//    of the same recording without those events (set-up and the final
//    composite) is taken off, and the pixels the events touch are divided
//    by what is left. Median of 5 runs.
// 2. A recording of 240,000 small fills replayed to its end.
// 3. Peak memory (resident set) of a child process that builds a picture:
//    24 layers of 5000 x 5000 each filled with one colour, and 24 layers
//    painted all over, against the pixels' own size; and of one that opens
//    a picture file of 24 such painted layers, against the document's own.
// Each target is printed as met or missed, with the fingerprint of every
// replayed document at 1 and at N workers. --write-recordings FOLDER writes
// the recordings instead, to replay them with other builds; --fills-only
// runs part 2 alone.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "brush/stroke.h"
#include "core/workers.h"
#include "document/blend_mode.h"
#include "document/layer_stack.h"
#include "events/drawing_engine.h"
#include "events/event_packet.h"
#include "events/paper.h"
#include "events/picture_file.h"
#include "interchange/ora_file.h"
#include "bench_run.h"

namespace quillora {
namespace {

constexpr int32_t kSide = 5000;
constexpr int kRuns = 5;

class TRandom {
 public:
  explicit TRandom(uint32_t Seed) : State_(Seed) {}
  uint32_t Next() {
    State_ ^= State_ << 13;
    State_ ^= State_ >> 17;
    State_ ^= State_ << 5;
    return State_;
  }
  int32_t Below(int32_t N) { return int32_t(Next() % uint32_t(N)); }

 private:
  uint32_t State_;
};

std::string Verdict(bool Met, const char* Target) { return std::string(Met ? "met" : "MISSED") + " (" + Target + ")"; }

// One kind of event: what it writes after the set-up, and how many pixels it touches.
struct TKind {
  const char* Name;
  int32_t Count;
  std::function<int64_t(TEventPacket&, TRandom&)> Write;  // pixels touched
  double Want;                                              // M pixels/s, 0 = none
  const char* Target;
};

void WriteSetUp(TEventPacket& P, int32_t Side) {
  P.WriteNewCanvas(Side, Side);
  P.WriteNewLayer(bmMultiply);
  P.WriteNewLayer(bmAdd);
  P.WriteNewLayer(bmSubtract);
}

std::string WriteFile(const TEventPacket& P, const std::string& Tag) {
  const std::string Name =
      (std::filesystem::temp_directory_path() / ("quillora_edit_bench_" + std::to_string(getpid()) + "_" + Tag + ".wpe"))
          .string();
  std::ofstream(Name, std::ios::binary)
      .write(reinterpret_cast<const char*>(P.Memory().Memory()), std::streamsize(P.Memory().Size()));
  return Name;
}

struct TReplayed {
  double Seconds = 0;
  uint64_t Fingerprint = 0;
  bool Ok = false;
};

TReplayed ReplayFile(const std::string& File) {
  TReplayed R;
  TDrawingEngine Engine;
  Engine.Paper.Preview().ReleaseSurface();
  TNullPaperView Nowhere;
  const auto Start = TClock::now();
  const TEngineResult Imported = Engine.ImportAndReplay(File, 1.0f, 0, Nowhere);
  if (!Imported.Ok) return R;
  const TEngineResult Done = Engine.ReplayToEnd(Nowhere);
  R.Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
  R.Ok = Done.Ok;
  const std::string Text = DescribeDocument(Engine.Paper);
  TFingerprint F;
  F.Add(Text.data(), Text.size());
  const TTC& C = Engine.Paper.Composite();
  F.Add(C.Data(), size_t(C.Width()) * size_t(C.Height()) * 4);
  R.Fingerprint = F.Value();
  return R;
}

double MedianSeconds(const std::string& File, uint64_t* Fingerprint) {
  std::vector<double> Times;
  for (int i = 0; i < kRuns; ++i) {
    const TReplayed R = ReplayFile(File);
    if (!R.Ok) return -1;
    Times.push_back(R.Seconds);
    if (Fingerprint) *Fingerprint = R.Fingerprint;
  }
  std::sort(Times.begin(), Times.end());
  return Times[Times.size() / 2];
}

std::vector<TKind> Kinds() {
  const auto Rect = [](bool Aligned, bool Clear, bool Spread) {
    return [Aligned, Clear, Spread](TEventPacket& P, TRandom& R) -> int64_t {
      const int32_t W = Aligned ? 256 : 250, H = W;
      int32_t X = R.Below(kSide - W), Y = R.Below(kSide - H);
      if (Aligned) X &= ~63, Y &= ~63;
      const int32_t Layer = Spread ? R.Below(4) : 3;
      if (Clear)
        P.WriteClearRect(Layer, X, Y, W, H);
      else
        P.WriteFillRect(Layer, X, Y, W, H, R.Next() & 0xFFFFFFu);
      return int64_t(W) * H;
    };
  };
  const auto Polygon = [](TEventPacket& P, TRandom& R) -> int64_t {
    const int32_t X = R.Below(kSide - 300), Y = R.Below(kSide - 300);
    const TIntPoint Points[] = {{X, Y}, {X + 280, Y + 20}, {X + 250, Y + 290}, {X + 10, Y + 260}, {X, Y}};
    P.WriteFillPolygon(R.Below(4), R.Next() & 0xFFFFFFu, Points);
    return 280 * 290;
  };
  const auto Stroke = [](TEventPacket& P, TRandom& R) -> int64_t {
    TStroke B;
    B.SetBrushTool(btPen);
    B.SetColour(R.Next() & 0xFFFFFFu);
    B.SetWidth(12);
    B.SetTargetLayer(R.Below(4));
    float X = float(100 + R.Below(kSide - 400)), Y = float(100 + R.Below(kSide - 400));
    P.WriteStrokeBegin(B, X, Y, 0.8f);
    for (int i = 0; i < 60; ++i) P.WriteStrokePoint(B, X += 3, Y += 1.5f, 0.8f);
    P.WriteStrokeEnd();
    return int64_t(200) * 104;  // the stroke's bounding rectangle
  };
  const auto Undo = [](TEventPacket& P, TRandom& R) -> int64_t {
    const int32_t X = R.Below(kSide - 250), Y = R.Below(kSide - 250), Layer = R.Below(4);
    P.WriteFillRect(Layer, X, Y, 250, 250, R.Next() & 0xFFFFFFu);
    P.WriteUndo(Layer);
    return int64_t(2) * 250 * 250;
  };
  const auto WholeLayer = [](TEventPacket& P, TRandom& R) -> int64_t {
    P.WriteFillLayer(R.Below(4), R.Next() & 0xFFFFFFu);
    return int64_t(kSide) * kSide;
  };
  return {
      {"fill rect 256, tile-aligned", 4000, Rect(true, false, false), 2000, ">= 2000 M px/s"},
      {"fill rect 250, unaligned", 2000, Rect(false, false, false), 500, ">= 500 M px/s"},
      {"fill rect 250, four layers", 2000, Rect(false, false, true), 0, ""},
      {"clear rect 250, unaligned", 2000, Rect(false, true, false), 0, ""},
      {"fill polygon", 200, Polygon, 0, ""},
      {"pen stroke", 200, Stroke, 0, ""},
      {"fill rect then undo", 1000, Undo, 0, ""},
      {"fill layer", 20, WholeLayer, 0, ""},
  };
}

void KindRecording(const TKind& K, TEventPacket& P, int64_t* Pixels) {
  WriteSetUp(P, kSide);
  TRandom R(0xF111u);
  for (int32_t i = 0; i < K.Count; ++i) *Pixels += K.Write(P, R);
  P.WriteEnd();
}

// On the top layer, or each fill on one of the four at random.
void ManyFillsRecording(TEventPacket& P, bool Spread) {
  WriteSetUp(P, kSide);
  TRandom R(0xF222u);
  for (int32_t i = 0; i < 240000; ++i) {
    const int32_t W = 8 + R.Below(56), H = 8 + R.Below(56), Layer = R.Below(4);
    P.WriteFillRect(Spread ? Layer : 3, R.Below(kSide - W), R.Below(kSide - H), W, H, R.Next() & 0xFFFFFFu);
  }
  P.WriteEnd();
}

// The recordings, for replaying with other builds of quillora-cli.
void WriteRecordings(const std::string& Folder) {
  int32_t N = 0;
  for (const TKind& K : Kinds()) {
    int64_t Pixels = 0;
    TEventPacket P;
    KindRecording(K, P, &Pixels);
    const std::string Name = Folder + "/kind" + std::to_string(N++) + ".wpe";
    std::ofstream(Name, std::ios::binary)
        .write(reinterpret_cast<const char*>(P.Memory().Memory()), std::streamsize(P.Memory().Size()));
  }
  TEventPacket P;
  ManyFillsRecording(P, true);
  std::ofstream(Folder + "/many.wpe", std::ios::binary)
      .write(reinterpret_cast<const char*>(P.Memory().Memory()), std::streamsize(P.Memory().Size()));
}

void RunKinds(int32_t Workers) {
  TEventPacket Base;
  WriteSetUp(Base, kSide);
  Base.WriteEnd();
  const std::string BaseFile = WriteFile(Base, "base");
  std::printf("\nReplay per event kind on %d x %d, four layers (median of %d; set-up and final composite taken off)\n",
              kSide, kSide, kRuns);
  std::printf("%-30s %8s %14s %14s %18s %18s  %s\n", "kind", "events", "ms", "M px/s", "fingerprint 1",
              "fingerprint N", "target");
  for (const TKind& K : Kinds()) {
    int64_t Pixels = 0;
    TEventPacket P;
    KindRecording(K, P, &Pixels);
    const std::string File = WriteFile(P, "kind");
    uint64_t One = 0, Many = 0;
    SetWorkerThreads(1);
    const double BaseOne = MedianSeconds(BaseFile, nullptr);
    const double TimeOne = MedianSeconds(File, &One);
    SetWorkerThreads(Workers);
    const double BaseMany = MedianSeconds(BaseFile, nullptr);
    const double TimeMany = MedianSeconds(File, &Many);
    std::filesystem::remove(File);
    const double Seconds = std::max(TimeMany - BaseMany, 1e-6);
    const double Rate = double(Pixels) / Seconds / 1e6;
    (void)BaseOne;
    (void)TimeOne;
    std::printf("%-30s %8d %14.1f %14.0f %18llx %18llx  %s\n", K.Name, K.Count, Seconds * 1e3, Rate,
                (unsigned long long)One, (unsigned long long)Many,
                K.Want > 0 ? Verdict(Rate >= K.Want, K.Target).c_str() : "-");
    std::printf("%-30s fingerprints at 1 and %d workers: %s\n", K.Name, Workers, One == Many ? "same" : "DIFFERENT");
  }
  std::filesystem::remove(BaseFile);
}

void RunManyFills(int32_t Workers) {
  SetWorkerThreads(Workers);
  for (const bool Spread : {false, true}) {
    TEventPacket P;
    ManyFillsRecording(P, Spread);
    const std::string File = WriteFile(P, "many");
    uint64_t Print = 0;
    const double Seconds = MedianSeconds(File, &Print);
    std::filesystem::remove(File);
    std::printf("\n240,000 small fills on %d x %d, %s: %.2f s, fingerprint %llx  %s\n", kSide, kSide,
                Spread ? "each on one of four layers" : "on one layer", Seconds, (unsigned long long)Print,
                Verdict(Seconds >= 0 && Seconds < 10, "< 10 s").c_str());
  }
}

// Peak resident set of a child that runs Build, in bytes.
int64_t ChildPeak(const std::function<void()>& Build) {
  std::fflush(stdout);
  const pid_t Child = fork();
  if (Child == 0) {
    Build();
    _exit(0);
  }
  int Status = 0;
  rusage Usage{};
  if (wait4(Child, &Status, 0, &Usage) != Child || !WIFEXITED(Status)) return -1;
  return int64_t(Usage.ru_maxrss) * 1024;
}

// The resident set now, in bytes.
int64_t ResidentBytes() {
  std::ifstream Status("/proc/self/statm");
  int64_t Pages = 0, Resident = 0;
  Status >> Pages >> Resident;
  return Resident * sysconf(_SC_PAGESIZE);
}

// A picture of Layers layers of kSide x kSide whose every pixel is painted.
bool PaintDocument(TPaper& Paper, int32_t Layers) {
  if (!Paper.NewDocument("bench", kSide, kSide)) return false;
  TLayerMng& Stack = *Paper.Layers();
  for (int32_t i = 1; i < Layers; ++i) Stack.AddLayer(bmMultiply);
  uint32_t State = 0x2545F491u;
  for (int32_t i = 0; i < Layers; ++i) {
    TBlockImage& Pixels = *Stack.LayerPixels(i);
    for (int32_t TY = 0; TY <= Pixels.LastTileY(); ++TY)
      for (int32_t TX = 0; TX <= Pixels.LastTileX(); ++TX) {
        TTC* Tile = Pixels.GetOrCreateTile(TX, TY);
        for (int32_t y = 0; y < kTileSize; ++y)
          for (int32_t x = 0; x < kTileSize; ++x) {
            State ^= State << 13, State ^= State >> 17, State ^= State << 5;
            Tile->Row(y)[x] = State | 0xFF000000u;
          }
      }
  }
  return true;
}

void RunMemory() {
  constexpr int32_t kLayers = 24;
  const double PixelBytes = double(kLayers) * kSide * kSide * 4;
  // Each layer filled with its own colour, replayed as quillora-cli renders
  // a recording.
  const int64_t Flat = ChildPeak([] {
    TEventPacket P;
    P.WriteNewCanvas(kSide, kSide);
    for (int32_t i = 1; i < kLayers; ++i) P.WriteNewLayer(bmMultiply);
    for (int32_t i = 0; i < kLayers; ++i) P.WriteFillLayer(i, 0x102030u * uint32_t(i + 1));
    P.WriteEnd();
    const std::string File = WriteFile(P, "flat");
    TDrawingEngine Engine;
    Engine.Paper.Preview().ReleaseSurface();
    TNullPaperView Nowhere;
    if (Engine.ImportAndReplay(File, 1.0f, 0, Nowhere).Ok) Engine.ReplayToEnd(Nowhere);
    std::filesystem::remove(File);
  });
  // Every pixel of every layer painted (no tile of one colour), then composited.
  const int64_t Painted = ChildPeak([] {
    TLayerMng Stack(kSide, kSide);
    for (int32_t i = 1; i < kLayers; ++i) Stack.AddLayer(bmMultiply);
    uint32_t State = 0x9E3779B9u;
    for (int32_t i = 0; i < kLayers; ++i) {
      TBlockImage& Pixels = *Stack.LayerPixels(i);
      for (int32_t TY = 0; TY <= Pixels.LastTileY(); ++TY)
        for (int32_t TX = 0; TX <= Pixels.LastTileX(); ++TX) {
          TTC* Tile = Pixels.GetOrCreateTile(TX, TY);
          for (int32_t y = 0; y < kTileSize; ++y)
            for (int32_t x = 0; x < kTileSize; ++x) {
              State ^= State << 13, State ^= State >> 17, State ^= State << 5;
              Tile->Row(y)[x] = State | 0xFF000000u;
            }
        }
    }
    TTC Composite(kSide, kSide, 0);
    Stack.ComposeRect(Composite, 0, 0, kSide, kSide, 0, 0);
  });
  // A picture file of 24 such painted layers, and a child that opens it:
  // its peak against the document's own memory (tiles, thumbnails and the
  // composite), which the child hands back through a pipe.
  const std::string Picture =
      (std::filesystem::temp_directory_path() / ("quillora_edit_bench_" + std::to_string(getpid()) + ".wpb")).string();
  ChildPeak([&] {
    TPaper Paper;
    if (!PaintDocument(Paper, kLayers)) return;
    TEventPacket Recording;
    Recording.WriteNewCanvas(kSide, kSide);
    SavePicture(Paper, Picture, Recording);
  });
  // Writing that document as a layered exchange file, against the memory
  // the document holds before the write.
  {
    const std::string Ora = Picture.substr(0, Picture.size() - 4) + ".ora";
    int Pipe[2] = {-1, -1};
    int64_t Own = -1;
    if (pipe(Pipe) == 0) {
      const int64_t Writing = ChildPeak([&] {
        TPaper Paper;
        int64_t Before = -1;
        if (PaintDocument(Paper, kLayers)) {
          Paper.RecompositeAll();
          Before = ResidentBytes();
          if (!SaveOra(Paper, Ora).Ok) Before = -1;
        }
        if (write(Pipe[1], &Before, sizeof Before) != sizeof Before) _exit(1);
      });
      if (read(Pipe[0], &Own, sizeof Own) != sizeof Own) Own = -1;
      close(Pipe[0]);
      close(Pipe[1]);
      std::error_code Ignored;
      std::filesystem::remove(Ora, Ignored);
      std::printf("\nWriting it as a layered exchange file: peak %.3f GB, %.3f GB above the document's %.3f GB\n",
                  double(Writing) / 1e9, double(Writing - Own) / 1e9, double(Own) / 1e9);
    }
  }
  int Pipe[2] = {-1, -1};
  int64_t Document = -1;
  if (pipe(Pipe) == 0) {
    const int64_t Opening = ChildPeak([&] {
      TPaper Paper;
      TEventPacket Packet;
      int64_t Own = -1;
      if (LoadPicture(Paper, Picture, Packet).Ok)
        Own = Paper.Layers()->PixelMemory() + int64_t(Paper.Composite().Width()) * Paper.Composite().Height() * 4;
      if (write(Pipe[1], &Own, sizeof Own) != sizeof Own) _exit(1);
    });
    if (read(Pipe[0], &Document, sizeof Document) != sizeof Document) Document = -1;
    close(Pipe[0]);
    close(Pipe[1]);
    std::error_code Ignored;
    const double FileBytes = double(std::filesystem::file_size(Picture, Ignored));
    std::filesystem::remove(Picture, Ignored);
    std::printf("\nOpening a picture file of %.2f GB: peak %.3f GB, document %.3f GB  %s\n", FileBytes / 1e9,
                double(Opening) / 1e9, double(Document) / 1e9,
                Verdict(Document > 0 && Opening <= 1.1 * double(Document), "<= document + 10 %").c_str());
  }
  std::printf("\nPeak memory, %d layers of %d x %d (pixels alone %.2f GB)\n", kLayers, kSide, kSide, PixelBytes / 1e9);
  std::printf("one colour each: %.3f GB  %s\n", double(Flat) / 1e9,
              Verdict(Flat > 0 && Flat <= 0.35e9, "<= 0.35 GB").c_str());
  std::printf("painted all over: %.3f GB = %.2f x the pixels  %s\n", double(Painted) / 1e9,
              double(Painted) / PixelBytes,
              Verdict(Painted > 0 && Painted <= 1.1 * PixelBytes, "<= 1.1 x the pixels").c_str());
}

}  // namespace
}  // namespace quillora

int main(int argc, char** argv) {
  using namespace quillora;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<char*> Args(argv, argv + argc);
  const int32_t Workers = TakeThreadsFlag(Args, WorkerThreads());
  for (size_t i = 1; i + 1 < Args.size(); ++i)
    if (std::string(Args[i]) == "--write-recordings") {
      WriteRecordings(Args[i + 1]);
      return 0;
    }
  const bool FillsOnly = std::find_if(Args.begin() + 1, Args.end(), [](const char* A) {
                           return std::string(A) == "--fills-only";
                         }) != Args.end();
  std::printf("%s\n", CpuModel().c_str());
  if (!FillsOnly) {
    RunMemory();
    RunKinds(Workers);
  }
  RunManyFills(Workers);
  return 0;
}
