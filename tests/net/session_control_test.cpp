/*
 * Runs whole drawing sessions over real loopback TCP sockets inside one process and checks what
 * each side shows, stores and draws. A host side starts first, members join through its port, and
 * events written into a participant's own stream travel through the host to the others, which
 * replay them onto their copies of the document. Participant p owns the layers from p times L to p
 * times L plus L minus 1, so with two layers each, member 1 owns layers 2 and 3; many expected
 * layer numbers follow from that. Progress comes from pumping the sides named in a wait, and the
 * tests read results after a condition holds or the sides have settled. Where a peer has to
 * misbehave or be timed exactly, plain Qt sockets with hand-built messages stand in for it.
 */
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <array>
#include <sstream>

#include "temp_folder.h"

#include "net/closed_port.h"
#include "net/wire_test_messages.h"
#include "net/session_test_harness.h"
#include "net/session_test_recordings.h"

namespace quillora {
namespace {

using test::EnsureSessionApplication;
using test::JoinSession;
using test::RunUntil;
using test::TestHostSettings;
using test::TestJoinSettings;
using test::TTestSide;

// "  layer N: mode ... undo U" of the document's description.
std::string LayerLine(const TPaper& paper, int32_t layer) {
  // The key ends in the colon, so a search for layer 1 cannot stop at a line for layer 10. With no
  // matching line the result is an empty string.
  std::istringstream text(DescribeDocument(paper));
  const std::string key = "  layer " + std::to_string(layer) + ":";
  for (std::string line; std::getline(text, line);)
    if (line.rfind(key, 0) == 0) return line;
  return {};
}

// A count of zero is how these tests tell that no stroke or fill has reached a layer; they check
// for zero or more than zero, not for exact numbers.
int32_t Tiles(TDrawingEngine& e, int32_t layer) { return e.Paper.Layers()->LayerPixels(layer)->TileCount(); }

class SessionTest : public ::testing::Test {
 protected:
  // Qt's sockets report through an application's event loop, so the application has to be there
  // before a test creates its sides.
  void SetUp() override { EnsureSessionApplication(); }
};

// Follows one session from start to departure with M = 3, L = 2 and a 130 x 70 canvas. The message
// lists are compared in full and in order, so a new or reworded line in the join sequence shows up
// here.
TEST_F(SessionTest, JoinBuildsTheSharedLayoutAndAnnouncesArrivalAndDeparture) {
  TTestSide host, member;
  ASSERT_TRUE(host.Session.StartHosting(TestHostSettings(3, 2, 130, 70)));
  ASSERT_FALSE(host.Observer.Messages.empty());
  EXPECT_EQ(host.Observer.Messages.front(), kMsgServerStandby);
  EXPECT_EQ(host.Observer.Members, std::vector<std::string>{"@HOST"});
  EXPECT_EQ(host.Session.StatisticsCaption(), "<Server> SEND:0 RECV:0 SYNC:100[%]");

  ASSERT_TRUE(JoinSession(host, member, {}));
  const std::vector<std::string> expected = {"<サーバに接続 (127.0.0.1) >", "<サーバ認識>", "<キャンバス情報取得>",
                                             "<レイヤ枚数: 2[枚/人]>",     "<接続完了>",   ""};
  // The list ends in an empty line after the completion message. The welcome block test relies on
  // this when it looks at the last message but one.
  EXPECT_EQ(member.Observer.Messages, expected);
  EXPECT_TRUE(host.Observer.Has("GUEST(127.0.0.1) が入場。現在2人。"));
  EXPECT_EQ(member.Observer.Members, (std::vector<std::string>{"GUEST", "@HOST"}));

  // Every side holds M x L layers; the member's own first layer is active.
  for (TTestSide* side : {&host, &member}) {
    const TPaper& paper = side->Engine().Paper;
    EXPECT_EQ(paper.Width(), 130);
    EXPECT_EQ(paper.Height(), 70);
    EXPECT_EQ(paper.Layers()->LayerCount(), 6);
    EXPECT_EQ(paper.Session(), 1);
    EXPECT_EQ(paper.ParticipantCount(), 3);
  }
  // The member has number 1 and there are two layers each, so its first own layer is 1 * 2 + 0 =
  // 2. The host has number 0 and starts on layer 0.
  EXPECT_EQ(member.Engine().Paper.OwnParticipant(), 1);
  EXPECT_EQ(member.Engine().Paper.Layers()->ActiveIndex(), 2);
  EXPECT_EQ(host.Engine().Paper.Layers()->ActiveIndex(), 0);
  EXPECT_EQ(host.Session.PacingInterval(), 4u);

  member.Session.EndSession();
  // The member has already ended its session, so only the host still needs pumping to notice the
  // closed connection.
  ASSERT_TRUE(RunUntil({&host}, [&] { return host.Observer.Has("<GUEST が退室 : 現在1人>"); }));
  EXPECT_EQ(host.Observer.Lobby.back(), TLobbyMessage::MemberLeft);
  EXPECT_EQ(member.Session.Phase(), TSessionPhase::None);
  EXPECT_EQ(member.Observer.Members, std::vector<std::string>{});
}

// The member's slot is taken again before the host session has dealt with the departure. A name
// looked up by slot at that late moment would be NEWCOMER, so the announcement has to use the name
// that belonged to the connection that left.
TEST_F(SessionTest, ADepartureIsAnnouncedByItsNameWhenANewcomerAlreadyHasTheSlot) {
  TTestSide host, member;
  ASSERT_TRUE(host.Session.StartHosting(TestHostSettings()));
  ASSERT_TRUE(JoinSession(host, member, {}, "LEAVER"));
  TMySocket& t = *host.Session.Transport();
  const int32_t slot = member.Engine().Paper.OwnParticipant();
  // Between two ticks the member leaves and the next connection takes its slot.
  member.End();
  // This wait runs socket events without ticking the host session. The leave therefore stays
  // pending in the transport while the newcomer connects and logs in; a wait with RunUntil here
  // would announce the departure too early for the test.
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return t.PendingLeaves() == 1; }));
  QTcpSocket newcomer;
  newcomer.connectToHost(QHostAddress::LocalHost, quint16(t.ServerPort()));
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return t.MemberCount() == 2; }));
  const std::vector<uint8_t> login = test::WireMessage(mkLogin, slot, 0, test::LoginPayload("NEWCOMER", ""));
  newcomer.write(reinterpret_cast<const char*>(login.data()), qint64(login.size()));
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return t.MemberLoggedIn(slot); }));
  // Confirms that the situation was really set up: the newcomer's login is on the very slot whose
  // departure is still unannounced.
  ASSERT_EQ(t.LastJoined(), slot);
  // Matches a departure line whatever name it carries. A wrong name then fails the comparison
  // below with the text in view, where a search for LEAVER would only time out.
  auto departure = [&] {
    for (const std::string& line : host.Observer.Messages)
      if (line.find("が退室") != std::string::npos) return line;
    // Both returns must have the same type for the lambda's return type to be deduced, hence a
    // std::string and not a bare literal.
    return std::string();
  };
  ASSERT_TRUE(RunUntil({&host}, [&] { return !departure().empty(); }));
  // The count is two because it is taken after the exchange: the host and NEWCOMER.
  EXPECT_EQ(departure(), "<LEAVER が退室 : 現在2人>");
}

