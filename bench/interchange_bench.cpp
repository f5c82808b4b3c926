// Layered exchange files and timelapses.
//
// 1. A 2048 x 2048 picture of 24 painted layers written as an OpenRaster
//    file and opened again, beside the same 24 layers written and read as
//    separate PNG files with our codec: the same images (opaque where
//    painted, transparent where empty), encoded and decoded over the same
//    cores, each file flushed to the device as the save flushes its archive.
//    The exchange file does more than the plain files: the paper, the exact
//    composite and a thumbnail go out with the layers; opening flattens
//    each layer into tiles, renders its thumbnail and composes the picture.
// 2. A timelapse of examples/tour.wpe, 1280 x 720 at 30 frames a second for
//    20 seconds (no hold), as H.264 in MP4: how many times faster than real
//    time, and the shares of the replay, the frame scaling and the encoder.
//
//   interchange_bench [--recording FILE]   (default: the examples' tour.wpe)

#include <benchmark/benchmark.h>
#include <fcntl.h>
extern "C" {
#include <libavutil/log.h>
}
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_run.h"
#include "core/block_image.h"
#include "core/image_codec.h"
#include "core/true_canvas.h"
#include "core/workers.h"
#include "document/blend_mode.h"
#include "events/event_packet.h"
#include "events/paper.h"
#include "interchange/ora_file.h"
#include "interchange/timelapse.h"

namespace quillora {
namespace {

// Every layer benchmark draws on one shared scene, built on first use: a painted document, its
// exchange file, and one PNG file per layer. The export benchmarks rewrite those files and the
// import benchmarks read them back, while the timelapse benchmark needs only a recording. Each
// benchmark leaves its rate in a named counter. The reporter in main gathers these counters by
// benchmark name, and the summary, printed after the run, turns them into ratios and verdicts.
constexpr int32_t kSide = 2048;
constexpr int32_t kLayers = 24;

// The process id in the name keeps two simultaneous runs from overwriting each other's files.
std::string TempPath(const std::string& Name) {
  return (std::filesystem::temp_directory_path() /
          ("quillora_interchange_bench_" + std::to_string(getpid()) + "_" + Name))
      .string();
}

// A painted layer: soft discs of colour strewn over about half the layer,
// with a fine grain in them, the rest empty.
void PaintLayer(TTC& Canvas, int32_t Index, uint32_t Empty) {
  Canvas.Fill(0xFF000000u | Empty);
  // Setting the low bit keeps the seed from being zero, a value the shifts and xors below would
  // never leave. For Index 1 the product wraps to 0x3C6EF372 and the seed is 0x3C6EF373. The seed
  // depends on Index alone, so every run paints the same layers.
  uint32_t Seed = 0x9E3779B9u * uint32_t(Index + 1) | 1;
  auto Next = [&Seed] {
    Seed ^= Seed << 13;
    Seed ^= Seed >> 17;
    Seed ^= Seed << 5;
    return Seed;
  };
  for (int32_t k = 0; k < 60; ++k) {
    // Centres lie within 0 to 2047 and radii within 40 to 199, so discs near an edge overhang the
    // canvas. The three draws happen in the order written, which keeps the sequence repeatable.
    const float X = float(Next() % kSide), Y = float(Next() % kSide), R = float(40 + Next() % 160);
    Canvas.DrawDisc(0xFF000000u | (Next() & 0xFFFFFF), true, X, Y, R, 0.9f);
  }
  // The grain flips at most the two low bits of each colour channel, so no channel moves by more
  // than 3. Alpha stays as it was, and a pixel of the empty colour uses up no random number.
  for (int32_t y = 0; y < kSide; ++y) {
    uint32_t* Row = Canvas.Row(y);
    for (int32_t x = 0; x < kSide; ++x)
      if ((Row[x] & 0xFFFFFF) != Empty) Row[x] ^= Next() & 0x030303;
  }
}

// The PNG image of a layer, as the exchange file holds it.
TDecodedImage LayerImage(const TLayer& Layer) {
  TTC Canvas;
  Canvas.SetSize(kSide, kSide);
  Layer.Pixels().RenderToCanvas(Canvas, 0, 0);
  const uint32_t Empty = Layer.EmptyColor() & 0xFFFFFF;
  TDecodedImage Image;
  Image.Width = Image.Height = kSide;
  Image.Pixels.resize(size_t(kSide) * kSide);
  for (int32_t y = 0; y < kSide; ++y) {
    const uint32_t* Row = Canvas.Row(y);
    for (int32_t x = 0; x < kSide; ++x) {
      const uint32_t C = Row[x] & 0xFFFFFF;
      // Emptiness is judged by colour alone. With an Empty of 0xFFFFFF, a pixel 0xFFFFFFFF becomes
      // 0, while 0xFF204080 stays opaque.
      Image.Pixels[size_t(y) * kSide + size_t(x)] = C == Empty ? 0u : 0xFF000000u | C;
    }
  }
  return Image;
}

// One write call may take only part of the bytes, so the loop resumes at Done until all are out. A
// failed open, or a write that returns zero or less, ends in false; an empty Bytes still creates
// the file and flushes it.
bool WriteFlushed(const std::string& Name, const std::vector<uint8_t>& Bytes) {
  const int Fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  size_t Done = 0;
  while (Fd >= 0 && Done < Bytes.size()) {
    const ssize_t N = ::write(Fd, Bytes.data() + Done, Bytes.size() - Done);
    if (N <= 0) break;
    Done += size_t(N);
  }
  const bool Ok = Fd >= 0 && Done == Bytes.size() && ::fsync(Fd) == 0;
  if (Fd >= 0) ::close(Fd);
  return Ok;
}

// Entry i of PngFiles and of Modes belongs to layer i. The constructor writes the exchange file
// and the PNG files itself, so an import benchmark can run even when the exports are filtered out.
struct TScene {
  TPaper Paper;
  std::string File = TempPath("scene.ora");
  std::vector<std::string> PngFiles;
  // The PNG files do not carry the blend mode, yet the import needs it to find a layer's empty
  // colour.
  std::vector<TBlendMode> Modes;

