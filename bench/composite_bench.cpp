// Compositing of a full layer stack: our tiled layers composed a tile at a
// time onto a canvas, beside pixman on contiguous copies of the same bytes
// (a layer at a time, single thread) and beside the memory-bandwidth floor:
// a pass that reads every layer's bytes once and writes the canvas once.
// Ours and the floor run with 1, 2, 4, 8 and all workers.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/block_image.h"
#include "core/tile_compose.h"
#include "core/true_canvas.h"
#include "core/workers.h"
#include "bench_run.h"

namespace quillora {
namespace {

// kSide has to stay a multiple of kTileSize: the painting loop in TScene divides one by the other,
// and BM_ReadBound splits the canvas into blocks of kTileSize squared pixels. A remainder would
// leave an unpainted edge and pixels the bound never reads.
constexpr int32_t kSide = 2048;
constexpr int32_t kLayerCount = 24;
// Counts layer pixels, not canvas pixels: 2048 * 2048 * 24 = 100,663,296, so one pass is about
// 100.7 megapixels.
constexpr double kPixelsPerPass = double(kSide) * kSide * kLayerCount;
// Opaque mid grey. The same value serves as the fill before each pass and as the base colour
// handed to ComposeLayers, so all sides start from equal pixels.
constexpr uint32_t kCanvasStart = 0xFF808080;

// The input shared by all benchmarks: each layer once as tiles and once as a contiguous canvas,
// about 16 MiB per copy. The pixman images only wrap the memory of Flat and Canvas, so those
// canvases must neither move nor reallocate while the images exist.
struct TScene {
  std::vector<TBlockImage> Layers;
  std::vector<TTC> Flat;  // the same pixels, one contiguous canvas per layer
  TTC Canvas;
  std::vector<pixman_image_t*> FlatImages;
  pixman_image_t* CanvasImage = nullptr;
  pixman_image_t* HalfMask = nullptr;

  TScene() {
    Layers.resize(kLayerCount);
    // Sized once, before any image is made. Growing Flat inside the loop could move the canvases
    // whose Data() pointers the earlier images already hold.
    Flat.resize(kLayerCount);
    // Xorshift state, fixed so that every run paints the same pixels. It must not start at zero,
    // which the three shifts would map to zero for ever. It carries on from layer to layer, so the
    // layers differ.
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
              // Alpha is forced to 255. AddAgreesWithPixman relies on this, since its comparison
              // covers the alpha byte as well.
              Row[x] = Seed | 0xFF000000u;
            }
          }
        }
      TTC& Copy = Flat[size_t(L)];
      Copy.SetSize(kSide, kSide);
      // Made from the tiles rather than painted again, so both copies come from one source. The
      // stride of kSide * 4 = 8192 bytes given to pixman below takes the rows to follow each other
      // without padding.
      Layer.RenderToCanvas(Copy, 0, 0);
      FlatImages.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, Copy.Data(), kSide * 4));
    }
    Canvas.SetSize(kSide, kSide);
    Canvas.Fill(kCanvasStart);
    CanvasImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, Canvas.Data(), kSide * 4);
    // pixman colours have 16 bits per channel. 0x8080 is 128 * 257, which is exactly 128 of 255,
    // the counterpart of our Alpha 128.
    const pixman_color_t Half = {0, 0, 0, 0x8080};
    HalfMask = pixman_image_create_solid_fill(&Half);
  }
  // The body runs before the members are destroyed, so the images are released while the pixels
  // they point at still exist.
  ~TScene() {
    for (pixman_image_t* Image : FlatImages) pixman_image_unref(Image);
    pixman_image_unref(CanvasImage);
    pixman_image_unref(HalfMask);
  }
  // A copy would hold the same image pointers and release them a second time.
  TScene(const TScene&) = delete;
  TScene& operator=(const TScene&) = delete;
};

// Built on the first call and kept until the program exits, so the layer pointers OurStack hands
// out stay valid. RunPasses calls it ahead of its loop, which keeps the painting out of the
// measured time.
TScene& Scene() {
  static TScene S;
  return S;
}