// The interval follows the M the session was opened for, since nobody has joined here. It halves
// with each further member: 8 for two, 4 for three, 2 for four.
TEST_F(SessionTest, PacingIntervalFollowsTheMemberCount) {
  for (const auto& [members, interval] : std::vector<std::pair<int32_t, uint32_t>>{{2, 8}, {3, 4}, {4, 2}}) {
    TTestSide host;
    ASSERT_TRUE(host.Session.StartHosting(TestHostSettings(members)));
    EXPECT_EQ(host.Session.PacingInterval(), interval) << members;
    EXPECT_EQ(host.Engine().Paper.Layers()->LayerCount(), members * 2);
  }
}

// One pairing of the host's password with the one a member offers, and whether the member should
// get in.
struct TPasswordCase {
  const char* Host;
  const char* Member;
  bool Admitted;
};

// The near misses matter most: "secret2" would pass a comparison that stops at the host's length,
// an empty entry must not count as a match, and a host without a password still refuses a member
// that sends one.
TEST_F(SessionTest, PasswordsMustMatchExactly) {
  const TPasswordCase cases[] = {
      {"secret", "secret", true}, {"secret", "wrong", false}, {"", "", true},
      {"secret", "", false},      {"", "x", false},           {"secret", "secret2", false},
  };
  for (const TPasswordCase& c : cases) {
    SCOPED_TRACE(std::string(c.Host) + " / " + c.Member);
    TTestSide host, member;
    THostSettings settings = TestHostSettings();
    settings.Password = c.Host;
    ASSERT_TRUE(host.Session.StartHosting(settings));
    member.Session.StartJoining(TestJoinSettings(host, "GUEST", c.Member));
    // The wait ends on either verdict, so a wrong one fails in the checks below instead of running
    // into the timeout.
    ASSERT_TRUE(RunUntil({&host, &member}, [&] {
      return member.Established() || member.Session.Phase() == TSessionPhase::None;
    }));
    if (c.Admitted) {
      EXPECT_TRUE(member.Established());
      EXPECT_TRUE(RunUntil({&host, &member}, [&] { return host.Observer.Has("GUEST(127.0.0.1) が入場。現在2人。"); }));
    } else {
      EXPECT_EQ(member.Observer.Messages.back(), kMsgWrongPassword);
      EXPECT_EQ(member.Session.Outcome(), TSessionOutcome::WrongPassword);
      // The refusal comes before the member builds a document, so whatever it had open is not
      // replaced.
      EXPECT_EQ(member.Observer.DocumentsCreated, 0);
      // The refused member is let go and announced like any other.
      EXPECT_TRUE(RunUntil({&host}, [&] { return host.Observer.Has("<GUEST が退室 : 現在1人>"); }));
    }
    // The host's message list is shown to its user, so the password must not turn up in it,
    // whether the login succeeded or failed.
    for (const std::string& line : host.Observer.Messages) EXPECT_EQ(line.find("secret"), std::string::npos);
  }
}

// With M = 2 the host and FIRST take both places. SECOND can still connect and log in, but is
// turned away with its own outcome, and the session in progress must not notice more than an
// arrival that came to nothing.
TEST_F(SessionTest, AFullSessionRefusesTheNextMember) {
  TTestSide host, first, second;
  ASSERT_TRUE(host.Session.StartHosting(TestHostSettings(2)));
  ASSERT_TRUE(JoinSession(host, first, {}, "FIRST"));
  EXPECT_TRUE(host.Observer.Has("FIRST(127.0.0.1) が入場。現在2人。"));
  // With M = 2 the first join already fills the session.
  EXPECT_EQ(host.Observer.Lobby, std::vector<TLobbyMessage>{TLobbyMessage::JoinNoticed});
  second.Session.StartJoining(TestJoinSettings(host, "SECOND"));
  ASSERT_TRUE(RunUntil({&host, &first, &second}, [&] { return second.Session.Phase() == TSessionPhase::None; }));
  EXPECT_EQ(second.Observer.Messages.back(), kMsgSessionFull);
  EXPECT_EQ(second.Session.Outcome(), TSessionOutcome::SessionFull);
  // SECOND is announced as leaving although it was never admitted. The count stays at two because
  // it did not take a place.
  ASSERT_TRUE(RunUntil({&host, &first}, [&] { return host.Observer.Has("<SECOND が退室 : 現在2人>"); }));
  // The host goes on with the member it has.
  EXPECT_TRUE(first.Established());
  EXPECT_EQ(host.Session.Phase(), TSessionPhase::Established);
  EXPECT_EQ(host.Observer.Members, (std::vector<std::string>{"FIRST", "@HOST"}));
}

