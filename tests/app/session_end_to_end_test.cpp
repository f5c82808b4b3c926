// Sessions of whole programs: two frames of this process (one host, one
// member, each with its own windows, settings and folder) and quillora-cli
// members as real processes, on 127.0.0.1.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <QMdiSubWindow>
#include <QTimer>
#include <array>
#include <cstring>

#include "session_fixture.h"

namespace quillora {
namespace {

using test::TCliMember;
using test::TFrameSide;

constexpr int32_t kWidth = 160, kHeight = 120, kMembers = 3, kLayers = 2;
// The cli member's play ends with this opacity on its second layer: once a
// side shows it, that side has replayed the whole play.
constexpr int32_t kPlayEndOpacity = 77;

class SessionEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Host = std::make_unique<TFrameSide>(Folder.Path(), "alpha");
    Member = std::make_unique<TFrameSide>(Folder.Path(), "bravo");
  }
  void TearDown() override {
    Member.reset();
    Host.reset();
  }

  std::string PathOf(const std::string& Name) const { return Folder / Name; }

  // ALPHA hosts, BRAVO joins through the windows.
  void HostAndJoin() {
    test::StandBy(*Host, kMembers, kLayers, kWidth, kHeight, "ALPHA");
    ASSERT_TRUE(Host->Chat().isVisible());
    ASSERT_FALSE(Host->Net().isVisible());
    ASSERT_NE(Host->Window(), nullptr);
    ASSERT_GT(test::PortOf(*Host), 0);
    test::ConnectTo(*Member, test::PortOf(*Host), "BRAVO");
    ASSERT_TRUE(Run([&] { return Member->Established() && Host->Says("BRAVO(127.0.0.1) が入場。現在2人。"); }));
    ASSERT_NE(Member->Window(), nullptr);
    EXPECT_EQ(Member->Window()->Paper().OwnParticipant(), 1);
    EXPECT_FALSE(Member->Net().isVisible());
    // The session's lines as they stand, in every language.
    EXPECT_EQ(Member->Chat().Messages(),
              QStringList({"<サーバに接続 (127.0.0.1) >", "<サーバ認識>", "<キャンバス情報取得>",
                           "<レイヤ枚数: 2[枚/人]>", "<接続完了>", ""}));
    EXPECT_EQ(Host->Chat().Messages().front(), "<サーバ待機>");
    EXPECT_EQ(Host->Chat().Messages().mid(Host->Chat().Messages().size() - 2),
              QStringList({"BRAVO(127.0.0.1) が入場。現在2人。", ""}));
  }

  // A quillora-cli member playing a recording onto its own layers.
  std::unique_ptr<TCliMember> StartCli(const std::string& Name) {
    TEventPacket Play;
    test::MakeSessionRecording(Play, 31, kWidth, kHeight, 10, 25);
    Play.DropEndMarker();
    Play.WriteLayerOpacity(1, kPlayEndOpacity);
    Play.WriteEnd();
    EXPECT_TRUE(test::WriteFileBytes(PathOf(Name + "_play.wpe"), Play.Memory()));
    auto Cli = std::make_unique<TCliMember>(
        std::vector<std::string>{"join", "--host", "127.0.0.1", "--port", std::to_string(test::PortOf(*Host)),
                                 "--user", Name, "--play", PathOf(Name + "_play.wpe"), "--record",
                                 PathOf(Name + "_rec.wpe"), "--snapshot", PathOf(Name + ".bmp"), "--for", "300"},
        Folder.Path(), Name);
    EXPECT_TRUE(Cli->Started()) << "QUILLORA_CLI must name quillora-cli (ctest sets it)";
    return Cli;
  }

  bool Run(const std::function<bool()>& Done) { return test::RunUntil({Host.get(), Member.get()}, Done); }

  // The play's last event has been replayed on both frames, and nothing is
  // on its way any more.
  bool SettleWithPlay() {
    const int32_t Marked = 2 * kLayers + 1;
    return test::Settle({Host.get(), Member.get()}, [&] {
      for (TFrameSide* Side : {Host.get(), Member.get()}) {
        TDrawWindow* W = Side->Window();
        if (W == nullptr || W->Paper().Layers()->LayerOpacity(Marked) != kPlayEndOpacity) return false;
      }
      return true;
    });
  }

