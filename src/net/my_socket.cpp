/*
 * Runs either end of a session over Qt sockets: a host that numbers its members and relays between
 * them, or a member with one connection to a host. Socket signals append bytes to a connection's
 * buffer; ParseFromMember or ParseFromHost cuts them into messages and puts these into the
 * sender's slot and, on the host, into the send queue. Sending is split in two: QueueMessage
 * appends to one shared queue, and Pump moves queued bytes to the sockets, so the owner must call
 * Pump regularly. Pump also enforces the timeouts and deletes retired sockets once no signal is
 * running. Event streams are cut at event boundaries, so that a join or leave in the middle of an
 * event leaves no fragment behind.
 */
#include "net/my_socket.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstring>

#include "core/my_memory.h"
#include "net/address_guard.h"
#include "net/event_boundary.h"

namespace quillora {

namespace {

constexpr int32_t kBufferCapacity = 65536;
// The most bytes taken from a socket before the parser runs again.
constexpr int64_t kReadChunk = 65536;
// Beyond any stream position, so std::min(end, cut) in BuildDelivery leaves the stream of an uncut
// owner whole.
constexpr int64_t kNoCut = INT64_MAX;

// Gives the getters that return a reference something lasting to refer to when the member number
// is outside the table.
const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

std::string DottedAddress(const QHostAddress& address) {
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  return (isV4 ? QHostAddress(v4).toString() : address.toString()).toStdString();
}

// Counts the socket notifications under way, so that no socket is deleted
// while Qt is still inside one of its signals.
class TNotificationScope {
 public:
  // Scopes may nest, as when a handler feeds more bytes; PurgeRetired deletes nothing until the
  // count is back at zero.
  explicit TNotificationScope(int& depth) : depth_(depth) { ++depth_; }
  ~TNotificationScope() { --depth_; }
  TNotificationScope(const TNotificationScope&) = delete;
  TNotificationScope& operator=(const TNotificationScope&) = delete;

 private:
  int& depth_;
};

// The sender is left out, so a broadcast from member 3 reaches members 1 and 2 but does not come
// back to 3.
bool IsForSlot(const TQueuedMessage& m, int32_t member) {
  return m.Header.Sender != member && (m.Header.Destination == kDestinationAll || m.Header.Destination == member);
}

// The host's own control traffic, which a member receives while it joins.
bool ReachesJoining(const TQueuedMessage& m, int32_t member) {
  if (m.Header.Sender != 0) return false;
  if (m.Header.Destination == member) return true;
  const TMessageKindInfo* info = FindMessageKind(m.Header.Kind);
  return m.Header.Destination == kDestinationAll && info != nullptr && info->ReachesJoining;
}

// The same test by which NextMessageFor passes a message over while the member joins, so a replay
// delivers what was passed over and repeats nothing that already went out.
bool IsHeldFor(const TQueuedMessage& m, int32_t member) { return IsForSlot(m, member) && !ReachesJoining(m, member); }

// A budget that fills at a steady rate up to its burst.
struct TBudget {
  int64_t Left = 0;
  // The tick up to which the refill has been credited.
  uint32_t Last = 0;

  void Fill(int64_t burst, uint32_t now) {
    Left = burst;
    Last = now;
  }
  // Credits the time since Last, then takes amount if enough is left; a failed call takes nothing.
  // At 1000 per second, 250 ms add 250, capped at burst.
  bool Spend(int64_t amount, int64_t burst, int64_t perSecond, uint32_t now) {
    // In floating point: limits may be set beyond any rate.
    const double refill = double(uint32_t(now - Last)) * double(perSecond) / 1000.0;
    // Last moves only when a whole unit was gained; otherwise slow rates would never fill. At 2
    // per second, calls 100 ms apart gain 0.2 each, so Last stays put until 500 ms have added up
    // to one unit.
    if (refill >= 1.0) {
      Left = int64_t(std::min(double(burst), double(Left) + refill));
      Last = now;
    }
    if (Left < amount) return false;
    Left -= amount;
    return true;
  }
};

}  // namespace

// The 32-bit count wraps after about 49.7 days. Elapsed times are therefore taken as uint32_t(now
// - then), which survives the wrap: from 0xFFFFFFF0 to 0x10 gives 32. Comparing two ticks directly
// would not.
TTickSource MonotonicTicks() {
  return [] {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  };
}

// One peer's socket and its unparsed bytes. Socket is null in a detached session, where bytes come
// through FeedReceived, so code that touches the socket has to check for it first.
struct TMySocket::TConnection {
  std::unique_ptr<QTcpSocket> Socket;
  std::vector<uint8_t> Received;  // bytes read and not parsed yet, from ReadOffset on
  size_t ReadOffset = 0;
  // Set by RetireConnection. The object lives on until PurgeRetired, which lets a parser whose
  // handler closed the connection see this flag and stop.
  bool Closed = false;
};

struct TMySocket::TState {
  // One number of the table. On the host a slot climbs from Present (accepted) to LoggedIn (login
  // read) to Admitted or Refused, which exclude each other. On a member the table mirrors the last
  // member list, and the connection fields below stay unused.
  struct TSlot {
    bool Present = false;
    bool LoggedIn = false;
    bool Admitted = false;
    std::string Address;
    std::string Name;
    std::string Password;
    std::string ChatText;
    TMyMemory Stream{kBufferCapacity};
    // The stream as it arrived: where its events begin, bytes appended and
    // bytes the reader took, both counted since the start.
    TEventBoundaryScanner Scanner;
    // Received minus Taken is what Stream still holds unread. On the host both run on from one
    // owner of the number to the next, so positions do not start over with a new owner.
    int64_t Received = 0;
    int64_t Taken = 0;
    // Host: which owner of this number the stream's pieces belong to.
    int32_t Epoch = -1;

    // Host: the member's connection and its place in the send queue.
    std::unique_ptr<TConnection> Connection;
    int64_t Next = 0;              // next message to consider
    int64_t HeldFrom = -1;         // first broadcast message held while joining
    int64_t ReplayFrom = -1;       // held messages still to deliver after admission,
    int64_t ReplayEnd = -1;        // up to here
    std::vector<uint8_t> Pending;  // the message being sent, and how much is out
    size_t PendingOffset = 0;
    bool Refused = false;
    // The queue's end when the member was refused; once Next has reached it, what was queued
    // before the refusal has been handed over.
    int64_t RefuseMark = 0;
    uint32_t RefuseTick = 0;
    uint32_t AcceptTick = 0;
    // Logged in, its join not yet noticed by the session layer.
    bool JoinUnnoticed = false;
    // Filled by AdmitMember and spent by WithinRate, so they do not apply before admission.
    TBudget RelayBytes;
    TBudget ChatLines;
    // Per stream, the owner whose stream this member must join at its next
    // event boundary (-1 when it receives that stream from a boundary on).
    std::array<int32_t, kSlotCount> SyncEpoch{};
  };

  explicit TState(TTickSource ticks) : Ticks(std::move(ticks)) {}

  TTickSource Ticks;
  int32_t OwnNumber = 0;
  uint8_t Status = kSocketIdle;
  bool IsHost = false;
  bool Joined = false;
  uint32_t LastKeepAlive = 0;
  // On while one login awaits its decision; newcomers and further logins are turned away
  // meanwhile. It lapses kAcceptLockMs after AcceptTime, so an undecided join cannot block the
  // host for good.
  bool AcceptLock = false;
  uint32_t AcceptTime = 0;
  std::string Password;
  std::string UserName;
  int32_t MemberCount = 0;
  // Joins and leaves counted here and not yet taken up by the session layer, which counts them
  // down through JoinNoticed and LeaveNoticed.
  int32_t PendingJoins = 0;
  int32_t PendingLeaves = 0;
  int32_t LastJoined = 0;
  int32_t LastLeft = 0;
  std::string LastLeftName;
  std::unique_ptr<QTcpServer> Server;
  std::unique_ptr<TConnection> Client;
  bool ClientConnected = false;
  std::array<TSlot, kSlotCount> Slots;
  int64_t BytesSent = 0;
  int64_t BytesReceived = 0;
  // Shared by the members on the host: a message is stored once and each slot reads along with its
  // own Next.
  TSendQueue Queue;
  std::vector<uint8_t> Pending;  // member: the message being sent
  size_t PendingOffset = 0;
  std::vector<int64_t> EpochCut;  // per owner: where its stream was cut, kNoCut if not
  std::function<void()> ChatHandler;
  std::function<void()> MembersHandler;
  TStreamCutHandler StreamCutHandler;
  // Closed but not deleted, because one of their signals may still be on the call stack.
  std::vector<std::unique_ptr<TConnection>> Retired;
  std::vector<std::unique_ptr<QTcpServer>> RetiredServers;
  int Depth = 0;
  std::string ErrorText;
  TAddressGuard Guard;
  // Numbers below this one can be seated by the session; higher ones are handed out just so that
  // the session can refuse them.
  int32_t UsableNumbers = kSlotCount;
  TRelayLimits Limits;
  std::function<void()> ActivityHandler;