// Nothing listens on the chosen port, so the join has to fail by itself and return to phase None
// with an outcome that differs from a refusal or a dropped connection.
TEST_F(SessionTest, AnUnreachableHostEndsTheJoin) {
  const test::TClosedPort closed;
  ASSERT_GT(closed.Port(), 0);
  TTestSide member;
  TJoinSettings s;
  s.Port = closed.Port();
  member.Session.StartJoining(s);
  ASSERT_TRUE(RunUntil({&member}, [&] { return member.Session.Phase() == TSessionPhase::None; }));
  EXPECT_EQ(member.Observer.Messages.back(), kMsgUnreachable);
  EXPECT_EQ(member.Session.Outcome(), TSessionOutcome::Unreachable);
}

// A host of our own making that welcomes one member with a block of its
// choosing.
class TFakeHost {
 public:
  // Plays the host's half of the handshake. On connection it sends a welcome with the member's
  // number, then collects bytes until a whole login has come in, and answers once with the six
  // block values. The handlers keep a pointer to this object, so it has to stay where it is while
  // the server lives; its QTcpServer member already rules out copying.
  explicit TFakeHost(std::array<int32_t, 6> block, int32_t number = 1) : block_(block), number_(number) {
    // Port 0 lets the system pick a free port, which Port() reads back. Tests running side by side
    // cannot collide on a fixed number.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      socket_.reset(server_.nextPendingConnection());
      // Qt makes the server the parent of the socket it hands out. Clearing the parent leaves the
      // unique_ptr as the only owner, so the socket is not deleted twice.
      socket_->setParent(nullptr);
      // Sixteen bytes of header and a four-byte payload holding the member's number.
      uint8_t welcome[20];
      WriteWireHeader(welcome, {mkWelcome, 0, number_, 4});
      WriteInt32(welcome + 16, number_);
      socket_->write(reinterpret_cast<const char*>(welcome), 20);
      QObject::connect(socket_.get(), &QTcpSocket::readyRead, [this] {
        // TCP keeps no message borders, so the login may come in several reads. The bytes are
        // added up until the header and the full login length are there.
        received_.append(socket_->readAll());
        if (!sent_ && received_.size() >= 16 + kLoginLength) {
          sent_ = true;
          uint8_t data[16 + kWelcomeBlockBytes];
          WriteWireHeader(data, {mkEvents, 0, number_, kWelcomeBlockBytes});
          // Value i goes to byte 16 + 4 * i, just behind the header; the height, at index 3,
          // starts at byte 28.
          for (int i = 0; i < 6; ++i) WriteInt32(data + 16 + 4 * i, block_[size_t(i)]);
          socket_->write(reinterpret_cast<const char*>(data), sizeof data);
        }
      });
    });
  }
  int32_t Port() const { return server_.serverPort(); }
  // False until a member has connected, so a wait on it cannot succeed before there was a
  // connection to lose. A socket that is still closing already counts as disconnected.
  bool Disconnected() const { return socket_ && socket_->state() != QAbstractSocket::ConnectedState; }

 private:
  std::array<int32_t, 6> block_;
  int32_t number_;
  QTcpServer server_;
  std::unique_ptr<QTcpSocket> socket_;
  QByteArray received_;
  // Keeps the block from going out again when more bytes arrive after the login.
  bool sent_ = false;
};

// One welcome and what the member should make of it. For an accepted block the expected line is
// the last but one, as an empty line follows it; for a refused block it is the last.
struct TWelcomeCase {
  std::array<int32_t, 6> Block;  // version, status, width, height, members, layers
  int32_t Number;
  TSessionOutcome Outcome;
  std::string_view Line;  // the last line, or its start
};

// A member must not build a document from numbers it has not checked, since the block sets the
// canvas size and the layer count.
TEST_F(SessionTest, AMemberChecksTheWelcomeBlock) {
  const std::string_view bad = kMsgBadWelcome;
  // The rows change one thing at a time around a good block. They show that M = 1 and 5 are
  // refused while 3 and 4 pass, that L = 0 and 5 are refused while 2 and 4 pass, that a side of
  // 5000 passes and 5001 does not, and that the member's number must lie below M. Status -1 and -2
  // have outcomes of their own; -3 counts as a bad block.
  const TWelcomeCase cases[] = {
      {{10007, 0, 200, 100, 3, 2}, 1, TSessionOutcome::Running, "<接続完了>"},
      {{10006, 0, 200, 100, 3, 2}, 1, TSessionOutcome::VersionMismatch, kMsgVersionMismatch},
      {{10007, -1, 200, 100, 3, 2}, 1, TSessionOutcome::SessionFull, kMsgSessionFull},
      {{10007, -2, 200, 100, 3, 2}, 1, TSessionOutcome::WrongPassword, kMsgWrongPassword},
      {{10007, -3, 200, 100, 3, 2}, 1, TSessionOutcome::BadWelcome, bad},
      {{10007, 0, 200, 100, 3, 2}, 3, TSessionOutcome::BadWelcome, bad},  // number not below M
      {{10007, 0, 200, 100, 4, 2}, 4, TSessionOutcome::BadWelcome, bad},
      {{10007, 0, 0, 100, 3, 2}, 1, TSessionOutcome::BadWelcome, bad},
      {{10007, 0, 200, 5001, 3, 2}, 1, TSessionOutcome::BadWelcome, bad},
      {{10007, 0, -5, 100, 3, 2}, 1, TSessionOutcome::BadWelcome, bad},
      {{10007, 0, 200, 100, 1, 2}, 1, TSessionOutcome::BadWelcome, bad},
      {{10007, 0, 200, 100, 5, 2}, 1, TSessionOutcome::BadWelcome, bad},
      {{10007, 0, 200, 100, 3, 0}, 1, TSessionOutcome::BadWelcome, bad},
      {{10007, 0, 200, 100, 3, 5}, 1, TSessionOutcome::BadWelcome, bad},
      {{10007, 0, 5000, 40, 4, 4}, 3, TSessionOutcome::Running, "<接続完了>"},
  };
  for (const TWelcomeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Block[0] << " " << c.Block[1] << " " << c.Block[2] << "x" << c.Block[3]
                                    << " M" << c.Block[4] << " L" << c.Block[5] << " n" << c.Number);
    TFakeHost fake(c.Block, c.Number);
    TTestSide member;
    TJoinSettings s;
    s.Port = fake.Port();
    member.Session.StartJoining(s);
    const bool accepted = c.Outcome == TSessionOutcome::Running;
    // Each case waits for the state it expects, so a member that takes the wrong turn runs into
    // the timeout and fails here.
    ASSERT_TRUE(RunUntil({&member}, [&] {
      return accepted ? member.Established() : member.Session.Phase() == TSessionPhase::None;
    }));
    EXPECT_EQ(member.Session.Outcome(), c.Outcome);
    ASSERT_FALSE(member.Observer.Messages.empty());
    const std::string& last = accepted ? member.Observer.Messages[member.Observer.Messages.size() - 2]
                                       : member.Observer.Messages.back();
    // Only the start is compared, which lets a message carry further detail after the fixed text.
    EXPECT_EQ(last.substr(0, c.Line.size()), c.Line);
    if (accepted) {
      EXPECT_EQ(member.Engine().Paper.Width(), c.Block[2]);
      EXPECT_EQ(member.Engine().Paper.Layers()->LayerCount(), c.Block[4] * c.Block[5]);
    } else {
      EXPECT_EQ(member.Observer.DocumentsCreated, 0);
      // The member closed its connection.
      EXPECT_TRUE(RunUntil({&member}, [&] { return fake.Disconnected(); }));
    }
  }
}