  TScene() {
    Paper.NewDocument("bench", kSide, kSide);
    TLayerMng& Layers = *Paper.Layers();
    Layers.SetPaperColor(0xF4F0E8);
    // Starts at 1 because the new document is counted on to hold one layer already. The added
    // layers cycle through modes 1, 2, 0.
    for (int32_t i = 1; i < kLayers; ++i) Layers.AddLayer(TBlendMode(i % 3));
    TTC Canvas;
    Canvas.SetSize(kSide, kSide);
    for (int32_t i = 0; i < kLayers; ++i) {
      TLayer& Layer = *Layers.Layer(i);
      // One canvas serves all layers: PaintLayer fills it completely first, so nothing of the
      // previous layer remains.
      PaintLayer(Canvas, i, Layer.EmptyColor());
      Layer.Pixels().LoadFromCanvasPruned(Canvas);
      Modes.push_back(Layer.Mode());
      PngFiles.push_back(TempPath("layer" + std::to_string(i) + ".png"));
      std::vector<uint8_t> Png;
      EncodePngWithAlpha(LayerImage(Layer), Png);
      WriteFlushed(PngFiles.back(), Png);
    }
    Paper.RecompositeAll();
    SaveOra(Paper, File);
  }
  // The error_code form of remove does not throw on a file system error; an exception leaving a
  // destructor would end the program.
  ~TScene() {
    std::error_code Ignored;
    std::filesystem::remove(File, Ignored);
    for (const std::string& F : PngFiles) std::filesystem::remove(F, Ignored);
  }
  // A copy would delete the same files when destroyed, so copying is ruled out.
  TScene(const TScene&) = delete;
  TScene& operator=(const TScene&) = delete;
};

// Built on the first call. The benchmarks call this before their timed loop, so painting and the
// first save are not measured.
TScene& Scene() {
  static TScene S;
  return S;
}

// Call after the loop, when the iteration count is final. One iteration that takes 2 s gives 24 /
// 2 = 12 layers/s.
void SetLayerRate(benchmark::State& State) {
  State.counters["layers/s"] = benchmark::Counter(double(State.iterations()) * kLayers, benchmark::Counter::kIsRate);
}

void BM_OraExport(benchmark::State& State) {
  TScene& S = Scene();
  for (auto _ : State) {
    const TOraResult R = SaveOra(S.Paper, S.File);
    if (!R.Ok) {
      State.SkipWithError(R.Error.c_str());
      return;
    }
  }
  SetLayerRate(State);
}

void BM_PngFilesExport(benchmark::State& State) {
  TScene& S = Scene();
  for (auto _ : State) {
    // Chars rather than bools: vector<bool> packs neighbours into shared words, and workers
    // setting different entries would race.
    std::vector<char> Ok(kLayers, 0);
    ParallelFor(0, kLayers, 1, [&](int64_t First, int64_t Last) {
      for (int64_t i = First; i < Last; ++i) {
        std::vector<uint8_t> Png;
        // Rendering the layer from its tiles is part of the measured time, as are encoding and
        // flushing. A failed encode writes no file.
        Ok[size_t(i)] = EncodePngWithAlpha(LayerImage(*S.Paper.Layers()->Layer(int32_t(i))), Png).Ok &&
                        WriteFlushed(S.PngFiles[size_t(i)], Png);
      }
    });
    for (const char Done : Ok)
      if (!Done) {
        State.SkipWithError("a layer file could not be written");
        return;
      }
  }
  SetLayerRate(State);
}

void BM_OraImport(benchmark::State& State) {
  TScene& S = Scene();
  for (auto _ : State) {
    auto Paper = std::make_unique<TPaper>();
    TEventPacket Packet;
    const TOraResult R = LoadOra(*Paper, S.File, Packet);
    // Checking the result and destroying the document happen with the clock stopped, so only
    // construction and loading count.
    State.PauseTiming();
    if (!R.Ok || Paper->Layers()->LayerCount() != kLayers) {
      State.SkipWithError("the file did not open whole");
      return;
    }
    Paper.reset();
    State.ResumeTiming();
  }
  SetLayerRate(State);
}

// Each file read and decoded, and its pixels made a layer's tiles.
void BM_PngFilesImport(benchmark::State& State) {
  TScene& S = Scene();
  for (auto _ : State) {
    std::vector<TBlockImage> Layers(kLayers);
    std::vector<char> Ok(kLayers, 0);
    ParallelFor(0, kLayers, 1, [&](int64_t First, int64_t Last) {
      for (int64_t i = First; i < Last; ++i) {
        TDecodedImage Image;
        // A file that fails leaves its entry 0 and the others carry on; the error is raised after
        // the parallel part.
        if (!DecodeImageFile(S.PngFiles[size_t(i)], Image).Ok) continue;
        const uint32_t Empty = EmptyColor(S.Modes[size_t(i)]);
        TTC Canvas(kSide, kSide, 0xFF000000u | Empty);
        for (int32_t y = 0; y < kSide; ++y) {
          uint32_t* Row = Canvas.Row(y);
          // Rows are stepped by kSide, not by the decoded width, which relies on the files being
          // the kSide squares made by LayerImage.
          const uint32_t* In = Image.Pixels.data() + size_t(y) * kSide;
          for (int32_t x = 0; x < kSide; ++x)
            if (In[x] >> 24 != 0) Row[x] = In[x];
        }
        TBlockImage& L = Layers[size_t(i)];
        L.SetSize(kSide, kSide);
        L.SetBackground(Empty);
        L.LoadFromCanvasPruned(Canvas);
        Ok[size_t(i)] = 1;
      }
    });
    for (const char Done : Ok)
      if (!Done) {
        State.SkipWithError("a layer file could not be read");
        return;
      }
    State.PauseTiming();
    // Freeing the tiles is left out of the time, as the other import does with its document.
    Layers.clear();
    State.ResumeTiming();
  }
  SetLayerRate(State);
}

// Returned by reference so that main can replace the default path before the benchmarks run.
std::string& RecordingFile() {
  static std::string File = QUILLORA_EXAMPLES "/tour.wpe";
  return File;
}

// Of the last timelapse run, for the summary.
TTimelapseTimes& LastTimes() {
  static TTimelapseTimes Times;
  return Times;
}

void BM_Timelapse(benchmark::State& State) {
  TTimelapseOptions O;
  O.Seconds = 20;
  O.FramesPerSecond = 30;
  O.Width = 1280;
  O.Height = 720;
  O.HoldSeconds = 0;
  O.VideoFile = TempPath("tour.mp4");
  for (auto _ : State) {
    // The recording is read afresh for each iteration with the clock stopped, so only making the
    // video is timed.
    State.PauseTiming();
    TEventPacket Recording;
    std::string Why;
    if (!Recording.ImportFile(RecordingFile(), &Why)) {
      State.SkipWithError((RecordingFile() + ": " + Why).c_str());
      return;
    }
    State.ResumeTiming();
    const TTimelapseResult R = MakeTimelapse(Recording, O);
    if (!R.Ok) {
      State.SkipWithError(R.Error.c_str());
      return;
    }
    LastTimes() = R.Times;
    State.counters["frames"] = double(R.Frames);
  }
  // Seconds of video made per second of wall time: one 20 s video finished in 1.6 s gives 12.5.
  State.counters["x realtime"] =
      benchmark::Counter(double(State.iterations()) * O.Seconds, benchmark::Counter::kIsRate);
  std::error_code Ignored;
  std::filesystem::remove(O.VideoFile, Ignored);
}

// Real time is used because CPU time of the calling thread would miss the worker threads and the
// wait for the device. Both settings also become part of the benchmark's name, which PrintSummary
// looks up.
BENCHMARK(BM_OraExport)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngFilesExport)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OraImport)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngFilesImport)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Timelapse)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