  // An epoch is an index into EpochCut and stands for one owner of one number. Because it is not
  // reused before ResetSlots, queued pieces of a former owner's stream stay distinct from those of
  // its successor.
  int32_t NewEpoch() {
    EpochCut.push_back(kNoCut);
    return int32_t(EpochCut.size() - 1);
  }
};

TMySocket::TMySocket(TTickSource ticks) : s_(std::make_unique<TState>(ticks ? std::move(ticks) : MonotonicTicks())) {
  s_->LastKeepAlive = Now();
}

// Depth is forced to zero so that PurgeRetired really empties its lists. The object must therefore
// not be destroyed from inside one of its own handlers, where a socket may still be emitting.
TMySocket::~TMySocket() {
  CloseSocket();
  s_->Status = kSocketIdle;
  s_->Depth = 0;
  PurgeRetired();
}

uint32_t TMySocket::Now() const { return s_->Ticks(); }

// Restarts the epochs from 0, so the queue must have been cleared before: a message left in it
// would carry an epoch of the old numbering. Names and passwords are not touched, which
// StartServer relies on, having filled in slot 0 before this call.
void TMySocket::ResetSlots() {
  s_->EpochCut.clear();
  for (auto& slot : s_->Slots) {
    RetireConnection(std::move(slot.Connection), false);
    slot.Present = slot.LoggedIn = slot.Admitted = slot.Refused = false;
    slot.ChatText.clear();
    slot.Stream.Clear();
    slot.Scanner.Reset();
    slot.Received = slot.Taken = 0;
    slot.Epoch = s_->NewEpoch();
    slot.Next = 0;
    slot.HeldFrom = slot.ReplayFrom = slot.ReplayEnd = -1;
    slot.Pending.clear();
    slot.PendingOffset = 0;
    slot.SyncEpoch.fill(-1);
  }
}

// Takes a connection out of use without deleting it; null is accepted and ignored. A graceful
// close lets Qt send what it still buffers, while abort drops it.
void TMySocket::RetireConnection(std::unique_ptr<TConnection> connection, bool graceful) {
  if (!connection) return;
  connection->Closed = true;
  if (connection->Socket) {
    // This cuts the signal connections, not the network one. It has to come first, or closing the
    // socket would call back into the disconnect handlers for a slot that is just being released.
    connection->Socket->disconnect();
    if (graceful)
      connection->Socket->disconnectFromHost();
    else
      connection->Socket->abort();
  }
  s_->Retired.push_back(std::move(connection));
}

// Does nothing inside a notification; the next Pump from outside one does the deleting.
void TMySocket::PurgeRetired() {
  if (s_->Depth > 0) return;
  s_->Retired.clear();
  s_->RetiredServers.clear();
}

// Both sides start from a closed socket with no handlers; callers set theirs
// again after starting.
void TMySocket::PrepareStart(std::string_view userName, std::string_view password) {
  CloseSocket();
  s_->ChatHandler = nullptr;
  s_->MembersHandler = nullptr;
  s_->StreamCutHandler = nullptr;
  s_->UserName = std::string(userName);
  s_->Password = std::string(password);
}

// Returns false with ErrorText set when it cannot listen; the previous session is closed by then
// in any case. Listening begins before the tables are reset, which works because Qt reports new
// connections from the event loop, after this method has returned.
bool TMySocket::StartServer(int32_t port, std::string_view userName, std::string_view password,
                            std::string_view listenAddress) {
  PrepareStart(userName, password);
  // Members take a nameless entry for a free number, so the host must have a name.
  s_->Slots[0].Name = IsVisibleName(userName) ? std::string(userName) : std::string("HOST");
  s_->Slots[0].Password = std::string(password);

  const QHostAddress address =
      listenAddress.empty() ? QHostAddress(QHostAddress::AnyIPv4)
                            : QHostAddress(QString::fromUtf8(listenAddress.data(), qsizetype(listenAddress.size())));
  // A listening text that is not an address gives a null QHostAddress. Port 0 is allowed: the
  // system then picks a port, which ServerPort reports.
  if (port < 0 || port > 65535 || address.isNull()) {
    s_->ErrorText = "invalid port or listening address";
    return false;
  }
  auto server = std::make_unique<QTcpServer>();
  if (!server->listen(address, quint16(port))) {
    s_->ErrorText = server->errorString().toStdString();
    return false;
  }
  QTcpServer* raw = server.get();
  QObject::connect(raw, &QTcpServer::newConnection, raw, [this, raw] {
    TNotificationScope scope(s_->Depth);
    while (raw->hasPendingConnections()) {
      std::unique_ptr<QTcpSocket> socket(raw->nextPendingConnection());
      if (!socket) break;
      // The server is the parent of the sockets it hands out and would delete them along with
      // itself; from here on the unique_ptr is the one owner.
      socket->setParent(nullptr);
      HandleClientConnect(std::move(socket));
    }
    Activity();
  });
  s_->Server = std::move(server);

  s_->OwnNumber = 0;
  s_->BytesSent = s_->BytesReceived = 0;
  s_->Status = kSocketReady;
  s_->IsHost = true;
  // The host counts itself.
  s_->MemberCount = 1;
  s_->PendingJoins = s_->PendingLeaves = 0;
  s_->Joined = false;
  s_->Queue.Clear();
  ResetSlots();
  s_->Slots[0].Present = true;
  s_->Slots[0].Admitted = true;
  s_->ErrorText.clear();
  return true;
}

// Returns before the connection stands; Status tells how it goes. It stays kSocketConnecting until
// the welcome makes it kSocketReady, turns to kSocketFailed when no connection came about, and to
// kSocketClosed when one was lost.
void TMySocket::StartClient(std::string_view address, int32_t port, std::string_view userName,
                            std::string_view password) {
  PrepareStart(userName, password);

  auto connection = std::make_unique<TConnection>();
  connection->Socket = std::make_unique<QTcpSocket>();
  QTcpSocket* socket = connection->Socket.get();
  QObject::connect(socket, &QTcpSocket::connected, socket, [this, socket] {
    TNotificationScope scope(s_->Depth);
    // Every message leaves at once: a small one must not wait for the
    // acknowledgement of the one before.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    s_->ClientConnected = true;
    s_->Status = kSocketConnecting;
  });
  QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] {
    TNotificationScope scope(s_->Depth);
    HandleHostGone();
    Activity();
  });
  QObject::connect(socket, &QTcpSocket::readyRead, socket, [this] {
    TNotificationScope scope(s_->Depth);
    HandleRead();
    Activity();
  });
  QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [this](QAbstractSocket::SocketError) {
    TNotificationScope scope(s_->Depth);
    HandleError();
    Activity();
  });

  s_->BytesSent = s_->BytesReceived = 0;
  s_->Status = kSocketConnecting;
  s_->IsHost = false;
  s_->Joined = false;
  s_->OwnNumber = 0;
  s_->ClientConnected = false;
  s_->Queue.Clear();
  s_->Pending.clear();
  s_->PendingOffset = 0;
  ResetSlots();
  s_->ErrorText.clear();
  s_->Client = std::move(connection);
  // Checked after the resets, so a bad port still leaves a clean, empty session behind with its
  // status at kSocketFailed.
  if (port < 0 || port > 65535) {
    s_->ErrorText = "invalid port";
    RetireConnection(std::move(s_->Client), false);
    s_->Status = kSocketFailed;
    return;
  }
  socket->connectToHost(QString::fromUtf8(address.data(), qsizetype(address.size())), quint16(port));
}