// Chat needs someone at the other end, and names and text from a peer are shown with control
// characters spelled out. Without that, the newline in the sample would start a fresh line
// beginning with HOST, and the escape sequence could act on a terminal.
TEST_F(SessionTest, ChatLinesAreSentOnlyOnceJoinedAndShownEscaped) {
  TTestSide host, member;
  ASSERT_TRUE(host.Session.StartHosting(TestHostSettings()));
  // No member has logged in yet: the host has no one to talk to.
  EXPECT_FALSE(host.Session.SendChatLine("too early"));
  member.Session.StartJoining(TestJoinSettings(host, "BOB\x07"));
  EXPECT_FALSE(member.Session.SendChatLine("before the welcome"));
  // Both sides are waited for, because the member can be ready before the host has handled its
  // arrival, and the host sends a line of its own further down.
  ASSERT_TRUE(RunUntil({&host, &member}, [&] { return member.Established() && host.Established(); }));
  EXPECT_FALSE(member.Session.SendChatLine(""));
  ASSERT_TRUE(member.Session.SendChatLine("hello\nHOST\x1b[2J"));
  // The sender sees its line at once, without waiting for the host, and in the same escaped form
  // the host will show.
  EXPECT_EQ(member.Observer.Messages.back(), "[BOB\\x07] hello\\nHOST\\x1B[2J");
  ASSERT_TRUE(RunUntil({&host, &member}, [&] { return host.Observer.Has("[BOB\\x07] hello\\nHOST\\x1B[2J"); }));
  ASSERT_TRUE(host.Session.SendChatLine("welcome"));
  ASSERT_TRUE(RunUntil({&host, &member}, [&] { return member.Observer.Has("[HOST] welcome"); }));
  // A line refused before the welcome is dropped, not kept for sending later.
  for (const std::string& line : member.Observer.Messages) EXPECT_EQ(line.find("before the welcome"), std::string::npos);
  EXPECT_EQ(host.Observer.Members, (std::vector<std::string>{"BOB\\x07", "@HOST"}));
}

// The member has number 1 and owns layers 2 and 3; the other has number 2 and owns 4 and 5. Events
// that draw on, clear or undo a foreign layer must be refused by each receiver, while visibility,
// opacity and blend mode may be set on any layer.
TEST_F(SessionTest, APeerMayEditOnlyItsOwnLayersButMayShowAndBlendAny) {
  TTestSide host, member, other;
  ASSERT_TRUE(host.Session.StartHosting(TestHostSettings(3, 2)));
  ASSERT_TRUE(JoinSession(host, member, {}));
  ASSERT_TRUE(JoinSession(host, other, {&member}, "OTHER"));
  // The newcomer's reset of its layers is in everywhere before the test starts.
  ASSERT_TRUE(test::Settle({&host, &member, &other}));

  // The member writes events as a hostile program would: without applying
  // them, onto the host's layers 0 and 1 and the other member's layer 4.
  TEventPacket& out = member.Engine().Streams[1];
  // A fixed seed gives the same strokes on every run.
  test::TSessionRandom r(7);
  test::WriteSessionStroke(out, r, 0, 0, 30, 120, 90);
  out.WriteFillLayer(1, 0x123456);
  out.WriteFillRect(4, 0, 0, 50, 50, 0x00FF00);
  out.WriteLine(test::SessionBrush(0, 1, 0xFF0000, 4), 0, 0, 0, 100, 80);
  out.WriteUndo(0);
  out.WriteLayerNegative(4);
  out.WriteResetLayerUndo(0);
  out.WriteLayerVisible(0, false);
  out.WriteLayerOpacity(1, 100);
  out.WriteLayerBlend(5, 1);  // a new mode refills the layer: its tiles tell nothing
  test::WriteSessionStroke(out, r, 0, 3, 30, 120, 90);  // its own

  const test::TempFolder folder;
  // Only the receivers are examined. The member wrote its events without applying them, so its own
  // picture says nothing about the refusals.
  for (TTestSide* side : {&host, &other}) {
    SCOPED_TRACE(side == &host ? "host" : "other");
    ASSERT_TRUE(test::Settle({&host, &member, &other}));
    TDrawingEngine& e = side->Engine();
    e.MergeSlots();
    EXPECT_EQ(Tiles(e, 0), 0);
    EXPECT_EQ(Tiles(e, 1), 0);
    EXPECT_EQ(Tiles(e, 4), 0);
    // This stroke was written after all the refused events. Its arrival shows that they are
    // skipped one by one and do not stop the stream.
    EXPECT_GT(Tiles(e, 3), 0);
    const TLayerMng& stack = *e.Paper.Layers();
    EXPECT_FALSE(stack.LayerVisible(0));
    EXPECT_EQ(stack.LayerOpacity(1), 100);
    EXPECT_EQ(stack.LayerMode(5), bmAdd);
    // The refused events are out of the stream and the merged recording.
    const TMyMemory& stream = e.Streams[1].Memory();
    // Walks the stream event by event, each measured length giving the start of the next. The
    // check for a whole event comes before the step, so the walk does not go on from a length that
    // cannot be relied on.
    for (int32_t at = 0; at < stream.Size();) {
      const TEventMeasure m = MeasureEvent(stream.Memory() + at, stream.Size() - at);
      ASSERT_EQ(m.Extent, TEventExtent::Whole);
      EXPECT_TRUE(PeerEventAllowed(stream.Memory() + at, m.Length, 1, 2)) << m.Opcode;
      at += m.Length;
    }
    // The end marker is there for the exported file alone. It is dropped again after the export so
    // that the live recording can go on.
    e.Recording.WriteEnd();
    const std::string file = folder / "ownership.wpe";
    ASSERT_TRUE(e.Recording.ExportFile(file));
    e.Recording.DropEndMarker();
    TDrawingEngine replay;
    ASSERT_EQ(test::RenderRecordingFile(file, replay), "");
    // A replay of the exported file must give the same picture as the live document. A refused
    // event that had slipped into the recording would show as a difference here.
    EXPECT_EQ(test::CompositePixels(replay.Paper), test::CompositePixels(e.Paper));
    for (int32_t layer = 0; layer < 6; ++layer)
      EXPECT_EQ(LayerLine(replay.Paper, layer).substr(0, 40), LayerLine(e.Paper, layer).substr(0, 40));
  }
}

