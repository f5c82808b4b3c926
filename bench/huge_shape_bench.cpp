// Lines and discs whose coordinates or radius lie far outside a small
// canvas, or are not finite: clipping must keep their cost to the pixels
// that can be touched, not to the shape's nominal size. Each is timed in
// shapes per second; the canvas tests check what they draw.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/true_canvas.h"
#include "bench_run.h"

namespace quillora {
namespace {

constexpr uint32_t kInk = 0x204080;

TTC Canvas(int32_t W, int32_t H) {
  TTC C;
  C.SetSize(W, H);
  C.Fill(0xFFFFFFFF);
  return C;
}

void BM_HugeLine(benchmark::State& State) {
  TTC C = Canvas(8, 3);
  for (auto _ : State) {
    C.DrawLine(kInk, false, -1e9f, 2, 1e9f, 2);
    benchmark::DoNotOptimize(C.GetPixel(0, 2));
  }
  State.counters["shapes/s"] = benchmark::Counter(double(State.iterations()), benchmark::Counter::kIsRate);
}

void BM_NonFiniteLines(benchmark::State& State) {
  TTC C = Canvas(8, 3);
  const float Inf = std::numeric_limits<float>::infinity();
  for (auto _ : State) {
    C.DrawLine(kInk, false, 0, 0, Inf, 0);
    C.DrawLine(kInk, true, std::nanf(""), 0, 3, 0);
    C.DrawFadingLine(kInk, true, -1e30f, 1, 0, 1e30f, 1, 1);
    benchmark::DoNotOptimize(C.GetPixel(0, 0));
  }
  State.counters["shapes/s"] = benchmark::Counter(3.0 * double(State.iterations()), benchmark::Counter::kIsRate);
}

void BM_HugeDisc(benchmark::State& State) {
  TTC C = Canvas(6, 6);
  for (auto _ : State) {
    C.DrawDisc(kInk, false, 3, 3, 1e7f, 1);
    benchmark::DoNotOptimize(C.GetPixel(5, 5));
  }
  State.counters["shapes/s"] = benchmark::Counter(double(State.iterations()), benchmark::Counter::kIsRate);
}

void BM_NonFiniteDiscs(benchmark::State& State) {
  TTC C = Canvas(6, 6);
  for (auto _ : State) {
    C.DrawDisc(kInk, false, 3, 3, std::numeric_limits<float>::infinity(), 1);
    C.DrawDisc(kInk, false, std::nanf(""), 3, 2, 1);
    benchmark::DoNotOptimize(C.GetPixel(3, 3));
  }
  State.counters["shapes/s"] = benchmark::Counter(2.0 * double(State.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_HugeLine);
BENCHMARK(BM_NonFiniteLines);
BENCHMARK(BM_HugeDisc);
BENCHMARK(BM_NonFiniteDiscs);

}  // namespace
}  // namespace quillora

int main(int argc, char** argv) {
  if (!quillora::RunBenchmarks({argv, argv + argc}, {})) return 1;
  benchmark::Shutdown();
  return 0;
}
