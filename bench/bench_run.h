#pragma once

// What every benchmark program's main does: default flags, the machine in the
// context, and the rates its summary table is built from.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "bench_machine.h"

namespace quillora {

using TClock = std::chrono::steady_clock;

inline double Milliseconds(TClock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// Times of single operations, reported as their median and 99th percentile.
struct TLatency {
  std::vector<double> Times;
  void Report(benchmark::State& State) {
    std::sort(Times.begin(), Times.end());
    if (Times.empty()) return;
    State.counters["median_ms"] = Times[Times.size() / 2];
    State.counters["p99_ms"] = Times[std::min(Times.size() - 1, Times.size() * 99 / 100)];
  }
};

// Keeps the named counters of every run: the median aggregate when the
// repetitions report one, else the median of the repetitions seen.
class TRateReporter : public benchmark::ConsoleReporter {
 public:
  explicit TRateReporter(std::initializer_list<const char*> Counters) : Counters_(Counters.begin(), Counters.end()) {}

  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& R : Runs) {
      if (R.error_occurred) continue;
      const bool Median = R.run_type == Run::RT_Aggregate && R.aggregate_name == "median";
      if (!Median && R.run_type != Run::RT_Iteration) continue;
      for (const std::string& Key : Counters_) {
        const auto It = R.counters.find(Key);
        if (It == R.counters.end()) continue;
        if (Median)
          Medians_[R.run_name.str()] = It->second.value;
        else
          Repetitions_[R.run_name.str()].push_back(It->second.value);
      }
    }
  }

  // 0 when the run did not happen (filtered out or failed).
  double Rate(const std::string& RunName) const {
    if (const auto It = Medians_.find(RunName); It != Medians_.end()) return It->second;
    const auto It = Repetitions_.find(RunName);
    if (It == Repetitions_.end() || It->second.empty()) return 0.0;
    std::vector<double> V = It->second;
    std::sort(V.begin(), V.end());
    const size_t Half = V.size() / 2;
    return V.size() % 2 ? V[Half] : (V[Half - 1] + V[Half]) / 2;
  }

 private:
  std::vector<std::string> Counters_;
  std::map<std::string, double> Medians_;
  std::map<std::string, std::vector<double>> Repetitions_;
};

// Runs the registered benchmarks with Defaults placed before the command
// line's own flags, which come later and win. False when the command line
// holds a flag the library does not know; a "--threads N" the program did
// not take is dropped.
inline int32_t TakeThreadsFlag(std::vector<char*>& Args, int32_t Default);

inline bool RunBenchmarks(std::vector<char*> Args, std::vector<std::string> Defaults,
                          benchmark::BenchmarkReporter* Reporter = nullptr) {
  // scripts/bench hands --threads to every program; those without workers
  // to count have no use for it.
  TakeThreadsFlag(Args, 0);
  for (size_t i = 0; i < Defaults.size(); ++i) Args.insert(Args.begin() + 1 + ptrdiff_t(i), Defaults[i].data());
  int Count = int(Args.size());
  benchmark::Initialize(&Count, Args.data());
  if (benchmark::ReportUnrecognizedArguments(Count, Args.data())) return false;
  benchmark::AddCustomContext("cpu_model", CpuModel());
  if (Reporter != nullptr)
    benchmark::RunSpecifiedBenchmarks(Reporter);
  else
    benchmark::RunSpecifiedBenchmarks();
  return true;
}

// The defaults for a shared machine: every benchmark five times, interleaved
// with the others, and the medians reported.
inline std::vector<std::string> RepeatedRuns() {
  return {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
          "--benchmark_report_aggregates_only=true"};
}

// Removes "--threads N" from the command line and returns N; Default when
// the flag is absent or its value is no positive number.
inline int32_t TakeThreadsFlag(std::vector<char*>& Args, int32_t Default) {
  for (size_t i = 1; i + 1 < Args.size(); ++i) {
    if (std::string(Args[i]) != "--threads") continue;
    const int32_t N = std::atoi(Args[i + 1]);
    Args.erase(Args.begin() + ptrdiff_t(i), Args.begin() + ptrdiff_t(i) + 2);
    return N > 0 ? N : Default;
  }
  return Default;
}

// FNV-1a over bytes: the fingerprint a benchmark prints of its output, so
// runs with different worker counts (or before and after a change) can be
// held against each other.
class TFingerprint {
 public:
  void Add(const void* Data, size_t Size) {
    const auto* P = static_cast<const unsigned char*>(Data);
    for (size_t i = 0; i < Size; ++i) {
      Hash_ ^= P[i];
      Hash_ *= 1099511628211ull;
    }
  }
  void Add(uint32_t V) { Add(&V, sizeof V); }
  uint64_t Value() const { return Hash_; }

 private:
  uint64_t Hash_ = 1469598103934665603ull;
};

}  // namespace quillora