  // A chat line from the host reaches the cli member after everything the
  // host sent before it.
  bool CliHasHeardAll(TCliMember& Cli, const QString& Word) {
    test::TypeChat(*Host, Word);
    return Run([&] { return Cli.Says("[ALPHA] " + Word.toStdString()); });
  }

  test::TempFolder Folder;
  std::unique_ptr<TFrameSide> Host, Member;
};

TEST_F(SessionEndToEndTest, TwoProgramsAndACliMemberDrawAtOnceAndEndWithOnePicture) {
  HostAndJoin();
  auto Cli = StartCli("CHARLIE");
  ASSERT_TRUE(Run([&] { return Host->Says("CHARLIE(127.0.0.1) が入場。現在3人。"); })) << Cli->Err();
  EXPECT_EQ(Host->Chat().Members(), QStringList({"CHARLIE", "BRAVO", "@ALPHA"}));

  // Both windows draw while the cli member plays.
  for (int i = 0; i < 4; ++i) {
    test::DrawStroke(*Host->Window(), 10 + 30 * i, 20, 30 + 30 * i, 100);
    test::DrawStroke(*Member->Window(), 150 - 30 * i, 10, 120 - 30 * i, 110);
    // Each stroke is on its way before the next pair is drawn.
    ASSERT_TRUE(Run([&] { return test::OwnEventsSent(Host->Session()) && test::OwnEventsSent(Member->Session()); }));
  }
  ASSERT_TRUE(SettleWithPlay());
  ASSERT_TRUE(CliHasHeardAll(*Cli, "sync"));
  EXPECT_TRUE(Member->Says("[ALPHA] sync"));
  Cli->Signal(SIGTERM);
  ASSERT_TRUE(Run([&] { return Cli->Ended(); }));
  EXPECT_EQ(Cli->Code(), 0) << Cli->Err();

  const std::vector<uint8_t> Picture = test::CompositeBmp(Host->Window()->Paper(), PathOf("alpha.bmp"));
  EXPECT_EQ(test::CompositeBmp(Member->Window()->Paper(), PathOf("bravo.bmp")), Picture);
  EXPECT_EQ(test::ReadFileBytes(PathOf("CHARLIE.bmp")), Picture);
  // Each participant drew on its own layers only.
  for (TFrameSide* Side : {Host.get(), Member.get()}) {
    const TLayerMng& Layers = *Side->Window()->Paper().Layers();
    for (int32_t Layer : {0, 2, 4}) EXPECT_GT(Layers.LayerPixels(Layer)->TileCount(), 0) << Layer;
  }
}

TEST_F(SessionEndToEndTest, TheHostRelaysWhileItsUpdateLoopRests) {
  HostAndJoin();
  TFrameSide Third(Folder.Path(), "charlie");
  test::ConnectTo(Third, test::PortOf(*Host), "CHARLIE");
  ASSERT_TRUE(test::RunUntil({Host.get(), Member.get(), &Third},
                             [&] { return Third.Established() && Host->Says("CHARLIE(127.0.0.1) が入場。現在3人。"); }));
  // The host's program is in the background: its update step does not run,
  // only its session's tick.
  test::DrawStroke(*Member->Window(), 20, 20, 140, 100);
  ASSERT_TRUE(test::RunUntil({Member.get(), &Third}, [&] {
    TDrawWindow* W = Third.Window();
    return W != nullptr && W->Paper().Layers()->LayerPixels(kLayers)->TileCount() > 0 &&
           test::Delivered(Third.Session());
  }));
  EXPECT_EQ(test::CompositeBmp(Third.Window()->Paper(), PathOf("charlie.bmp")),
            test::CompositeBmp(Member->Window()->Paper(), PathOf("bravo.bmp")));
}