// Each pass starts from the same canvas, so saturation never changes the work.
template <class Fn>
void RunPasses(benchmark::State& State, Fn&& Pass) {
  TScene& S = Scene();
  for (auto _ : State) {
    // The refill is a full canvas write of its own and would otherwise count as part of the pass.
    State.PauseTiming();
    S.Canvas.Fill(kCanvasStart);
    State.ResumeTiming();
    Pass(S);
    benchmark::ClobberMemory();
  }
  // The library divides this total by the elapsed time: wall time where UseRealTime is set, else
  // CPU time. One pass in 50 ms gives about 2013. The key must match the name main gives to
  // TRateReporter.
  State.counters["MPix/s"] = benchmark::Counter(double(State.iterations()) * kPixelsPerPass / 1e6,
                                                benchmark::Counter::kIsRate);
}

// The values travel as benchmark arguments, appear in run names and index kModeNames, so both
// lists keep one order. PrintSummary also spells out mode:1 for add.
enum TOurMode { omMultiply, omAdd, omSubtract };
const char* const kModeNames[] = {"multiply", "add", "subtract"};

// Takes the first Count layers, all with the same operation and alpha. Count must not exceed
// kLayerCount, the number of layers in the scene. The stack holds pointers, not pixels.
std::vector<TComposeLayer> OurStack(TOurMode Mode, uint8_t Alpha, int32_t Count = kLayerCount) {
  const TBlendOp Op = Mode == omMultiply ? TBlendOp::Multiply : Mode == omAdd ? TBlendOp::Add : TBlendOp::Subtract;
  std::vector<TComposeLayer> Stack;
  for (int32_t L = 0; L < Count; ++L) Stack.push_back({&Scene().Layers[size_t(L)], Op, Alpha});
  return Stack;
}

void ComposeOurs(const std::vector<TComposeLayer>& Stack, TTC& Canvas) {
  ComposeLayers(BlendKernels(), Stack, kCanvasStart, Canvas, 0, 0, kSide, kSide, 0, 0);
}

// The whole recomposite: the base colour, then the 24 layers, a tile at a time.
void BM_Ours(benchmark::State& State) {
  const auto Mode = TOurMode(State.range(0));
  const auto Alpha = uint8_t(State.range(1));
  // Set at the start of each run because the repetitions are interleaved at random, so the run
  // before may have used another count.
  SetWorkerThreads(int32_t(State.range(2)));
  const std::vector<TComposeLayer> Stack = OurStack(Mode, Alpha);
  RunPasses(State, [&](TScene& S) { ComposeOurs(Stack, S.Canvas); });
}

