// Compositing of a full layer stack: our tiled layers onto a canvas beside
// pixman on contiguous copies of the same bytes, and a plain
// read-modify-write pass over those bytes as the memory-bandwidth bound.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/block_image.h"
#include "core/true_canvas.h"
#include "bench_run.h"

namespace quillora {
namespace {

// kSide has to be a multiple of kTileSize: the scene and the tiled walks count kSide / kTileSize
// slots, so a remainder would leave a strip of the picture unpainted and unread.
constexpr int32_t kSide = 2048;
constexpr int32_t kLayerCount = 24;
// A canvas pixel counts once per layer, so one pass is 2048 x 2048 x 24, about 100.7 million
// pixels.
constexpr double kPixelsPerPass = double(kSide) * kSide * kLayerCount;
constexpr uint32_t kCanvasStart = 0xFF808080;

// The pixman images wrap the pixel memory of Flat and Canvas without copying it. Those canvases
// must therefore keep their buffers for the life of the scene: Flat gets its full length before
// the first image is made, and Canvas its size before CanvasImage.
struct TScene {
  std::vector<TBlockImage> Layers;
  std::vector<TTC> Flat;  // the same pixels, one contiguous canvas per layer
  TTC Canvas;
  std::vector<pixman_image_t*> FlatImages;
  pixman_image_t* CanvasImage = nullptr;
  pixman_image_t* HalfMask = nullptr;

  TScene() {
    Layers.resize(kLayerCount);
    Flat.resize(kLayerCount);
    // A fixed seed gives the same pixels in every run. It must not be zero, because the xorshift
    // steps below would then yield zero for ever.
    uint32_t Seed = 0x9E3779B9u;
    for (int32_t L = 0; L < kLayerCount; ++L) {
      TBlockImage& Layer = Layers[size_t(L)];
      Layer.SetSize(kSide, kSide);
      Layer.SetBackground(L % 2 ? 0x000000 : 0xFFFFFF);
      // Fully painted: every tile of the picture exists and holds varied pixels.
      for (int32_t TY = 0; TY < kSide / kTileSize; ++TY)
        for (int32_t TX = 0; TX < kSide / kTileSize; ++TX) {
          TTC* Tile = Layer.GetOrCreateTile(TX, TY);
          for (int32_t y = 0; y < kTileSize; ++y) {
            uint32_t* Row = Tile->Row(y);
            for (int32_t x = 0; x < kTileSize; ++x) {
              Seed ^= Seed << 13;
              Seed ^= Seed >> 17;
              Seed ^= Seed << 5;
              // Forcing alpha to 255 keeps every source pixel opaque, which the byte-for-byte
              // comparison with pixman's ADD relies on.
              Row[x] = Seed | 0xFF000000u;
            }
          }
        }
      TTC& Copy = Flat[size_t(L)];
      Copy.SetSize(kSide, kSide);
      // Rendered only once all tiles are painted, so that both sides composite the same pixels.
      Layer.RenderToCanvas(Copy, 0, 0);
      FlatImages.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, Copy.Data(), kSide * 4));
    }
    Canvas.SetSize(kSide, kSide);
    Canvas.Fill(kCanvasStart);
    CanvasImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, Canvas.Data(), kSide * 4);
    // pixman colours have 16 bits per channel: 0x8080 is 128 x 257 and full scale is 255 x 257, so
    // this mask is exactly 128/255, the counterpart of our Alpha 128.
    const pixman_color_t Half = {0, 0, 0, 0x8080};
    HalfMask = pixman_image_create_solid_fill(&Half);
  }
  // Releasing an image leaves the wrapped pixels alone. This body runs before the members are
  // destroyed, so no image outlives its buffer.
  ~TScene() {
    for (pixman_image_t* Image : FlatImages) pixman_image_unref(Image);
    pixman_image_unref(CanvasImage);
    pixman_image_unref(HalfMask);
  }
  // A copy would release the same pixman images a second time.
  TScene(const TScene&) = delete;
  TScene& operator=(const TScene&) = delete;
};