// A member by hand: it logs in, sends the first piece of a long stroke on
// its own layer, tells the test, and waits to be killed. Everything it
// sends is built before the fork, so the child only makes system calls.
class THalfStrokeMember {
 public:
  THalfStrokeMember(int32_t Port, int32_t Own, int32_t Layer) {
    TEventPacket Stroke;
    TStroke Brush = test::SessionBrush(0, Layer, 0xFF2040C0, 6);
    Stroke.WriteStrokeBegin(Brush, 20, 20, 1.0f);
    for (int i = 0; i < 900; ++i) Stroke.WriteStrokePoint(Brush, float(20 + i % 120), float(20 + i / 12), 1.0f);
    Stroke.WriteStrokeEnd();
    Header(Login_.data(), 2, Own, 0, 32);
    std::memcpy(Login_.data() + 16, "KILLED", 6);
    Header(Piece_.data(), 0, Own, -1, kWireMaxPayload);
    std::memcpy(Piece_.data() + 16, Stroke.Memory().Memory(), kWireMaxPayload);
    if (pipe(Told_) != 0) return;
    Pid_ = fork();
    if (Pid_ == 0) Child(Port, Own);
    close(Told_[1]);
  }
  ~THalfStrokeMember() {
    Kill();
    if (Told_[0] >= 0) close(Told_[0]);
  }

  // The piece is out.
  bool Sent() {
    pollfd P{Told_[0], POLLIN, 0};
    return poll(&P, 1, 0) == 1;
  }
  void Kill() {
    if (Pid_ <= 0) return;
    kill(Pid_, SIGKILL);
    waitpid(Pid_, nullptr, 0);
    Pid_ = -1;
  }
  bool Started() const { return Pid_ > 0; }

 private:
  static void Header(uint8_t* At, int32_t Kind, int32_t Sender, int32_t Destination, int32_t Length) {
    for (const int32_t V : {Kind, Sender, Destination, Length}) {
      WriteInt32(At, V);
      At += 4;
    }
  }

  [[noreturn]] void Child(int32_t Port, int32_t Own) {
    const int Fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_port = htons(uint16_t(Port));
    To.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (Fd < 0 || connect(Fd, reinterpret_cast<sockaddr*>(&To), sizeof To) != 0) _exit(1);
    size_t Have = 0;
    int32_t Heard = 0;
    bool LoggedIn = false, Out = false;
    for (;;) {
      const ssize_t N = read(Fd, Buffer_.data() + Have, Buffer_.size() - Have);
      if (N <= 0) _exit(1);
      Have += size_t(N);
      while (Have >= 16) {
        const int32_t Kind = ReadInt32(Buffer_.data()), Sender = ReadInt32(Buffer_.data() + 4);
        const int32_t Length = ReadInt32(Buffer_.data() + 12);
        if (Length < 0 || Length > kWireMaxPayload) _exit(1);
        if (Have < size_t(16 + Length)) break;
        if (Kind == 1 && Length == 4 && !LoggedIn) {
          if (ReadInt32(Buffer_.data() + 16) != Own) _exit(1);
          LoggedIn = write(Fd, Login_.data(), Login_.size()) == ssize_t(Login_.size());
        }
        if (Kind == 0 && Sender == 0) Heard += Length;
        std::memmove(Buffer_.data(), Buffer_.data() + 16 + Length, Have - size_t(16 + Length));
        Have -= size_t(16 + Length);
      }
      if (LoggedIn && !Out && Heard >= kWelcomeBlockBytes) {
        Out = write(Fd, Piece_.data(), Piece_.size()) == ssize_t(Piece_.size());
        [[maybe_unused]] const ssize_t Told = write(Told_[1], "x", 1);
      }
    }
  }

  std::array<uint8_t, 16 + 32> Login_{};
  std::array<uint8_t, 16 + kWireMaxPayload> Piece_{};
  std::array<uint8_t, 1 << 16> Buffer_{};
  int Told_[2] = {-1, -1};
  pid_t Pid_ = -1;
};

