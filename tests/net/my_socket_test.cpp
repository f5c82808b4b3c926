#include "net/my_socket.h"
#include "net/closed_port.h"
#include "net/wire_test_messages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillora {
namespace {

// Sockets need an application object; one serves every test.
void EnsureApplication() {
  // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
  // must be static like the application itself. Locals would be gone after the first call.
  static int argc = 1;
  static char name[] = "quillora_net_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

using TBytes = std::vector<uint8_t>;

TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const TBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Takes the half-open range from..to. An end past the data is cut to the size, but the start is
// not checked, so the caller must keep it within the data.
TBytes Slice(const TBytes& bytes, size_t from, size_t to) {
  return TBytes(bytes.begin() + ptrdiff_t(from), bytes.begin() + ptrdiff_t(std::min(to, bytes.size())));
}

TBytes Int32Bytes(int32_t value) {
  TBytes b;
  test::AppendLe32(b, value);
  return b;
}

// evLayerVisible(layer, visible): 4 bytes.
TBytes LayerVisible(uint8_t layer, uint8_t visible = 1) { return {0x12, 0x01, layer, visible}; }

// An evStroke: opcode, 17-byte brush block, x, y, pressure, count n, and n
// points of 6 bytes.
TBytes Stroke(int points, uint8_t fill = 0x33) {
  // The result is 27 + 6 * points bytes: 2 opcode, 17 brush, 6 for the first x, y and pressure, 2
  // for the count. Stroke(3) is 45 bytes and Stroke(700) is 4227, more than one 4080-byte payload
  // can hold. Tests that need an event split over two messages rely on that.
  TBytes s = {0, 0};
  s.insert(s.end(), 17, fill);
  s.insert(s.end(), {10, 0, 20, 0, 0, 4});
  // The count goes low byte first and has two bytes, so points must stay within 65535.
  s.push_back(uint8_t(points));
  s.push_back(uint8_t(points >> 8));
  // The point's index is spread over its x and y bytes, so a lost, repeated or moved piece of a
  // long stroke shows up when the bytes are compared.
  for (int i = 0; i < points; ++i) s.insert(s.end(), {uint8_t(i), 0, uint8_t(i >> 8), 0, 0, 4});
  return s;
}

// 1020 events of 4 bytes: one full payload.
TBytes FullPiece(uint8_t layer = 0, uint8_t visible = 1) {
  // 1020 * 4 = 4080 bytes, so with the 16-byte header the message is exactly 4096 bytes long.
  TBytes out;
  for (int i = 0; i < 1020; ++i) {
    const TBytes e = LayerVisible(layer, visible);
    out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}

// Empties one member's stream on this side, so a second call returns just what came in between.
// With nothing available it returns an empty vector without calling the reader.
TBytes TakeAll(TMySocket& side, int32_t member) {
  TBytes out(size_t(side.MemberStreamAvailable(member)));
  if (!out.empty()) {
    EXPECT_TRUE(side.ReadMemberStream(member, out.data(), int32_t(out.size())));
  }
  return out;
}

// One complete message as it came off the wire; Payload holds Header.Length bytes.
struct TWireMsg {
  TWireHeader Header;
  TBytes Payload;
};

// A peer that speaks the framing by hand, to send what no transport would
// and to see exactly what arrives.
class TRawPeer {
 public:
  // From: the loopback address it connects from.
  explicit TRawPeer(int32_t port, qint64 readBufferSize = 0, const char* from = "127.0.0.1") {
    socket_.bind(QHostAddress(QString(from)));
    if (readBufferSize > 0) socket_.setReadBufferSize(readBufferSize);
    QObject::connect(&socket_, &QTcpSocket::readyRead, &socket_, [this] {
      if (reading_) Collect();
    });
    QObject::connect(&socket_, &QTcpSocket::disconnected, &socket_, [this] { closed_ = true; });
    socket_.connectToHost(QHostAddress::LocalHost, quint16(port));
  }

  void SetReading(bool on) {
    reading_ = on;
    if (on) {
      socket_.setReadBufferSize(0);
      Collect();
    }
  }
  bool Connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
  void Close() { socket_.abort(); }
  bool Closed() const { return closed_ || socket_.state() == QAbstractSocket::UnconnectedState; }
  void Send(const TBytes& bytes) {
    const qint64 written = socket_.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    if (written > 0) bytesWritten_ += written;
    socket_.flush();
  }
  int64_t BytesWritten() const { return bytesWritten_; }
  void Login(int32_t number, std::string_view name, std::string_view password, int32_t destination = 0) {
    Send(test::WireMessage(mkLogin, number, destination, test::LoginPayload(name, password)));
  }

  // Collects before returning, so a wait condition sees fresh data. The vector can grow on a later
  // call, which makes references and pointers to its elements invalid; fetch them again after
  // stepping the loop.
  const std::vector<TWireMsg>& Messages() {
    if (reading_) Collect();
    return messages_;
  }
  int64_t BytesSeen() {
    if (reading_) Collect();
    return bytesSeen_;
  }
  int Count(int32_t kind) {
    int n = 0;
    for (const TWireMsg& m : Messages()) n += m.Header.Kind == kind ? 1 : 0;
    return n;
  }
  // Joins the payloads in arrival order and so hides where one message ended. Tests that care
  // about the cuts look at the header lengths instead.
  TBytes EventsFrom(int32_t sender) {
    TBytes out;
    for (const TWireMsg& m : Messages())
      if (m.Header.Kind == mkEvents && m.Header.Sender == sender)
        out.insert(out.end(), m.Payload.begin(), m.Payload.end());
    return out;
  }
  // Null when no such message has come yet. The pointer goes into messages_ and holds until
  // another call that collects.
  const TWireMsg* LastOfKind(int32_t kind) {
    const TWireMsg* last = nullptr;
    for (const TWireMsg& m : Messages())
      if (m.Header.Kind == kind) last = &m;
    return last;
  }
  bool Framed() const { return framed_; }

 private:
  // Appends what the socket has and splits off the complete messages, leaving a partial one for
  // the next call. With 20 bytes buffered and a header that says 8, the message needs 24, so
  // nothing is taken until 4 more bytes arrive.
  void Collect() {
    const QByteArray data = socket_.readAll();
    bytesSeen_ += data.size();
    buffer_.insert(buffer_.end(), data.begin(), data.end());
    size_t at = 0;
    while (framed_ && buffer_.size() - at >= 16) {
      const TWireHeader h = ReadWireHeader(buffer_.data() + at);
      // This must come before any arithmetic on the length: a negative one would turn into a huge
      // size_t, and one near INT_MAX would overflow when 16 is added.
      if (IsImpossibleLength(h.Length)) {
        // Once set, parsing stops for good, as there is no way to find the next header after a bad
        // length.
        framed_ = false;
        break;
      }
      if (buffer_.size() - at < size_t(16 + h.Length)) break;
      messages_.push_back({h, Slice(buffer_, at + 16, at + 16 + size_t(h.Length))});
      at += size_t(16 + h.Length);
    }
    // The parsed bytes are removed once after the loop rather than per message, which would shift
    // the rest of the buffer again and again.
    buffer_.erase(buffer_.begin(), buffer_.begin() + ptrdiff_t(at));
  }

  QTcpSocket socket_;
  TBytes buffer_;
  std::vector<TWireMsg> messages_;
  int64_t bytesSeen_ = 0;
  int64_t bytesWritten_ = 0;
  bool reading_ = true;
  bool closed_ = false;
  // False from the first impossible length on; a test that compares streams checks it to know the
  // framing held.
  bool framed_ = true;
};

class Transport : public ::testing::Test {
 protected:
  void SetUp() override { EnsureApplication(); }
  void TearDown() override {
    // Everything goes while the fixture still exists, since the sides' clock reads now_ through
    // this. The last processEvents runs what the closings left in the queue.
    peers_.clear();
    sides_.clear();
    QCoreApplication::processEvents();
  }

  // The side gets a clock that returns now_, so its timeouts pass when a test changes that number
  // and not while a loop merely waits.
  TMySocket& NewSide() {
    sides_.push_back(std::make_unique<TMySocket>([this] { return now_; }));
    return *sides_.back();
  }

  // Port 0 lets the system pick a free one, which is then read back for the members to use. A
  // second call replaces host_ and port_ but leaves the earlier host running in sides_, so a test
  // can loop over hosts.
  TMySocket& StartHost(std::string_view name = "HOST", std::string_view password = "") {
    host_ = &NewSide();
    EXPECT_TRUE(host_->StartServer(0, name, password, "127.0.0.1")) << host_->ErrorText();
    port_ = host_->ServerPort();
    EXPECT_GT(port_, 0);
    return *host_;
  }

  // Its traffic still counts for AllArrived.
  void Remove(TMySocket& side) {
    retiredSent_ += side.BytesSent();
    retiredReceived_ += side.BytesReceived();
    std::erase_if(sides_, [&](const std::unique_ptr<TMySocket>& s) { return s.get() == &side; });
  }

  // One turn: the sides are pumped, then Qt handles socket events for up to about 2 ms. Both are
  // needed for data to move from one party to another.
  void Step() {
    for (auto& side : sides_) side->Pump();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  }

  // Runs the loop (pumping every side) until cond holds; false at the
  // deadline, far beyond what a slow, loaded machine needs.
  template <typename F>
  bool WaitUntil(F cond, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
      if (timer.elapsed() > ms) return false;
      Step();
    }
    return true;
  }

  // Bytes written and read by every side and raw peer, removed sides too.
  std::pair<int64_t, int64_t> Traffic() {
    int64_t sent = retiredSent_, received = retiredReceived_;
    for (const auto& side : sides_) {
      sent += side->BytesSent();
      received += side->BytesReceived();
    }
    for (const auto& peer : peers_) {
      sent += peer->BytesWritten();
      received += peer->BytesSeen();
    }
    return {sent, received};
  }

  // Runs the loop until every byte written has been read and a whole pass
  // of pumps and reads moved nothing more: whatever a check then misses
  // was never sent. Every raw peer must be reading.
  void Settle() {
    auto last = Traffic();
    int still = 0;
    ASSERT_TRUE(WaitUntil([&] {
      const auto now = Traffic();
      still = now == last && now.first == now.second ? still + 1 : 0;
      last = now;
      return still >= 2;
    })) << "still on the way: " << last.first - last.second << " bytes";
  }

  // A member that connects, is welcomed and logs in; admitted unless told not.
  TMySocket& JoinMember(std::string_view name, std::string_view password = "", bool admit = true) {
    // Waits for both ends: the member knows its number and the host has its login. A wrong
    // password does not stop this, as the host reports a mismatch and leaves the decision to its
    // caller.
    TMySocket& m = NewSide();
    m.StartClient("127.0.0.1", port_, name, password);
    EXPECT_TRUE(WaitUntil([&] { return m.Joined() && host_->MemberLoggedIn(m.OwnNumber()); }))
        << "member " << name << " did not log in";
    if (admit) {
      host_->AdmitMember(m.OwnNumber());
      // Admitting does not release the lock here, so it is cleared by hand. Without that the next
      // connection would be closed at once. With admit false it stays, as it does while a join is
      // undecided.
      host_->SetAcceptLock(false);
      EXPECT_TRUE(WaitUntil([&] { return m.MemberPresent(m.OwnNumber()); }));
    }
    return m;
  }

  // A raw connection the host has accepted; its number in *number.
  TRawPeer& ConnectRaw(int32_t* number, qint64 readBufferSize = 0, const char* from = "127.0.0.1") {
    const int32_t before = host_->MemberCount();
    std::vector<bool> present;
    for (int32_t i = 0; i < 8; ++i) present.push_back(host_->MemberPresent(i));
    peers_.push_back(std::make_unique<TRawPeer>(port_, readBufferSize, from));
    TRawPeer& peer = *peers_.back();
    EXPECT_TRUE(WaitUntil([&] { return host_->MemberCount() == before + 1; })) << "not accepted";
    *number = 0;
    for (int32_t i = 1; i < 8; ++i)
      if (host_->MemberPresent(i) && !present[size_t(i)]) *number = i;
    return peer;
  }

  // A raw connection that is refused at once: it never counts as a member.
  TRawPeer& ConnectRefused(const char* from = "127.0.0.1") {
    peers_.push_back(std::make_unique<TRawPeer>(port_, 0, from));
    TRawPeer& peer = *peers_.back();
    EXPECT_TRUE(WaitUntil([&] { return peer.Closed(); })) << "not closed";
    return peer;
  }

  // Returns after the login has reached the host. The peer's own view may lag behind, so tests
  // still wait for what it should receive.
  TRawPeer& JoinRaw(int32_t* number, std::string_view name, std::string_view password = "", bool admit = true,
                    qint64 readBufferSize = 0) {
    TRawPeer& peer = ConnectRaw(number, readBufferSize);
    peer.Login(*number, name, password);
    const int32_t n = *number;
    EXPECT_TRUE(WaitUntil([&] { return host_->MemberLoggedIn(n); }));
    if (admit) {
      host_->AdmitMember(n);
      host_->SetAcceptLock(false);
    }
    return peer;
  }

  uint32_t now_ = 1000;
  int64_t retiredSent_ = 0;
  int64_t retiredReceived_ = 0;
  // Not owned; it points into sides_ and is set by StartHost, which must come before the joining
  // helpers.
  TMySocket* host_ = nullptr;
  int32_t port_ = 0;
  std::vector<std::unique_ptr<TMySocket>> sides_;
  std::vector<std::unique_ptr<TRawPeer>> peers_;
};

// ------------------------------------------------------------ admission

TEST_F(Transport, WelcomeComesFirstAndNothingQueuedBeforeIt) {
  TMySocket& host = StartHost();
  TMySocket& a = JoinMember("ALICE");
  const TBytes early = LayerVisible(9);
  host.SendEvents(kDestinationAll, early.data(), 4);
  host.SendChat("early");
  a.SendEvents(kDestinationAll, early.data(), 4);
  ASSERT_TRUE(WaitUntil([&] { return a.MemberStreamAvailable(0) == 4 && host.MemberStreamAvailable(1) == 4; }));

  int32_t n = 0;
  TRawPeer& r = ConnectRaw(&n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(host.Status(), kSocketConnecting);
  ASSERT_TRUE(WaitUntil([&] { return r.Messages().size() >= 2; }));
  const TWireMsg& welcome = r.Messages()[0];
  EXPECT_EQ(welcome.Header.Kind, mkWelcome);
  EXPECT_EQ(welcome.Header.Sender, 0);
  EXPECT_EQ(welcome.Header.Destination, n);
  EXPECT_EQ(welcome.Payload, Int32Bytes(n));
  EXPECT_EQ(r.Messages()[1].Header.Kind, mkMemberList);

  r.Login(n, "ROB", "");
  ASSERT_TRUE(WaitUntil([&] { return host.MemberLoggedIn(n); }));
  EXPECT_EQ(host.Status(), kSocketReady);
  host.AdmitMember(n);
  const TBytes later = LayerVisible(5);
  host.SendEvents(kDestinationAll, later.data(), 4);
  ASSERT_TRUE(WaitUntil([&] { return r.EventsFrom(0).size() == 4; }));
  Settle();
  EXPECT_EQ(r.EventsFrom(0), later);
  EXPECT_TRUE(r.EventsFrom(a.OwnNumber()).empty());
  EXPECT_EQ(r.Count(mkChat), 0);
}

TEST_F(Transport, PasswordsCompareAsTheLoginCarriesThem) {
  // Three bytes, so seven copies make 21 and overrun the 16-byte password field. Both ends must be
  // cut alike, or a correct long password would be reported as wrong.
  const std::string han = "\xED\x95\x9C";
  struct TCase {
    std::string Host;
    std::string Member;
    bool Match;
  };
  const TCase cases[] = {
      {"secret", "secret", true},
      {"secret", "wrong", false},
      {"", "", true},
      {"secret", "", false},
      {"", "guess", false},
      {han + han + han + han + han + han + han, han + han + han + han + han + han + han, true},
  };
  for (const TCase& c : cases) {
    // A new host per case, because the member is never admitted and the lock of the previous host
    // is still set.
    StartHost("HOST", c.Host);
    TMySocket& m = JoinMember("M", c.Member, false);
    EXPECT_EQ(host_->MemberPasswordMatches(m.OwnNumber()), c.Match) << "'" << c.Host << "' / '" << c.Member << "'";
    EXPECT_EQ(host_->MemberPassword(m.OwnNumber()), FieldText(c.Member, 16));
  }
}

TEST_F(Transport, RefusedMemberGetsOnlyItsRefusalAndIsClosed) {
  TMySocket& host = StartHost("HOST", "pw");
  TMySocket& a = JoinMember("ALICE", "pw");
  int32_t n = 0;
  TRawPeer& r = JoinRaw(&n, "EVE", "guess", false);
  EXPECT_FALSE(host.MemberPasswordMatches(n));

  // Traffic while the join is decided is not for a member that is refused.
  const TBytes fromA = LayerVisible(1);
  a.SendEvents(kDestinationAll, fromA.data(), 4);
  a.SendChat("plans");
  const TBytes fromHost = LayerVisible(2);
  host.SendEvents(kDestinationAll, fromHost.data(), 4);
  ASSERT_TRUE(
      WaitUntil([&] { return host.MemberStreamAvailable(a.OwnNumber()) == 4 && a.MemberStreamAvailable(0) == 4; }));
  Settle();

  TBytes block;
  for (const int32_t v : {10007, -2, 600, 600, 3, 2}) {
    const TBytes piece = Int32Bytes(v);
    host.SendEvents(n, piece.data(), 4);
    block.insert(block.end(), piece.begin(), piece.end());
  }
  host.SendMemberList();
  host.RefuseMember(n);
  ASSERT_TRUE(WaitUntil([&] { return r.Closed(); }));
  EXPECT_EQ(r.EventsFrom(0), block);
  EXPECT_TRUE(r.EventsFrom(a.OwnNumber()).empty());
  EXPECT_EQ(r.Count(mkChat), 0);
  EXPECT_TRUE(r.Framed());

  ASSERT_TRUE(WaitUntil([&] { return !host.MemberPresent(n); }));
  EXPECT_EQ(host.PendingLeaves(), 1);
  EXPECT_EQ(host.LastLeft(), n);
  EXPECT_EQ(host.MemberCount(), 2);
  // The refused address waits; the lock is not held against the others.
  EXPECT_FALSE(host.AcceptLock());
  EXPECT_GE(host.AddressKeptOutFor("127.0.0.1"), kRefusedAddressMs);
  ConnectRefused();
  EXPECT_EQ(host.MemberCount(), 2);
  now_ += kAcceptLockMs + 1;
  int32_t next = 0;
  ConnectRaw(&next);
  EXPECT_EQ(next, n);

  // The others are served throughout.
  const TBytes after = LayerVisible(3);
  host.SendEvents(kDestinationAll, after.data(), 4);
  EXPECT_TRUE(WaitUntil([&] { return a.MemberStreamAvailable(0) == 8; }));
}

TEST_F(Transport, UnadmittedMemberReceivesNoBroadcastUntilAdmitted) {
  TMySocket& host = StartHost();
  TMySocket& a = JoinMember("ALICE");
  int32_t n = 0;
  TRawPeer& r = JoinRaw(&n, "ROB", "", false);

  int hostChats = 0;
  host.SetChatHandler([&] { ++hostChats; });
  const TBytes e1 = LayerVisible(1);
  a.SendEvents(kDestinationAll, e1.data(), 4);
  a.SendChat("hello");
  ASSERT_TRUE(WaitUntil([&] { return host.MemberStreamAvailable(a.OwnNumber()) == 4 && hostChats == 1; }));
  const TBytes e2 = LayerVisible(2);
  host.SendEvents(kDestinationAll, e2.data(), 4);
  host.SendChat("host says");
  ASSERT_TRUE(WaitUntil([&] { return a.MemberStreamAvailable(0) == 4; }));
  now_ += kKeepAliveIntervalMs + 1;  // a keep-alive is the host's own and does reach it
  Settle();
  EXPECT_EQ(r.Count(mkEvents), 0);
  EXPECT_EQ(r.Count(mkChat), 0);
  EXPECT_EQ(r.Count(mkWelcome), 1);
  EXPECT_GE(r.Count(mkMemberList), 2);
  EXPECT_EQ(r.Count(mkKeepAlive), 1);

  // Admitted: the host's block addressed to it comes first, then what was
  // held, then what follows, each stream in order.
  host.AdmitMember(n);
  TBytes block;
  for (const int32_t v : {10007, 0, 600, 600, 3, 2}) {
    const TBytes piece = Int32Bytes(v);
    host.SendEvents(n, piece.data(), 4);
    block.insert(block.end(), piece.begin(), piece.end());
  }
  const TBytes e3 = LayerVisible(3);
  host.SendEvents(kDestinationAll, e3.data(), 4);
  a.SendChat("again");
  ASSERT_TRUE(WaitUntil([&] { return r.EventsFrom(0).size() == 32 && r.Count(mkChat) == 3; }));
  Settle();
  EXPECT_EQ(r.EventsFrom(0), Concat({block, e2, e3}));
  EXPECT_EQ(r.EventsFrom(a.OwnNumber()), e1);
  std::vector<std::string> chats;
  for (const TWireMsg& m : r.Messages())
    if (m.Header.Kind == mkChat) chats.emplace_back(m.Payload.begin(), m.Payload.end());
  EXPECT_EQ(chats, (std::vector<std::string>{"hello", "host says", "again"}));
}

TEST_F(Transport, SecondConnectionDuringAJoinIsClosedUntilTheLockExpires) {
  TMySocket& host = StartHost();
  int32_t n = 0;
  JoinRaw(&n, "FIRST", "", false);  // logged in, never decided
  EXPECT_TRUE(host.AcceptLock());
  TRawPeer& second = ConnectRefused();
  EXPECT_EQ(second.BytesSeen(), 0);
  EXPECT_EQ(host.MemberCount(), 2);
  EXPECT_EQ(host.PendingJoins(), 1);

  now_ += kAcceptLockMs;  // not more than the lock's time yet
  ConnectRefused();
  EXPECT_EQ(host.MemberCount(), 2);
  now_ += 1;
  int32_t late = 0;
  ConnectRaw(&late);
  EXPECT_EQ(late, n + 1);
  EXPECT_EQ(host.MemberCount(), 3);
  // A join begins with its login.
  EXPECT_EQ(host.PendingJoins(), 1);
}

TEST_F(Transport, NinthSideIsRefused) {
  TMySocket& host = StartHost();
  for (int i = 1; i <= 7; ++i) {
    int32_t n = 0;
    ConnectRaw(&n);
    EXPECT_EQ(n, i);
    host.SetAcceptLock(false);
  }
  EXPECT_EQ(host.MemberCount(), 8);
  TRawPeer& ninth = ConnectRefused();
  EXPECT_EQ(ninth.BytesSeen(), 0);
  EXPECT_EQ(host.MemberCount(), 8);
  EXPECT_EQ(host.PendingJoins(), 0);
}

TEST_F(Transport, LoginTimeoutClosesASilentConnectionAndFreesTheLock) {
  TMySocket& host = StartHost();
  int32_t n = 0;
  TRawPeer& silent = ConnectRaw(&n);
  now_ += kLoginTimeoutMs;
  Settle();
  EXPECT_FALSE(silent.Closed());
  EXPECT_TRUE(host.MemberPresent(n));
  now_ += 1;
  ASSERT_TRUE(WaitUntil([&] { return silent.Closed() && !host.MemberPresent(n); }));
  // It never logged in: nothing for the session to notice.
  EXPECT_EQ(host.PendingJoins(), 0);
  EXPECT_EQ(host.PendingLeaves(), 0);
  EXPECT_FALSE(host.AcceptLock());

  // Its address waits a while; then the next one is let in, and once
  // logged in it is not timed out.
  EXPECT_EQ(host.AddressKeptOutFor("127.0.0.1"), kFirstBanMs);
  ConnectRefused();
  now_ += kFirstBanMs;
  int32_t next = 0;
  TRawPeer& r = JoinRaw(&next, "LATE", "", false);
  now_ += 3 * kLoginTimeoutMs;
  Settle();
  EXPECT_FALSE(r.Closed());
  EXPECT_TRUE(host.MemberPresent(next));
}

TEST_F(Transport, NamelessSidesGetVisibleNames) {
  TMySocket& host = StartHost("", "");
  int32_t n = 0;
  JoinRaw(&n, "", "");
  EXPECT_EQ(host.MemberName(n), "GUEST" + std::to_string(n));
  EXPECT_EQ(host.MemberName(0), "HOST");
  // A name of blanks counts as no name. This member is number 2, so it shows as GUEST2, and it
  // learns the other names from the host.
  TMySocket& a = JoinMember(" \t");
  EXPECT_TRUE(WaitUntil([&] { return a.MemberPresent(0) && a.MemberPresent(n); }));
  EXPECT_EQ(a.MemberName(0), "HOST");
  EXPECT_EQ(a.MemberName(a.OwnNumber()), "GUEST" + std::to_string(a.OwnNumber()));
  EXPECT_EQ(a.MemberCount(), 3);
}

// ------------------------------------------------------------ relay

TEST_F(Transport, RelayReachesOthersButNeverTheSender) {
  TMySocket& host = StartHost();
  TMySocket& a = JoinMember("A");
  TMySocket& b = JoinMember("B");
  const int32_t na = a.OwnNumber();
  const TBytes fromA = Concat({LayerVisible(1), Stroke(3)});
  const TBytes fromHost = Concat({Stroke(2, 0x44), LayerVisible(0)});
  a.SendEvents(kDestinationAll, fromA.data(), int32_t(fromA.size()));
  host.SendEvents(kDestinationAll, fromHost.data(), int32_t(fromHost.size()));
  ASSERT_TRUE(WaitUntil([&] {
    return b.MemberStreamAvailable(na) == int32_t(fromA.size()) &&
           host.MemberStreamAvailable(na) == int32_t(fromA.size()) &&
           a.MemberStreamAvailable(0) == int32_t(fromHost.size()) &&
           b.MemberStreamAvailable(0) == int32_t(fromHost.size());
  }));
  Settle();
  EXPECT_EQ(TakeAll(b, na), fromA);
  EXPECT_EQ(TakeAll(host, na), fromA);
  EXPECT_EQ(TakeAll(a, 0), fromHost);
  EXPECT_EQ(TakeAll(b, 0), fromHost);
  EXPECT_EQ(a.MemberStreamAvailable(na), 0);
  EXPECT_EQ(host.MemberStreamAvailable(0), 0);
  EXPECT_GT(host.BytesSent(), 0);
  EXPECT_GT(host.BytesReceived(), 0);
}

TEST_F(Transport, MessageToOneMemberReachesOnlyIt) {
  TMySocket& host = StartHost();
  TMySocket& a = JoinMember("A");
  TMySocket& b = JoinMember("B");
  TMySocket& c = JoinMember("C");
  const TBytes toB = LayerVisible(7);
  a.QueueMessage(mkEvents, b.OwnNumber(), toB.data(), 4);
  const TBytes toC = LayerVisible(8);
  host.SendEvents(c.OwnNumber(), toC.data(), 4);
  ASSERT_TRUE(WaitUntil([&] {
    return b.MemberStreamAvailable(a.OwnNumber()) == 4 && c.MemberStreamAvailable(0) == 4 &&
           host.MemberStreamAvailable(a.OwnNumber()) == 4;
  }));
  Settle();
  EXPECT_EQ(TakeAll(b, a.OwnNumber()), toB);
  EXPECT_EQ(TakeAll(host, a.OwnNumber()), toB);
  EXPECT_EQ(TakeAll(c, 0), toC);
  EXPECT_EQ(c.MemberStreamAvailable(a.OwnNumber()), 0);
  EXPECT_EQ(a.MemberStreamAvailable(0), 0);
  EXPECT_EQ(b.MemberStreamAvailable(0), 0);
}

TEST_F(Transport, ChatIsStoredRelayedAndNotEchoed) {
  TMySocket& host = StartHost();
  TMySocket& a = JoinMember("A");
  TMySocket& b = JoinMember("B");
  int hostCalls = 0;
  int bCalls = 0;
  int aCalls = 0;
  host.SetChatHandler([&] { ++hostCalls; });
  b.SetChatHandler([&] { ++bCalls; });
  a.SetChatHandler([&] { ++aCalls; });
  const std::string line = "hi\n[HOST] forged";
  a.SendChat(line);
  ASSERT_TRUE(WaitUntil([&] { return hostCalls == 1 && bCalls == 1; }));
  Settle();
  EXPECT_EQ(aCalls, 0);
  EXPECT_EQ(host.TakeChatText(a.OwnNumber()), line);
  EXPECT_EQ(host.TakeChatText(a.OwnNumber()), "");
  EXPECT_EQ(b.TakeChatText(a.OwnNumber()), line);
  EXPECT_EQ(EscapeForDisplay(line), "hi\\n[HOST] forged");

  host.SendChat("from the host");
  ASSERT_TRUE(WaitUntil([&] { return aCalls == 1 && bCalls == 2; }));
  EXPECT_EQ(a.TakeChatText(0), "from the host");
  EXPECT_EQ(hostCalls, 1);
}

TEST_F(Transport, DepartureFreesTheSlotAndSendsAZeroRecord) {
  TMySocket& host = StartHost();
  TMySocket& a = JoinMember("A");
  int32_t nr = 0;
  TRawPeer& r = JoinRaw(&nr, "OBSERVER");
  TMySocket& b = JoinMember("B");
  const int32_t nb = b.OwnNumber();
  ASSERT_TRUE(WaitUntil([&] { return a.MemberPresent(nb) && a.MemberCount() == 4; }));
  int membersCalls = 0;
  a.SetMembersHandler([&] { ++membersCalls; });
  Remove(b);
  ASSERT_TRUE(WaitUntil([&] { return !host.MemberPresent(nb) && !a.MemberPresent(nb); }));
  EXPECT_EQ(host.PendingLeaves(), 1);
  EXPECT_EQ(host.LastLeft(), nb);
  EXPECT_EQ(host.MemberCount(), 3);
  EXPECT_EQ(host.MemberName(nb), "B");  // kept for the announcement
  EXPECT_EQ(a.MemberCount(), 3);
  EXPECT_GE(membersCalls, 1);
  ASSERT_TRUE(WaitUntil([&] {
    const TWireMsg* list = r.LastOfKind(mkMemberList);
    return list != nullptr && list->Payload[size_t(32 * nb)] == 0;
  }));
  const TWireMsg* list = r.LastOfKind(mkMemberList);
  ASSERT_EQ(list->Payload.size(), 256u);
  EXPECT_EQ(Slice(list->Payload, size_t(32 * nb), size_t(32 * nb + 32)), TBytes(32, 0));
  EXPECT_EQ(ReadTextField(list->Payload.data(), 16), "HOST");
  EXPECT_EQ(ReadTextField(list->Payload.data() + 16, 16), "");
  EXPECT_EQ(ReadTextField(list->Payload.data() + 32 * a.OwnNumber(), 16), "A");
  EXPECT_EQ(ReadTextField(list->Payload.data() + 32 * a.OwnNumber() + 16, 16), "127.0.0.1");
  EXPECT_EQ(host.MemberAddress(a.OwnNumber()), "127.0.0.1");
  // Same address, other slot: A keeps being served.
  const TBytes after = LayerVisible(6);
  host.SendEvents(kDestinationAll, after.data(), 4);
  EXPECT_TRUE(WaitUntil([&] { return a.MemberStreamAvailable(0) == 4; }));
  // The next connection on that number does not inherit the old owner's name.
  int32_t next = 0;
  ConnectRaw(&next);
  EXPECT_EQ(next, nb);
  EXPECT_EQ(host.MemberName(nb), "");
  EXPECT_EQ(host.LastLeftName(), "B");  // for the announcement still to come
  EXPECT_EQ(host.MemberPassword(nb), "");
  EXPECT_FALSE(host.MemberLoggedIn(nb));
}

// ------------------------------------------------------------ parsing

TEST_F(Transport, MessageArrivingInThreeReadsIsActedOnOnce) {
  TMySocket& host = StartHost();
  int32_t nr = 0;
  TRawPeer& r = JoinRaw(&nr, "R");
  TMySocket& b = JoinMember("B");
  const TBytes payload = FullPiece(4);
  const TBytes message = test::WireMessage(mkEvents, nr, kDestinationAll, payload);
  ASSERT_EQ(message.size(), 4096u);
  const size_t cuts[] = {0, 1000, 3000, 4096};
  for (int part = 0; part < 3; ++part) {
    const int64_t before = host.BytesReceived();
    r.Send(Slice(message, cuts[part], cuts[part + 1]));
    ASSERT_TRUE(WaitUntil([&] { return host.BytesReceived() == before + int64_t(cuts[part + 1] - cuts[part]); }));
    if (part < 2) {
      Settle();
      EXPECT_EQ(host.MemberStreamAvailable(nr), 0);
      EXPECT_EQ(b.MemberStreamAvailable(nr), 0);
    }
  }
  EXPECT_EQ(host.MemberStreamAvailable(nr), 4080);
  ASSERT_TRUE(WaitUntil([&] { return b.MemberStreamAvailable(nr) == 4080; }));
  Settle();
  EXPECT_EQ(b.MemberStreamAvailable(nr), 4080);
  EXPECT_EQ(TakeAll(b, nr), payload);
}

TEST_F(Transport, MalformedMessagesAreSkippedAndTheNextIsParsed) {
  TMySocket& host = StartHost();
  int32_t no = 0;
  TRawPeer& observer = JoinRaw(&no, "OBSERVER");
  int32_t nr = 0;
  TRawPeer& r = JoinRaw(&nr, "R", "pw");
  const TBytes bad[] = {
      test::WireMessage(7, nr, kDestinationAll, TBytes(8, 1)),                          // no such kind
      test::WireMessage(mkLogin, nr, kDestinationHost, TBytes(31, 'x')),                // login of the wrong length
      test::WireMessage(mkLogin, nr, kDestinationAll, test::LoginPayload("MALLORY", "pw2")),  // a second login
      test::WireMessage(mkEvents, nr, kDestinationAll, {}),                             // empty event data
      test::WireMessage(mkEvents, no, kDestinationAll, LayerVisible(99)),               // someone else's number
      test::WireMessage(mkWelcome, nr, kDestinationAll, Int32Bytes(3)),                 // host kinds from a member
      test::WireMessage(mkMemberList, nr, kDestinationAll, TBytes(256, 0)),
      test::WireMessage(mkKeepAlive, nr, kDestinationAll, TBytes(4, 0)),
      test::WireMessage(mkEvents, nr, 9, LayerVisible(98)),  // no such destination
      test::WireMessage(mkEvents, nr, -2, LayerVisible(97)),
      test::WireMessage(mkChat, nr, 8, {'h', 'i'}),
  };
  TBytes all;
  TBytes expected;
  uint8_t layer = 0;
  for (const TBytes& b : bad) {
    const TBytes good = LayerVisible(layer++);
    all = Concat({all, b, test::WireMessage(mkEvents, nr, kDestinationAll, good)});
    expected = Concat({expected, good});
  }
  r.Send(all);
  ASSERT_TRUE(WaitUntil([&] { return host.MemberStreamAvailable(nr) == int32_t(expected.size()); }));
  ASSERT_TRUE(WaitUntil([&] { return observer.EventsFrom(nr).size() == expected.size(); }));
  Settle();
  EXPECT_EQ(TakeAll(host, nr), expected);
  EXPECT_EQ(observer.EventsFrom(nr), expected);
  for (const TWireMsg& m : observer.Messages()) {
    if (m.Header.Sender == nr) {
      EXPECT_EQ(m.Header.Kind, mkEvents);
    }
  }
  EXPECT_EQ(observer.Count(mkLogin), 0);
  EXPECT_EQ(host.MemberName(nr), "R");
  EXPECT_EQ(host.MemberPassword(nr), "pw");
  EXPECT_EQ(host.TakeChatText(nr), "");
  EXPECT_FALSE(r.Closed());
}

TEST_F(Transport, ABurstOfWellFramedMessagesIsParsedWhole) {
  // Parsing as it reads keeps unparsed bytes below one message, so the
  // limit on them never closes a peer that keeps to the framing.
  TMySocket& host = StartHost();
  int32_t nr = 0;
  TRawPeer& r = JoinRaw(&nr, "R");
  TBytes burst;
  // 1024 messages of 4096 bytes.
  constexpr int kMessages = 1024;  // 4 MiB in one write
  for (int i = 0; i < kMessages; ++i)
    burst = Concat({burst, test::WireMessage(mkEvents, nr, kDestinationAll, FullPiece(uint8_t(i)))});
  r.Send(burst);
  TBytes got;
  ASSERT_TRUE(WaitUntil(
      [&] {
        // Reads inside the condition, so the payload moves out as it arrives instead of piling up
        // in the host's stream.
        const TBytes more = TakeAll(host, nr);
        got.insert(got.end(), more.begin(), more.end());
        return got.size() == size_t(kMessages) * 4080;
      },
      20000));
  EXPECT_TRUE(host.MemberPresent(nr));
  // Compares 11 of the messages rather than all. The layer byte changes from one message to the
  // next, so a shift by a message would show.
  for (int i = 0; i < kMessages; i += 97)
    EXPECT_EQ(Slice(got, size_t(i) * 4080, size_t(i + 1) * 4080), FullPiece(uint8_t(i)));
}

TEST_F(Transport, LoginsAreNeverRelayed) {
  TMySocket& host = StartHost("HOST", "pw");
  int32_t no = 0;
  TRawPeer& observer = JoinRaw(&no, "OBSERVER", "pw");
  int32_t nr = 0;
  TRawPeer& r = ConnectRaw(&nr);
  r.Login(nr, "EVE", "secret", kDestinationAll);
  ASSERT_TRUE(WaitUntil([&] { return host.MemberLoggedIn(nr); }));
  host.AdmitMember(nr);
  Settle();
  EXPECT_EQ(observer.Count(mkLogin), 0);
  EXPECT_EQ(host.MemberName(nr), "EVE");
}

TEST_F(Transport, ImpossibleLengthsCloseOnlyThatConnection) {
  TMySocket& host = StartHost();
  TMySocket& a = JoinMember("A");
  int32_t no = 0;
  TRawPeer& observer = JoinRaw(&no, "OBSERVER");
  uint8_t layer = 0;
  for (const int32_t length : {-16, -1, 4081, 65536, INT_MAX, INT_MIN}) {
    for (const bool admitted : {true, false}) {
      int32_t n = 0;
      TRawPeer& bad = admitted ? JoinRaw(&n, "BAD") : ConnectRaw(&n);
      TBytes header(16);
      WriteWireHeader(header.data(), {mkEvents, n, kDestinationAll, length});
      bad.Send(Concat({header, TBytes(64, 0)}));
      ASSERT_TRUE(WaitUntil([&] { return bad.Closed() && !host.MemberPresent(n); }))
          << "length " << length << (admitted ? " admitted" : " joining");
      EXPECT_GT(host.AddressKeptOutFor("127.0.0.1"), 0u);
      now_ += host.AddressKeptOutFor("127.0.0.1");
      // Everyone else is still served, and the lock does not stay behind.
      const size_t before = observer.EventsFrom(a.OwnNumber()).size();
      const TBytes e = LayerVisible(layer++);
      a.SendEvents(kDestinationAll, e.data(), 4);
      ASSERT_TRUE(WaitUntil([&] { return observer.EventsFrom(a.OwnNumber()).size() == before + 4; }));
      EXPECT_FALSE(host.AcceptLock());
    }
  }
  EXPECT_EQ(host.MemberCount(), 3);
  EXPECT_TRUE(observer.Framed());
}

TEST_F(Transport, QueueMessageCutsAt4080) {
  TMySocket& host = StartHost();
  int32_t nr = 0;
  TRawPeer& r = JoinRaw(&nr, "R");
  TBytes big;
  for (int i = 0; i < 1250; ++i) big = Concat({big, LayerVisible(uint8_t(i))});
  ASSERT_EQ(big.size(), 5000u);
  // The return value is the number of bytes taken, so the caller must send the rest itself: 4080
  // of the 5000 here, then 920. Null data or a negative size takes nothing.
  EXPECT_EQ(host.SendEvents(kDestinationAll, big.data(), 5000), 4080);
  EXPECT_EQ(host.SendEvents(kDestinationAll, big.data() + 4080, 920), 920);
  EXPECT_EQ(host.QueueMessage(mkChat, kDestinationAll, nullptr, 10), 0);
  EXPECT_EQ(host.QueueMessage(mkChat, kDestinationAll, big.data(), -5), 0);
  ASSERT_TRUE(WaitUntil([&] { return r.EventsFrom(0).size() == 5000; }));
  std::vector<int32_t> lengths;
  for (const TWireMsg& m : r.Messages())
    if (m.Header.Kind == mkEvents) lengths.push_back(m.Header.Length);
  EXPECT_EQ(lengths, (std::vector<int32_t>{4080, 920}));
  EXPECT_EQ(r.EventsFrom(0), big);
}

// ------------------------------------------------------------ strangers

TEST_F(Transport, ConnectionsThatNeverLogInLeaveNothingPending) {
  TMySocket& host = StartHost();
  for (int i = 0; i < 20; ++i) {
    int32_t n = 0;
    TRawPeer& r = ConnectRaw(&n, 0, "127.0.0.2");
    EXPECT_EQ(n, 1);
    r.Close();
    ASSERT_TRUE(WaitUntil([&] { return !host.MemberPresent(n); }));
    // Each time the address waits longer before it is let in again.
    EXPECT_EQ(host.AddressKeptOutFor("127.0.0.2"), std::min<uint32_t>(kFirstBanMs << i, kLongestBanMs)) << i;
    ConnectRefused("127.0.0.2");
    now_ += host.AddressKeptOutFor("127.0.0.2");
  }
  EXPECT_EQ(host.PendingJoins(), 0);
  EXPECT_EQ(host.PendingLeaves(), 0);
  EXPECT_EQ(host.MemberCount(), 1);
  // Another address was never kept out.
  EXPECT_EQ(host.AddressKeptOutFor("127.0.0.1"), 0u);
  TMySocket& m = JoinMember("REAL");
  EXPECT_EQ(m.OwnNumber(), 1);
  EXPECT_EQ(host.PendingJoins(), 1);
}

TEST_F(Transport, SilentConnectionsHoldNoLockAndGiveWayToANewcomer) {
  TMySocket& host = StartHost();
  host.SetUsableNumbers(3);
  int32_t a = 0, b = 0;
  TRawPeer& first = ConnectRaw(&a, 0, "127.0.0.2");
  TRawPeer& second = ConnectRaw(&b, 0, "127.0.0.2");
  EXPECT_EQ(std::vector<int32_t>({a, b}), std::vector<int32_t>({1, 2}));
  EXPECT_FALSE(host.AcceptLock());
  // Both numbers a session of three can seat are held without a login: the
  // newcomer from another address gets one of them, and logs in.
  TMySocket& m = JoinMember("REAL", "", false);
  EXPECT_EQ(m.OwnNumber(), 1);
  EXPECT_TRUE(first.Closed() || WaitUntil([&] { return first.Closed(); }));
  EXPECT_TRUE(host.AcceptLock());
  EXPECT_EQ(host.LastJoined(), m.OwnNumber());
  // While that join is decided, the next one is closed at once.
  ConnectRefused("127.0.0.3");
  // An address cannot push out one that holds fewer waiting connections.
  host.AdmitMember(m.OwnNumber());
  host.SetAcceptLock(false);
  // The first from a new address takes the number still held without a
  // login; the others get the numbers a session cannot seat.
  peers_.push_back(std::make_unique<TRawPeer>(port_, 0, "127.0.0.3"));
  ASSERT_TRUE(WaitUntil([&] { return second.Closed() && host.MemberPresent(2); }));
  for (int i = 0; i < 5; ++i) {
    int32_t n = 0;
    ConnectRaw(&n, 0, "127.0.0.3");
    EXPECT_EQ(n, 3 + i);
  }
  EXPECT_EQ(host.MemberCount(), 8);
  ConnectRefused("127.0.0.3");
  EXPECT_TRUE(host.MemberPresent(m.OwnNumber()));
}

TEST_F(Transport, ARefusalKeepsOnlyItsAddressOut) {
  TMySocket& host = StartHost("HOST", "pw");
  int32_t n = 0;
  TRawPeer& guesser = ConnectRaw(&n, 0, "127.0.0.2");
  guesser.Login(n, "EVE", "guess");
  ASSERT_TRUE(WaitUntil([&] { return host.MemberLoggedIn(n); }));
  host.RefuseMember(n);
  ASSERT_TRUE(WaitUntil([&] { return guesser.Closed(); }));
  EXPECT_FALSE(host.AcceptLock());
  TMySocket& m = JoinMember("REAL", "pw");
  EXPECT_TRUE(host.MemberAdmitted(m.OwnNumber()));
  now_ += kRefusedAddressMs - 1;
  ConnectRefused("127.0.0.2");
  now_ += 1;
  int32_t again = 0;
  ConnectRaw(&again, 0, "127.0.0.2");
}

TEST_F(Transport, AMemberThatFloodsIsDisconnectedAndTheOthersKeepTheirShare) {
  TMySocket& host = StartHost();
  TMySocket& a = JoinMember("A");
  int chats = 0;
  a.SetChatHandler([&] { ++chats; });
  int32_t n = 0;
  TRawPeer& flooder = JoinRaw(&n, "FLOOD");
  const TRelayLimits limits;
  // At the steady rate it stays.
  for (int64_t i = 0; i < 2 * limits.BurstChatLines; ++i) {
    flooder.Send(test::WireMessage(mkChat, n, kDestinationAll, TBytes(10, 'x')));
    ASSERT_TRUE(WaitUntil([&] { return chats == i + 1; }));
    now_ += uint32_t(1000 / limits.ChatLinesPerSecond);
  }
  // Beyond its burst it goes, and nothing past the burst is relayed.
  TBytes burst;
  for (int64_t i = 0; i <= limits.BurstChatLines; ++i)
    burst = Concat({burst, test::WireMessage(mkChat, n, kDestinationAll, TBytes(10, 'y'))});
  flooder.Send(burst);
  ASSERT_TRUE(WaitUntil([&] { return flooder.Closed() && !host.MemberPresent(n); }));
  Settle();
  EXPECT_EQ(chats, 2 * limits.BurstChatLines + limits.BurstChatLines);
  EXPECT_EQ(host.PendingLeaves(), 1);
  EXPECT_GT(host.AddressKeptOutFor("127.0.0.1"), 0u);
}

TEST(AddressGuard, KeepsOutLongerForEachMisdeedAndForgetsInTime) {
  TAddressGuard guard;
  uint32_t now = 0xFFFFFF00u;  // across the clock's wrap
  for (uint32_t strike = 0; strike < 12; ++strike) {
    guard.Strike("10.0.0.1", now);
    EXPECT_EQ(guard.KeptOutFor("10.0.0.1", now), std::min(kFirstBanMs << strike, kLongestBanMs)) << strike;
    EXPECT_TRUE(guard.Admits("10.0.0.2", now));
    now += guard.KeptOutFor("10.0.0.1", now);
    EXPECT_TRUE(guard.Admits("10.0.0.1", now));
  }
  now += kForgiveMs + 1;
  guard.Strike("10.0.0.1", now);
  EXPECT_EQ(guard.KeptOutFor("10.0.0.1", now), kFirstBanMs);
  guard.Refused("10.0.0.3", now);
  EXPECT_EQ(guard.KeptOutFor("10.0.0.3", now), kRefusedAddressMs);
  guard.Admitted("10.0.0.1");
  EXPECT_TRUE(guard.Admits("10.0.0.1", now));
  for (size_t i = 0; i < 2 * kGuardedAddresses; ++i) guard.Strike("10.1." + std::to_string(i), now);
  EXPECT_LE(guard.Size(), kGuardedAddresses);
}

// ------------------------------------------------------------ timing

TEST_F(Transport, KeepAliveEveryThirtySecondsAfterTheFirstLogin) {
  for (const uint32_t start : {1000u, 0xFFFFF000u}) {
    now_ = start;
    TMySocket& host = StartHost();
    now_ = start + 29500;
    int32_t n = 0;
    TRawPeer& r = ConnectRaw(&n);
    now_ = start + 31000;
    Settle();
    EXPECT_EQ(r.Count(mkKeepAlive), 0) << "before any login";
    now_ = start + 32000;
    r.Login(n, "R", "");
    ASSERT_TRUE(WaitUntil([&] { return host.MemberLoggedIn(n); }));
    ASSERT_TRUE(WaitUntil([&] { return r.Count(mkKeepAlive) == 1; }));
    EXPECT_EQ(host.LastKeepAlive(), start + 32000);
    now_ += kKeepAliveIntervalMs;
    Settle();
    EXPECT_EQ(r.Count(mkKeepAlive), 1) << "start " << start;
    now_ += 1;
    ASSERT_TRUE(WaitUntil([&] { return r.Count(mkKeepAlive) == 2; }));
    const TWireMsg* k = r.LastOfKind(mkKeepAlive);
    EXPECT_EQ(k->Header.Sender, 0);
    EXPECT_EQ(k->Header.Destination, kDestinationAll);
    EXPECT_EQ(k->Payload, TBytes(4, 0));
  }
}

// ------------------------------------------------------------ member side

TEST_F(Transport, ConnectFailureSetsStatusFour) {
  const test::TClosedPort closed;
  ASSERT_GT(closed.Port(), 0);
  TMySocket& m = NewSide();
  m.StartClient("127.0.0.1", closed.Port(), "M", "");
  EXPECT_EQ(m.Status(), kSocketConnecting);
  ASSERT_TRUE(WaitUntil([&] { return m.Status() == kSocketFailed; }));
  EXPECT_FALSE(m.ErrorText().empty());
}

TEST_F(Transport, MemberLogsInWithItsFieldsAfterTheWelcome) {
  // A bare server plays the host, so the test controls what the member receives and sees its raw
  // answer.
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  TMySocket& m = NewSide();
  m.StartClient("127.0.0.1", server.serverPort(), "MEMBER", "pass");
  ASSERT_TRUE(WaitUntil([&] { return server.hasPendingConnections(); }));
  // The socket is also a child of the server. The link is declared later and so destroyed first,
  // which takes it out of its parent and keeps it from being deleted twice.
  std::unique_ptr<QTcpSocket> link(server.nextPendingConnection());
  ASSERT_TRUE(
      WaitUntil([&] { return m.Status() == kSocketConnecting && link->state() == QAbstractSocket::ConnectedState; }));
  // Anything before the welcome does not count.
  const TBytes bytes = Concat({test::WireMessage(mkChat, 0, -1, {'x'}), test::WireMessage(mkWelcome, 0, 3, Int32Bytes(3))});
  link->write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
  ASSERT_TRUE(WaitUntil([&] { return m.Joined(); }));
  EXPECT_EQ(m.OwnNumber(), 3);
  EXPECT_EQ(m.Status(), kSocketReady);
  EXPECT_EQ(m.TakeChatText(0), "");
  ASSERT_TRUE(WaitUntil([&] { return link->bytesAvailable() >= 48; }));
  const QByteArray login = link->readAll();
  // Exactly one login, 16 + 32 bytes, and nothing before or after it.
  ASSERT_EQ(login.size(), 48);
  const auto* p = reinterpret_cast<const uint8_t*>(login.data());
  const TWireHeader h = ReadWireHeader(p);
  EXPECT_EQ(h.Kind, mkLogin);
  EXPECT_EQ(h.Sender, 3);
  EXPECT_EQ(h.Destination, kDestinationHost);
  EXPECT_EQ(h.Length, 32);
  EXPECT_EQ(TBytes(p + 16, p + 48), test::LoginPayload("MEMBER", "pass"));

  link->close();
  EXPECT_TRUE(WaitUntil([&] { return m.Status() == kSocketClosed; }));
}

TEST_F(Transport, MemberClosesOnWhatNoHostSends) {
  TBytes badHeader(16);
  WriteWireHeader(badHeader.data(), {mkEvents, 0, -1, -5});
  TBytes hugeHeader(16);
  WriteWireHeader(hugeHeader.data(), {mkEvents, 0, -1, 4081});
  // A member can be 1 to 7, so a welcome with 0, 8 or -1 must be turned down. The fourth case has
  // a bad length before any welcome, and the last has one after a good welcome.
  const TBytes cases[] = {
      test::WireMessage(mkWelcome, 0, 0, Int32Bytes(0)),
      test::WireMessage(mkWelcome, 0, 8, Int32Bytes(8)),
      test::WireMessage(mkWelcome, 0, -1, Int32Bytes(-1)),
      badHeader,
      Concat({test::WireMessage(mkWelcome, 0, 2, Int32Bytes(2)), hugeHeader}),
  };
  int index = 0;
  for (const TBytes& bytes : cases) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    TMySocket& m = NewSide();
    m.StartClient("127.0.0.1", server.serverPort(), "M", "");
    ASSERT_TRUE(WaitUntil([&] { return server.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> link(server.nextPendingConnection());
    bool dropped = false;
    // Connected before the bytes are sent, so the drop cannot be missed.
    QObject::connect(link.get(), &QTcpSocket::disconnected, link.get(), [&] { dropped = true; });
    link->write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    ASSERT_TRUE(WaitUntil([&] { return m.Status() == kSocketClosed; })) << "case " << index;
    EXPECT_FALSE(m.ErrorText().empty()) << "case " << index;
    EXPECT_TRUE(WaitUntil([&] { return dropped; })) << "case " << index;
    // Removed before the next round, so one member at a time is being pumped.
    Remove(m);
    ++index;
  }
}

// ------------------------------------------------------------ event streams

void SendUpTo(TMySocket& side, const TBytes& packet, size_t& sent, size_t upTo) {
  while (sent < upTo) sent += size_t(side.SendEvents(kDestinationAll, packet.data() + sent, int32_t(upTo - sent)));
}

TEST_F(Transport, NewcomerStreamsStartAtTheNextEventBoundary) {
  TMySocket& host = StartHost();
  TMySocket& a = JoinMember("A");
  TMySocket& c = JoinMember("C");
  const int32_t na = a.OwnNumber();
  const TBytes aPacket = Concat({LayerVisible(1), Stroke(700), LayerVisible(2)});
  const TBytes hPacket = Concat({LayerVisible(7), Stroke(700, 0x55), LayerVisible(8)});
  ASSERT_GT(aPacket.size(), 4080u + 8u);
  size_t aSent = 0;
  size_t hSent = 0;
  SendUpTo(a, aPacket, aSent, 4080);
  SendUpTo(host, hPacket, hSent, 4080);
  ASSERT_TRUE(WaitUntil([&] {
    return host.MemberStreamAvailable(na) == 4080 && c.MemberStreamAvailable(na) == 4080 &&
           c.MemberStreamAvailable(0) == 4080;
  }));

  // B arrives while both streams are inside a long stroke.
  TMySocket& b = JoinMember("B");
  SendUpTo(a, aPacket, aSent, aPacket.size());
  SendUpTo(host, hPacket, hSent, hPacket.size());
  ASSERT_TRUE(WaitUntil([&] {
    return b.MemberStreamAvailable(na) == 4 && b.MemberStreamAvailable(0) == 4 &&
           c.MemberStreamAvailable(na) == int32_t(aPacket.size()) &&
           c.MemberStreamAvailable(0) == int32_t(hPacket.size());
  }));
  Settle();
  EXPECT_EQ(TakeAll(b, na), LayerVisible(2));
  EXPECT_EQ(TakeAll(b, 0), LayerVisible(8));
  EXPECT_EQ(TakeAll(c, na), aPacket);
  EXPECT_EQ(TakeAll(c, 0), hPacket);
  EXPECT_EQ(TakeAll(host, na), aPacket);

  // From a boundary on, a newcomer gets the whole of every event.
  TMySocket& d = JoinMember("D");
  const TBytes stroke = Stroke(800, 0x66);
  size_t strokeSent = 0;
  SendUpTo(a, stroke, strokeSent, stroke.size());
  ASSERT_TRUE(WaitUntil([&] { return d.MemberStreamAvailable(na) == int32_t(stroke.size()); }));
  EXPECT_EQ(TakeAll(d, na), stroke);
}

TEST_F(Transport, DepartedParticipantsUnfinishedEventIsDroppedOnEverySide) {
  TMySocket& host = StartHost();
  TMySocket& a = JoinMember("A");
  TMySocket& c = JoinMember("C");
  TMySocket& e = JoinMember("E");
  const int32_t na = a.OwnNumber();
  std::vector<std::pair<int32_t, int32_t>> hostCuts;
  std::vector<std::pair<int32_t, int32_t>> cCuts;
  std::vector<std::pair<int32_t, int32_t>> eCuts;
  // The handler gets the departed number and how many bytes of its unfinished event this side's
  // reader had already taken, so the reader can undo them.
  host.SetStreamCutHandler([&](int32_t m, int32_t n) { hostCuts.emplace_back(m, n); });
  c.SetStreamCutHandler([&](int32_t m, int32_t n) { cCuts.emplace_back(m, n); });
  e.SetStreamCutHandler([&](int32_t m, int32_t n) { eCuts.emplace_back(m, n); });

  const TBytes first = LayerVisible(1);
  const TBytes aPacket = Concat({first, Stroke(700)});
  size_t sent = 0;
  SendUpTo(a, aPacket, sent, 4080);
  ASSERT_TRUE(WaitUntil([&] {
    return host.MemberStreamAvailable(na) == 4080 && c.MemberStreamAvailable(na) == 4080 &&
           e.MemberStreamAvailable(na) == 4080;
  }));
  // The host's reader has taken part of the stroke, E's all of it, C's nothing.
  TBytes hostRead(100);
  // 100 bytes are the whole 4-byte event and 96 of the stroke. The three sides have read different
  // amounts, and each must end up on an event boundary.
  ASSERT_TRUE(host.ReadMemberStream(na, hostRead.data(), 100));
  const TBytes eRead = TakeAll(e, na);

  Remove(a);
  ASSERT_TRUE(WaitUntil([&] { return !host.MemberPresent(na) && !c.MemberPresent(na) && !e.MemberPresent(na); }));
  EXPECT_EQ(hostCuts, (std::vector<std::pair<int32_t, int32_t>>{{na, 96}}));
  EXPECT_EQ(host.MemberStreamAvailable(na), 0);
  // C had read none of the stroke, so its part is removed without a call and the finished event
  // before it stays.
  EXPECT_TRUE(cCuts.empty());
  EXPECT_EQ(c.MemberStreamAvailable(na), 4);
  // E had taken all 4080 bytes, 4076 of them from the stroke, so nothing is left to remove and the
  // call is the one sign of the cut.
  EXPECT_EQ(eCuts, (std::vector<std::pair<int32_t, int32_t>>{{na, 4076}}));
  EXPECT_EQ(e.MemberStreamAvailable(na), 0);

  // The next owner of the number starts on a clean stream everywhere.
  TMySocket& d = JoinMember("D");
  ASSERT_EQ(d.OwnNumber(), na);
  const TBytes fromD = Concat({LayerVisible(5), Stroke(2)});
  d.SendEvents(kDestinationAll, fromD.data(), int32_t(fromD.size()));
  ASSERT_TRUE(WaitUntil([&] {
    return host.MemberStreamAvailable(na) == int32_t(fromD.size()) &&
           c.MemberStreamAvailable(na) == int32_t(4 + fromD.size()) &&
           e.MemberStreamAvailable(na) == int32_t(fromD.size());
  }));
  EXPECT_EQ(TakeAll(host, na), fromD);
  // C's unread event from the old owner stays ahead of D's bytes in the same stream, and the
  // stroke's fragment does not come between them.
  EXPECT_EQ(TakeAll(c, na), Concat({first, fromD}));
  EXPECT_EQ(TakeAll(e, na), fromD);
}

TEST_F(Transport, HeldTrafficOfADepartedParticipantArrivesWhole) {
  // A joins, then B's join is pending while A sends half a stroke and
  // leaves: once admitted, B gets A's whole events and none of the stroke.
  TMySocket& host = StartHost();
  TMySocket& a = JoinMember("A");
  const int32_t na = a.OwnNumber();
  TMySocket& b = JoinMember("B", "", false);
  const TBytes first = LayerVisible(1);
  const TBytes aPacket = Concat({first, Stroke(700)});
  size_t sent = 0;
  SendUpTo(a, aPacket, sent, 4080);
  ASSERT_TRUE(WaitUntil([&] { return host.MemberStreamAvailable(na) == 4080; }));
  Settle();  // nothing for A left on the way when it goes
  Remove(a);
  ASSERT_TRUE(WaitUntil([&] { return !host.MemberPresent(na) && host.PendingLeaves() == 1; }));
  Settle();
  EXPECT_FALSE(b.MemberPresent(na));
  EXPECT_EQ(b.MemberStreamAvailable(na), 0);
  host.AdmitMember(b.OwnNumber());
  host.SetAcceptLock(false);
  ASSERT_TRUE(WaitUntil([&] { return b.MemberStreamAvailable(na) == 4; }));
  Settle();
  EXPECT_EQ(TakeAll(b, na), first);
}

// ------------------------------------------------------------ flow

TEST_F(Transport, PartialSendsResumeWholeAndInOrder) {
  TMySocket& host = StartHost();
  int32_t ns = 0;
  TRawPeer& slow = JoinRaw(&ns, "SLOW", "", true, 4096);
  slow.SetReading(false);
  // Messages of many lengths, more than the kernel buffers take, so the
  // socket is left with room for only part of one again and again.
  constexpr int kMessages = 6000;
  auto piece = [](int i) {
    TBytes p;
    for (int k = 0; k <= (i * 389) % 1020; ++k) p = Concat({p, LayerVisible(uint8_t(i), uint8_t(i >> 8))});
    return p;
  };
  for (int i = 0; i < kMessages; ++i) {
    const TBytes p = piece(i);
    host.SendEvents(kDestinationAll, p.data(), int32_t(p.size()));
    host.Pump();
    if (i % 16 == 0) QCoreApplication::processEvents();
  }
  // The host keeps trying to send while nothing is read.
  for (int pass = 0; pass < 300; ++pass) Step();
  EXPECT_TRUE(host.MemberPresent(ns));
  slow.SetReading(true);
  ASSERT_TRUE(WaitUntil([&] { return slow.Count(mkEvents) == kMessages || !slow.Framed(); }, 20000));
  ASSERT_TRUE(slow.Framed());
  int i = 0;
  for (const TWireMsg& m : slow.Messages()) {
    if (m.Header.Kind != mkEvents) continue;
    ASSERT_EQ(m.Payload, piece(i)) << "message " << i;
    ++i;
  }
}

TEST_F(Transport, MemberThatDoesNotReadFallsBehindAndIsDroppedAtTheLimit) {
  TMySocket& host = StartHost();
  TMySocket& a = JoinMember("A");
  int32_t ns = 0;
  TRawPeer& slow = JoinRaw(&ns, "SLOW", "", true, 4096);
  slow.SetReading(false);
  const TBytes piece = FullPiece(1);
  int64_t queued = 0;
  int64_t aReceived = 0;
  TBytes sink(1 << 20);
  // Moves up to 1 MiB from A's stream and counts it. The sink is reused, because only the amount
  // matters here.
  auto drainA = [&] {
    const int32_t n = std::min<int32_t>(a.MemberStreamAvailable(0), int32_t(sink.size()));
    if (n > 0 && a.ReadMemberStream(0, sink.data(), n)) aReceived += n;
  };
  QElapsedTimer timer;
  timer.start();
  while (host.MemberPresent(ns) && timer.elapsed() < 60000) {
    // New data waits while A is 4 MiB behind, so A stays clear of the limit and the peer that does
    // not read is the one to hit it.
    if (queued - aReceived < (4 << 20)) queued += host.SendEvents(kDestinationAll, piece.data(), 4080);
    host.Pump();
    QCoreApplication::processEvents();
    drainA();
  }
  ASSERT_FALSE(host.MemberPresent(ns)) << "still present after " << queued << " bytes";
  // The backlog is measured in whole messages, so the division gives how many fit, and 4080 of
  // each 4096 bytes are payload. The kernel buffers take some as well, so more than this must have
  // been queued before the drop.
  EXPECT_GT(queued, kMaxBacklogBytes / kWireMaxMessage * kWireMaxPayload);
  EXPECT_EQ(host.LastLeft(), ns);
  ASSERT_TRUE(WaitUntil(
      [&] {
        drainA();
        // A must receive all of it: dropping one slow member may not cost another a single byte.
        return aReceived == queued;
      },
      20000));
  EXPECT_TRUE(host.MemberPresent(a.OwnNumber()));
}

}  // namespace
}  // namespace quillora
