// What a session costs when nothing happens, and how fast a host admits a
// real member while strangers attack it:
// - the CPU share of the program (its real frame on the offscreen platform)
//   idle without a document, hosting a session nobody has joined, and after
//   a replay has finished, each over a few seconds of its own event loop;
// - the join latency of a member on 127.0.0.1 to a host (the session layer
//   the program and quillora-cli share) in a quiet session and while
//   strangers on 127.0.0.2 and up attack it, one kind at a time: from the
//   join's start to the member's document.

#include <time.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/frame/main_frame.h"
#include "app/windows/net_window.h"
#include "bench_machine.h"
#include "core/settings_store.h"
#include "net/hostile_peers.h"
#include "net/session.h"
#include "net/session_player.h"

namespace quillora {
namespace {

constexpr qint64 kIdleMeasureMs = 4000;
constexpr double kIdleTargetShare = 0.01;
constexpr qint64 kJoinTargetMs = 2000;
constexpr int kJoinsPerAttack = 3;

std::string Verdict(bool Met, const char* Target) { return std::string(Met ? "met" : "MISSED") + " (" + Target + ")"; }

double ProcessCpuSeconds() {
  timespec T{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
  return double(T.tv_sec) + double(T.tv_nsec) / 1e9;
}

// Runs the event loop alone for that long.
void RunEventLoop(qint64 Milliseconds) {
  QEventLoop Loop;
  QTimer::singleShot(int(Milliseconds), &Loop, &QEventLoop::quit);
  Loop.exec();
}

// Runs the event loop, looking at Done every 50 ms.
template <class F>
bool RunEventLoopUntil(F Done, qint64 TimeoutMs = 120000) {
  QElapsedTimer Clock;
  Clock.start();
  while (!Done()) {
    if (Clock.elapsed() > TimeoutMs) return false;
    RunEventLoop(50);
  }
  return true;
}

// Spins, stepping the sessions, as a loop with work does.
template <class F>
void SpinUntil(F Done, qint64 TimeoutMs = 120000) {
  QElapsedTimer Clock;
  Clock.start();
  while (!Done() && Clock.elapsed() < TimeoutMs) QApplication::processEvents(QEventLoop::AllEvents, 1);
}

// The share of one core the process uses while its event loop runs alone.
double IdleShare() {
  const double Cpu = ProcessCpuSeconds();
  QElapsedTimer Wall;
  Wall.start();
  RunEventLoop(kIdleMeasureMs);
  return (ProcessCpuSeconds() - Cpu) / (double(Wall.elapsed()) / 1000.0);
}

void PrintShare(const char* What, double Share) {
  std::printf("  %-44s %6.2f %% of a core   %s\n", What, Share * 100.0,
              Verdict(Share < kIdleTargetShare, "< 1 % of a core").c_str());
}

void MeasureProgram() {
  QTemporaryDir Dir;
  MemorySettingsStore Settings;
  TDataFolder Folder(Dir.path());
  TQuilloraMain Frame(Settings, Folder);
  Frame.SetAsk([](const QString&) { return true; });
  Frame.SetInform([](const QString&) {});
  Frame.Commands().SetRunDialog([](QDialog&) { return int(QDialog::Accepted); });
  // The session's events are not saved when it closes.
  Frame.SetChooseEventFile([] { return QString(); });
  Frame.show();
  QApplication::processEvents();
  Frame.Activate();
  std::printf("the program's CPU share, %lld ms each:\n", static_cast<long long>(kIdleMeasureMs));
  PrintShare("idle, no document", IdleShare());

  if (Frame.OpenByExtension(QStringLiteral(QUILLORA_EXAMPLES "/tour.wpe"))) {
    TDrawWindow* W = Frame.ActiveDrawWindow();
    if (W != nullptr && RunEventLoopUntil([&] { return !W->Engine().Replaying; }))
      PrintShare("after the tour's replay has finished", IdleShare());
    else
      std::printf("  the replay did not finish\n");
  } else {
    std::printf("  the tour could not be opened\n");
  }

  Frame.NetWindow().SpinEditPort().setValue(0);
  if (Frame.NetWindow().Standby())
    PrintShare("hosting, no member", IdleShare());
  else
    std::printf("  hosting could not start\n");
  Frame.close();
}

struct TLiveSide {
  TLiveSide() : Session(Observer, MonotonicTicks()) {}
  struct TObserver final : TSessionObserver {
    void ClearMessages() override {}
    void AddMessage(const std::string&) override {}
    void ShowMembers(const std::vector<std::string>&) override {}
    TDrawingEngine* CreateSharedDocument() override {
      Engine = std::make_unique<TDrawingEngine>();
      return Engine.get();
    }
    void SharedDocumentLost(TDrawingEngine&) override {}
    void SessionEnded() override {}
    std::unique_ptr<TDrawingEngine> Engine;
  } Observer;
  TSession Session;
};

// Milliseconds from the join's start to the member's document; -1 when it
// did not join.
double JoinOnce(const std::vector<test::THostileKind>& Attacks) {
  constexpr const char* kPassword = "bench";
  TLiveSide Host, Member;
  THostSettings Settings;
  Settings.Port = 0;
  Settings.ListenAddress = "127.0.0.1";
  Settings.Password = kPassword;
  if (!Host.Session.StartHosting(Settings)) return -1;
  test::THostilePeers Peers(Host.Session.Transport()->ServerPort(), kPassword);
  for (const test::THostileKind Kind : Attacks) Peers.Start(Kind);
  QElapsedTimer Warm;
  Warm.start();
  SpinUntil([&] {
    Host.Session.UpdateStep();
    return Warm.elapsed() > 1000;
  });
  TJoinSettings Join;
  Join.Port = Host.Session.Transport()->ServerPort();
  Join.UserName = "REAL";
  Join.Password = kPassword;
  QElapsedTimer Clock;
  Clock.start();
  Member.Session.StartJoining(Join);
  SpinUntil([&] {
    Host.Session.UpdateStep();
    Member.Session.UpdateStep();
    return Member.Session.Phase() != TSessionPhase::Joining;
  });
  const double Ms = double(Clock.nsecsElapsed()) / 1e6;
  const bool Joined = Member.Session.Phase() == TSessionPhase::Established;
  Peers.Stop();
  Member.Session.EndSession();
  Host.Session.EndSession();
  return Joined ? Ms : -1;
}

void MeasureJoins() {
  std::printf("\njoin latency of a member on 127.0.0.1, %d joins each, strangers on 127.0.0.2 and up:\n",
              kJoinsPerAttack);
  std::vector<std::pair<std::string, std::vector<test::THostileKind>>> Rows = {{"quiet", {}}};
  for (const test::THostileKind Kind : test::kHostileKinds) Rows.push_back({test::HostileKindName(Kind), {Kind}});
  Rows.push_back({"every attack at once", {std::begin(test::kHostileKinds), std::end(test::kHostileKinds)}});
  for (const auto& [Name, Attacks] : Rows) {
    std::vector<double> Times;
    bool All = true;
    for (int i = 0; i < kJoinsPerAttack; ++i) {
      const double Ms = JoinOnce(Attacks);
      All = All && Ms >= 0;
      Times.push_back(Ms < 0 ? 1e9 : Ms);
    }
    std::sort(Times.begin(), Times.end());
    const double Worst = Times.back();
    std::printf("  %-24s median %8.1f ms   worst %8.1f ms   %s\n", Name.c_str(), Times[Times.size() / 2],
                All ? Worst : -1.0, Verdict(All && Worst < double(kJoinTargetMs), "every join < 2 s").c_str());
  }
}

}  // namespace
}  // namespace quillora

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QStandardPaths::setTestModeEnabled(true);
  QApplication App(argc, argv);
  QApplication::setOrganizationName("HarlowmedeBench");
  QApplication::setApplicationName("QuilloraBench");
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("Machine: %s\n", quillora::CpuModel().c_str());
  if (std::getenv("QUILLORA_BENCH_JOINS_ONLY") == nullptr) quillora::MeasureProgram();
  quillora::MeasureJoins();
  return 0;
}
