#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/address_guard.h"
#include "net/send_queue.h"
#include "net/wire_message.h"

class QTcpSocket;

namespace quillora {

// Milliseconds of a monotonic clock; compared in 32-bit unsigned arithmetic,
// so a wrap of the counter is harmless.
using TTickSource = std::function<uint32_t()>;
TTickSource MonotonicTicks();

// Status codes of a transport.
inline constexpr uint8_t kSocketIdle = 0;        // created, or destroyed
inline constexpr uint8_t kSocketReady = 1;       // host listening or data read; member welcomed
inline constexpr uint8_t kSocketConnecting = 2;  // member connecting or connected; host just accepted
inline constexpr uint8_t kSocketClosed = 3;      // member: the connection to the host is gone
inline constexpr uint8_t kSocketFailed = 4;      // member: the host could not be reached

inline constexpr uint32_t kKeepAliveIntervalMs = 30000;
inline constexpr uint32_t kAcceptLockMs = 30000;
// A connection that has not logged in by then is closed.
inline constexpr uint32_t kLoginTimeoutMs = 3000;
// A refused connection is closed once its refusal is out, or after this.
inline constexpr uint32_t kRefusalCloseMs = 5000;
// A member whose unsent traffic passes this is disconnected.
inline constexpr int64_t kMaxBacklogBytes = int64_t{32} << 20;
// A connection whose unparsed bytes pass this is closed.
inline constexpr int64_t kMaxUnparsedBytes = int64_t{1} << 20;
// What one socket may hold unsent before it counts as blocked.
inline constexpr int64_t kSocketRoomBytes = 65536;
// What an admitted member may have relayed: a burst, and then a steady rate.
// Beyond either it is disconnected.
struct TRelayLimits {
  int64_t BurstBytes = int64_t{16} << 20;
  int64_t BytesPerSecond = int64_t{4} << 20;
  int64_t BurstChatLines = 20;
  int64_t ChatLinesPerSecond = 5;
};
// What one connection may send before its login.
inline constexpr int64_t kMaxBytesBeforeLogin = 4 * kWireMaxMessage;

// The transport of one side of a session, host or member, on the Qt event
// loop (a QCoreApplication must exist). The host listens and relays between
// members; a member connects to the host. Messages are cut to 4080 payload
// bytes and queued; Pump sends one message per member (host) or one message
// (member) each time it is called. All handlers run synchronously inside the
// socket notifications; they may read the member table but must not destroy
// the transport.
//
// The host lets no stranger stall its admission. A connection gets a number
// and its welcome at once but takes the accept lock only with its login, so
// a silent one blocks nobody; one that has not logged in within
// kLoginTimeoutMs is closed. While every number is taken, a newcomer may
// take the number of a connection that has not logged in from an address
// holding more such connections than its own. Connections that never log in
// leave no join or departure for the session layer to notice, and the
// addresses whose connections misbehave are kept out for a growing time
// (TAddressGuard). An admitted member's relayed traffic is held to a rate.
//
// Beyond the framing, the host admits in stages: until the session layer
// admits a connection (AdmitMember) it sends it only its own control
// messages (welcome, member lists, keep-alives, messages addressed to it);
// broadcast traffic is held for it and delivered on admission, or dropped
// on refusal (RefuseMember). The host also follows every participant's event
// stream so that each newcomer's share of a stream begins on an event
// boundary, and so that an event a departed participant left unfinished is
// dropped on every side before the next owner of that number sends.
class TMySocket {
 public:
  // Called with a member number and how many bytes already read from its
  // stream (ReadMemberStream) belong to an event its departed owner never
  // finished: the reader drops that many bytes from the end of what it read,
  // before it reads again.
  using TStreamCutHandler = std::function<void(int32_t member, int32_t readBytesToDrop)>;

  explicit TMySocket(TTickSource ticks = {});
  ~TMySocket();

  TMySocket(const TMySocket&) = delete;
  TMySocket& operator=(const TMySocket&) = delete;

  // Listens on port (0: the system chooses, see ServerPort) at listenAddress
  // (empty: every IPv4 address). False when it cannot listen; ErrorText
  // then says why and the status stays 0.
  bool StartServer(int32_t port, std::string_view userName, std::string_view password,
                   std::string_view listenAddress = {});
  void StartClient(std::string_view address, int32_t port, std::string_view userName, std::string_view password);
  // Closes this side's socket; on the host also every member's connection.
  void CloseSocket();

  // The message parser without sockets, for fuzzers and parser tests.
  // StartDetached sets this side up as a host whose members 1 to 3 are
  // logged in and admitted and whose members 4 and 5 are connected but not
  // logged in yet, or as a member connected to a host that has not welcomed
  // it yet. FeedReceived then parses bytes as if they had been read from
  // member origin's connection (host) or from the host (member; origin is
  // ignored). Nothing is ever sent; the handlers work as usual.
  void StartDetached(bool asHost);
  void FeedReceived(int32_t origin, const uint8_t* data, int32_t length);

  // Sending. Lengths above 4080 are cut; each returns the length queued.
  int32_t QueueMessage(int32_t kind, int32_t destination, const void* data, int32_t length);
  int32_t SendEvents(int32_t destination, const void* data, int32_t length);
  void SendMemberList();
  void SendChat(std::string_view text);
  void Pump();

