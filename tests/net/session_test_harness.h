#pragma once

// Sessions of one test process on 127.0.0.1: a recording observer per side,
// a clock per side that only the test moves, and a loop that runs the event
// loop and every side's session tick and update step until a condition
// holds, under one generous deadline.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/session.h"
#include "net/session_player.h"

namespace quillora::test {

// Sockets need an application object; one serves every test.
inline void EnsureSessionApplication() {
  static int argc = 1;
  static char name[] = "quillora_net_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

// The loop calls every side's session tick itself, so the session's own
// timer is set too long ever to fire.
inline constexpr uint32_t kNoTimerMs = 3'600'000;
// A pass of RunUntil stands for one update step of the program, whose timer
// runs every 20 ms: longer than any pacing interval, so every pass may take
// a replay step.
inline constexpr uint32_t kPassMs = 20;
// Far longer than any of these sessions needs on a slow, loaded machine:
// a condition still false then will not come true.
inline constexpr int kTestTimeoutMs = 120'000;

class TRecordingObserver : public TSessionObserver {
 public:
  void ClearMessages() override { Messages.clear(); }
  void AddMessage(const std::string& line) override { Messages.push_back(line); }
  void ShowMembers(const std::vector<std::string>& lines) override { Members = lines; }
  void ShowCaption(const std::string& caption) override { Caption = caption; }
  TDrawingEngine* CreateSharedDocument() override {
    ++DocumentsCreated;
    Engine = std::make_unique<TDrawingEngine>();
    return Engine.get();
  }
  void SharedDocumentLost(TDrawingEngine&) override { Lost = true; }
  void SessionEnded() override { ++Ended; }
  void NotifyLobby(TLobbyMessage m) override { Lobby.push_back(m); }

  bool Has(std::string_view line) const { return std::find(Messages.begin(), Messages.end(), line) != Messages.end(); }

  std::vector<std::string> Messages;
  std::vector<std::string> Members;
  std::string Caption;
  std::unique_ptr<TDrawingEngine> Engine;
  std::vector<TLobbyMessage> Lobby;
  int DocumentsCreated = 0;
  int Ended = 0;
  bool Lost = false;
};

// Bytes a side's transport has written and read.
struct TTraffic {
  int64_t Sent = 0;
  int64_t Received = 0;
};

struct TTestSide {
  // Ticks: the side's clock; by default Now, which RunUntil moves.
  explicit TTestSide(TTickSource ticks = {})
      : Session(Observer, ticks ? std::move(ticks) : TTickSource([this] { return Now; }), kNoTimerMs) {}
  uint32_t Now = 1000;  // before Session, which may read it while it is built
  TRecordingObserver Observer;
  TSession Session;
  TSessionPlayer Player;
  bool Paused = false;  // no update steps: nothing is sent or replayed
  bool Playing = false;
  TTraffic Ended;  // what the transport had moved when End took it down

  TDrawingEngine& Engine() { return *Observer.Engine; }
  bool Established() const { return Session.Phase() == TSessionPhase::Established; }

  TTraffic Traffic() const {
    const TMySocket* t = Session.Transport();
    return t != nullptr ? TTraffic{t->BytesSent(), t->BytesReceived()} : Ended;
  }

  // Ends the session, keeping its traffic for AllArrived.
  void End() {
    Ended = Traffic();
    Session.EndSession();
  }

  void Step() {
    Session.SessionTick();
    if (Paused) return;
    TDrawingEngine* doc = Session.Document();
    if (Playing && doc != nullptr && Established() && !doc->LocalStrokeOpen()) {
      TNullPaperView view;
      Player.PlayNext(*doc, Session.LayersPerMember(), view);
    }
    Session.UpdateStep();
  }
};

// Whether every byte these sides wrote has been read by one of them (sides
// that ended count with what they had moved): with all of a session's sides
// given, nothing is on the way.
inline bool AllArrived(const std::vector<TTestSide*>& sides) {
  int64_t sent = 0, received = 0;
  for (const TTestSide* side : sides) {
    const TTraffic t = side->Traffic();
    sent += t.Sent;
    received += t.Received;
  }
  return sent == received;
}

inline THostSettings TestHostSettings(int32_t members = 3, int32_t layers = 2, int32_t width = 120,
                                      int32_t height = 90) {
  THostSettings s;
  s.Port = 0;
  s.ListenAddress = "127.0.0.1";
  s.Width = width;
  s.Height = height;
  s.MaxMembers = members;
  s.LayersPerMember = layers;
  return s;
}

inline TJoinSettings TestJoinSettings(const TTestSide& host, std::string user = "GUEST", std::string password = {}) {
  TJoinSettings s;
  s.Address = "127.0.0.1";
  s.Port = host.Session.Transport() != nullptr ? host.Session.Transport()->ServerPort() : 0;
  s.UserName = std::move(user);
  s.Password = std::move(password);
  return s;
}

// Runs the event loop and the sides' ticks and update steps until done();
// false at the deadline. Each side's own clock moves kPassMs a pass, and
// only while nothing is on the way between the sides: replays get the time
// their pacing needs, and a slow delivery never counts towards a timeout.
inline bool RunUntil(const std::vector<TTestSide*>& sides, const std::function<bool()>& done,
                     int timeoutMs = kTestTimeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (AllArrived(sides))
      for (TTestSide* side : sides) side->Now += kPassMs;
    for (TTestSide* side : sides) side->Step();
  }
  return true;
}

// Runs only the event loop, no ticks or update steps, until done(); false
// at the deadline.
inline bool ProcessEventsUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > kTestTimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

// Joins member to host and waits until both sides are established.
inline bool JoinSession(TTestSide& host, TTestSide& member, const std::vector<TTestSide*>& others,
                        std::string user = "GUEST", std::string password = {}) {
  member.Session.StartJoining(TestJoinSettings(host, std::move(user), std::move(password)));
  std::vector<TTestSide*> all = others;
  all.push_back(&host);
  all.push_back(&member);
  return RunUntil(all, [&] {
    return member.Established() && host.Established() && host.Session.Transport()->PendingJoins() == 0;
  });
}

// Whether every byte a side's transport received has been interpreted, and
// every side sent all it wrote.
inline bool AllDelivered(const std::vector<TTestSide*>& sides) {
  for (TTestSide* side : sides) {
    TDrawingEngine* doc = side->Session.Document();
    const TMySocket* t = side->Session.Transport();
    if (doc == nullptr || t == nullptr) continue;
    if (!t->SendIdle()) return false;
    if (side->Playing && !side->Player.Finished()) return false;
    const int32_t own = doc->Paper.OwnParticipant();
    if (side->Session.OwnBytesSent() < doc->Streams[size_t(own)].Memory().Size()) return false;
    for (int32_t q = 0; q < side->Session.MaxMembers(); ++q) {
      if (q == own) continue;
      if (t->MemberStreamAvailable(q) > 0) return false;
      const TEventPacket& p = doc->Streams[size_t(q)];
      if (p.InStroke() || (p.Memory().Available() > 0 && p.HasWholeEvent() && !side->Session.StreamStopped(q)))
        return false;
    }
  }
  return true;
}

// Runs until everything the sides sent has arrived and been interpreted.
// Sides: every side of the session, including those that ended (End).
inline bool Settle(const std::vector<TTestSide*>& sides) {
  return RunUntil(sides, [&] { return AllArrived(sides) && AllDelivered(sides); });
}

// Composite pixels of the picture area, recomposited whole.
inline std::vector<uint32_t> CompositePixels(TPaper& paper) {
  paper.RecompositeAll();
  std::vector<uint32_t> out;
  const TTC& c = paper.Composite();
  for (int32_t y = 0; y < paper.Height(); ++y)
    for (int32_t x = 0; x < paper.Width(); ++x) out.push_back(c.GetPixel(x, y) & 0xFFFFFF);
  return out;
}

}  // namespace quillora::test