TEST_F(SessionEndToEndTest, AMemberKilledMidStrokeLeavesTheOthersDrawingAndItsHalfStrokeNowhere) {
  HostAndJoin();
  constexpr int32_t Killed = 2, KilledLayer = Killed * kLayers;
  THalfStrokeMember Half(test::PortOf(*Host), Killed, KilledLayer);
  ASSERT_TRUE(Half.Started());
  // The piece has reached the host and, relayed, the other member.
  auto Received = [&](TFrameSide& Side) {
    TSession& S = Side.Session();
    return S.Document()->Streams[Killed].Memory().Size() + S.Transport()->MemberStreamAvailable(Killed) >=
           kWireMaxPayload;
  };
  ASSERT_TRUE(Run([&] { return Half.Sent() && Received(*Host) && Received(*Member); }));
  test::DrawStroke(*Host->Window(), 10, 10, 100, 100);
  Half.Kill();
  ASSERT_TRUE(Run([&] { return Host->Says("<KILLED が退室 : 現在2人>"); }));
  test::DrawStroke(*Member->Window(), 150, 10, 60, 110);
  test::DrawStroke(*Host->Window(), 10, 110, 150, 60);
  ASSERT_TRUE(test::Settle({Host.get(), Member.get()}));

  const std::vector<uint8_t> Picture = test::CompositeBmp(Host->Window()->Paper(), PathOf("alpha.bmp"));
  EXPECT_EQ(test::CompositeBmp(Member->Window()->Paper(), PathOf("bravo.bmp")), Picture);
  for (TFrameSide* Side : {Host.get(), Member.get()}) {
    const TLayerMng& Layers = *Side->Window()->Paper().Layers();
    EXPECT_EQ(Layers.LayerPixels(KilledLayer)->TileCount(), 0);
    EXPECT_GT(Layers.LayerPixels(0)->TileCount(), 0);
    EXPECT_GT(Layers.LayerPixels(2)->TileCount(), 0);
    // Nor does it reach the session's events: replayed, they paint the same.
    TDrawingEngine& E = Side->Window()->Engine();
    E.MergeSlots();
    E.Recording.WriteEnd();
    ASSERT_TRUE(E.Recording.ExportFile(PathOf("merged.wpe")));
    E.Recording.DropEndMarker();
    TDrawingEngine Replay;
    ASSERT_EQ(test::RenderRecordingFile(PathOf("merged.wpe"), Replay, PathOf("replayed.bmp")), "");
    EXPECT_EQ(test::ReadFileBytes(PathOf("replayed.bmp")), Picture);
  }
}

TEST_F(SessionEndToEndTest, TheHostClosingEndsTheSessionEverywhereAndNothingIsLost) {
  HostAndJoin();
  auto Cli = StartCli("CHARLIE");
  ASSERT_TRUE(Run([&] { return Host->Says("CHARLIE(127.0.0.1) が入場。現在3人。"); })) << Cli->Err();
  test::DrawStroke(*Host->Window(), 10, 20, 140, 90);
  test::DrawStroke(*Member->Window(), 150, 10, 20, 110);
  ASSERT_TRUE(SettleWithPlay());
  ASSERT_TRUE(CliHasHeardAll(*Cli, "bye"));
  const std::vector<uint8_t> Picture = test::CompositeBmp(Host->Window()->Paper(), PathOf("before.bmp"));
  ASSERT_EQ(test::CompositeBmp(Member->Window()->Paper(), PathOf("member.bmp")), Picture);

  Host->Window()->parentWidget()->close();
  EXPECT_EQ(Host->Frame->DrawWindows().size(), 0u);
  EXPECT_TRUE(Host->Says("<サーバ切断>"));
  EXPECT_EQ(Host->Notices, std::vector<std::string>{"イベントデータを保存しました。"});
  EXPECT_EQ(Host->Session().Phase(), TSessionPhase::None);
  EXPECT_TRUE(Host->Net().ButtonStandby().isEnabled());

  ASSERT_TRUE(Run([&] { return Member->Frame->DrawWindows().empty() && Cli->Ended(); }));
  EXPECT_EQ(Member->Notices,
            (std::vector<std::string>{"サーバが落ちたので切断します。", "イベントデータを保存しました。"}));
  EXPECT_TRUE(Member->Net().ButtonConnect().isEnabled());
  EXPECT_EQ(Cli->Code(), 0) << Cli->Err();
  EXPECT_TRUE(Cli->Says("サーバが落ちたので切断します。")) << Cli->Out();

  // Every side's saved events paint the picture as it stood.
  for (const std::string& File : {Host->SaveAs, Member->SaveAs, PathOf("CHARLIE_rec.wpe")}) {
    SCOPED_TRACE(File);
    TDrawingEngine Replay;
    ASSERT_EQ(test::RenderRecordingFile(File, Replay, PathOf("replayed.bmp")), "");
    EXPECT_EQ(test::ReadFileBytes(PathOf("replayed.bmp")), Picture);
  }
  EXPECT_EQ(test::ReadFileBytes(PathOf("CHARLIE.bmp")), Picture);
}

