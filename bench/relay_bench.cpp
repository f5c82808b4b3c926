// Relay through the host on loopback: a host and three members, each a real
// transport on its own TCP connection, all driven from one thread as the
// program's continuous update loop drives them. Measured: the time from a
// member's send to the other two members' receipt (median and 99th
// percentile), and the event bytes per second the host sustains, each
// beside plain TCP on loopback doing the same copy with nothing in between.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/my_socket.h"
#include "bench_run.h"

namespace quillora {
namespace {

using Clock = std::chrono::steady_clock;

// Each ping goes to two receivers and gives one sample per receiver, so a run collects 4000 x 2 =
// 8000 latencies.
constexpr int kPings = 4000;
// 48 << 20 is 50331648 bytes. It splits evenly among one or three senders (16777216 bytes each)
// and is a multiple of the 4-byte event, so no share ends inside an event.
constexpr int64_t kStreamBytes = int64_t{48} << 20;
constexpr int kMembers = 3;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The statics are built once, on the first call, and later rigs share them. QCoreApplication keeps
// a reference to argc and uses argv for its whole life, so both must be static too.
bool EnsureApplication() {
  static int argc = 1;
  static char name[] = "relay_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return true;
}

// A host with three admitted members.
class TRelayRig {
 public:
  TRelayRig() {
    Ok = Host.StartServer(0, "HOST", "", "127.0.0.1");
    // The relay itself is measured here, not the limits on a member's rate.
    Host.SetRelayLimits({INT64_MAX / 4, INT64_MAX / 4, INT64_MAX / 4, INT64_MAX / 4});
    // Members join strictly one after another, each awaited before the next connects, so that slot
    // i holds member number i + 1. The benchmarks rely on that mapping when they name a sender to
    // Drain.
    for (int i = 0; i < kMembers && Ok; ++i) {
      Members[size_t(i)] = std::make_unique<TMySocket>();
      TMySocket& M = *Members[size_t(i)];
      std::string Name = "M";
      Name += std::to_string(i + 1);  // not "M" + ...: GCC 12 warns falsely about that form
      M.StartClient("127.0.0.1", Host.ServerPort(), Name, "");
      const int32_t n = i + 1;
      Ok = SpinUntil([&] { return Host.MemberLoggedIn(n) && M.Joined(); });
      Host.AdmitMember(n);
      Host.JoinNoticed();
      Host.SetAcceptLock(false);
    }
    // Each member must count the other members and the host, 4 in all, before anything is timed.
    // Testing Ok first also keeps the loop from dereferencing slots left empty when the joining
    // stopped early.
    Ok = Ok && SpinUntil([&] {
      for (auto& M : Members)
        if (M->MemberCount() != kMembers + 1) return false;
      return true;
    });
  }

  // One pass of the single-threaded loop: Qt's pending events first, then the host, then the
  // members. The null test matters because the constructor already spins while later slots are
  // still empty.
  void Spin() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    Host.Pump();
    for (auto& M : Members)
      if (M) M->Pump();
  }

  // Done is tested before the clock and before any pumping, so it runs at least once and may
  // itself send and drain, as the benchmarks let it. The limit is looked at only between passes.
  template <class Fn>
  bool SpinUntil(Fn&& Done, std::chrono::seconds Limit = std::chrono::seconds(20)) {
    const auto End = Clock::now() + Limit;
    while (!Done()) {
      if (Clock::now() > End) return false;
      Spin();
    }
    return true;
  }

  // Takes what a member received from Sender and forgets it.
  int32_t Drain(TMySocket& M, int32_t Sender) {
    // Sink is scratch space shared by all calls and overwritten each time; only the byte count
    // matters. A zero or negative count reads nothing and is returned as 0, so callers can add the
    // result up directly.
    const int32_t n = M.MemberStreamAvailable(Sender);
    if (n > 0) {
      Sink.resize(size_t(n));
      M.ReadMemberStream(Sender, Sink.data(), n);
    }
    return std::max(n, 0);
  }