// Built on the first call and then shared by all benchmarks and the final check. The canvas keeps
// whatever the last user drew, so each user fills it first.
TScene& Scene() {
  static TScene S;
  return S;
}

// Each pass starts from the same canvas, so saturation never changes the work.
template <class Fn>
void RunPasses(benchmark::State& State, Fn&& Pass) {
  // Fetched before the loop, so that building the scene is not timed.
  TScene& S = Scene();
  for (auto _ : State) {
    State.PauseTiming();
    S.Canvas.Fill(kCanvasStart);
    State.ResumeTiming();
    Pass(S);
    benchmark::ClobberMemory();
  }
  // The library divides this total by the measured time: 10 iterations in 0.5 s are 1006.6
  // megapixels, or about 2013 MPix/s. The key must match the one main gives the reporter.
  State.counters["MPix/s"] = benchmark::Counter(double(State.iterations()) * kPixelsPerPass / 1e6,
                                                benchmark::Counter::kIsRate);
}

// The numeric values become part of the run names, which OursName rebuilds for the summary.
enum TOurMode { omMultiply, omAdd, omSubtract };

void BM_Ours(benchmark::State& State) {
  const auto Mode = TOurMode(State.range(0));
  const auto Alpha = uint8_t(State.range(1));
  RunPasses(State, [&](TScene& S) {
    for (const TBlockImage& Layer : S.Layers) {
      if (Mode == omMultiply) Layer.MultiplyToCanvas(S.Canvas, 0, 0, Alpha);
      if (Mode == omAdd) Layer.AddToCanvas(S.Canvas, 0, 0, Alpha);
      if (Mode == omSubtract) Layer.SubtractToCanvas(S.Canvas, 0, 0, Alpha);
    }
  });
}

void BM_Pixman(benchmark::State& State) {
  const auto Op = pixman_op_t(State.range(0));
  const bool Masked = State.range(1) != 0;
  RunPasses(State, [&](TScene& S) {
    for (pixman_image_t* Layer : S.FlatImages)
      pixman_image_composite32(Op, Layer, Masked ? S.HalfMask : nullptr, S.CanvasImage, 0, 0, 0, 0, 0, 0, kSide,
                               kSide);
  });
}

// The floor for any per-pixel blend: read every source byte, read and write
// every canvas byte once, with arithmetic the compiler vectorises fully.
void BM_ReadModifyWrite(benchmark::State& State) {
  RunPasses(State, [&](TScene& S) {
    uint32_t* __restrict Dst = S.Canvas.Data();
    for (const TTC& Layer : S.Flat) {
      const uint32_t* __restrict Src = Layer.Data();
      // This is plain 32-bit addition: carries cross from byte to byte and the top wraps, so
      // 0xFF808080 + 0xFF000001 gives 0xFE808081. The result is no picture; only the memory
      // traffic matters.
      for (size_t i = 0; i < size_t(kSide) * kSide; ++i) Dst[i] += Src[i];
    }
  });
}

// The same pass walked through the tiles, one whole tile at a time in slot
// order: what a naive walk of the tiled layout costs before any arithmetic.
void BM_TileAtATimeReadModifyWrite(benchmark::State& State) {
  RunPasses(State, [&](TScene& S) {
    for (const TBlockImage& Layer : S.Layers)
      ForEachTilePiece(0, 0, kSide, kSide, [&](const TTilePiece& P) {
        const TTC* Tile = Layer.TileAt(P.TX, P.TY);
        // Leaves the lambda only, so an absent tile skips its own piece and the walk goes on.
        if (!Tile) return;
        for (int32_t y = 0; y < P.PieceH; ++y) {
          const uint32_t* __restrict Src = Tile->Row(P.OffY + y) + P.OffX;
          uint32_t* __restrict Dst = S.Canvas.Row(P.RelY + y) + P.RelX;
          for (int32_t x = 0; x < P.PieceW; ++x) Dst[x] += Src[x];
        }
      });
  });
}