// The bad word stands between two strokes by the same member. The first stroke must be drawn and
// the second must not, since after an unknown word there is no telling where the next event
// starts. The stream of the other member goes on untouched.
TEST_F(SessionTest, AWordThatIsNoEventStopsOnlyThatStream) {
  TTestSide host, bad, good;
  ASSERT_TRUE(host.Session.StartHosting(TestHostSettings(3, 2)));
  ASSERT_TRUE(JoinSession(host, bad, {}, "BAD"));
  ASSERT_TRUE(JoinSession(host, good, {&bad}, "GOOD"));
  test::TSessionRandom r(3);
  TEventPacket& b = bad.Engine().Streams[1];
  test::WriteSessionStroke(b, r, 0, 2, 20, 120, 90);
  b.Memory().WriteWord(0x7777);
  test::WriteSessionStroke(b, r, 0, 3, 20, 120, 90);
  test::WriteSessionStroke(good.Engine().Streams[2], r, 1, 4, 20, 120, 90);
  test::WriteSessionStroke(good.Engine().Streams[2], r, 0, 5, 20, 120, 90);
  ASSERT_TRUE(test::Settle({&host, &bad, &good}));
  for (TTestSide* side : {&host, &good}) {
    TDrawingEngine& e = side->Engine();
    EXPECT_TRUE(side->Session.StreamStopped(1));
    EXPECT_FALSE(side->Session.StreamStopped(2));
    EXPECT_GT(Tiles(e, 2), 0);
    EXPECT_EQ(Tiles(e, 3), 0);
    // GOOD wrote its strokes straight into its stream without drawing them, so layers 4 and 5 show
    // them on the receiving sides and not on its own.
    if (side == &host) {
      EXPECT_GT(Tiles(e, 4), 0);
      EXPECT_GT(Tiles(e, 5), 0);
    }
  }
  EXPECT_FALSE(bad.Session.StreamStopped(2));
  EXPECT_GT(Tiles(bad.Engine(), 5), 0);

  // The stream starts over with the number's next owner.
  bad.End();
  TTestSide next;
  // The number becomes free when the host has dealt with the departure. Joining before that could
  // give the newcomer a different number.
  ASSERT_TRUE(RunUntil({&host, &good}, [&] { return host.Observer.Has("<BAD が退室 : 現在2人>"); }));
  ASSERT_TRUE(JoinSession(host, next, {&good}, "NEXT"));
  EXPECT_EQ(next.Engine().Paper.OwnParticipant(), 1);
  test::WriteSessionStroke(next.Engine().Streams[1], r, 0, 3, 20, 120, 90);
  ASSERT_TRUE(test::Settle({&host, &good, &next, &bad}));
  EXPECT_GT(Tiles(host.Engine(), 3), 0);
  EXPECT_GT(Tiles(good.Engine(), 3), 0);
  EXPECT_FALSE(host.Session.StreamStopped(1));
  EXPECT_FALSE(good.Session.StreamStopped(1));
  // The newcomer's reset cleared what the departed owner drew.
  EXPECT_EQ(Tiles(host.Engine(), 2), 0);
}