// May be called with nothing open. The slots are emptied directly and not through ReleaseSlot, so
// shutting down strikes no address, counts no leaves and calls no handler. Streams, names and chat
// stay readable until the next start, and Status is left to the caller.
void TMySocket::CloseSocket() {
  if (s_->Server) {
    s_->Server->disconnect();
    s_->Server->close();
    // Kept until PurgeRetired, since the close may come from a handler that runs inside the
    // server's own newConnection signal.
    s_->RetiredServers.push_back(std::move(s_->Server));
    for (int32_t n = 1; n < kSlotCount; ++n) {
      auto& slot = s_->Slots[size_t(n)];
      RetireConnection(std::move(slot.Connection), false);
      slot.Present = slot.LoggedIn = slot.Admitted = slot.Refused = false;
    }
    s_->MemberCount = 1;
  }
  if (s_->Client) {
    RetireConnection(std::move(s_->Client), false);
    s_->ClientConnected = false;
  }
}

// Sets up a session without any network: the connections have no socket, bytes enter through
// FeedReceived, and Pump passes them over, login deadline included. As host it seats numbers 1 to
// 5, of which 1 to 3 are logged in and admitted and 4 and 5 are connected without a login. That
// leaves MemberCount at 6, PendingJoins at 5 and LastJoined at 5.
void TMySocket::StartDetached(bool asHost) {
  CloseSocket();
  s_->ChatHandler = nullptr;
  s_->MembersHandler = nullptr;
  s_->StreamCutHandler = nullptr;
  s_->UserName = "HOST";
  s_->Password.clear();
  s_->OwnNumber = 0;
  s_->BytesSent = s_->BytesReceived = 0;
  s_->IsHost = asHost;
  s_->Joined = false;
  s_->PendingJoins = s_->PendingLeaves = 0;
  s_->Queue.Clear();
  s_->Pending.clear();
  s_->PendingOffset = 0;
  ResetSlots();
  s_->ErrorText.clear();
  if (!asHost) {
    s_->UserName = "GUEST";
    s_->Client = std::make_unique<TConnection>();
    s_->ClientConnected = true;
    s_->Status = kSocketConnecting;
    return;
  }
  s_->Status = kSocketReady;
  s_->Slots[0].Name = s_->UserName;
  s_->Slots[0].Present = s_->Slots[0].Admitted = true;
  s_->MemberCount = 1;
  for (int32_t n = 1; n <= 5; ++n) {
    auto& slot = s_->Slots[size_t(n)];
    slot.Present = true;
    slot.Connection = std::make_unique<TConnection>();
    slot.AcceptTick = Now();
    slot.Epoch = s_->NewEpoch();
    slot.Next = s_->Queue.End();
    slot.Address = "127.0.0.1";
    slot.Name = n <= 3 ? "GUEST" + std::to_string(n) : std::string();
    slot.LoggedIn = slot.Admitted = n <= 3;
    s_->MemberCount += 1;
    s_->PendingJoins += 1;
    s_->LastJoined = n;
  }
  s_->Joined = true;
}

// Takes bytes as if the socket had delivered them. On the host, origin is the member they come
// from and must be present; a member ignores origin, since its bytes can come from the host alone.
void TMySocket::FeedReceived(int32_t origin, const uint8_t* data, int32_t length) {
  if (data == nullptr || length <= 0) return;
  TConnection* connection = nullptr;
  if (s_->IsHost) {
    if (origin <= 0 || origin >= kSlotCount || !s_->Slots[size_t(origin)].Present) return;
    connection = s_->Slots[size_t(origin)].Connection.get();
  } else {
    connection = s_->Client.get();
  }
  if (connection == nullptr || connection->Closed) return;
  // Keeps the connection from being deleted under the parser when a message gets it retired and a
  // handler then calls Pump.
  TNotificationScope scope(s_->Depth);
  connection->Received.insert(connection->Received.end(), data, data + length);
  s_->BytesReceived += length;
  if (s_->IsHost)
    ParseFromMember(origin);
  else
    ParseFromHost();
}

// ---------------------------------------------------------------- sending

int32_t TMySocket::QueueMessage(int32_t kind, int32_t destination, const void* data, int32_t length) {
  // Missing data or a negative length queues an empty message. Data beyond kWireMaxPayload is cut
  // off, and the returned length tells the caller how much was taken, so that it can queue the
  // rest in a further call.
  if (data == nullptr || length < 0) length = 0;
  length = std::min(length, kWireMaxPayload);
  const auto* payload = static_cast<const uint8_t*>(data);
  TQueuedMessage& m = s_->Queue.Append({kind, s_->OwnNumber, destination, length}, payload);
  if (s_->IsHost && kind == mkEvents && destination == kDestinationAll && length > 0) {
    // The host's own event stream: remember where its events begin, for
    // members that join while an event is half sent.
    auto& own = s_->Slots[0];
    m.Epoch = own.Epoch;
    // Must be read before Feed in the next line, which moves the position to the end of this
    // piece.
    m.StreamOffset = own.Scanner.Position();
    m.FirstBoundary = own.Scanner.Feed(payload, length);
  }
  return length;
}

// The result may be less than length; the caller has to send the remainder itself or the stream
// gets a hole.
int32_t TMySocket::SendEvents(int32_t destination, const void* data, int32_t length) {
  return QueueMessage(mkEvents, destination, data, length);
}

void TMySocket::SendMemberList() {
  if (!s_->IsHost) return;
  // Zeroed, so an absent number goes out with an empty name, which TakeMemberList reads as free.
  // Record i starts at kMemberRecordLength * i and holds the name, then the address; passwords
  // stay on the host.
  std::array<uint8_t, kMemberListLength> block{};
  for (int32_t i = 0; i < kSlotCount; ++i) {
    const auto& slot = s_->Slots[size_t(i)];
    if (!slot.Present) continue;
    WriteTextField(block.data() + kMemberRecordLength * i, kTextFieldWidth, slot.Name);
    WriteTextField(block.data() + kMemberRecordLength * i + kTextFieldWidth, kTextFieldWidth, slot.Address);
  }
  QueueMessage(mkMemberList, kDestinationAll, block.data(), kMemberListLength);
}

void TMySocket::SendChat(std::string_view text) {
  // The clamp only keeps the cast from overflowing; QueueMessage then shortens the text to what
  // one message can carry.
  QueueMessage(mkChat, kDestinationAll, text.data(), int32_t(std::min<size_t>(text.size(), INT32_MAX)));
}

// Hands the socket no more than fills its buffer up to kSocketRoomBytes. The rest waits here, so a
// slow peer's backlog builds up in the queue, where Pump can measure it, and not inside Qt. An
// emptied pending is the sign that the next message may start.
void TMySocket::WritePending(TConnection& connection, std::vector<uint8_t>& pending, size_t& offset) {
  const int64_t room = kSocketRoomBytes - connection.Socket->bytesToWrite();
  if (room <= 0) return;
  const int64_t count = std::min<int64_t>(room, int64_t(pending.size() - offset));
  const qint64 written = connection.Socket->write(reinterpret_cast<const char*>(pending.data() + offset), count);
  // Nothing was taken; the message stays pending at the same offset for the next call.
  if (written <= 0) return;
  offset += size_t(written);
  s_->BytesSent += written;
  if (offset >= pending.size()) {
    pending.clear();
    offset = 0;
  }
}