// The same pass in the order the layer modes walk: slot rows bottom first,
// rows in ascending addresses, eight tiles of a slot row at a time.
void BM_TiledReadModifyWrite(benchmark::State& State) {
  // Slots must be a multiple of Run, since the inner loop does not clip: with 20 slots the third
  // run would take in columns 16 to 23.
  constexpr int32_t Slots = kSide / kTileSize, Run = 8;
  RunPasses(State, [&](TScene& S) {
    for (const TBlockImage& Layer : S.Layers)
      for (int32_t TY = Slots - 1; TY >= 0; --TY)
        for (int32_t First = 0; First < Slots; First += Run)
          for (int32_t y = kTileSize - 1; y >= 0; --y) {
            uint32_t* __restrict Dst = S.Canvas.Row(TY * kTileSize + y);
            for (int32_t TX = First; TX < First + Run; ++TX) {
              // Used without a null check, which holds because the scene creates every tile of
              // every layer.
              const uint32_t* __restrict Src = Layer.TileAt(TX, TY)->Row(y);
              for (int32_t x = 0; x < kTileSize; ++x) Dst[TX * kTileSize + x] += Src[x];
            }
          }
  });
}

// The order of Args is the order State.range reads them, and ArgNames shape the run name, such as
// BM_Ours/mode:1/alpha:128.
BENCHMARK(BM_Ours)
    ->ArgNames({"mode", "alpha"})
    ->Args({omMultiply, 255})
    ->Args({omMultiply, 128})
    ->Args({omAdd, 255})
    ->Args({omAdd, 128})
    ->Args({omSubtract, 255})
    ->Args({omSubtract, 128})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman)
    ->ArgNames({"op", "mask"})
    ->Args({PIXMAN_OP_MULTIPLY, 0})
    ->Args({PIXMAN_OP_MULTIPLY, 1})
    ->Args({PIXMAN_OP_ADD, 0})
    ->Args({PIXMAN_OP_ADD, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadModifyWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TileAtATimeReadModifyWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiledReadModifyWrite)->Unit(benchmark::kMillisecond);

// Must match the library's run name exactly. Otherwise Rate returns 0 and the summary drops the
// row as if it had been filtered out.
std::string OursName(int Mode, int Alpha) {
  return "BM_Ours/mode:" + std::to_string(Mode) + "/alpha:" + std::to_string(Alpha);
}
std::string PixmanName(pixman_op_t Op, bool Masked) {
  return "BM_Pixman/op:" + std::to_string(int(Op)) + "/mask:" + std::to_string(Masked ? 1 : 0);
}

// Our add at Alpha 255 and pixman's ADD are the same per-byte saturating sum
// on opaque pixels, so their results must agree byte for byte.
bool AddAgreesWithPixman() {
  TScene& S = Scene();
  TTC Ours;
  Ours.SetSize(kSide, kSide);
  Ours.Fill(kCanvasStart);
  // CanvasImage wraps this canvas, so pixman's result lands where memcmp reads it.
  S.Canvas.Fill(kCanvasStart);
  for (int32_t L = 0; L < 3; ++L) {
    S.Layers[size_t(L)].AddToCanvas(Ours, 0, 0, 255);
    pixman_image_composite32(PIXMAN_OP_ADD, S.FlatImages[size_t(L)], nullptr, S.CanvasImage, 0, 0, 0, 0, 0, 0,
                             kSide, kSide);
  }
  return std::memcmp(Ours.Data(), S.Canvas.Data(), size_t(kSide) * kSide * 4) == 0;
}

void PrintSummary(const TRateReporter& Reporter) {
  const double Rmw = Reporter.Rate("BM_ReadModifyWrite");
  const double TiledRmw = Reporter.Rate("BM_TiledReadModifyWrite");
  const double NaiveRmw = Reporter.Rate("BM_TileAtATimeReadModifyWrite");
  struct TRow {
    const char* Name;
    int Mode, Alpha;
    pixman_op_t Peer;
    bool PeerMasked;
    bool HasPeer;
  };
  // The subtract rows have no pixman counterpart, so their Peer is ignored, but PeerMasked still
  // chooses which ADD rate they are set against.
  const TRow Rows[] = {
      {"multiply", omMultiply, 255, PIXMAN_OP_MULTIPLY, false, true},
      {"multiply", omMultiply, 128, PIXMAN_OP_MULTIPLY, true, true},
      {"add", omAdd, 255, PIXMAN_OP_ADD, false, true},
      {"add", omAdd, 128, PIXMAN_OP_ADD, true, true},
      {"subtract", omSubtract, 255, PIXMAN_OP_ADD, false, false},
      {"subtract", omSubtract, 128, PIXMAN_OP_ADD, true, false},
  };
  std::printf("\n%d layers of %d x %d onto one canvas, single thread, megapixels per second (medians)\n",
              kLayerCount, kSide, kSide);
  std::printf("read-modify-write bound: %.0f contiguous; through the tiles %.0f in our walk order, %.0f a tile at a time\n\n",
              Rmw, TiledRmw, NaiveRmw);
  std::printf("%-9s %5s %9s %12s %14s %14s %11s  %s\n", "mode", "alpha", "ours", "pixman same", "ours/same op",
              "ours/pixman ADD", "ours/bound", "target");
  for (const TRow& R : Rows) {
    if (Reporter.Rate(OursName(R.Mode, R.Alpha)) == 0.0) continue;  // filtered out
    const double Ours = Reporter.Rate(OursName(R.Mode, R.Alpha));
    const double Same = R.HasPeer ? Reporter.Rate(PixmanName(R.Peer, R.PeerMasked)) : 0.0;
    const double Add = Reporter.Rate(PixmanName(PIXMAN_OP_ADD, R.PeerMasked));
    // A dash stays wherever the rate to compare with is 0, which also avoids dividing by zero.
    char SameText[32] = "-", SameRatio[32] = "-", AddRatio[32] = "-", BoundRatio[32] = "-";
    if (Same > 0) {
      std::snprintf(SameText, sizeof SameText, "%.0f", Same);
      std::snprintf(SameRatio, sizeof SameRatio, "%.2f", Ours / Same);
    }
    if (Add > 0) std::snprintf(AddRatio, sizeof AddRatio, "%.2f", Ours / Add);
    if (Rmw > 0) std::snprintf(BoundRatio, sizeof BoundRatio, "%.2f", Ours / Rmw);
    std::string Target;
    // Add is judged against pixman's ADD with the same masking: 900 against 1000 passes, as the
    // limit is 800. The other modes need half the contiguous bound, so 1500 of 3000 just passes.
    if (R.Mode == omAdd && Add > 0)
      Target = std::string(Ours >= 0.8 * Add ? "met" : "MISSED") + " (>= 0.8 x pixman ADD)";
    if (R.Mode != omAdd && Rmw > 0)
      Target = std::string(Ours >= 0.5 * Rmw ? "met" : "MISSED") + " (within 2 x of the bound)";
    std::printf("%-9s %5d %9.0f %12s %14s %14s %11s  %s\n", R.Name, R.Alpha, Ours, SameText, SameRatio, AddRatio,
                BoundRatio, Target.c_str());
  }
  std::printf("\nadd at alpha 255 equals pixman ADD byte for byte: %s\n", AddAgreesWithPixman() ? "yes" : "NO");
}

}  // namespace
}  // namespace quillora

int main(int argc, char** argv) {
  std::vector<std::string> Defaults = quillora::RepeatedRuns();
  // Goes in before the user's own flags, so a minimum time on the command line still overrides it.
  Defaults.push_back("--benchmark_min_time=0.2");
  quillora::TRateReporter Reporter({"MPix/s"});
  if (!quillora::RunBenchmarks({argv, argv + argc}, Defaults, &Reporter)) return 1;
  quillora::PrintSummary(Reporter);
  benchmark::Shutdown();
  return 0;
}