  // The member table. Numbers outside 0..7 read as a free slot.
  bool MemberPresent(int32_t member) const;
  const std::string& MemberName(int32_t member) const;
  const std::string& MemberAddress(int32_t member) const;
  // Never to be shown or logged; compare with MemberPasswordMatches.
  const std::string& MemberPassword(int32_t member) const;
  bool MemberLoggedIn(int32_t member) const;
  bool MemberAdmitted(int32_t member) const;
  // Host: whether the member's login carried this side's password, compared
  // as the login fields carry both and in time independent of the contents.
  bool MemberPasswordMatches(int32_t member) const;
  // Host: the session layer has accepted the member; traffic held for it
  // follows its welcome.
  void AdmitMember(int32_t member);
  // Host: the session layer has refused the member and queued its refusal;
  // nothing but what is addressed to it reaches it any more, and its
  // connection is closed once that has gone out.
  void RefuseMember(int32_t member);
  std::string TakeChatText(int32_t member);
  int32_t MemberStreamAvailable(int32_t member) const;
  // Copies exactly length bytes and advances, or copies nothing.
  bool ReadMemberStream(int32_t member, void* destination, int32_t length);

  void JoinNoticed();
  void LeaveNoticed();
  void SetAcceptLock(bool on);
  void SetChatHandler(std::function<void()> handler);
  void SetMembersHandler(std::function<void()> handler);
  void SetStreamCutHandler(TStreamCutHandler handler);
  // Host: the limits of every member admitted from now on.
  void SetRelayLimits(const TRelayLimits& limits);
  // Host: members numbered from count on cannot be seated (the session's
  // maximum); a newcomer is given a lower number first.
  void SetUsableNumbers(int32_t count);
  // Host: closes a member's connection, as a misbehaving one.
  void DisconnectMember(int32_t member);
  // Host: the host plus the members that have logged in.
  int32_t LoggedInCount() const;
  // Host: how long the address is still kept out (0: it may connect).
  uint32_t AddressKeptOutFor(const std::string& address) const;
  // Called whenever a socket had something to read or was closed, after the
  // transport has acted on it: the caller's loop may have work.
  void SetActivityHandler(std::function<void()> handler);

  int32_t OwnNumber() const;
  uint8_t Status() const;
  bool IsHost() const;
  bool Joined() const;
  uint32_t LastKeepAlive() const;
  bool AcceptLock() const;
  uint32_t AcceptTime() const;
  const std::string& UserName() const;
  const std::string& Password() const;
  int32_t MemberCount() const;
  int32_t PendingJoins() const;
  int32_t PendingLeaves() const;
  int32_t LastJoined() const;
  int32_t LastLeft() const;
  // The name the last-left member had: its slot may have a newcomer by the
  // time the departure is announced.
  const std::string& LastLeftName() const;
  int64_t BytesSent() const;
  int64_t BytesReceived() const;
  // Nothing queued or half sent is waiting for any connection.
  bool SendIdle() const;
  // The port the host listens on, 0 when it does not.
  int32_t ServerPort() const;
  // Why listening failed, or why a member closed its connection to the host.
  const std::string& ErrorText() const;

 private:
  struct TConnection;
  struct TState;

  uint32_t Now() const;
  void PrepareStart(std::string_view userName, std::string_view password);
  void ResetSlots();
  void RetireConnection(std::unique_ptr<TConnection> connection, bool graceful);
  void PurgeRetired();

  // Host.
  void HandleClientConnect(std::unique_ptr<QTcpSocket> socket);
  void HandleClientDisconnect(TConnection* connection);
  void HandleClientRead(TConnection* connection);
  void ParseFromMember(int32_t member);
  void TakeLogin(int32_t member, const uint8_t* payload);
  // How a slot's connection ends, for the guard's memory of its address.
  enum class TRelease { Left, Misbehaved, Busy };
  void ReleaseSlot(int32_t member, bool graceful, TRelease why = TRelease::Left);
  int32_t EvictionVictim(const std::string& address, int32_t below) const;
  bool WithinRate(int32_t member, const TMessageKindInfo& info, int32_t length);
  void Activity();
  void PumpSlot(int32_t member);
  bool NextMessageFor(int32_t member, std::vector<uint8_t>& bytes);
  bool BuildDelivery(int32_t member, const TQueuedMessage& message, std::vector<uint8_t>& bytes);
  int64_t EarliestNeeded(int32_t member) const;
  int32_t FindSlot(const TConnection* connection) const;

  // Member.
  void HandleRead();
  void HandleError();
  void HandleHostGone();
  void ParseFromHost();
  void TakeMemberList(const uint8_t* payload);
  void FailConnection(std::string reason);

  // Both.
  int32_t AppendToStream(int32_t member, const uint8_t* data, int32_t length);
  void CutStream(int32_t member);
  bool ReadIntoBuffer(TConnection& connection);
  void WritePending(TConnection& connection, std::vector<uint8_t>& pending, size_t& offset);

  std::unique_ptr<TState> s_;
};

}  // namespace quillora