// Does the periodic work and starts at most one further message per member and call, so a long
// queue needs many calls. It may run inside a notification, as it does from HandleClientConnect;
// PurgeRetired then waits.
void TMySocket::Pump() {
  PurgeRetired();
  const uint32_t now = Now();
  if (s_->IsHost) {
    if (s_->Joined && uint32_t(now - s_->LastKeepAlive) > kKeepAliveIntervalMs) {
      const uint8_t zero[4] = {};
      QueueMessage(mkKeepAlive, kDestinationAll, zero, 4);
      s_->LastKeepAlive = now;
    }
    for (int32_t n = 1; n < kSlotCount; ++n) {
      auto& slot = s_->Slots[size_t(n)];
      if (!slot.Present || !slot.Connection || !slot.Connection->Socket) continue;
      // Counted from the accept, so sending a partial login does not extend the time.
      if (!slot.LoggedIn && uint32_t(now - slot.AcceptTick) > kLoginTimeoutMs) {
        ReleaseSlot(n, false, TRelease::Misbehaved);
        continue;
      }
      if (slot.Refused) {
        // Whatever was queued before RefuseMember has left the socket's buffer. A message that
        // explains the refusal must thus be queued before that call, or the connection may close
        // without it.
        const bool out =
            slot.Next >= slot.RefuseMark && slot.Pending.empty() && slot.Connection->Socket->bytesToWrite() == 0;
        // A peer that does not read its refusal is closed after kRefusalCloseMs anyway, then
        // abruptly because out is false.
        if (out || uint32_t(now - slot.RefuseTick) > kRefusalCloseMs) {
          ReleaseSlot(n, out);
          continue;
        }
      }
      // The queue bytes from the oldest message this member still needs up to the end. If the
      // queue has counted 5000000 bytes and that message began at 4200000, the backlog is 800000.
      // Messages held during a join count too, so an undecided join cannot make the queue grow
      // without limit.
      if (s_->Queue.TotalBytes() - s_->Queue.ByteStartOf(EarliestNeeded(n)) > kMaxBacklogBytes) {
        ReleaseSlot(n, false);
        continue;
      }
      PumpSlot(n);
    }
    // The slowest present member decides what may go. This comes after the loop because
    // ReleaseSlot can append a member list and drop a member that held the queue back; with no
    // members the whole queue is released.
    int64_t keep = s_->Queue.End();
    for (int32_t n = 1; n < kSlotCount; ++n)
      if (s_->Slots[size_t(n)].Present) keep = std::min(keep, EarliestNeeded(n));
    s_->Queue.ReleaseBefore(keep);
  } else if (s_->Client && s_->ClientConnected && s_->Client->Socket &&
             s_->Client->Socket->state() == QAbstractSocket::ConnectedState) {
    if (s_->Pending.empty()) {
      const TQueuedMessage* m = s_->Queue.At(s_->Queue.Begin());
      if (m == nullptr) return;
      // Copied before ReleaseBefore, which gives up the queue's message that m points to.
      s_->Pending = m->Bytes;
      s_->PendingOffset = 0;
      s_->Queue.ReleaseBefore(s_->Queue.Begin() + 1);
    }
    WritePending(*s_->Client, s_->Pending, s_->PendingOffset);
  }
}

// Held and replayed messages can lie before Next; releasing them from the queue would lose them
// for this member.
int64_t TMySocket::EarliestNeeded(int32_t member) const {
  const auto& slot = s_->Slots[size_t(member)];
  int64_t earliest = slot.Next;
  if (slot.HeldFrom >= 0) earliest = std::min(earliest, slot.HeldFrom);
  if (slot.ReplayFrom >= 0) earliest = std::min(earliest, slot.ReplayFrom);
  return earliest;
}

// Pump has checked that the slot has a connection with a socket; other callers must do the same.
void TMySocket::PumpSlot(int32_t member) {
  auto& slot = s_->Slots[size_t(member)];
  TConnection& connection = *slot.Connection;
  if (connection.Socket->state() != QAbstractSocket::ConnectedState) return;
  // A message half taken by the socket goes out before any other.
  if (slot.Pending.empty()) {
    if (!NextMessageFor(member, slot.Pending)) return;
    slot.PendingOffset = 0;
  }
  WritePending(connection, slot.Pending, slot.PendingOffset);
}

// Finds the next message for this member and moves its marks past what it looked at; false means
// nothing for now. Say a joining member passes over broadcast 10, gets the host's private message
// 11 and passes over broadcast 12: HeldFrom is 10 and Next 13. Admission sets the replay to 10 up
// to 13. A welcome block queued as 13 goes first, then 10 and 12, while 11 is skipped as
// delivered, and from 14 on the normal order applies.
bool TMySocket::NextMessageFor(int32_t member, std::vector<uint8_t>& bytes) {
  auto& slot = s_->Slots[size_t(member)];
  if (slot.ReplayFrom >= 0) {
    // The host's own messages to a member just admitted (its welcome block)
    // go ahead of the traffic held for it, which follows in queue order.
    while (slot.Next < s_->Queue.End()) {
      const TQueuedMessage* m = s_->Queue.At(slot.Next);
      // Stops without moving Next, so this message is still there for the last loop once the
      // replay is done.
      if (m != nullptr && IsForSlot(*m, member) && !ReachesJoining(*m, member)) break;
      ++slot.Next;
      if (m != nullptr && IsForSlot(*m, member) && BuildDelivery(member, *m, bytes)) return true;
    }
  }
  while (slot.ReplayFrom >= 0) {
    // Messages from ReplayEnd on were not passed over while joining; the loop over Next takes care
    // of them.
    if (slot.ReplayFrom >= slot.ReplayEnd) {
      slot.ReplayFrom = slot.ReplayEnd = -1;
      break;
    }
    const TQueuedMessage* m = s_->Queue.At(slot.ReplayFrom++);
    if (m != nullptr && IsHeldFor(*m, member) && BuildDelivery(member, *m, bytes)) return true;
  }
  while (slot.Next < s_->Queue.End()) {
    const int64_t number = slot.Next++;
    const TQueuedMessage* m = s_->Queue.At(number);
    if (m == nullptr) continue;
    if (slot.Admitted) {
      if (IsForSlot(*m, member) && BuildDelivery(member, *m, bytes)) return true;
      continue;
    }
    if (ReachesJoining(*m, member)) {
      if (BuildDelivery(member, *m, bytes)) return true;
      continue;
    }
    // Remembers the first message passed over, which keeps the queue from releasing it. A refused
    // member will get no replay, so it holds nothing.
    if (!slot.Refused && slot.HeldFrom < 0 && IsForSlot(*m, member)) slot.HeldFrom = number;
  }
  return false;
}

// Builds the bytes of m as this member must see them; false when no part is for it. Suppose a
// piece covers stream bytes 100 to 150 with FirstBoundary 20, and its owner's stream was cut at
// 140. A member still waiting for a boundary gets 120 to 140, so a new header with length 20 and
// the payload from offset 20.
bool TMySocket::BuildDelivery(int32_t member, const TQueuedMessage& m, std::vector<uint8_t>& bytes) {
  // Not a piece of a tracked event stream, so it goes out unchanged.
  if (m.Epoch < 0) {
    bytes = m.Bytes;
    return true;
  }
  auto& slot = s_->Slots[size_t(member)];
  const int32_t stream = m.Header.Sender;
  const int64_t begin = m.StreamOffset;
  const int64_t end = begin + m.Header.Length;
  int64_t lo = begin;
  if (stream >= 0 && stream < kSlotCount && slot.SyncEpoch[size_t(stream)] == m.Epoch) {
    // This member came in while the stream was inside an event: its share
    // starts with the next event that begins.
    if (m.FirstBoundary < 0) return false;
    lo += m.FirstBoundary;
    // From here on the member follows this stream without gaps. A later owner of the number has
    // another epoch, so its stream is delivered from its first byte.
    slot.SyncEpoch[size_t(stream)] = -1;
  }
  // Bytes after the cut belong to an event its sender never finished; sent on, they would run into
  // the next owner's first event.
  const int64_t hi = std::min(end, s_->EpochCut[size_t(m.Epoch)]);
  if (hi <= lo) return false;
  if (lo == begin && hi == end) {
    bytes = m.Bytes;
    return true;
  }
  // Works on a copy, as the queued message is shared with the other members.
  TWireHeader header = m.Header;
  header.Length = int32_t(hi - lo);
  bytes.resize(size_t(kWireHeaderLength + header.Length));
  WriteWireHeader(bytes.data(), header);
  std::memcpy(bytes.data() + kWireHeaderLength, m.Bytes.data() + kWireHeaderLength + (lo - begin),
              size_t(header.Length));
  return true;
}

// ---------------------------------------------------------------- host

int32_t TMySocket::FindSlot(const TConnection* connection) const {
  // Starts at 1 because number 0 is the host itself and has no connection. A released connection
  // is no longer found.
  for (int32_t n = 1; n < kSlotCount; ++n)
    if (s_->Slots[size_t(n)].Present && s_->Slots[size_t(n)].Connection.get() == connection) return n;
  return -1;
}