  // Declared first because members are initialised in this order: the application object has to
  // exist before Host is constructed. Destruction runs in reverse, so the member sockets go before
  // the host.
  bool HasApplication = EnsureApplication();
  bool Ok = false;
  TMySocket Host;
  std::array<std::unique_ptr<TMySocket>, kMembers> Members;
  std::vector<uint8_t> Sink;
};

// A 4-byte evLayerVisible: a whole event, as small as events come.
constexpr uint8_t kSmallEvent[4] = {0x12, 0x01, 0x02, 0x01};

// Latency runs fill the two times and throughput runs fill the rate; the other fields stay 0.
struct TFigures {
  double MedianUs = 0, P99Us = 0, BytesPerSecond = 0;
};
// Outlives the benchmark functions so that PrintSummary can read the results afterwards. A
// repeated run under the same key replaces the earlier figures.
std::map<std::string, TFigures>& Figures() {
  static std::map<std::string, TFigures> figures;
  return figures;
}

// Sorts the caller's vector in place and needs at least one sample. With 8000 samples the median
// is element 4000, the upper of the two middle ones, and the 99th percentile is element 7920.
void Percentiles(std::vector<double>& Samples, benchmark::State& State, const std::string& Key) {
  std::sort(Samples.begin(), Samples.end());
  const double Median = Samples[Samples.size() / 2];
  const double P99 = Samples[std::min(Samples.size() - 1, Samples.size() * 99 / 100)];
  State.counters["median_us"] = Median;
  State.counters["p99_us"] = P99;
  Figures()[Key].MedianUs = Median;
  Figures()[Key].P99Us = P99;
}

void BM_RelayLatency(benchmark::State& State) {
  TRelayRig Rig;
  if (!Rig.Ok) {
    State.SkipWithError("the session could not be set up");
    return;
  }
  std::vector<double> Samples;
  for (auto _ : State) {
    for (int k = 0; k < kPings; ++k) {
      const int s = k % kMembers;
      const int32_t Sender = s + 1;
      TMySocket& From = *Rig.Members[size_t(s)];
      std::array<bool, kMembers> Got{};
      // The sender's own slot counts as served from the start, so only the two others are waited
      // for.
      Got[size_t(s)] = true;
      const auto Start = Clock::now();
      From.SendEvents(kDestinationAll, kSmallEvent, 4);
      const bool Done = Rig.SpinUntil([&] {
        // The host receives the event as well; its copy is taken on each pass so that it does not
        // pile up over the pings.
        Rig.Drain(Rig.Host, Sender);
        bool All = true;
        for (int r = 0; r < kMembers; ++r) {
          if (Got[size_t(r)]) continue;
          if (Rig.Drain(*Rig.Members[size_t(r)], Sender) > 0) {
            Got[size_t(r)] = true;
            // The clock stops per receiver, on the pass that first finds bytes for it. The next
            // ping starts only when both have theirs, so pings never overlap.
            Samples.push_back(Micros(Clock::now() - Start));
          } else {
            All = false;
          }
        }
        return All;
      });
      if (!Done) {
        State.SkipWithError("a ping was lost");
        return;
      }
    }
  }
  Percentiles(Samples, State, "latency");
}

void BM_RelayThroughput(benchmark::State& State) {
  const int Senders = int(State.range(0));
  TRelayRig Rig;
  if (!Rig.Ok) {
    State.SkipWithError("the session could not be set up");
    return;
  }
  // A stream of whole events, cut into pieces of at most 4080 bytes as the
  // own-event send cuts it: at most one piece per sender per pass.
  std::vector<uint8_t> Piece(kWireMaxPayload);
  // Stepping by whole events needs the piece size to be a multiple of 4; otherwise the last copy
  // would run past the end of the buffer.
  for (size_t i = 0; i < Piece.size(); i += 4) std::memcpy(Piece.data() + i, kSmallEvent, 4);
  const int64_t PerSender = kStreamBytes / Senders;
  double Seconds = 0;
  for (auto _ : State) {
    std::array<int64_t, kMembers> Queued{};
    // Indexed by receiver slot, then by sender number. Numbers start at 1, hence the extra column;
    // column 0 stays unused.
    std::array<std::array<int64_t, kMembers + 1>, kMembers> Received{};
    const auto Start = Clock::now();
    const bool Done = Rig.SpinUntil(
        [&] {
          bool All = true;
          for (int s = 0; s < Senders; ++s) {
            if (Queued[size_t(s)] < PerSender) {
              // The last piece is shorter: 16777216 bytes are 4112 pieces of 4080 and one of 256,
              // still whole events.
              const int32_t n = int32_t(std::min<int64_t>(kWireMaxPayload, PerSender - Queued[size_t(s)]));
              // Progress follows what SendEvents returns, not n, so whatever it did not take is
              // offered again on a later pass.
              Queued[size_t(s)] += Rig.Members[size_t(s)]->SendEvents(kDestinationAll, Piece.data(), n);
            }
            // The host takes the stream as its receive pump would.
            Rig.Drain(Rig.Host, s + 1);
            for (int r = 0; r < kMembers; ++r) {
              if (r == s) continue;
              int64_t& Got = Received[size_t(r)][size_t(s + 1)];
              Got += Rig.Drain(*Rig.Members[size_t(r)], s + 1);
              // The run ends only when each receiver has the full share of each sender other than
              // itself, so the time covers delivery and not just queueing.
              All = All && Got >= PerSender;
            }
          }
          return All;
        },
        std::chrono::seconds(40));
    Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
    if (!Done) {
      State.SkipWithError("the stream did not get through in time");
      return;
    }
  }
  // Each byte counts once here, as it enters the host. The delivered rate is twice that, since
  // each byte goes out to two members.
  const double Rate = double(PerSender * Senders) / Seconds;
  State.counters["event_MB/s"] = Rate / 1e6;
  State.counters["delivered_MB/s"] = Rate * (kMembers - 1) / 1e6;
  Figures()["throughput/" + std::to_string(Senders)].BytesPerSecond = Rate;
}

// ---- plain TCP on loopback, the bound ----

struct TSocketPair {
  // -1 marks an end that was never opened. The destructor closes what is open, so a copy of the
  // pair would close the same descriptors twice.
  int A = -1, B = -1;
  ~TSocketPair() {
    if (A >= 0) close(A);
    if (B >= 0) close(B);
  }
};

// A connected pair of loopback TCP sockets with Nagle's delay off, so that
// small writes leave at once.
bool Connect(TSocketPair& P) {
  const int Listener = socket(AF_INET, SOCK_STREAM, 0);
  if (Listener < 0) return false;
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Length = sizeof Address;
  // The zeroed address asks for port 0, so the system picks a free one; getsockname writes it back
  // into Address for the connect below.
  bool Ok = bind(Listener, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0 && listen(Listener, 1) == 0 &&
            getsockname(Listener, reinterpret_cast<sockaddr*>(&Address), &Length) == 0;
  if (Ok) {
    P.A = socket(AF_INET, SOCK_STREAM, 0);
    // One thread can connect before it accepts, because the kernel completes the handshake through
    // the listen queue.
    Ok = P.A >= 0 && connect(P.A, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0;
  }
  if (Ok) P.B = accept(Listener, nullptr, nullptr);
  // The listener is needed only for this one connection; the accepted socket lives on without it.
  // On failure, ends already opened stay in P for its destructor.
  close(Listener);
  if (!Ok || P.B < 0) return false;
  const int One = 1;
  setsockopt(P.A, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
  setsockopt(P.B, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
  return true;
}

// A stream read may return fewer bytes than asked for, so it repeats until Size is reached. End of
// stream and errors both return false.
bool ReadAll(int Fd, uint8_t* Data, size_t Size) {
  while (Size > 0) {
    const ssize_t n = read(Fd, Data, Size);
    if (n <= 0) return false;
    Data += n;
    Size -= size_t(n);
  }
  return true;
}

// The counterpart of ReadAll: a partial write continues from where it stopped.
bool WriteAll(int Fd, const uint8_t* Data, size_t Size) {
  while (Size > 0) {
    const ssize_t n = write(Fd, Data, Size);
    if (n <= 0) return false;
    Data += n;
    Size -= size_t(n);
  }
  return true;
}

// The same path with nothing in between: the sender writes to the relay,
// which reads and writes to the two others, which read.
void BM_PlainRelayLatency(benchmark::State& State) {
  std::array<TSocketPair, kMembers> Links;  // A: the member's end, B: the relay's
  for (TSocketPair& L : Links)
    if (!Connect(L)) {
      State.SkipWithError("no loopback sockets");
      return;
    }
  std::vector<double> Samples;
  uint8_t Buffer[4];
  for (auto _ : State) {
    for (int k = 0; k < kPings; ++k) {
      const int s = k % kMembers;
      const auto Start = Clock::now();
      WriteAll(Links[size_t(s)].A, kSmallEvent, 4);
      ReadAll(Links[size_t(s)].B, Buffer, 4);
      // Both copies are written before either is read, so the second receiver's time includes the
      // first one's read.
      for (int r = 0; r < kMembers; ++r)
        if (r != s) WriteAll(Links[size_t(r)].B, Buffer, 4);
      for (int r = 0; r < kMembers; ++r) {
        if (r == s) continue;
        ReadAll(Links[size_t(r)].A, Buffer, 4);
        Samples.push_back(Micros(Clock::now() - Start));
      }
    }
  }
  Percentiles(Samples, State, "plain latency");
}

void BM_PlainTcpCopy(benchmark::State& State) {
  TSocketPair P;
  if (!Connect(P)) {
    State.SkipWithError("no loopback sockets");
    return;
  }
  double Seconds = 0;
  for (auto _ : State) {
    const auto Start = Clock::now();
    // The writer needs its own thread: the sockets block, and the stream is far larger than their
    // buffers, so a single thread would stall in write with nobody reading.
    std::thread Writer([&] {
      std::vector<uint8_t> Chunk(65536, 0x5A);
      for (int64_t Sent = 0; Sent < kStreamBytes; Sent += int64_t(Chunk.size()))
        if (!WriteAll(P.A, Chunk.data(), size_t(std::min<int64_t>(int64_t(Chunk.size()), kStreamBytes - Sent))))
          break;
    });
    std::vector<uint8_t> Chunk(65536);
    int64_t Got = 0;
    while (Got < kStreamBytes) {
      const ssize_t n = read(P.B, Chunk.data(), Chunk.size());
      if (n <= 0) break;
      Got += n;
    }
    // The thread uses P by reference, so it must end before P closes its sockets.
    Writer.join();
    Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
  }
  const double Rate = double(kStreamBytes) / Seconds;
  State.counters["MB/s"] = Rate / 1e6;
  Figures()["plain copy"].BytesPerSecond = Rate;
}

// One iteration is already a whole run of pings or a whole stream, so the library must not choose
// a count of its own.
BENCHMARK(BM_RelayLatency)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRelayLatency)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayThroughput)->Arg(1)->Arg(3)->ArgName("senders")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTcpCopy)->Iterations(1)->Unit(benchmark::kMillisecond);

void PrintSummary() {
  auto& F = Figures();
  std::printf("\nhost and %d members on loopback, one thread; plain TCP on loopback as the bound\n", kMembers);
  // Tested with count because operator[] would insert an empty entry. A section whose benchmarks
  // were filtered out or failed is left out.
  if (F.count("latency") && F.count("plain latency")) {
    const TFigures& R = F["latency"];
    const TFigures& P = F["plain latency"];
    std::printf("send to receipt by the other members, %d pings of a 4-byte event:\n", kPings);
    std::printf("  relay through the host: median %8.1f us   p99 %8.1f us\n", R.MedianUs, R.P99Us);
    std::printf("  plain TCP relay:        median %8.1f us   p99 %8.1f us   (relay / plain: %.1f x median)\n",
                P.MedianUs, P.P99Us, P.MedianUs > 0 ? R.MedianUs / P.MedianUs : 0.0);
  }
  if (F.count("plain copy")) {
    const double Plain = F["plain copy"].BytesPerSecond;
    // The size is printed in units of 2^20 bytes (48), while the rates below use 10^6.
    std::printf("sustained event bytes through the host (%lld MB of 4-byte events, 4080-byte pieces):\n",
                static_cast<long long>(kStreamBytes >> 20));
    // These must match the Arg values registered for BM_RelayThroughput, which form the keys.
    for (int Senders : {1, 3}) {
      const std::string Key = "throughput/" + std::to_string(Senders);
      if (!F.count(Key)) continue;
      const double Rate = F[Key].BytesPerSecond;
      std::printf("  %d sender%s: %8.1f MB/s in, %8.1f MB/s out to the others   (in / plain copy: %.3f)\n", Senders,
                  Senders == 1 ? " " : "s", Rate / 1e6, Rate * (kMembers - 1) / 1e6, Plain > 0 ? Rate / Plain : 0.0);
    }
    std::printf("  plain TCP copy of the same bytes: %8.1f MB/s\n", Plain / 1e6);
  }
}

}  // namespace
}  // namespace quillora

int main(int argc, char** argv) {
  // The runs fill Figures, so the summary can only follow them.
  if (!quillora::RunBenchmarks({argv, argv + argc}, {})) return 1;
  quillora::PrintSummary();
  benchmark::Shutdown();
  return 0;
}
