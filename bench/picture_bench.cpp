// Picture files: saving and loading a 5000 x 5000 picture of 24 painted
// layers, in megabytes of file per second, with one worker and with N
// (--threads N, default one per core), beside a plain write and read of the
// same bytes (one write call, one read call). Saving flushes the file to the
// device before it replaces the target, so the plain write flushes too; both
// reads find the file in the page cache, where the save left it. The saved
// file and the loaded document are fingerprinted for 1 and N workers.
//
// A painted layer here: about a third of the picture covered by one patch of
// smooth colour with a fine brush-like grain (literal blocks in the file), in
// it a few flat areas (runs), the rest of the layer empty.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/true_canvas.h"
#include "core/workers.h"
#include "document/blend_mode.h"
#include "events/event_packet.h"
#include "events/paper.h"
#include "events/picture_file.h"
#include "bench_run.h"

namespace quillora {
namespace {

constexpr int32_t kSide = 5000;
constexpr int32_t kLayers = 24;

std::string TempPath(const std::string& Name) {
  return (std::filesystem::temp_directory_path() /
          ("quillora_picture_bench_" + std::to_string(getpid()) + "_" + Name))
      .string();
}

void PaintLayer(TTC& Canvas, int32_t Index, uint32_t Empty) {
  Canvas.Fill(Empty);
  const double CX = 1200 + (Index * 1531) % 2600, CY = 1200 + (Index * 2371) % 2600, R = 1650;
  const uint32_t Base = 0x9E3779B9u * uint32_t(Index + 1);
  const uint32_t Flat = (Base >> 8) & 0xFFFFFFu;
  uint32_t Grain = Base | 1;
  std::vector<uint32_t> Red(kSide), Green(kSide), Blue(2 * kSide);
  for (int32_t i = 0; i < kSide; ++i) {
    Red[size_t(i)] = uint32_t(128 + 100 * std::sin(i * 0.0021 + Index));
    Green[size_t(i)] = uint32_t(128 + 100 * std::sin(i * 0.0017 + 2 * Index));
  }
  for (int32_t i = 0; i < 2 * kSide; ++i) Blue[size_t(i)] = uint32_t(128 + 100 * std::cos(i * 0.0013));
  for (int32_t y = 0; y < kSide; ++y) {
    const double DY = y - CY;
    if (std::fabs(DY) >= R) continue;
    const double Half = std::sqrt(R * R - DY * DY);
    const int32_t X0 = std::max(0, int32_t(CX - Half)), X1 = std::min(kSide, int32_t(CX + Half));
    for (int32_t x = X0; x < X1; ++x) {
      Grain ^= Grain << 13;
      Grain ^= Grain >> 17;
      Grain ^= Grain << 5;
      uint32_t Pixel;
      // Flat areas: bands of a few hundred pixels in a checker.
      if (((x / 350) + (y / 420)) % 5 == 0) {
        Pixel = Flat;
      } else {
        Pixel = (Red[size_t(x)] + (Grain & 3)) << 16 | (Green[size_t(y)] + ((Grain >> 2) & 3)) << 8 |
                (Blue[size_t(x + y)] + ((Grain >> 4) & 3));
      }
      Canvas.SetPixel(x, y, 0xFF000000u | Pixel);
    }
  }
}

struct TScene {
  TPaper Paper;
  TEventPacket Recording;
  std::string File = TempPath("scene.wpb");
  std::string Plain = TempPath("plain.bin");
  std::vector<uint8_t> Bytes;  // the saved file