// Seats a new connection: checks the lock and the guard, finds a number, resets the slot for its
// new owner and sends the welcome. The newcomer then has kLoginTimeoutMs to answer with its login.
void TMySocket::HandleClientConnect(std::unique_ptr<QTcpSocket> socket) {
  auto connection = std::make_unique<TConnection>();
  connection->Socket = std::move(socket);
  connection->Socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  const uint32_t now = Now();
  const std::string address = DottedAddress(connection->Socket->peerAddress());
  if (s_->AcceptLock && uint32_t(now - s_->AcceptTime) > kAcceptLockMs) s_->AcceptLock = false;
  // Closing at once costs nothing more than the accept: no slot, no message.
  if (s_->AcceptLock || !s_->Guard.Admits(address, now)) {
    RetireConnection(std::move(connection), false);
    return;
  }
  auto lowestFree = [this](int32_t below) {
    for (int32_t n = 1; n < below; ++n)
      if (!s_->Slots[size_t(n)].Present) return n;
    return -1;
  };
  // A number the session can seat, if need be one that a connection without
  // a login holds; else any free number (the session refuses it as full),
  // and only when every number is taken one held without a login.
  auto takeWaiting = [this, &address](int32_t below) {
    // Releasing the victim frees its number, so the number returned can be used at once.
    const int32_t victim = EvictionVictim(address, below);
    // Holding a number without a login while others wait counts against
    // that address.
    if (victim > 0) ReleaseSlot(victim, false, TRelease::Misbehaved);
    return victim;
  };
  // With UsableNumbers at 4 and numbers 1 to 3 logged in, the first two attempts fail and the
  // newcomer gets number 4 or higher.
  int32_t n = lowestFree(s_->UsableNumbers);
  if (n < 0) n = takeWaiting(s_->UsableNumbers);
  if (n < 0) n = lowestFree(kSlotCount);
  if (n < 0) n = takeWaiting(kSlotCount);
  if (n < 0) {
    RetireConnection(std::move(connection), false);
    return;
  }
  s_->Status = kSocketConnecting;
  auto& slot = s_->Slots[size_t(n)];
  slot.Present = true;
  slot.LoggedIn = slot.Admitted = slot.Refused = slot.JoinUnnoticed = false;
  slot.Address = address;
  // The previous owner's name, password and chat are not this one's.
  slot.Name.clear();
  slot.Password.clear();
  slot.ChatText.clear();
  // The newcomer sees nothing queued before it came.
  slot.Next = s_->Queue.End();
  slot.HeldFrom = slot.ReplayFrom = slot.ReplayEnd = -1;
  slot.Pending.clear();
  slot.PendingOffset = 0;
  slot.AcceptTick = now;
  // Any stream may be in the middle of an event now, so the newcomer has to wait for a boundary in
  // each. This runs before NewEpoch: other members that noted this number's old epoch will not
  // match the new one and take the new owner's stream from its start.
  for (int32_t s = 0; s < kSlotCount; ++s) slot.SyncEpoch[size_t(s)] = s_->Slots[size_t(s)].Epoch;
  slot.Epoch = s_->NewEpoch();
  // Counting goes on from the former owner's position, which keeps Scanner.Position() equal to
  // Received; CutStream depends on that.
  slot.Scanner.Reset(slot.Received);

  TConnection* raw = connection.get();
  QTcpSocket* rawSocket = raw->Socket.get();
  // The raw pointer stays valid here: the connection owns the socket, and RetireConnection cuts
  // these signals before the connection can be deleted.
  QObject::connect(rawSocket, &QTcpSocket::readyRead, rawSocket, [this, raw] {
    TNotificationScope scope(s_->Depth);
    HandleClientRead(raw);
    Activity();
  });
  QObject::connect(rawSocket, &QTcpSocket::disconnected, rawSocket, [this, raw] {
    TNotificationScope scope(s_->Depth);
    HandleClientDisconnect(raw);
    Activity();
  });
  QObject::connect(rawSocket, &QTcpSocket::errorOccurred, rawSocket, [this, raw](QAbstractSocket::SocketError) {
    TNotificationScope scope(s_->Depth);
    // Some socket errors leave the connection standing; only one that ended it frees the number.
    if (raw->Socket->state() == QAbstractSocket::UnconnectedState) HandleClientDisconnect(raw);
    Activity();
  });
  slot.Connection = std::move(connection);

  // Queued after Next was set, so this is the first message the newcomer gets. It has to be, as a
  // member ignores whatever comes before its welcome.
  uint8_t welcome[4];
  WriteInt32(welcome, n);
  QueueMessage(mkWelcome, n, welcome, 4);
  Pump();

  s_->MemberCount += 1;
  SendMemberList();
  if (s_->MembersHandler) s_->MembersHandler();
}

// The oldest connection without a login from the address that holds the
// most of them, if that is more than address holds: no address can push
// out a newcomer from an address with fewer waiting connections.
int32_t TMySocket::EvictionVictim(const std::string& address, int32_t below) const {
  // Counts over the whole table, although the victim is then looked for only below the given
  // limit.
  auto waiting = [this](const std::string& from) {
    int32_t count = 0;
    for (int32_t n = 1; n < kSlotCount; ++n) {
      const auto& slot = s_->Slots[size_t(n)];
      count += slot.Present && !slot.LoggedIn && slot.Address == from ? 1 : 0;
    }
    return count;
  };
  // The count to beat. A newcomer whose address has none waiting can displace an address with a
  // single one; with one waiting itself, it needs an address with at least two. Otherwise the
  // result is -1.
  const int32_t own = waiting(address);
  int32_t victim = -1, most = own;
  for (int32_t n = 1; n < below; ++n) {
    const auto& slot = s_->Slots[size_t(n)];
    if (!slot.Present || slot.LoggedIn) continue;
    const int32_t count = waiting(slot.Address);
    // Among equal counts the earlier accept wins; the signed difference keeps that order right
    // when the tick count wraps.
    if (count > most || (count == most && victim >= 0 && count > own &&
                         int32_t(slot.AcceptTick - s_->Slots[size_t(victim)].AcceptTick) < 0)) {
      victim = n;
      most = count;
    }
  }
  return victim;
}

void TMySocket::HandleClientDisconnect(TConnection* connection) {
  const int32_t n = FindSlot(connection);
  if (n < 0) return;
  ReleaseSlot(n, false);
}

// The one way a running host frees a number, whatever the cause. A second call for the same number
// does nothing, since Present is off by then. Callers must treat the slot's connection as closed
// afterwards, though the object itself lives until the next purge.
void TMySocket::ReleaseSlot(int32_t member, bool graceful, TRelease why) {
  if (member <= 0 || member >= kSlotCount || !s_->Slots[size_t(member)].Present) return;
  auto& slot = s_->Slots[size_t(member)];
  // A join that ends without a decision must not block every later join.
  const bool joining = slot.LoggedIn && member == s_->LastJoined && !slot.Admitted && !slot.Refused;
  // Leaving before the login or the verdict is what a guesser or a staller
  // does; a refused address is already kept out.
  if (why == TRelease::Misbehaved || (why == TRelease::Left && !slot.Admitted && !slot.Refused))
    s_->Guard.Strike(slot.Address, Now());
  else if (why == TRelease::Left && slot.Admitted)
    s_->Guard.Admitted(slot.Address);  // a member that behaved to the end
  // Read before the flags are cleared below; the end of the method depends on them.
  const bool wasLoggedIn = slot.LoggedIn;
  const bool unnoticed = slot.JoinUnnoticed;
  RetireConnection(std::move(slot.Connection), graceful);
  slot.Present = slot.LoggedIn = slot.Admitted = slot.Refused = slot.JoinUnnoticed = false;
  slot.Pending.clear();
  slot.PendingOffset = 0;
  slot.HeldFrom = slot.ReplayFrom = slot.ReplayEnd = -1;
  if (joining) s_->AcceptLock = false;
  s_->MemberCount -= 1;
  // Drops the unfinished event from the stream, and from relayed pieces not yet built for a
  // member, before anyone else can take the number.
  CutStream(member);
  // A connection that never logged in showed no name to anyone, and one
  // whose join was never noticed leaves nothing for the session to do: so
  // what the host does stays the same however fast strangers come and go.
  if (!wasLoggedIn) return;
  if (unnoticed) {
    // The join is taken back rather than followed by a leave, so the session layer hears of
    // neither.
    s_->PendingJoins -= 1;
  } else {
    s_->LastLeft = member;
    // The slot keeps its name after the release; HandleClientConnect clears it for the next owner.
    s_->LastLeftName = slot.Name;
    s_->PendingLeaves += 1;
  }
  SendMemberList();
  if (s_->MembersHandler) s_->MembersHandler();
}