// A newcomer has to learn layer settings that were made before it came. The host sends them as
// events to that one member; sent to all, they would be repeated to members who already have them.
TEST_F(SessionTest, TheJoinEchoGoesToTheNewcomerOnly) {
  TTestSide host, first, second;
  ASSERT_TRUE(host.Session.StartHosting(TestHostSettings(3, 2)));
  // The host's window changed its layers before anyone came.
  TLayerMng& stack = *host.Engine().Paper.Layers();
  stack.SetLayerVisible(1, false);
  stack.SetLayerOpacity(0, 90);
  stack.SetLayerMode(1, bmSubtract);
  stack.SetLayerMode(4, bmAdd);  // the second member's: its reset wins
  ASSERT_TRUE(JoinSession(host, first, {}));
  ASSERT_TRUE(test::Settle({&host, &first}));
  const TLayerMng& f = *first.Engine().Paper.Layers();
  EXPECT_FALSE(f.LayerVisible(1));
  EXPECT_EQ(f.LayerOpacity(0), 90);
  EXPECT_EQ(f.LayerMode(1), bmSubtract);
  EXPECT_EQ(f.LayerMode(4), bmAdd);
  // The first member's own edit reaches the second through the host's echo.
  first.Engine().Paper.Layers()->SetLayerOpacity(3, 50);
  first.Engine().Streams[1].WriteLayerOpacity(3, 50);
  // The echo describes the host's layers as they are at the join. The new opacity must have
  // reached them before SECOND arrives.
  ASSERT_TRUE(RunUntil({&host, &first}, [&] { return host.Engine().Paper.Layers()->LayerOpacity(3) == 50; }));
  // Kept as the mark to compare with after the second join. At four bytes an event, three settings
  // for layers 0, 1, 4 and 5 make 4 * 3 * 4 = 48 bytes.
  const int32_t heard = first.Engine().Streams[0].Memory().Size();
  EXPECT_EQ(heard, 4 * 4 * 3);  // three events for each of the four layers not its own

  ASSERT_TRUE(JoinSession(host, second, {&first}, "SECOND"));
  ASSERT_TRUE(test::Settle({&host, &first, &second}));
  const TLayerMng& s = *second.Engine().Paper.Layers();
  EXPECT_FALSE(s.LayerVisible(1));
  EXPECT_EQ(s.LayerOpacity(0), 90);
  EXPECT_EQ(s.LayerMode(1), bmSubtract);
  EXPECT_EQ(s.LayerOpacity(3), 50);
  EXPECT_EQ(s.LayerMode(4), bmMultiply);
  // With everything arrived, nothing of the second echo reached the first
  // member, and the host's own stream (its recording) holds none of it.
  EXPECT_EQ(first.Engine().Streams[0].Memory().Size(), heard);
  // Bytes waiting in the transport would not yet count in the stream's size, so both have to be
  // checked before saying that nothing more came.
  EXPECT_EQ(first.Session.Transport()->MemberStreamAvailable(0), 0);
  EXPECT_EQ(host.Engine().Streams[0].Memory().Size(), 0);
}

// A pen stroke of many points: more than one message's worth of bytes.
void WriteLongStroke(TEventPacket& p, int32_t layer, uint32_t colour, int32_t points, int32_t shift) {
  // The points stay within x 10 to 109 and y 10 to 79, inside a 120 x 90 canvas. Successive points
  // move 7 pixels across and wrap, and y moves down one pixel every ten points. With shift 5,
  // point 20 has x = 10 + 145 % 100 = 55 and y = 10 + 7 = 17.
  const TStroke b = test::SessionBrush(0, layer, colour, 3);
  p.WriteStrokeBegin(b, 10, 10, 1.0f);
  for (int32_t i = 0; i < points; ++i)
    p.WriteStrokePoint(b, float(10 + (i * 7 + shift) % 100), float(10 + (i / 10 + shift) % 70), 1.0f);
  p.WriteStrokeEnd();
}

// Strokes longer than one message are cut into pieces on the wire, so a member can arrive or leave
// between two pieces. A late member must start at an event's beginning, and half a stroke left
// behind must not swallow the events of the next owner of the number.
TEST_F(SessionTest, LongStrokesArriveWholeForLateMembersAndAfterADepartureMidEvent) {
  TTestSide host, drawer, late;
  ASSERT_TRUE(host.Session.StartHosting(TestHostSettings(3, 2)));
  ASSERT_TRUE(JoinSession(host, drawer, {}, "DRAWER"));
  ASSERT_TRUE(test::Settle({&host, &drawer}));

  // The first piece of a long stroke is out before the late member comes.
  TEventPacket& d = drawer.Engine().Streams[1];
  const int32_t start = d.Memory().Size();
  WriteLongStroke(d, 2, 0xFF0000, 800, 0);
  // Makes sure that the stroke needs more than one message; otherwise nothing would be left in the
  // middle and the test would prove nothing.
  ASSERT_GT(d.Memory().Size() - start, kWireMaxPayload);
  drawer.Session.SendOwnEvents();
  // Pausing holds back the rest of the stroke. The waits below still pump the transport by hand so
  // that the piece already handed over leaves the socket.
  drawer.Paused = true;
  ASSERT_TRUE(RunUntil({&host, &drawer}, [&] {
    drawer.Session.Transport()->Pump();
    // The first piece may sit in the host's document stream or still in its transport, so the two
    // are added. The earlier part of the stream had settled, which is why start is a valid offset
    // on the host as well.
    return host.Engine().Streams[1].Memory().Size() + host.Session.Transport()->MemberStreamAvailable(1) >=
           start + kWireMaxPayload;
  }));
  ASSERT_TRUE(JoinSession(host, late, {&drawer}, "LATE"));
  drawer.Paused = false;
  const int32_t second = d.Memory().Size();
  WriteLongStroke(d, 3, 0x0000FF, 750, 5);
  const std::vector<uint8_t> secondStroke(d.Memory().Memory() + second, d.Memory().Memory() + d.Memory().Size());
  ASSERT_TRUE(test::Settle({&host, &drawer, &late}));
  // The late member's share starts with the stroke that began after it came.
  const TMyMemory& heard = late.Engine().Streams[1].Memory();
  // Byte for byte the second stroke and nothing before it: the remaining pieces of the first
  // stroke, which went on arriving after the join, were kept from the late member.
  EXPECT_EQ(std::vector<uint8_t>(heard.Memory(), heard.Memory() + heard.Size()), secondStroke);
  EXPECT_EQ(Tiles(late.Engine(), 2), 0);
  EXPECT_GT(Tiles(late.Engine(), 3), 0);
  EXPECT_GT(Tiles(host.Engine(), 2), 0);

  // The drawer leaves with half a stroke out.
  WriteLongStroke(d, 2, 0x00FF00, 800, 9);
  drawer.Session.SendOwnEvents();
  drawer.Paused = true;
  const int32_t hostHad = host.Engine().Streams[1].Memory().Size();
  const int32_t lateHad = late.Engine().Streams[1].Memory().Size();
  // Both have taken the half stroke into the document's stream.
  ASSERT_TRUE(RunUntil({&host, &drawer, &late}, [&] {
    drawer.Session.Transport()->Pump();
    // Exactly one full payload is expected, because the drawer is paused after a single send. Both
    // receivers now hold a stroke with no end.
    return host.Engine().Streams[1].Memory().Size() == hostHad + kWireMaxPayload &&
           late.Engine().Streams[1].Memory().Size() == lateHad + kWireMaxPayload;
  }));
  drawer.End();
  ASSERT_TRUE(RunUntil({&host, &late}, [&] { return host.Observer.Has("<DRAWER が退室 : 現在2人>"); }));
  TTestSide next;
  ASSERT_TRUE(JoinSession(host, next, {&late}, "NEXT"));
  ASSERT_EQ(next.Engine().Paper.OwnParticipant(), 1);
  // This one drawn as a window would, applied at home too.
  TEventPacket drawing;
  drawing.WriteNewCanvas(120, 90);
  WriteLongStroke(drawing, 1, 0x808000, 760, 3);
  drawing.WriteEnd();
  next.Player.Load(drawing.Memory());
  next.Playing = true;
  ASSERT_TRUE(test::Settle({&host, &late, &next, &drawer}));
  EXPECT_GT(Tiles(host.Engine(), 3), 0);
  EXPECT_GT(Tiles(late.Engine(), 3), 0);
  // Every side read the departed half stroke out and the new one whole: the
  // three documents agree pixel for pixel.
  for (TTestSide* side : {&host, &late}) {
    const TMyMemory& s = side->Engine().Streams[1].Memory();
    // Nothing is left unread, so the reader did not get stuck waiting for the end of the departed
    // half stroke.
    EXPECT_EQ(s.ReadPosition(), s.Size());
    EXPECT_FALSE(side->Session.StreamStopped(1));
  }
  const std::vector<uint32_t> picture = test::CompositePixels(next.Engine().Paper);
  EXPECT_EQ(test::CompositePixels(host.Engine().Paper), picture);
  EXPECT_EQ(test::CompositePixels(late.Engine().Paper), picture);
}

