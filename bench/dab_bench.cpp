// Brush dabs: ours on tiled images beside libmypaint's draw_dab on its fixed
// tiled surface, same radius, opacity and hardness, at random places in a
// 2048 x 2048 picture; and a whole pen stroke through the stroke renderer.
// libmypaint renders its queued dabs at end_atomic, so both sides run in
// batches of kBatch dabs and the peer is held to one thread, like ours.

#include <benchmark/benchmark.h>
#include <mypaint-fixed-tiled-surface.h>
#include <mypaint-surface.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "brush/coverage.h"
#include "brush/dabs.h"
#include "brush/stroke.h"
#include "core/block_image.h"
#include "bench_run.h"

namespace quillora {
namespace {

constexpr int32_t kSide = 2048;
constexpr int32_t kBatch = 256;
constexpr uint32_t kColour = 0x3366CC;
const double kRadii[] = {1.5, 8, 32, 100};

enum TKind { kPen, kPenDiscOnly, kPenTintOnly, kEraser, kWatercolour };
const char* const kKindNames[] = {"pen", "pen_disc_only", "pen_tint_only", "eraser", "watercolour"};

struct TDab {
  float X, Y;
};

// The same pseudo-random places for every run and both sides.
const std::vector<TDab>& Places() {
  static const std::vector<TDab> P = [] {
    std::vector<TDab> V;
    uint32_t Seed = 0x2545F491u;
    const auto Next = [&Seed] {
      Seed ^= Seed << 13;
      Seed ^= Seed >> 17;
      Seed ^= Seed << 5;
      return Seed;
    };
    for (int32_t i = 0; i < 4096; ++i) {
      const float X = float(double(Next() % (kSide * 16)) / 16.0);
      const float Y = float(double(Next() % (kSide * 16)) / 16.0);
      V.push_back({X, Y});
    }
    return V;
  }();
  return P;
}

// Our picture: a painted layer, its flow image and the flow mask.
struct TOurs {
  TBlockImage Layer, Flow;
  TBlockChannel Mask;
  TOurs() {
    Layer.SetSize(kSide, kSide);
    Layer.Fill(0xFFE0D8C8u);
    Flow.SetSize(kSide, kSide);
    Layer.CloneTo(Flow);
    Mask.SetSize(kSide, kSide);
  }
};

TStroke Brush(TKind Kind, float Radius, bool Soft) {
  TStroke S;
  S.SetBrushTool(Kind == kWatercolour ? btWatercolour : Kind == kEraser ? btEraser : btPen);
  S.SetColour(kColour);
  S.SetWidth(Radius);
  S.SetEffect(65);
  S.SetEnv(40);
  S.SetSpeed(30);
  S.SetIfEdge(Soft);
  S.SetGamma(1);
  return S;
}

// One of our dabs at full pressure. The pen is what a stroke step and the
// document's finishing do for one dab: the coverage disc (and the span of a
// thin pen), then the colour tinted through the mask over the dab's box.
inline void OurDab(TOurs& O, TStroke& S, TKind Kind, const TDab& D, float R, bool Soft) {
  switch (Kind) {
    case kPen:
    case kPenDiscOnly:
    case kPenTintOnly: {
      if (Kind != kPenTintOnly) {
        if (R > 1) CoverDisc(O.Mask, 255, D.X, D.Y, R, 1, false);
        if (R < 8)
          CoverRowSpan(O.Mask, int32_t(D.Y), 255, float(double(D.X) - R), float(double(D.X) + R), 1);
      }
      if (Kind != kPenDiscOnly) {
        // Every pixel the disc or the span can raise: the span reaches one
        // pixel beyond the radius at both ends.
        const int32_t L = int32_t(double(D.X) - (double(R) + 1)), T = int32_t(double(D.Y) - (double(R) + 1));
        const int32_t Rt = int32_t(double(D.X) + double(R) + 1), B = int32_t(double(D.Y) + double(R) + 1);
        TintThroughMask(O.Flow, O.Mask, L, T, Rt - L + 1, B - T + 1, kColour);
      }
      break;
    }
    case kEraser:
      DrawDisc(O.Flow, O.Layer.Background(), Soft, D.X, D.Y, R, 1);
      break;
    case kWatercolour:
      // The stroke's own dab with its paint update; Count 0 lays it at once.
      S.Count = 0;
      S.DrawSegment(O.Flow, O.Mask, D.X - 0.5f, D.Y - 0.5f, 1, D.X - 0.5f, D.Y - 0.5f, 1, O.Layer);
      break;
  }
}

TOurs& Ours() {
  static TOurs O;
  return O;
}

void BM_Ours(benchmark::State& State, TKind Kind, float R, bool Soft) {
  TOurs& O = Ours();
  TStroke S = Brush(Kind, R, Soft);
  S.StartStroke(O.Layer, 0, 100, 100);
  if (Kind == kPenTintOnly)  // a covered mask to tint through
    for (const TDab& D : Places()) CoverDisc(O.Mask, 255, D.X, D.Y, R, 1, false);
  const std::vector<TDab>& P = Places();
  size_t Next = 0;
  for (auto _ : State) {
    for (int32_t i = 0; i < kBatch; ++i) {
      OurDab(O, S, Kind, P[Next], R, Soft);
      Next = (Next + 1) % P.size();
    }
    benchmark::ClobberMemory();
  }
  State.counters["dabs/s"] = benchmark::Counter(double(State.iterations()) * kBatch, benchmark::Counter::kIsRate);
}

struct TPeer {
  MyPaintFixedTiledSurface* Surface = mypaint_fixed_tiled_surface_new(kSide, kSide);
  ~TPeer() { mypaint_surface_unref(mypaint_fixed_tiled_surface_interface(Surface)); }
  TPeer() = default;
  TPeer(const TPeer&) = delete;
  TPeer& operator=(const TPeer&) = delete;
};

TPeer& Peer() {
  static TPeer P;
  return P;
}

void BM_Peer(benchmark::State& State, TKind Kind, float R, bool Soft) {
  MyPaintSurface* Surface = mypaint_fixed_tiled_surface_interface(Peer().Surface);
  const float Hardness = Soft ? 0.5f : 1.0f;
  const float Opacity = Kind == kWatercolour ? 0.35f : 1.0f;
  const float EraserAlpha = Kind == kEraser ? 0.0f : 1.0f;  // 0 erases
  const std::vector<TDab>& P = Places();
  size_t Next = 0;
  for (auto _ : State) {
    mypaint_surface_begin_atomic(Surface);
    for (int32_t i = 0; i < kBatch; ++i) {
      const TDab& D = P[Next];
      mypaint_surface_draw_dab(Surface, D.X, D.Y, R, 0.2f, 0.4f, 0.8f, Opacity, Hardness, EraserAlpha, 1.0f, 0.0f,
                               0.0f, 0.0f);
      Next = (Next + 1) % P.size();
    }
    MyPaintRectangle Roi;
    mypaint_surface_end_atomic(Surface, &Roi);
    benchmark::ClobberMemory();
  }
  State.counters["dabs/s"] = benchmark::Counter(double(State.iterations()) * kBatch, benchmark::Counter::kIsRate);
}

// A pen stroke of width 8: 10,000 points through AddPoint and RenderSegment,
// optionally with the document's per-segment tint over the dirty rectangle.
void BM_PenStroke(benchmark::State& State, bool WithTint) {
  constexpr int32_t kPoints = 10000;
  std::vector<TDab> Path;
  std::vector<float> Pressure;
  for (int32_t i = 0; i < kPoints; ++i) {
    const double t = i * 0.004;
    Path.push_back({float(1024 + 900 * std::sin(t)), float(1024 + 900 * std::sin(1.7 * t + 0.5))});
    Pressure.push_back(float(0.6 + 0.4 * std::sin(i * 0.013)));
  }
  TOurs& O = Ours();
  TStroke S;
  S.SetBrushTool(btPen);
  S.SetColour(kColour);
  S.SetWidth(8);
  S.SetMin(75);
  S.SetIfSize(true);
  S.SetIfTransparency(true);
  S.SetGamma(1);
  for (auto _ : State) {
    State.PauseTiming();
    O.Mask.FreeAllTiles();
    State.ResumeTiming();
    S.StartStroke(O.Layer, 0, Path[0].X, Path[0].Y);
    for (int32_t i = 1; i < kPoints; ++i) {
      S.AddPoint(Path[size_t(i)].X, Path[size_t(i)].Y, Pressure[size_t(i)]);
      S.RenderSegment(O.Flow, O.Mask, O.Layer);
      if (WithTint) {
        int32_t L, T, R, B;
        S.SegmentDirtyRect(L, T, R, B);
        TintThroughMask(O.Flow, O.Mask, L, T, R - L, B - T, kColour);
      }
    }
    benchmark::ClobberMemory();
  }
  State.counters["points/s"] = benchmark::Counter(double(State.iterations()) * kPoints, benchmark::Counter::kIsRate);
}

std::string Name(const char* Side, TKind Kind, bool Soft, double R) {
  char Buf[96];
  std::snprintf(Buf, sizeof Buf, "%s/%s/%s/r:%g", Side, kKindNames[Kind], Soft ? "soft" : "hard", R);
  return Buf;
}

struct TRow {
  TKind Kind;
  bool Soft;
};
const TRow kRows[] = {{kPen, false},         {kPenDiscOnly, false},  {kPenTintOnly, false}, {kEraser, false},
                      {kEraser, true},       {kWatercolour, false}, {kWatercolour, true}};

void RegisterAll() {
  for (const TRow& Row : kRows)
    for (double R : kRadii) {
      benchmark::RegisterBenchmark(Name("ours", Row.Kind, Row.Soft, R).c_str(), BM_Ours, Row.Kind, float(R),
                                   Row.Soft);
      // The pen's parts have no peer of their own: they show where its time goes.
      if (Row.Kind == kPenDiscOnly || Row.Kind == kPenTintOnly) continue;
      benchmark::RegisterBenchmark(Name("libmypaint", Row.Kind, Row.Soft, R).c_str(), BM_Peer, Row.Kind, float(R),
                                   Row.Soft);
    }
  benchmark::RegisterBenchmark("ours/pen_stroke_w8_10000_points", BM_PenStroke, false)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ours/pen_stroke_w8_10000_points_with_tint", BM_PenStroke, true)
      ->Unit(benchmark::kMillisecond);
}

// FNV-1a over a fixed sequence of every kind of our dab on fresh images, to
// compare before and after a change to the dab code: it must not move.
uint64_t Fingerprint() {
  TOurs O;
  uint64_t H = 1469598103934665603ull;
  const auto Mix = [&H](uint32_t V) {
    for (int32_t k = 0; k < 4; ++k) {
      H ^= (V >> (8 * k)) & 0xFF;
      H *= 1099511628211ull;
    }
  };
  for (const TRow& Row : kRows) {
    if (Row.Kind == kPenDiscOnly || Row.Kind == kPenTintOnly) continue;
    for (double R : kRadii) {
      TStroke S = Brush(Row.Kind, float(R), Row.Soft);
      S.StartStroke(O.Layer, 0, 100, 100);
      for (size_t i = 0; i < 64; ++i) OurDab(O, S, Row.Kind, Places()[i], float(R), Row.Soft);
    }
  }
  // Dabs below a pixel's radius, whose rims take their own path.
  for (const double R : {0.3, 0.5, 0.7})
    for (size_t i = 0; i < 64; ++i) DrawDisc(O.Flow, kColour, false, Places()[i].X, Places()[i].Y, float(R), 1);
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x) {
      Mix(O.Flow.GetPixel(x, y));
      Mix(O.Mask.GetPixel(x, y));
    }
  return H;
}

void PrintSummary(const TRateReporter& Reporter) {
  std::printf("\nDabs per second (median of the repetitions) at random places in %d x %d, batches of %d,\n"
              "one thread each\n",
              kSide, kSide, kBatch);
  std::printf("%-14s %-5s %6s %14s %14s %8s\n", "dab", "edge", "radius", "ours", "libmypaint", "ratio");
  for (const TRow& Row : kRows)
    for (double R : kRadii) {
      const double Ours = Reporter.Rate(Name("ours", Row.Kind, Row.Soft, R));
      if (Ours == 0) continue;  // filtered out
      const double Peer = Reporter.Rate(Name("libmypaint", Row.Kind, Row.Soft, R));
      char PeerText[32] = "-", Ratio[32] = "-";
      if (Peer > 0) {
        std::snprintf(PeerText, sizeof PeerText, "%.0f", Peer);
        std::snprintf(Ratio, sizeof Ratio, "%.2f", Ours / Peer);
      }
      std::printf("%-14s %-5s %6g %14.0f %14s %8s\n", kKindNames[Row.Kind], Row.Soft ? "soft" : "hard", R, Ours,
                  PeerText, Ratio);
    }
  for (const char* Stroke : {"ours/pen_stroke_w8_10000_points", "ours/pen_stroke_w8_10000_points_with_tint"}) {
    const double Rate = Reporter.Rate(Stroke);
    if (Rate > 0) std::printf("%s: %.0f points per second\n", Stroke, Rate);
  }
  std::printf("dab fingerprint: %016llx\n", static_cast<unsigned long long>(Fingerprint()));
}

}  // namespace
}  // namespace quillora

int main(int argc, char** argv) {
  omp_set_num_threads(1);
  quillora::RegisterAll();
  quillora::TRateReporter Reporter({"dabs/s", "points/s"});
  if (!quillora::RunBenchmarks({argv, argv + argc}, {}, &Reporter)) return 1;
  quillora::PrintSummary(Reporter);
  benchmark::Shutdown();
  return 0;
}