void TMySocket::Activity() {
  if (s_->ActivityHandler) s_->ActivityHandler();
}

// Appends one chunk at most. False means there was nothing to read, which ends the callers' loops.
bool TMySocket::ReadIntoBuffer(TConnection& connection) {
  const int64_t available = connection.Socket->bytesAvailable();
  if (available <= 0) return false;
  const int64_t chunk = std::min(available, kReadChunk);
  auto& buffer = connection.Received;
  const size_t old = buffer.size();
  buffer.resize(old + size_t(chunk));
  const qint64 got = connection.Socket->read(reinterpret_cast<char*>(buffer.data() + old), chunk);
  if (got <= 0) {
    // Takes back the room made for the read; otherwise the parser would see zero bytes that nobody
    // sent.
    buffer.resize(old);
    return false;
  }
  buffer.resize(old + size_t(got));
  s_->BytesReceived += got;
  return true;
}

void TMySocket::HandleClientRead(TConnection* connection) {
  s_->Status = kSocketReady;
  s_->OwnNumber = 0;
  const int32_t n = FindSlot(connection);
  if (n < 0) {
    // The connection has no number any more; its bytes are read and dropped.
    connection->Socket->readAll();
    return;
  }
  // Before its login a connection has only a login to say.
  if (!s_->Slots[size_t(n)].LoggedIn && connection->Socket->bytesAvailable() > kMaxBytesBeforeLogin) {
    ReleaseSlot(n, false, TRelease::Misbehaved);
    return;
  }
  // Parsing after every chunk keeps the unparsed bytes of a well-framed
  // peer below one message, whatever it sends at once.
  while (!connection->Closed && ReadIntoBuffer(*connection)) ParseFromMember(n);
}

// Takes the complete messages off the buffer and leaves a partial one for the next call. A message
// that fails the checks is skipped by its length, so the ones after it are still found. Callers
// must hold a TNotificationScope: the references into the connection outlive a ReleaseSlot only
// because nothing is deleted meanwhile.
void TMySocket::ParseFromMember(int32_t member) {
  auto& slot = s_->Slots[size_t(member)];
  TConnection* connection = slot.Connection.get();
  if (connection == nullptr) return;
  std::vector<uint8_t>& buffer = connection->Received;
  size_t& offset = connection->ReadOffset;
  while (buffer.size() - offset >= size_t(kWireHeaderLength)) {
    const uint8_t* at = buffer.data() + offset;
    const TWireHeader h = ReadWireHeader(at);
    // Without a usable length the start of the next message cannot be found, so the connection is
    // given up.
    if (IsImpossibleLength(h.Length)) {
      ReleaseSlot(member, false, TRelease::Misbehaved);
      return;
    }
    if (buffer.size() - offset < size_t(kWireHeaderLength + h.Length)) break;
    const uint8_t* payload = at + kWireHeaderLength;
    const TMessageKindInfo* info = FindMessageKind(h.Kind);
    // The sender in the header must be the member itself, so no one can speak for another, and
    // kinds reserved for the host are not accepted. Before admission only the kinds marked for it
    // pass.
    bool take = info != nullptr && PayloadFitsKind(*info, h.Length) && h.Sender == member &&
                info->Origin != TMessageOrigin::HostOnly && h.Destination >= kDestinationAll &&
                h.Destination < kSlotCount && (slot.Admitted || info->TakenBeforeAdmission);
    // One login per connection: a second one would rename a member.
    if (take && h.Kind == mkLogin && slot.LoggedIn) take = false;
    if (take && slot.Admitted && !WithinRate(member, *info, h.Length)) {
      ReleaseSlot(member, false, TRelease::Misbehaved);
      return;
    }
    if (take) {
      int64_t streamOffset = 0;
      int32_t firstBoundary = -1;
      if (h.Kind == mkEvents) {
        // Taken before AppendToStream moves the scanner on; the relayed copy needs the position
        // where this piece begins.
        streamOffset = slot.Scanner.Position();
        firstBoundary = AppendToStream(member, payload, h.Length);
      }
      // A message for the host alone stops here. Others are queued under the original header, so
      // receivers see who sent them.
      if (info->Relayed && h.Destination != kDestinationHost) {
        TQueuedMessage& relayed = s_->Queue.Append(h, payload);
        if (h.Kind == mkEvents) {
          relayed.Epoch = slot.Epoch;
          relayed.StreamOffset = streamOffset;
          relayed.FirstBoundary = firstBoundary;
        }
      }
      if (h.Kind == mkLogin) {
        TakeLogin(member, payload);
      } else if (h.Kind == mkChat) {
        // Holds the latest text only: a further one replaces it unless the handler has fetched it
        // with TakeChatText.
        slot.ChatText.assign(reinterpret_cast<const char*>(payload), size_t(h.Length));
        if (s_->ChatHandler) s_->ChatHandler();
      }
    }
    // Moved on after the message was handled, since payload points into the buffer, and by the
    // full message even when it was not taken.
    offset += size_t(kWireHeaderLength + h.Length);
    if (connection->Closed) return;
  }
  // The parsed bytes are removed in one go, so a buffer full of small messages is not shifted once
  // for each of them.
  buffer.erase(buffer.begin(), buffer.begin() + ptrdiff_t(offset));
  offset = 0;
  if (int64_t(buffer.size()) > kMaxUnparsedBytes) ReleaseSlot(member, false, TRelease::Misbehaved);
}

// A chat line costs one line and, if its kind is relayed, also its bytes with the header. The kind
// decides, so messages addressed to the host alone are charged as well.
bool TMySocket::WithinRate(int32_t member, const TMessageKindInfo& info, int32_t length) {
  auto& slot = s_->Slots[size_t(member)];
  const uint32_t now = Now();
  const TRelayLimits& limits = s_->Limits;
  if (info.Kind == mkChat && !slot.ChatLines.Spend(1, limits.BurstChatLines, limits.ChatLinesPerSecond, now))
    return false;
  if (!info.Relayed) return true;
  return slot.RelayBytes.Spend(kWireHeaderLength + length, limits.BurstBytes, limits.BytesPerSecond, now);
}

// The payload holds two fields of kTextFieldWidth, name then password; the caller has checked the
// length against the kind.
void TMySocket::TakeLogin(int32_t member, const uint8_t* payload) {
  auto& slot = s_->Slots[size_t(member)];
  // The lock goes with the first login; a later one, while that join is
  // decided, is closed as a connection arriving then would be.
  const uint32_t now = Now();
  if (s_->AcceptLock && uint32_t(now - s_->AcceptTime) > kAcceptLockMs) s_->AcceptLock = false;
  if (s_->AcceptLock) {
    // Busy brings no strike: the peer did nothing wrong and may try again. As it is not logged in
    // yet, no leave is counted either.
    ReleaseSlot(member, false, TRelease::Busy);
    return;
  }
  // Stays on until the member is refused or leaves, SetAcceptLock turns it off, or kAcceptLockMs
  // have passed. Admission alone does not lift it.
  s_->AcceptLock = true;
  s_->AcceptTime = now;
  s_->PendingJoins += 1;
  s_->LastJoined = member;
  slot.JoinUnnoticed = true;
  slot.Name = ReadTextField(payload, kTextFieldWidth);
  // An empty name would show the number as free in the members' lists, so member 3 becomes GUEST3.
  if (!IsVisibleName(slot.Name)) slot.Name = "GUEST" + std::to_string(member);
  slot.Password = ReadTextField(payload + kTextFieldWidth, kTextFieldWidth);
  slot.LoggedIn = true;
  s_->Joined = true;
  s_->Status = kSocketReady;
  SendMemberList();
  if (s_->MembersHandler) s_->MembersHandler();
}

// ---------------------------------------------------------------- member