TEST_F(SessionEndToEndTest, TheHostClosingSavesAMembersStrokeThatHasArrivedButIsNotDrawnYet) {
  HostAndJoin();
  test::DrawStroke(*Member->Window(), 20, 20, 140, 100);
  const int32_t Sent = Member->Window()->Engine().Streams[1].Memory().Size();
  // Only the member's program and the sockets run: the stroke reaches the
  // host, whose update step never draws it.
  ASSERT_TRUE(test::RunUntil({Member.get()}, [&] {
    TSession& S = Host->Session();
    return S.Document()->Streams[1].Memory().Size() + S.Transport()->MemberStreamAvailable(1) >= Sent;
  }));
  ASSERT_EQ(Host->Window()->Paper().Layers()->LayerPixels(kLayers)->TileCount(), 0) << "drawn already";
  const std::vector<uint8_t> Picture = test::CompositeBmp(Member->Window()->Paper(), PathOf("member.bmp"));

  Host->Window()->parentWidget()->close();
  EXPECT_EQ(Host->Notices, std::vector<std::string>{"イベントデータを保存しました。"});
  // The saved events hold the stroke: replayed, they paint the member's picture.
  TDrawingEngine Replay;
  ASSERT_EQ(test::RenderRecordingFile(Host->SaveAs, Replay, PathOf("replayed.bmp")), "");
  EXPECT_EQ(test::ReadFileBytes(PathOf("replayed.bmp")), Picture);
}

