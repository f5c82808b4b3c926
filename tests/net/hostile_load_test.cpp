// A host under attack from strangers on other loopback addresses: a real
// member still joins at once every time and draws what it would draw in a
// quiet session, and the host's memory stays small.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <fstream>
#include <memory>
#include <string>

#include "net/hostile_peers.h"
#include "net/session_test_harness.h"
#include "net/session_test_recordings.h"

namespace quillora {
namespace {

using test::THostileKind;

constexpr int32_t kWidth = 120, kHeight = 90, kLayers = 2;
constexpr const char* kPassword = "open sesame";
// A join that takes longer counts as stalled.
constexpr qint64 kJoinDeadlineMs = 2000;
constexpr int64_t kHostMemoryBytes = int64_t{200} << 20;
// The address sanitizer keeps freed memory in quarantine and shadows every
// byte, so the host's memory bound is checked in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kBoundsMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kBoundsMemory = false;
#else
constexpr bool kBoundsMemory = true;
#endif
#else
constexpr bool kBoundsMemory = true;
#endif

int64_t ResidentBytes() {
  std::ifstream Status("/proc/self/status");
  std::string Key;
  while (Status >> Key) {
    int64_t Kilobytes = 0;
    if (Key == "VmRSS:" && Status >> Kilobytes) return Kilobytes * 1024;
  }
  return 0;
}

// A side on the real clock and the session's own 250 ms tick, as the
// program runs it.
struct TLiveSide {
  TLiveSide() : Session(Observer, MonotonicTicks()) {}
  test::TRecordingObserver Observer;
  TSession Session;
  TSessionPlayer Player;

  void Step() {
    TDrawingEngine* Doc = Session.Document();
    if (Doc != nullptr && Session.Phase() == TSessionPhase::Established && !Doc->LocalStrokeOpen()) {
      TNullPaperView View;
      Player.PlayNext(*Doc, Session.LayersPerMember(), View);
    }
    Session.UpdateStep();
  }
};

template <class F>
bool Run(std::initializer_list<TLiveSide*> Sides, F Done, qint64 TimeoutMs = test::kTestTimeoutMs) {
  QElapsedTimer Clock;
  Clock.start();
  while (!Done()) {
    if (Clock.elapsed() > TimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    for (TLiveSide* Side : Sides) Side->Step();
  }
  return true;
}

// The member's layers as the host shows them: pixels, opacity, mode and
// visibility, whichever member number it was given.
std::vector<uint32_t> MemberLayers(const TPaper& Paper, int32_t Member) {
  std::vector<uint32_t> Out;
  const TLayerMng& Stack = *Paper.Layers();
  for (int32_t k = 0; k < kLayers; ++k) {
    const int32_t Layer = Member * kLayers + k;
    Out.push_back(Stack.LayerOpacity(Layer));
    Out.push_back(uint32_t(Stack.LayerMode(Layer)));
    Out.push_back(Stack.LayerVisible(Layer));
    const TBlockImage& Pixels = *Stack.LayerPixels(Layer);
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) Out.push_back(Pixels.GetPixel(x, y));
  }
  return Out;
}

struct TSessionResult {
  qint64 JoinMs = -1;
  std::vector<uint32_t> Picture;
};

// One session: the member joins, draws the recording and leaves; the
// host's view of its layers once everything has been drawn.
// Attacks: what the strangers do meanwhile; none for a quiet run.
TSessionResult DrawOneSession(const std::vector<THostileKind>& Attacks) {
  TSessionResult Result;
  TLiveSide Host, Member;
  THostSettings Settings = test::TestHostSettings(3, kLayers, kWidth, kHeight);
  Settings.Password = kPassword;
  EXPECT_TRUE(Host.Session.StartHosting(Settings));
  const int32_t Port = Host.Session.Transport()->ServerPort();
  std::unique_ptr<test::THostilePeers> Peers;
  if (!Attacks.empty()) {
    Peers = std::make_unique<test::THostilePeers>(Port, kPassword);
    for (const THostileKind Kind : Attacks) Peers->Start(Kind);
    // The attack under way before the member comes.
    EXPECT_TRUE(Run({&Host}, [&] { return Peers->Connections() > 0; }));
    QElapsedTimer Warm;
    Warm.start();
    Run({&Host}, [&] { return Warm.elapsed() > 1000; });
  }
  TEventPacket Recording;
  test::MakeSessionRecording(Recording, 7, kWidth, kHeight, 10, 20);
  Member.Player.Load(Recording.Memory());

  TJoinSettings Join;
  Join.Address = "127.0.0.1";
  Join.Port = Port;
  Join.UserName = "REAL";
  Join.Password = kPassword;
  QElapsedTimer Clock;
  Clock.start();
  Member.Session.StartJoining(Join);
  EXPECT_TRUE(Run({&Host, &Member}, [&] { return Member.Session.Phase() != TSessionPhase::Joining; }));
  Result.JoinMs = Clock.elapsed();
  EXPECT_EQ(Member.Session.Phase(), TSessionPhase::Established) << ::testing::PrintToString(Member.Observer.Messages);
  if (Member.Session.Phase() != TSessionPhase::Established) return Result;
  const int32_t Own = Member.Session.Transport()->OwnNumber();

  // Everything drawn and sent, then drawn on the host.
  auto Sent = [&] {
    TDrawingEngine* Doc = Member.Session.Document();
    return Member.Player.Finished() && !Member.Session.Busy() && Doc != nullptr &&
           Member.Session.OwnBytesSent() == Doc->Streams[size_t(Doc->LocalSlot())].Memory().Size();
  };
  EXPECT_TRUE(Run({&Host, &Member}, Sent));
  const int64_t Expected = Member.Session.OwnBytesSent();
  EXPECT_TRUE(Run({&Host, &Member}, [&] {
    const TEventPacket& P = Host.Session.Document()->Streams[size_t(Own)];
    return P.Memory().Size() >= Expected && !Host.Session.Busy();
  }));
  Result.Picture = MemberLayers(Host.Session.Document()->Paper, Own);
  if (Peers) Peers->Stop();
  Member.Session.EndSession();
  Host.Session.EndSession();
  return Result;
}

TEST(HostileLoadTest, RealMemberJoinsAtOnceAndDrawsAsInAQuietSession) {
  test::EnsureSessionApplication();
  const TSessionResult Quiet = DrawOneSession({});
  ASSERT_FALSE(Quiet.Picture.empty());
  for (const THostileKind Kind : test::kHostileKinds) {
    SCOPED_TRACE(test::HostileKindName(Kind));
    const TSessionResult R = DrawOneSession({Kind});
    EXPECT_LT(R.JoinMs, kJoinDeadlineMs);
    EXPECT_EQ(R.Picture, Quiet.Picture);
  }
  SCOPED_TRACE("every attack at once");
  const TSessionResult R = DrawOneSession(std::vector<THostileKind>(std::begin(test::kHostileKinds), std::end(test::kHostileKinds)));
  EXPECT_LT(R.JoinMs, kJoinDeadlineMs);
  EXPECT_EQ(R.Picture, Quiet.Picture);
  if (kBoundsMemory) {
    EXPECT_LT(ResidentBytes(), kHostMemoryBytes);
  }
}

}  // namespace
}  // namespace quillora