void TMySocket::HandleRead() {
  TConnection* connection = s_->Client.get();
  if (connection == nullptr) return;
  while (!connection->Closed && ReadIntoBuffer(*connection)) ParseFromHost();
}

// An error before the connection stood is a failed start and keeps its text. Later errors matter
// only once the socket is unconnected; for the others the disconnected signal follows or the
// connection goes on.
void TMySocket::HandleError() {
  if (!s_->Client) return;
  if (!s_->ClientConnected) {
    s_->ErrorText = s_->Client->Socket->errorString().toStdString();
    RetireConnection(std::move(s_->Client), false);
    s_->Status = kSocketFailed;
  } else if (s_->Client->Socket->state() == QAbstractSocket::UnconnectedState) {
    HandleHostGone();
  }
}

// May be reached from both the error and the disconnected signal; the second finds no client and
// returns. Received streams stay readable.
void TMySocket::HandleHostGone() {
  if (!s_->Client) return;
  RetireConnection(std::move(s_->Client), false);
  s_->ClientConnected = false;
  s_->Status = kSocketClosed;
}

void TMySocket::FailConnection(std::string reason) {
  s_->ErrorText = std::move(reason);
  RetireConnection(std::move(s_->Client), false);
  s_->ClientConnected = false;
  s_->Status = kSocketClosed;
}

// The member's counterpart to ParseFromMember: what does not fit is skipped, an impossible length
// ends the connection. The same rule holds that a TNotificationScope must be open, because
// FailConnection retires the connection the references point into.
void TMySocket::ParseFromHost() {
  TConnection* connection = s_->Client.get();
  if (connection == nullptr) return;
  std::vector<uint8_t>& buffer = connection->Received;
  size_t& offset = connection->ReadOffset;
  while (buffer.size() - offset >= size_t(kWireHeaderLength)) {
    const uint8_t* at = buffer.data() + offset;
    const TWireHeader h = ReadWireHeader(at);
    if (IsImpossibleLength(h.Length)) {
      FailConnection("the host sent a message of impossible length; the connection was closed");
      return;
    }
    if (buffer.size() - offset < size_t(kWireHeaderLength + h.Length)) break;
    const uint8_t* payload = at + kWireHeaderLength;
    const TMessageKindInfo* info = FindMessageKind(h.Kind);
    // A kind reserved for the host must carry sender 0; others may carry any number of the table,
    // since the host relays them under their sender.
    const bool fits = info != nullptr && PayloadFitsKind(*info, h.Length) && h.Sender >= 0 && h.Sender < kSlotCount &&
                      info->Origin != TMessageOrigin::MemberOnly &&
                      (info->Origin != TMessageOrigin::HostOnly || h.Sender == 0);
    if (!s_->Joined) {
      // Nothing counts before the welcome, and a host that hands out a
      // number no member can have is not one to talk to.
      if (fits && h.Kind == mkWelcome) {
        const int32_t number = ReadInt32(payload);
        // Number 0 is the host's own, so a member's number starts at 1.
        if (number < 1 || number >= kSlotCount) {
          FailConnection("the host gave this side an impossible member number; the connection was closed");
          return;
        }
        s_->OwnNumber = number;
        // The layout TakeLogin reads: name, then password, with the unused bytes zero.
        std::array<uint8_t, kLoginLength> login{};
        WriteTextField(login.data(), kTextFieldWidth, s_->UserName);
        WriteTextField(login.data() + kTextFieldWidth, kTextFieldWidth, s_->Password);
        QueueMessage(mkLogin, kDestinationHost, login.data(), kLoginLength);
        s_->Joined = true;
        s_->Status = kSocketReady;
        // At once: the host holds a number only briefly for a connection
        // that has not logged in.
        Pump();
      }
    } else if (fits) {
      auto& slot = s_->Slots[size_t(h.Sender)];
      switch (h.Kind) {
        case mkEvents:
          if (h.Sender != s_->OwnNumber) AppendToStream(h.Sender, payload, h.Length);
          break;
        case mkMemberList:
          TakeMemberList(payload);
          break;
        case mkChat:
          slot.ChatText.assign(reinterpret_cast<const char*>(payload), size_t(h.Length));
          if (s_->ChatHandler) s_->ChatHandler();
          break;
        default:  // a further welcome, a keep-alive
          break;
      }
    }
    offset += size_t(kWireHeaderLength + h.Length);
    if (connection->Closed) return;
  }
  buffer.erase(buffer.begin(), buffer.begin() + ptrdiff_t(offset));
  offset = 0;
  if (int64_t(buffer.size()) > kMaxUnparsedBytes) FailConnection("the host sent too much unframed data");
}

// Rebuilds the table from the host's list, where an empty name marks a free number. Connections
// without a login have no name yet, so they are not counted here although the host's own
// MemberCount includes them.
void TMySocket::TakeMemberList(const uint8_t* payload) {
  s_->MemberCount = 0;
  for (int32_t i = 0; i < kSlotCount; ++i) {
    auto& slot = s_->Slots[size_t(i)];
    const uint8_t* record = payload + kMemberRecordLength * i;
    slot.Present = false;
    slot.Name = ReadTextField(record, kTextFieldWidth);
    slot.Address = ReadTextField(record + kTextFieldWidth, kTextFieldWidth);
    if (!slot.Name.empty()) {
      slot.Present = true;
      s_->MemberCount += 1;
    }
  }
  // A number shown free has lost its owner: an event it left unfinished
  // must not run into the next owner's first bytes.
  for (int32_t i = 1; i < kSlotCount; ++i)
    if (i != s_->OwnNumber && !s_->Slots[size_t(i)].Present) CutStream(i);
  if (s_->MembersHandler) s_->MembersHandler();
}

// ---------------------------------------------------------------- streams

int32_t TMySocket::AppendToStream(int32_t member, const uint8_t* data, int32_t length) {
  // The scanner, the buffer and Received must advance together; this is the one place that adds
  // bytes to a stream. The result is the offset of the first event beginning in data, or -1.
  auto& slot = s_->Slots[size_t(member)];
  const int32_t first = slot.Scanner.Feed(data, length);
  slot.Stream.WriteBlock(data, length);
  slot.Received += length;
  return first;
}

// Removes the unfinished event at a stream's end. With Received at 100 and the event starting at
// 90, a reader at 80 loses the last 10 bytes unseen. A reader at 95 loses the 5 unread bytes and
// is told to drop the 5 it already took; both counts then stand at 90.
void TMySocket::CutStream(int32_t member) {
  auto& slot = s_->Slots[size_t(member)];
  const int64_t cut = slot.Scanner.EventStart();
  // The stream ends on a boundary, so there is nothing to remove.
  if (cut >= slot.Received) return;
  int32_t readBytesToDrop = 0;
  if (cut >= slot.Taken) {
    slot.Stream.Truncate(slot.Stream.Size() - int32_t(slot.Received - cut));
  } else {
    slot.Stream.Truncate(slot.Stream.ReadPosition());
    readBytesToDrop = int32_t(slot.Taken - cut);
    slot.Taken = cut;
  }
  slot.Received = cut;
  slot.Scanner.Reset(cut);
  // Pieces already in the queue are not changed; BuildDelivery trims them by this mark when it
  // gets to them.
  if (s_->IsHost && slot.Epoch >= 0) s_->EpochCut[size_t(slot.Epoch)] = std::min(s_->EpochCut[size_t(slot.Epoch)], cut);
  // Called last, when the slot is consistent again, so the handler may read the stream.
  if (readBytesToDrop > 0 && s_->StreamCutHandler) s_->StreamCutHandler(member, readBytesToDrop);
}

// ---------------------------------------------------------------- table

namespace {
// Generic over the table so that the nested slot type need not be named here. Null for a number
// outside the table.
template <typename Slots>
const typename Slots::value_type* SlotAt(const Slots& table, int32_t member) {
  if (member < 0 || member >= kSlotCount) return nullptr;
  return &table[size_t(member)];
}
}  // namespace

bool TMySocket::MemberPresent(int32_t member) const {
  const auto* slot = SlotAt(s_->Slots, member);
  return slot != nullptr && slot->Present;
}

const std::string& TMySocket::MemberName(int32_t member) const {
  const auto* slot = SlotAt(s_->Slots, member);
  return slot != nullptr ? slot->Name : EmptyText();
}