// A port that completes connections but whose owner never reads or writes.
class TSilentPort {
 public:
  TSilentPort() {
    Fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof A;
    if (Fd_ >= 0 && bind(Fd_, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0 && listen(Fd_, 4) == 0 &&
        getsockname(Fd_, reinterpret_cast<sockaddr*>(&A), &Length) == 0)
      Port_ = ntohs(A.sin_port);
  }
  ~TSilentPort() {
    if (Fd_ >= 0) close(Fd_);
  }
  int32_t Port() const { return Port_; }

 private:
  int Fd_ = -1;
  int32_t Port_ = 0;
};

TEST_F(SessionEndToEndTest, AHostThatNeverAnswersEndsTheJoinWithAMessageWhileTheProgramRuns) {
  // Session time 64 times as fast: the 20 s the join waits pass quickly.
  TFrameSide Quick(Folder.Path(), "quick", 64);
  const TSilentPort Silent;
  ASSERT_GT(Silent.Port(), 0);
  test::ConnectTo(Quick, Silent.Port(), "GUEST");
  EXPECT_FALSE(Quick.Net().ButtonConnect().isEnabled());
  EXPECT_FALSE(Quick.Net().EditIP().isEnabled());
  // The event loop keeps running while the join waits: a timer fires in
  // the middle of it.
  bool RanWhileJoining = false;
  QTimer Beat;
  QObject::connect(&Beat, &QTimer::timeout, [&] {
    RanWhileJoining = RanWhileJoining || Quick.Session().Phase() == TSessionPhase::Joining;
  });
  Beat.start(0);
  ASSERT_TRUE(test::RunUntil({&Quick}, [&] { return Quick.Session().Phase() == TSessionPhase::None; }));
  EXPECT_TRUE(RanWhileJoining);
  EXPECT_EQ(Quick.Chat().Messages(), QStringList({"<サーバに接続 (127.0.0.1) >", "<接続出来ません>"}));
  EXPECT_TRUE(Quick.Net().ButtonConnect().isEnabled());
  EXPECT_TRUE(Quick.Net().EditIP().isEnabled());
  EXPECT_TRUE(Quick.Frame->DrawWindows().empty());
}

// A host by hand: it welcomes one member as number 1 of a two-member
// session, then never sends anything again, though its connection stays.
class TFallingSilentHost {
 public:
  TFallingSilentHost() {
    Listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof A;
    if (Listener_ < 0 || bind(Listener_, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0 || listen(Listener_, 1) != 0 ||
        getsockname(Listener_, reinterpret_cast<sockaddr*>(&A), &Length) != 0)
      return;
    Port_ = ntohs(A.sin_port);
    uint8_t* At = Script_.data();
    auto Message = [&](int32_t Kind, int32_t Length) {
      for (const int32_t V : {Kind, 0, 1, Length}) {
        WriteInt32(At, V);
        At += 4;
      }
      uint8_t* Payload = At;
      At += Length;
      return Payload;
    };
    WriteInt32(Message(1, 4), 1);
    Welcome_ = size_t(At - Script_.data());
    for (const int32_t V : {kProtocolVersion, kJoinAdmitted, kWidth, kHeight, 2, 1}) WriteInt32(Message(0, 4), V);
    uint8_t* List = Message(4, 256);
    std::memcpy(List, "HOST", 4);
    std::memcpy(List + 32, "GUEST", 5);
    std::memcpy(List + 48, "127.0.0.1", 9);
    Length_ = size_t(At - Script_.data());
    Pid_ = fork();
    if (Pid_ == 0) Child();
    close(Listener_);
  }
  ~TFallingSilentHost() {
    if (Pid_ > 0) {
      kill(Pid_, SIGKILL);
      waitpid(Pid_, nullptr, 0);
    }
  }
  int32_t Port() const { return Pid_ > 0 ? Port_ : 0; }

 private:
  [[noreturn]] void Child() {
    const int Fd = accept(Listener_, nullptr, nullptr);
    if (Fd < 0 || write(Fd, Script_.data(), Welcome_) != ssize_t(Welcome_)) _exit(1);
    // The login, then the rest of the welcome.
    size_t Heard = 0;
    while (Heard < 48) {
      const ssize_t N = read(Fd, Buffer_.data(), Buffer_.size());
      if (N <= 0) _exit(1);
      Heard += size_t(N);
    }
    if (write(Fd, Script_.data() + Welcome_, Length_ - Welcome_) != ssize_t(Length_ - Welcome_)) _exit(1);
    while (read(Fd, Buffer_.data(), Buffer_.size()) > 0) {
    }
    _exit(0);
  }

  std::array<uint8_t, 1024> Script_{};
  std::array<uint8_t, 4096> Buffer_{};
  size_t Welcome_ = 0, Length_ = 0;
  int Listener_ = -1;
  int32_t Port_ = 0;
  pid_t Pid_ = -1;
};

TEST_F(SessionEndToEndTest, AHostThatFallsSilentIsLostAndTheMemberKeepsItsEvents) {
  // 75 s of silence pass in about a second of session time at 64 times.
  TFrameSide Quick(Folder.Path(), "quick", 64);
  const TFallingSilentHost Silent;
  ASSERT_GT(Silent.Port(), 0);
  test::ConnectTo(Quick, Silent.Port(), "GUEST");
  ASSERT_TRUE(test::RunUntil({&Quick}, [&] { return Quick.Established(); }));
  ASSERT_NE(Quick.Window(), nullptr);
  test::DrawStroke(*Quick.Window(), 20, 20, 120, 90);
  const std::vector<uint8_t> Picture = test::CompositeBmp(Quick.Window()->Paper(), PathOf("quick.bmp"));
  ASSERT_TRUE(test::RunUntil({&Quick}, [&] { return Quick.Frame->DrawWindows().empty(); }));
  EXPECT_EQ(Quick.Notices, (std::vector<std::string>{"サーバが落ちたので切断します。", "イベントデータを保存しました。"}));
  EXPECT_EQ(Quick.Session().Phase(), TSessionPhase::None);
  EXPECT_TRUE(Quick.Net().ButtonConnect().isEnabled());
  TDrawingEngine Replay;
  ASSERT_EQ(test::RenderRecordingFile(Quick.SaveAs, Replay, PathOf("replayed.bmp")), "");
  EXPECT_EQ(test::ReadFileBytes(PathOf("replayed.bmp")), Picture);
}

}  // namespace
}  // namespace quillora