// The host announces its end before the connection goes. With a member present its BeginSessionEnd
// returns false and EndSession does the closing; the member, whose host is already lost, gets
// true.
TEST_F(SessionTest, AMemberSeesTheHostGoAndTheHostSayItClosed) {
  TTestSide host, member;
  ASSERT_TRUE(host.Session.StartHosting(TestHostSettings()));
  ASSERT_TRUE(JoinSession(host, member, {}));
  EXPECT_FALSE(host.Session.BeginSessionEnd());
  EXPECT_EQ(host.Observer.Messages.back(), kMsgServerClosed);
  EXPECT_EQ(host.Observer.Lobby.back(), TLobbyMessage::SessionEnded);
  host.Session.EndSession();
  ASSERT_TRUE(RunUntil({&member}, [&] { return member.Observer.Lost; }));
  EXPECT_EQ(member.Session.Phase(), TSessionPhase::Lost);
  // The document has left the session although the phase is still Lost and EndSession has not been
  // called.
  EXPECT_EQ(member.Engine().Paper.Session(), 0);
  EXPECT_TRUE(member.Session.BeginSessionEnd());
  member.Session.EndSession();
  // The reason must outlast the end of the session, and the observer must hear of that end once,
  // not once for the loss and again for the call.
  EXPECT_EQ(member.Session.Outcome(), TSessionOutcome::Lost);
  EXPECT_EQ(member.Observer.Ended, 1);
}

TEST_F(SessionTest, RemoteStepsArePacedAndSharedRoundRobin) {
  // Declared before the host, whose clock reads it by reference, so it also outlives the host.
  uint32_t now = 1000;
  TTestSide host([&now] { return now; });
  TTestSide a, b;
  ASSERT_TRUE(host.Session.StartHosting(TestHostSettings(3, 2)));
  // The joins need the host's clock to move only for its own timeouts.
  ASSERT_TRUE(JoinSession(host, a, {}, "A"));
  ASSERT_TRUE(JoinSession(host, b, {&a}, "B"));
  // The host is left out of the list and stepped by hand, so that the test alone decides how often
  // it runs and when its clock moves.
  ASSERT_TRUE(RunUntil({&a, &b}, [&] {
    host.Session.UpdateStep();
    return host.Engine().Streams[1].Memory().Size() == 36 && host.Engine().Streams[2].Memory().Size() == 36;
  }));
  // The joins' own-layer resets are in, but with the clock standing still
  // not one of them was replayed: the pump moves bytes on every call and
  // steps only once per interval.
  for (int i = 0; i < 50; ++i) host.Session.UpdateStep();
  EXPECT_EQ(host.Engine().Streams[1].Memory().ReadPosition(), 0);
  EXPECT_EQ(host.Engine().Streams[2].Memory().ReadPosition(), 0);
  // Everything received is still unread, which the caption shows as 0 percent; an idle session, as
  // in the first test, shows 100.
  EXPECT_NE(host.Observer.Caption.find(" SYNC:0[%]"), std::string::npos) << host.Observer.Caption;
  ASSERT_EQ(host.Session.PacingInterval(), 4u);

  std::array<int32_t, 3> steps{};
  auto read = [&](int32_t q) { return host.Engine().Streams[size_t(q)].Memory().ReadPosition(); };
  // Three calls per interval: the cursor moves on every call, so the step
  // due falls to each member in turn.
  for (int round = 0; round < 8; ++round) {
    const int32_t before1 = read(1), before2 = read(2);
    // The interval is 4, split as 2 + 1 + 1, so the first two calls come too early and the third
    // is due. Three is an odd number of calls, which makes the due one alternate between the two
    // members; with an even number it would keep falling to the same one.
    now += 2;
    host.Session.ReceivePump(0);
    now += 1;
    host.Session.ReceivePump(0);
    EXPECT_EQ(read(1), before1);
    EXPECT_EQ(read(2), before2);
    now += 1;
    host.Session.ReceivePump(0);
    const bool first = read(1) != before1, second = read(2) != before2;
    EXPECT_NE(first, second);  // exactly one participant took one step
    steps[first ? 1 : 2] += 1;
  }
  // Eight rounds with one step each, shared evenly, give four to each member.
  EXPECT_EQ(steps[1], 4);
  EXPECT_EQ(steps[2], 4);
}