std::string Verdict(bool Met, const char* Target) { return std::string(Met ? "met" : "MISSED") + " (" + Target + ")"; }

void PrintSummary(const TRateReporter& Reporter) {
  std::printf("\n%d layers of %d x %d (medians, layers per second; the ratio is the time of .ora over PNG files)\n",
              kLayers, kSide, kSide);
  // These must match the registered names with their suffixes exactly. A row without a positive
  // rate on both sides is left out.
  const struct {
    const char* Name;
    const char* Ora;
    const char* Png;
  } Rows[] = {{"export", "BM_OraExport/iterations:1/real_time", "BM_PngFilesExport/iterations:1/real_time"},
              {"import", "BM_OraImport/iterations:1/real_time", "BM_PngFilesImport/iterations:1/real_time"}};
  std::printf("%-7s %10s %10s %8s  %s\n", "", ".ora", "PNG files", "ratio", "target");
  for (const auto& Row : Rows) {
    const double Ora = Reporter.Rate(Row.Ora), Png = Reporter.Rate(Row.Png);
    if (Ora <= 0 || Png <= 0) continue;
    // Time is the inverse of rate, so the time ratio is PNG rate over .ora rate: 50 against 40
    // layers/s gives 1.25, which meets the target.
    std::printf("%-7s %10.1f %10.1f %8.2f  %s\n", Row.Name, Ora, Png, Png / Ora,
                Verdict(Png / Ora <= 1.5, "<= 1.5 x the PNG files' time").c_str());
  }
  const double Speed = Reporter.Rate("BM_Timelapse/iterations:1/real_time");
  if (Speed > 0) {
    const TTimelapseTimes& T = LastTimes();
    // Shares are taken of these three parts, not of the whole run, so they add up to 100% before
    // rounding.
    const double Sum = T.Replay + T.Scale + T.Encode;
    std::printf("\ntimelapse of %s, 1280 x 720, 30 fps, 20 s: %.1f x real time  %s\n", RecordingFile().c_str(), Speed,
                Verdict(Speed >= 10, ">= 10 x real time").c_str());
    if (Sum > 0)
      std::printf("  shares of the last run: replay %.0f%%, scaling frames %.0f%%, encoding %.0f%%\n",
                  100 * T.Replay / Sum, 100 * T.Scale / Sum, 100 * T.Encode / Sum);
  }
}

}  // namespace
}  // namespace quillora

int main(int argc, char** argv) {
  std::vector<char*> Args(argv, argv + argc);
  // Takes the first --recording that has a value after it and removes both arguments, so the
  // benchmark library does not see them. A trailing flag without a value stays in the list.
  for (size_t i = 1; i + 1 < Args.size(); ++i)
    if (std::string(Args[i]) == "--recording") {
      quillora::RecordingFile() = Args[i + 1];
      Args.erase(Args.begin() + ptrdiff_t(i), Args.begin() + ptrdiff_t(i) + 2);
      break;
    }
  av_log_set_level(AV_LOG_ERROR);  // the encoder's own report of its settings
  // These names must equal the counter names set by SetLayerRate and BM_Timelapse.
  quillora::TRateReporter Reporter({"layers/s", "x realtime"});
  if (!quillora::RunBenchmarks(Args, quillora::RepeatedRuns(), &Reporter)) return 1;
  quillora::PrintSummary(Reporter);
  benchmark::Shutdown();
  return 0;
}