const std::string& TMySocket::MemberAddress(int32_t member) const {
  const auto* slot = SlotAt(s_->Slots, member);
  return slot != nullptr ? slot->Address : EmptyText();
}

const std::string& TMySocket::MemberPassword(int32_t member) const {
  const auto* slot = SlotAt(s_->Slots, member);
  return slot != nullptr ? slot->Password : EmptyText();
}

bool TMySocket::MemberLoggedIn(int32_t member) const {
  const auto* slot = SlotAt(s_->Slots, member);
  return slot != nullptr && slot->LoggedIn;
}

bool TMySocket::MemberAdmitted(int32_t member) const {
  const auto* slot = SlotAt(s_->Slots, member);
  return slot != nullptr && slot->Admitted;
}

// False before the login even if both passwords are empty, so a connection that has said nothing
// does not match.
bool TMySocket::MemberPasswordMatches(int32_t member) const {
  const auto* slot = SlotAt(s_->Slots, member);
  return slot != nullptr && slot->LoggedIn && FieldTextsEqual(slot->Password, s_->Password);
}

// The verdict that lets a member take part; it has no effect on one already admitted or refused.
// The budgets start full, so time spent waiting for the verdict neither costs nor earns anything.
void TMySocket::AdmitMember(int32_t member) {
  if (member <= 0 || member >= kSlotCount) return;
  auto& slot = s_->Slots[size_t(member)];
  if (!slot.Present || slot.Admitted || slot.Refused) return;
  slot.Admitted = true;
  slot.JoinUnnoticed = false;
  slot.RelayBytes.Fill(s_->Limits.BurstBytes, Now());
  slot.ChatLines.Fill(s_->Limits.BurstChatLines, Now());
  if (slot.HeldFrom >= 0) {
    slot.ReplayFrom = slot.HeldFrom;
    // Messages before Next were passed over while joining and need the replay; from Next on the
    // member is treated as admitted anyway.
    slot.ReplayEnd = slot.Next;
    slot.HeldFrom = -1;
  }
}

// Marks the member and leaves the closing to Pump, so that messages queued so far can still reach
// it.
void TMySocket::RefuseMember(int32_t member) {
  if (member <= 0 || member >= kSlotCount) return;
  auto& slot = s_->Slots[size_t(member)];
  if (!slot.Present || slot.Admitted || slot.Refused) return;
  slot.Refused = true;
  slot.JoinUnnoticed = false;
  // Held messages will not be replayed, so they no longer keep the queue from being released.
  slot.HeldFrom = -1;
  slot.RefuseMark = s_->Queue.End();
  slot.RefuseTick = Now();
  // The refused address waits; every other one may join at once.
  s_->Guard.Refused(slot.Address, slot.RefuseTick);
  if (member == s_->LastJoined) s_->AcceptLock = false;
}

std::string TMySocket::TakeChatText(int32_t member) {
  if (member < 0 || member >= kSlotCount) return {};
  // Empties the stored text, so a second call returns nothing until a new line arrives.
  return std::exchange(s_->Slots[size_t(member)].ChatText, std::string());
}

int32_t TMySocket::MemberStreamAvailable(int32_t member) const {
  const auto* slot = SlotAt(s_->Slots, member);
  return slot != nullptr ? slot->Stream.Available() : 0;
}

// False, with nothing counted, when the stream cannot supply length bytes. Taken tells CutStream
// how much of an unfinished event the reader already has.
bool TMySocket::ReadMemberStream(int32_t member, void* destination, int32_t length) {
  if (member < 0 || member >= kSlotCount) return false;
  auto& slot = s_->Slots[size_t(member)];
  if (!slot.Stream.ReadBlock(destination, length)) return false;
  slot.Taken += length;
  // Bytes read are not needed again: start the buffer over.
  if (slot.Stream.Available() == 0) slot.Stream.Clear();
  return true;
}

// Once noticed, the join can no longer be taken back: if this member goes, ReleaseSlot counts a
// leave.
void TMySocket::JoinNoticed() {
  s_->PendingJoins -= 1;
  const int32_t n = s_->LastJoined;
  if (n > 0 && n < kSlotCount) s_->Slots[size_t(n)].JoinUnnoticed = false;
}
void TMySocket::LeaveNoticed() { s_->PendingLeaves -= 1; }
void TMySocket::SetAcceptLock(bool on) { s_->AcceptLock = on; }
void TMySocket::SetChatHandler(std::function<void()> handler) { s_->ChatHandler = std::move(handler); }
void TMySocket::SetMembersHandler(std::function<void()> handler) { s_->MembersHandler = std::move(handler); }
void TMySocket::SetStreamCutHandler(TStreamCutHandler handler) { s_->StreamCutHandler = std::move(handler); }
void TMySocket::SetActivityHandler(std::function<void()> handler) { s_->ActivityHandler = std::move(handler); }

void TMySocket::SetRelayLimits(const TRelayLimits& limits) { s_->Limits = limits; }

// At least 2, because number 0 is the host and one number must remain for a member.
void TMySocket::SetUsableNumbers(int32_t count) { s_->UsableNumbers = std::clamp(count, 2, kSlotCount); }

// Counts as misbehaviour, so the address gets a strike along with the disconnect.
void TMySocket::DisconnectMember(int32_t member) {
  if (s_->IsHost) ReleaseSlot(member, false, TRelease::Misbehaved);
}

int32_t TMySocket::LoggedInCount() const {
  // Starts at 1 for the host, which does not log in.
  int32_t count = 1;
  for (int32_t n = 1; n < kSlotCount; ++n) count += s_->Slots[size_t(n)].Present && s_->Slots[size_t(n)].LoggedIn;
  return count;
}

uint32_t TMySocket::AddressKeptOutFor(const std::string& address) const {
  return s_->Guard.KeptOutFor(address, Now());
}

int32_t TMySocket::OwnNumber() const { return s_->OwnNumber; }
uint8_t TMySocket::Status() const { return s_->Status; }
bool TMySocket::IsHost() const { return s_->IsHost; }
bool TMySocket::Joined() const { return s_->Joined; }
uint32_t TMySocket::LastKeepAlive() const { return s_->LastKeepAlive; }
bool TMySocket::AcceptLock() const { return s_->AcceptLock; }
uint32_t TMySocket::AcceptTime() const { return s_->AcceptTime; }
const std::string& TMySocket::UserName() const { return s_->UserName; }
const std::string& TMySocket::Password() const { return s_->Password; }
int32_t TMySocket::MemberCount() const { return s_->MemberCount; }
int32_t TMySocket::PendingJoins() const { return s_->PendingJoins; }
int32_t TMySocket::PendingLeaves() const { return s_->PendingLeaves; }
int32_t TMySocket::LastJoined() const { return s_->LastJoined; }
int32_t TMySocket::LastLeft() const { return s_->LastLeft; }
const std::string& TMySocket::LastLeftName() const { return s_->LastLeftName; }
int64_t TMySocket::BytesSent() const { return s_->BytesSent; }
int64_t TMySocket::BytesReceived() const { return s_->BytesReceived; }
// True when what was queued has been handed to the system by each connection; it does not say that
// the peer has received it. Connections without a socket count as idle.
bool TMySocket::SendIdle() const {
  auto idle = [](const TConnection* c, const std::vector<uint8_t>& pending) {
    return c == nullptr || !c->Socket || (pending.empty() && c->Socket->bytesToWrite() == 0);
  };
  // A member's message leaves the queue when it becomes pending, so both places have to be empty.
  if (!s_->IsHost) return s_->Queue.Begin() == s_->Queue.End() && idle(s_->Client.get(), s_->Pending);
  for (int32_t n = 1; n < kSlotCount; ++n) {
    const auto& slot = s_->Slots[size_t(n)];
    if (!slot.Present || !slot.Connection) continue;
    if (slot.Next < s_->Queue.End() || slot.ReplayFrom >= 0 || !idle(slot.Connection.get(), slot.Pending))
      return false;
  }
  return true;
}

int32_t TMySocket::ServerPort() const { return s_->Server ? int32_t(s_->Server->serverPort()) : 0; }
const std::string& TMySocket::ErrorText() const { return s_->ErrorText; }

}  // namespace quillora