  TScene() {
    Paper.NewDocument("bench", kSide, kSide);
    Recording.WriteNewCanvas(kSide, kSide);
    TLayerMng& Layers = *Paper.Layers();
    for (int32_t i = 1; i < kLayers; ++i) {
      const TBlendMode Mode = TBlendMode(i % 3);
      Layers.AddLayer(Mode);
      Recording.WriteNewLayer(Mode);
    }
    TTC Canvas;
    Canvas.SetSize(kSide, kSide);
    for (int32_t i = 0; i < kLayers; ++i) {
      TLayer& Layer = *Layers.Layer(i);
      PaintLayer(Canvas, i, Layer.EmptyColor());
      Layer.Pixels().LoadFromCanvas(Canvas);
      Layer.Pixels().PruneUniform();
    }
    SavePicture(Paper, File, Recording);
    std::ifstream In(File, std::ios::binary);
    Bytes.assign(std::istreambuf_iterator<char>(In), {});
  }
  ~TScene() {
    std::filesystem::remove(File);
    std::filesystem::remove(Plain);
  }
  TScene(const TScene&) = delete;
  TScene& operator=(const TScene&) = delete;
};

TScene& Scene() {
  static TScene S;
  return S;
}

void SetRate(benchmark::State& State) {
  State.counters["MB/s"] = benchmark::Counter(double(State.iterations()) * double(Scene().Bytes.size()) / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_SavePicture(benchmark::State& State) {
  TScene& S = Scene();
  SetWorkerThreads(int32_t(State.range(0)));
  for (auto _ : State) {
    const TPictureResult R = SavePicture(S.Paper, S.File, S.Recording);
    if (!R.Ok) {
      State.SkipWithError(R.Detail.c_str());
      return;
    }
  }
  SetRate(State);
}

void BM_LoadPicture(benchmark::State& State) {
  TScene& S = Scene();
  SetWorkerThreads(int32_t(State.range(0)));
  for (auto _ : State) {
    auto Paper = std::make_unique<TPaper>();
    TEventPacket Packet;
    const TPictureResult R = LoadPicture(*Paper, S.File, Packet);
    State.PauseTiming();
    if (!R.Ok || Paper->Layers()->LayerCount() != kLayers) {
      State.SkipWithError("the picture did not load whole");
      return;
    }
    Paper.reset();
    State.ResumeTiming();
  }
  SetRate(State);
}

// The same bytes written in one go and flushed to the device.
void BM_PlainWrite(benchmark::State& State) {
  TScene& S = Scene();
  for (auto _ : State) {
    const int Fd = ::open(S.Plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    size_t Done = 0;
    while (Fd >= 0 && Done < S.Bytes.size()) {
      const ssize_t N = ::write(Fd, S.Bytes.data() + Done, S.Bytes.size() - Done);
      if (N <= 0) break;
      Done += size_t(N);
    }
    const bool Ok = Fd >= 0 && Done == S.Bytes.size() && ::fsync(Fd) == 0;
    if (Fd >= 0) ::close(Fd);
    if (!Ok) {
      State.SkipWithError("the plain write failed");
      return;
    }
  }
  SetRate(State);
}

// The picture file read whole into memory: into a fresh buffer (each page
// is first touched by the read), and into one touched beforehand (warm),
// which is the bound of reading alone.
void BM_PlainRead(benchmark::State& State) {
  TScene& S = Scene();
  std::vector<uint8_t> Buffer;
  if (State.range(0) != 0) Buffer.assign(S.Bytes.size(), 1);
  for (auto _ : State) {
    const int Fd = ::open(S.File.c_str(), O_RDONLY);
    Buffer.resize(S.Bytes.size());
    size_t Done = 0;
    while (Fd >= 0 && Done < Buffer.size()) {
      const ssize_t N = ::read(Fd, Buffer.data() + Done, Buffer.size() - Done);
      if (N <= 0) break;
      Done += size_t(N);
    }
    if (Fd >= 0) ::close(Fd);
    if (Done != S.Bytes.size()) {
      State.SkipWithError("the plain read failed");
      return;
    }
    benchmark::DoNotOptimize(Buffer.data());
  }
  SetRate(State);
}

void RegisterAll(int32_t Workers) {
  for (auto* B : {benchmark::RegisterBenchmark("BM_SavePicture", BM_SavePicture),
                  benchmark::RegisterBenchmark("BM_LoadPicture", BM_LoadPicture)}) {
    B->ArgName("workers")->Arg(1);
    if (Workers != 1) B->Arg(Workers);
    B->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_PlainWrite", BM_PlainWrite)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_PlainRead", BM_PlainRead)
      ->ArgName("warm")
      ->Arg(0)
      ->Arg(1)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

// The saved file's bytes and the loaded document, with Workers workers.
uint64_t SavedFingerprint(int32_t Workers) {
  TScene& S = Scene();
  SetWorkerThreads(Workers);
  const std::string Name = TempPath("fingerprint.wpb");
  TFingerprint F;
  if (SavePicture(S.Paper, Name, S.Recording).Ok) {
    std::ifstream In(Name, std::ios::binary);
    const std::vector<char> Bytes((std::istreambuf_iterator<char>(In)), {});
    F.Add(Bytes.data(), Bytes.size());
    TPaper Loaded;
    TEventPacket Packet;
    if (LoadPicture(Loaded, Name, Packet).Ok) {
      const std::string Text = DescribeDocument(Loaded);
      F.Add(Text.data(), Text.size());
    }
  }
  std::filesystem::remove(Name);
  return F.Value();
}

std::string Verdict(bool Met, const char* Target) { return std::string(Met ? "met" : "MISSED") + " (" + Target + ")"; }

void PrintSummary(const TRateReporter& Reporter, int32_t Workers) {
  const TScene& S = Scene();
  const double Pixels = double(kSide) * kSide * kLayers * 3 / 1e6;
  std::printf("\n%d layers of %d x %d: %.0f MB of colour bytes, a %.0f MB file (medians, MB of file per second)\n",
              kLayers, kSide, kSide, Pixels, double(S.Bytes.size()) / 1e6);
  const struct {
    const char* Name;
    const char* Ours;
    const char* Plain;
  } Rows[] = {{"save", "BM_SavePicture/workers:", "BM_PlainWrite/iterations:1/real_time"},
              {"load", "BM_LoadPicture/workers:", "BM_PlainRead/warm:0/iterations:1/real_time"},
              {"load (warm read)", "BM_LoadPicture/workers:", "BM_PlainRead/warm:1/iterations:1/real_time"}};
  std::printf("%-16s %8s %12s %12s %10s  %s\n", "", "workers", "picture", "plain", "ratio", "target");
  for (const auto& Row : Rows)
    for (const int32_t N : {1, Workers}) {
      const double Ours = Reporter.Rate(std::string(Row.Ours) + std::to_string(N) + "/iterations:1/real_time");
      const double Plain = Reporter.Rate(Row.Plain);
      if (Ours > 0 && Plain > 0)
        std::printf("%-16s %8d %12.0f %12.0f %10.2f  %s\n", Row.Name, N, Ours, Plain, Ours / Plain,
                    N == Workers ? Verdict(Ours >= 0.7 * Plain, ">= 0.7 x plain").c_str() : "-");
      if (Workers == 1) break;
    }
  const uint64_t One = SavedFingerprint(1);
  const bool Same = SavedFingerprint(Workers) == One;
  std::printf("\nfingerprint of the saved file and the loaded document, 1 worker: %016llx, %d workers: %s\n",
              static_cast<unsigned long long>(One), Workers, Same ? "same" : "DIFFERENT");
}

}  // namespace
}  // namespace quillora

int main(int argc, char** argv) {
  std::vector<char*> Args(argv, argv + argc);
  const int32_t Workers = quillora::TakeThreadsFlag(Args, quillora::AvailableCores());
  quillora::RegisterAll(Workers);
  quillora::TRateReporter Reporter({"MB/s"});
  if (!quillora::RunBenchmarks(Args, quillora::RepeatedRuns(), &Reporter)) return 1;
  quillora::PrintSummary(Reporter, Workers);
  benchmark::Shutdown();
  return 0;
}
