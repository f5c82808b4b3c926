#pragma once

// Sessions of one test process on 127.0.0.1: a recording observer per side
// and a loop that runs the event loop and every side's update step until a
// condition holds or time runs out.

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

// Fast ticks keep the tests short; the steps per tick are the same.
inline constexpr uint32_t kTestTickMs = 15;
inline constexpr int kTestTimeoutMs = 15000;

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

// A clock eight times as fast as the real one: remote strokes replay at the
// program's pace without making the tests wait for it.
inline TTickSource FastTicks() {
  return [real = MonotonicTicks()] { return real() * 8u; };
}

struct TTestSide {
  explicit TTestSide(TTickSource ticks = FastTicks()) : Session(Observer, std::move(ticks), kTestTickMs) {}
  TRecordingObserver Observer;
  TSession Session;
  TSessionPlayer Player;
  bool Paused = false;  // no update steps: nothing is sent or replayed
  bool Playing = false;

  TDrawingEngine& Engine() { return *Observer.Engine; }
  bool Established() const { return Session.Phase() == TSessionPhase::Established; }

  void Step() {
    if (Paused) return;
    TDrawingEngine* doc = Session.Document();
    if (Playing && doc != nullptr && Established() && !doc->LocalStrokeOpen()) {
      TNullPaperView view;
      Player.PlayNext(*doc, Session.LayersPerMember(), view);
    }
    Session.UpdateStep();
  }
};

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

// Runs the event loop and the sides' update steps until done() or the
// timeout; false on timeout.
inline bool RunUntil(const std::vector<TTestSide*>& sides, const std::function<bool()>& done,
                     int timeoutMs = kTestTimeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    for (TTestSide* side : sides) side->Step();
  }
  return true;
}

inline void RunFor(const std::vector<TTestSide*>& sides, int ms) {
  RunUntil(sides, [] { return false; }, ms);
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

// AllDelivered, and still so after a while with nothing left on the way.
inline bool Settle(const std::vector<TTestSide*>& sides, int timeoutMs = 60000) {
  QElapsedTimer quiet;
  bool counting = false;
  return RunUntil(
      sides,
      [&] {
        if (!AllDelivered(sides)) {
          counting = false;
          return false;
        }
        if (!counting) {
          quiet.start();
          counting = true;
        }
        return quiet.elapsed() >= 100;
      },
      timeoutMs);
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