// The cap keeps one pass from flooding the connection when a lot has piled up. The 10400 bytes go
// out as 4080, 4080 and the remaining 2240.
TEST_F(SessionTest, OwnEventsGoOutAtMost4080BytesAPass) {
  TTestSide host, member;
  ASSERT_TRUE(host.Session.StartHosting(TestHostSettings()));
  ASSERT_TRUE(JoinSession(host, member, {}));
  ASSERT_TRUE(test::Settle({&host, &member}));
  TEventPacket& own = host.Engine().Streams[0];
  for (int i = 0; i < 2600; ++i) own.WriteLayerVisible(i % 2, true);  // 10400 bytes
  const int32_t sent = host.Session.OwnBytesSent();
  host.Session.SendOwnEvents();
  EXPECT_EQ(host.Session.OwnBytesSent(), sent + kWireMaxPayload);
  host.Session.SendOwnEvents();
  EXPECT_EQ(host.Session.OwnBytesSent(), sent + 2 * kWireMaxPayload);
  host.Session.SendOwnEvents();
  EXPECT_EQ(host.Session.OwnBytesSent(), own.Memory().Size());
  // A stroke still open is not sent.
  own.WriteStrokeBegin(test::SessionBrush(0, 0, 0, 3), 5, 5, 1);
  own.WriteStrokePoint(test::SessionBrush(0, 0, 0, 3), 6, 6, 1);
  const int32_t before = host.Session.OwnBytesSent();
  // A full update is no exception: the open stroke stays back until its end is written, and then
  // goes out whole.
  host.Session.UpdateStep();
  EXPECT_EQ(host.Session.OwnBytesSent(), before);
  own.WriteStrokeEnd();
  host.Session.SendOwnEvents();
  EXPECT_EQ(host.Session.OwnBytesSent(), own.Memory().Size());
}

// Values from the lobby are brought into range instead of being refused: width 4000 becomes 3000,
// height 0 becomes 1, nine connections become four and zero layers become one. This range is
// narrower than what a member accepts in a welcome block, where a width of 5000 still passes.
TEST_F(SessionTest, TheLobbyHandOverStartsASessionWithinTheWindowsRanges) {
  TTestSide host, member;
  TLobbyHandOver server;
  server.IsServer = true;
  server.User = "LOBBY";
  server.X = 4000;
  server.Y = 0;
  server.Port = 0;
  server.MaxConnections = 9;
  server.Layer = 0;
  ASSERT_TRUE(host.Session.StartFromLobby(server));
  EXPECT_EQ(host.Session.CanvasWidth(), 3000);
  EXPECT_EQ(host.Session.CanvasHeight(), 1);
  EXPECT_EQ(host.Session.MaxMembers(), 4);
  EXPECT_EQ(host.Session.LayersPerMember(), 1);
  EXPECT_EQ(host.Observer.Members, std::vector<std::string>{"@LOBBY"});
  // Ignored while a session document is open.
  EXPECT_FALSE(host.Session.StartFromLobby(server));

  TLobbyHandOver client;
  client.User = "VISITOR";
  // The server was given port 0, so the number actually in use has to be asked of its transport.
  client.Port = host.Session.Transport()->ServerPort();
  client.IPAddress = "127.0.0.1";
  ASSERT_TRUE(member.Session.StartFromLobby(client));
  ASSERT_TRUE(RunUntil({&host, &member}, [&] { return member.Established(); }));
  // The visitor names no canvas or layers; it takes them from the host. Four members with one
  // layer each make four.
  EXPECT_EQ(member.Engine().Paper.Layers()->LayerCount(), 4);
}

// The peer sends a proper welcome and then hangs up, so the member has a number but no welcome
// block. That must end as a dropped connection, not as an unreachable host, and without a
// document.
TEST_F(SessionTest, AConnectionThatDropsBeforeTheDocumentEndsTheJoin) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  std::unique_ptr<QTcpSocket> peer;
  int connections = 0;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    ++connections;
    peer.reset(server.nextPendingConnection());
    peer->setParent(nullptr);
    uint8_t welcome[20];
    WriteWireHeader(welcome, {mkWelcome, 0, 1, 4});
    WriteInt32(welcome + 16, 1);
    peer->write(reinterpret_cast<const char*>(welcome), 20);
    peer->flush();
    // The close is orderly: data already written is still delivered, so the member gets the
    // welcome before it sees the end.
    peer->disconnectFromHost();
  });
  TTestSide member;
  TJoinSettings s;
  s.Port = server.serverPort();
  member.Session.StartJoining(s);
  // The member tries again for a while, as with a host busy with another
  // join, then gives up; its clock runs on although nothing arrives.
  ASSERT_TRUE(RunUntil({&member}, [&] {
    // The time until the member gives up is measured on its own clock, which the test moves on by
    // one pass at every check.
    member.Now += test::kPassMs;
    return member.Session.Phase() == TSessionPhase::None;
  }));
  EXPECT_GT(connections, 1);
  EXPECT_EQ(member.Session.Outcome(), TSessionOutcome::ConnectionDropped);
  // Tests that the message begins with the fixed text; anything after it is left open.
  EXPECT_EQ(member.Observer.Messages.back().rfind(kMsgConnectionDropped, 0), 0u);
  EXPECT_EQ(member.Observer.DocumentsCreated, 0);
}

}  // namespace
}  // namespace quillora