// The walk the tile-major one replaced: each layer over the whole canvas in turn.
void BM_LayerAtATime(benchmark::State& State) {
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

// CanvasImage wraps S.Canvas, so the refill in RunPasses resets pixman's destination too. The
// operator arrives as its number, the same one PixmanName writes into the run name.
void BM_Pixman(benchmark::State& State) {
  const auto Op = pixman_op_t(State.range(0));
  const bool Masked = State.range(1) != 0;
  RunPasses(State, [&](TScene& S) {
    for (pixman_image_t* Layer : S.FlatImages)
      pixman_image_composite32(Op, Layer, Masked ? S.HalfMask : nullptr, S.CanvasImage, 0, 0, 0, 0, 0, 0, kSide,
                               kSide);
  });
}

// The floor for any composition: every layer's bytes read once, in order,
// into a block of the canvas that stays in the first-level cache, and the
// canvas written once, with arithmetic the compiler vectorises fully. The
// next layer's block is requested part by part ahead, as ours does.
void BM_ReadBound(benchmark::State& State) {
  // Both are counted in pixels; a part is 512 * 4 = 2048 bytes, or 32 cache lines of 64 bytes.
  // Block must be a multiple of Part, or the innermost loop would run past the end of Sum.
  constexpr int64_t Block = int64_t(kTileSize) * kTileSize, Part = 512;
  SetWorkerThreads(int32_t(State.range(0)));
  RunPasses(State, [&](TScene& S) {
    const int64_t Blocks = int64_t(kSide) * kSide / Block;
    ParallelFor(0, Blocks, 4, [&](int64_t First, int64_t Last) {
      alignas(64) uint32_t Sum[Block];
      // Block b is a run of consecutive pixels in row order, not a square tile. Different values
      // of b write separate stretches of the canvas, so the workers need no lock.
      for (int64_t b = First; b < Last; ++b) {
        std::fill_n(Sum, Block, kCanvasStart);
        for (size_t L = 0; L < S.Flat.size(); ++L) {
          const uint32_t* __restrict Src = S.Flat[L].Data() + b * Block;
          // Hides the range end of the same name inside the layer loop only; the loop over b still
          // tests the parameter. After the last layer, the next data needed is the first layer's
          // following block, and the final block of the canvas has none, so Next is null.
          const bool Last = L + 1 == S.Flat.size();
          const char* Next = reinterpret_cast<const char*>(
              Last ? (b + 1 < Blocks ? S.Flat[0].Data() + (b + 1) * Block : nullptr) : S.Flat[L + 1].Data() + b * Block);
          for (int64_t p = 0; p < Block; p += Part) {
            if (Next)
              for (int64_t Off = 0; Off < Part * 4; Off += 64) __builtin_prefetch(Next + p * 4 + Off, 0, 2);
            // A plain 32-bit sum that carries across channels. Only the reading and writing matter
            // here, so the result is no picture.
            for (int64_t i = p; i < p + Part; ++i) Sum[i] += Src[i];
          }
        }
        std::memcpy(S.Canvas.Data() + b * Block, Sum, sizeof Sum);
      }
    });
  });
}

// Worker counts measured: 1, 2, 4, 8, all cores and the --threads value.
std::vector<int32_t> WorkerCounts(int32_t Chosen) {
  // The set sorts the counts and drops duplicates, which would register the same run twice: with
  // 16 cores and 8 chosen it gives 1, 2, 4, 8, 16. PrintSummary depends on 1 and Chosen being
  // present.
  std::set<int32_t> Counts{1, 2, 4, 8, AvailableCores(), Chosen};
  return {Counts.begin(), Counts.end()};
}

struct TOurRow {
  TOurMode Mode;
  int Alpha;
};
constexpr TOurRow kOurRows[] = {{omMultiply, 255}, {omMultiply, 128}, {omAdd, 255},
                                {omAdd, 128},      {omSubtract, 255}, {omSubtract, 128}};

// Must spell the name exactly as the library builds it from ArgNames and Args, for example
// BM_Ours/mode:1/alpha:255/workers:8. A mismatch raises no error: Rate returns 0 and the row looks
// filtered out.
std::string OursName(int Mode, int Alpha, int32_t Workers) {
  return "BM_Ours/mode:" + std::to_string(Mode) + "/alpha:" + std::to_string(Alpha) +
         "/workers:" + std::to_string(Workers);
}
std::string BoundName(int32_t Workers) { return "BM_ReadBound/workers:" + std::to_string(Workers); }
std::string PixmanName(pixman_op_t Op, bool Masked) {
  return "BM_Pixman/op:" + std::to_string(int(Op)) + "/mask:" + std::to_string(Masked ? 1 : 0);
}

// Has to run before RunBenchmarks, with the same Chosen that PrintSummary gets later. The runs
// marked UseRealTime carry the suffix /real_time in their names; the other two kinds do not and
// are looked up without it.
void RegisterAll(int32_t Chosen) {
  auto* Ours = benchmark::RegisterBenchmark("BM_Ours", BM_Ours);
  Ours->ArgNames({"mode", "alpha", "workers"})->Unit(benchmark::kMillisecond)->UseRealTime();
  auto* Bound = benchmark::RegisterBenchmark("BM_ReadBound", BM_ReadBound);
  Bound->ArgNames({"workers"})->Unit(benchmark::kMillisecond)->UseRealTime();
  for (const int32_t Workers : WorkerCounts(Chosen)) {
    for (const TOurRow& R : kOurRows) Ours->Args({R.Mode, R.Alpha, Workers});
    Bound->Args({Workers});
  }
  benchmark::RegisterBenchmark("BM_LayerAtATime", BM_LayerAtATime)
      ->ArgNames({"mode", "alpha"})
      ->Args({omMultiply, 255})
      ->Args({omAdd, 255})
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Pixman", BM_Pixman)
      ->ArgNames({"op", "mask"})
      ->Args({PIXMAN_OP_MULTIPLY, 0})
      ->Args({PIXMAN_OP_MULTIPLY, 1})
      ->Args({PIXMAN_OP_ADD, 0})
      ->Args({PIXMAN_OP_ADD, 1})
      ->Unit(benchmark::kMillisecond);
}

// Real time is what a worker count buys; the rates are taken from it.
std::string RealTime(const std::string& Name) { return Name + "/real_time"; }

// Our add at Alpha 255 and pixman's ADD are the same per-byte saturating sum
// on opaque pixels, so their results must agree byte for byte.
bool AddAgreesWithPixman() {
  // Three layers are enough to reach saturation in many bytes. Ours is sized but not filled, as
  // ComposeLayers lays the base colour itself, while pixman adds onto what is there and needs the
  // fill.
  TScene& S = Scene();
  TTC Ours;
  Ours.SetSize(kSide, kSide);
  ComposeOurs(OurStack(omAdd, 255, 3), Ours);
  S.Canvas.Fill(kCanvasStart);
  for (int32_t L = 0; L < 3; ++L)
    pixman_image_composite32(PIXMAN_OP_ADD, S.FlatImages[size_t(L)], nullptr, S.CanvasImage, 0, 0, 0, 0, 0, 0,
                             kSide, kSide);
  return std::memcmp(Ours.Data(), S.Canvas.Data(), size_t(kSide) * kSide * 4) == 0;
}

// Composes once more outside the timed runs and hashes all 16,777,216 bytes of the canvas. The
// worker count it sets stays in force after it returns.
uint64_t OurFingerprint(const TOurRow& R, int32_t Workers) {
  SetWorkerThreads(Workers);
  TTC Canvas;
  Canvas.SetSize(kSide, kSide);
  ComposeOurs(OurStack(R.Mode, uint8_t(R.Alpha)), Canvas);
  TFingerprint F;
  F.Add(Canvas.Data(), size_t(kSide) * kSide * 4);
  return F.Value();
}

std::string Verdict(bool Met, const char* Target) { return std::string(Met ? "met" : "MISSED") + " (" + Target + ")"; }

// The rates come from the finished runs, and a rate of 0 means no result. The fingerprints and the
// comparison with pixman at the end are computed here, whatever the command line filtered out.
void PrintSummary(const TRateReporter& Reporter, int32_t Chosen) {
  const auto Ours = [&](const TOurRow& R, int32_t Workers) {
    return Reporter.Rate(RealTime(OursName(R.Mode, R.Alpha, Workers)));
  };
  const auto Bound = [&](int32_t Workers) { return Reporter.Rate(RealTime(BoundName(Workers))); };
  const double Bound1 = Bound(1), BoundN = Bound(Chosen);
  std::printf("\n%d layers of %d x %d onto one canvas, megapixels per second (medians)\n", kLayerCount, kSide,
              kSide);
  std::printf("read bound (every layer read once, the canvas written once): %.0f single thread, %.0f with %d "
              "workers\n",
              Bound1, BoundN, Chosen);
  if (const double Old = Reporter.Rate("BM_LayerAtATime/mode:1/alpha:255"); Old > 0)
    std::printf("the layer-at-a-time walk, add at 255, single thread: %.0f\n", Old);

  std::printf("\nsingle thread\n%-9s %5s %9s %12s %15s %11s  %-36s %s\n", "mode", "alpha", "ours", "pixman same",
              "ours/pixman ADD", "ours/bound", "target against pixman ADD", "target against the bound");
  for (const TOurRow& R : kOurRows) {
    const double O = Ours(R, 1);
    if (O == 0.0) continue;  // filtered out
    const bool Masked = R.Alpha != 255;
    // Subtract has no pixman run to stand beside it, so its column keeps the dash. Alpha 128 is
    // paired with the masked pixman runs, 255 with the unmasked ones.
    const double Same = R.Mode == omSubtract ? 0.0
                        : Reporter.Rate(PixmanName(R.Mode == omAdd ? PIXMAN_OP_ADD : PIXMAN_OP_MULTIPLY, Masked));
    const double Add = Reporter.Rate(PixmanName(PIXMAN_OP_ADD, Masked));
    char SameText[32] = "-", AddRatio[32] = "-", BoundRatio[32] = "-";
    if (Same > 0) std::snprintf(SameText, sizeof SameText, "%.0f", Same);
    if (Add > 0) std::snprintf(AddRatio, sizeof AddRatio, "%.2f", O / Add);
    if (Bound1 > 0) std::snprintf(BoundRatio, sizeof BoundRatio, "%.2f", O / Bound1);
    // With pixman ADD at 1000, a multiply of 900 meets its target of 800 but an add of 900 misses
    // 1000. The texts below repeat these factors and must change with them.
    const double Want = R.Mode == omAdd ? 1.0 : 0.8;
    const std::string PeerTarget =
        Add > 0 ? Verdict(O >= Want * Add, R.Mode == omAdd ? ">= 1.0 x pixman ADD" : ">= 0.8 x pixman ADD") : "-";
    const std::string BoundTarget = Bound1 > 0 ? Verdict(O >= 0.8 * Bound1, ">= 0.8 x the bound") : "-";
    std::printf("%-9s %5d %9.0f %12s %15s %11s  %-36s %s\n", kModeNames[R.Mode], R.Alpha, O, SameText, AddRatio,
                BoundRatio, PeerTarget.c_str(), BoundTarget.c_str());
  }

  std::printf("\n%d workers\n%-9s %5s %9s %11s %15s  %-28s %s\n", Chosen, "mode", "alpha", "ours", "ours/bound",
              "ours/1 worker", "target against the bound", "target against 1 worker");
  for (const TOurRow& R : kOurRows) {
    const double O = Ours(R, Chosen), One = Ours(R, 1);
    // All three are needed: BoundN and One are divisors below.
    if (O == 0.0 || One == 0.0 || BoundN == 0.0) continue;
    std::printf("%-9s %5d %9.0f %11.2f %15.2f  %-28s %s\n", kModeNames[R.Mode], R.Alpha, O, O / BoundN, O / One,
                Verdict(O >= 0.8 * BoundN, ">= 0.8 x the bound").c_str(), Verdict(O >= 4 * One, ">= 4 x").c_str());
  }

  const std::vector<int32_t> Counts = WorkerCounts(Chosen);
  std::printf("\nscaling, megapixels per second by workers\n%-9s %5s", "mode", "alpha");
  for (const int32_t N : Counts) std::printf(" %8d", N);
  std::printf("\n%-15s", "read bound");
  for (const int32_t N : Counts) std::printf(" %8.0f", Bound(N));
  std::printf("\n");
  for (const TOurRow& R : kOurRows) {
    std::printf("%-9s %5d", kModeNames[R.Mode], R.Alpha);
    for (const int32_t N : Counts) std::printf(" %8.0f", Ours(R, N));
    std::printf("\n");
  }

  std::printf("\nfingerprints of our composite (1 worker; the same with %d and %d workers?)\n", Chosen,
              AvailableCores());
  for (const TOurRow& R : kOurRows) {
    const uint64_t One = OurFingerprint(R, 1);
    // The second comparison is skipped once the first fails. Equal hashes show that splitting the
    // work among workers leaves the pixels unchanged.
    const bool Same = OurFingerprint(R, Chosen) == One && OurFingerprint(R, AvailableCores()) == One;
    std::printf("%-9s %5d %016llx %s\n", kModeNames[R.Mode], R.Alpha, static_cast<unsigned long long>(One),
                Same ? "same" : "DIFFERENT");
  }
  std::printf("\nadd at alpha 255 equals pixman ADD byte for byte: %s\n", AddAgreesWithPixman() ? "yes" : "NO");
}

}  // namespace
}  // namespace quillora

int main(int argc, char** argv) {
  std::vector<char*> Args(argv, argv + argc);
  // Taken out before registration, because the count becomes a benchmark argument. RunBenchmarks
  // looks for the flag again and then finds none.
  const int32_t Chosen = quillora::TakeThreadsFlag(Args, 8);
  quillora::RegisterAll(Chosen);
  std::vector<std::string> Defaults = quillora::RepeatedRuns();
  // Placed ahead of the user's flags by RunBenchmarks, so a --benchmark_min_time on the command
  // line overrides it.
  Defaults.push_back("--benchmark_min_time=0.2");
  // One counter only: the reporter stores medians by run name alone, so a second key in the same
  // run would overwrite the first.
  quillora::TRateReporter Reporter({"MPix/s"});
  if (!quillora::RunBenchmarks(Args, Defaults, &Reporter)) return 1;
  quillora::PrintSummary(Reporter, Chosen);
  benchmark::Shutdown();
  return 0;
}
