#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "events/drawing_engine.h"
#include "net/my_socket.h"

class QTimer;

namespace quillora {

inline constexpr int32_t kProtocolVersion = 10007;
inline constexpr int32_t kJoinAdmitted = 0;
inline constexpr int32_t kJoinFull = -1;
inline constexpr int32_t kJoinWrongPassword = -2;
// Six 32-bit values: version, status, width, height, members, layers.
inline constexpr int32_t kWelcomeBlockBytes = 24;
inline constexpr uint32_t kSessionTickMs = 250;
inline constexpr int32_t kDefaultSessionPort = 9001;
// A member that is not in the session this long after it began to join
// gives up: the host does not answer.
inline constexpr uint32_t kJoinTimeoutMs = 20000;
// A member that has heard nothing from the host this long (the host sends a
// keep-alive every 30 s) counts the connection as lost.
inline constexpr uint32_t kHostSilenceMs = 75000;
// A member whose join the host closed at once tries again for this long.
inline constexpr uint32_t kJoinRetryMs = 5000;
inline constexpr uint32_t kJoinRetryDelayMs = 50;
// The host disconnects a member whose events wait undrawn beyond this.
inline constexpr int32_t kMaxUndrawnBytes = 32 << 20;
// The chat field takes at most this many characters.
inline constexpr int32_t kMaxChatCharacters = 200;

// The network window's ranges for a host's settings.
inline constexpr int32_t kMaxHostCanvasSide = 3000;
inline constexpr int32_t kMinSessionMembers = 2;
inline constexpr int32_t kMaxSessionMembers = 4;
inline constexpr int32_t kMinLayersPerMember = 1;
inline constexpr int32_t kMaxLayersPerMember = 4;

// Session texts, shown as they stand in every interface language.
inline constexpr std::string_view kMsgServerStandby = "<サーバ待機>";
inline constexpr std::string_view kMsgHostNamePrefix = "HOST: ";
inline constexpr std::string_view kMsgHostAddressPrefix = "IP: ";
inline constexpr std::string_view kMsgUnreachable = "<接続出来ません>";
inline constexpr std::string_view kMsgRecognised = "<サーバ認識>";
inline constexpr std::string_view kMsgVersionMismatch = "<異バージョンの為 切断>";
inline constexpr std::string_view kMsgSessionFull = "<満席の為 切断>";
inline constexpr std::string_view kMsgWrongPassword = "<パスワード認証失敗 切断>";
inline constexpr std::string_view kMsgCanvasReceived = "<キャンバス情報取得>";
inline constexpr std::string_view kMsgJoinComplete = "<接続完了>";
inline constexpr std::string_view kMsgServerClosed = "<サーバ切断>";
inline constexpr std::string_view kMsgServerLost = "サーバが落ちたので切断します。";
inline constexpr std::string_view kMsgEventsSaved = "イベントデータを保存しました。";
// Our own, for cases the lines above do not cover.
inline constexpr std::string_view kMsgBadWelcome = "<不正なセッション情報の為 切断>";
inline constexpr std::string_view kMsgConnectionDropped = "<接続が切れました>";
inline constexpr std::string_view kMsgListenFailed = "<サーバを開始できません>";
inline constexpr std::string_view kMsgNoDocument = "<ドキュメントを開けません>";

std::string ConnectingText(std::string_view Address);     // "<サーバに接続 (ADDR) >"
std::string LayersPerMemberText(int32_t Layers);         // "<レイヤ枚数: L[枚/人]>"
std::string ArrivalText(std::string_view Name, std::string_view Address, int32_t Count);
std::string DepartureText(std::string_view Name, int32_t Count);

// Messages to the lobby program.
enum class TLobbyMessage : uint32_t {
  SessionEnded = 0x602,  // the host's session ended
  JoinNoticed = 0x603,   // a join was noticed while the member count is at least M - 1
  MemberLeft = 0x604,
};

enum class TSessionPhase : uint8_t { None = 0, Joining = 1, Established = 2, Lost = 3 };

// How the last session ended, for callers that report it (the command line).
enum class TSessionOutcome : uint8_t {
  Running,
  Ended,             // EndSession after a session that ran
  ListenFailed,      // the host could not listen on its port
  Unreachable,       // the member could not connect
  VersionMismatch,
  SessionFull,
  WrongPassword,
  BadWelcome,        // the host's welcome block named an impossible session
  ConnectionDropped, // the connection closed before the member's document existed
  NoDocument,        // no document window could be opened
  Lost,              // the host went away once the document existed
};

struct THostSettings {
  int32_t Port = kDefaultSessionPort;  // 0: the system chooses
  std::string UserName = "HOST";
  std::string Password;
  int32_t Width = 600;
  int32_t Height = 600;
  int32_t MaxMembers = 3;
  int32_t LayersPerMember = 2;
  // Empty: every IPv4 address of this computer.
  std::string ListenAddress;
};

struct TJoinSettings {
  std::string Address = "127.0.0.1";
  int32_t Port = kDefaultSessionPort;
  std::string UserName = "GUEST";
  std::string Password;
};

// The values a lobby program leaves for a session it prepared.
struct TLobbyHandOver {
  bool IsServer = false;
  std::string User;
  std::string Password;
  int32_t X = 600;
  int32_t Y = 600;
  int32_t Port = kDefaultSessionPort;
  int32_t MaxConnections = 3;
  int32_t Layer = 2;
  std::string IPAddress = "127.0.0.1";
};

// What a session shows and asks of its windows. The program's network and
// chat windows implement it, and so does the command-line tool.
class TSessionObserver {
 public:
  virtual ~TSessionObserver() = default;

  // The chat window's message list.
  virtual void ClearMessages() = 0;
  virtual void AddMessage(const std::string& Line) = 0;
  // The member list, top line first; empty clears it.
  virtual void ShowMembers(const std::vector<std::string>& Lines) = 0;
  // The network window's caption with the traffic statistics.
  virtual void ShowCaption(const std::string& /*Caption*/) {}
  // True when a session starts (buttons and fields disabled), false when
  // it ends or the connection was lost (joining enabled again).
  virtual void LockControls(bool /*Locked*/) {}
  virtual void HideNetworkWindow() {}

  // Opens a new document window for the shared document and returns its
  // engine, which must live until EndSession; nullptr when none can be
  // made. The session builds the document in it, then calls
  // SharedDocumentOpened so the window can place and show itself.
  virtual TDrawingEngine* CreateSharedDocument() = 0;
  virtual void SharedDocumentOpened(TDrawingEngine& /*Engine*/) {}
  // Where the engine's paper shows what the interpreter draws; nullptr for
  // a document that is not on screen.
  virtual TPaperView* ViewOf(TDrawingEngine& /*Engine*/) { return nullptr; }
  // Events of other participants changed the picture.
  virtual void PictureChanged(TDrawingEngine& /*Engine*/, bool /*RefreshAll*/) {}
  // The host is gone: the shared document's window is to close. Its closing
  // runs BeginSessionEnd, offers to save, and calls EndSession.
  virtual void SharedDocumentLost(TDrawingEngine& Engine) = 0;
  // EndSession has run; the engine handed out is no longer used.
  virtual void SessionEnded() = 0;

  virtual void NotifyLobby(TLobbyMessage /*Message*/) {}
};

// Whether an event, given its opcode, names the layer it acts on in its
// third byte (strokes, lines and every layer event).
bool EventNamesLayer(uint16_t Opcode);
// Whether an event from a peer may change pixels or undo history of the
// layer it names, so that it is applied only to layers its sender owns.
// Visibility, opacity, blend mode, solo and layer selection may name any
// layer.
bool EventEditsLayer(uint16_t Opcode);
// Whether participant Sender may apply the event at Data (whole, of Length
// bytes) in a session of LayersPerMember layers per participant.
bool PeerEventAllowed(const uint8_t* Data, int32_t Length, int32_t Sender, int32_t LayersPerMember);
// The receive pump's screening of a peer's stream at its read position:
// whole events Sender may not apply are taken out of the stream, so neither
// the document nor the merged recording sees them, on this side as on every
// other. False once the stream has stopped at a word that is no event
// (Stopped is set then and stays set).
bool ScreenPeerEvents(TEventPacket& Packet, int32_t Sender, int32_t LayersPerMember, bool& Stopped);

// One participant's side of a collaborative session: host or member, the
// join handshake on a 250 ms tick, the shared document's layout, the
// exchange and paced replay of event streams, statistics and chat. It owns
// the transport and knows no widgets: what it shows goes to the observer,
// and the document window's engine is the observer's.
//
// Events from peers are screened before they are interpreted: an event
// that would change pixels or undo history of a layer its sender does not
// own is taken out of that sender's stream (so it reaches neither the
// document nor the merged recording), and at the first word that is no
// event the sender's stream is no longer interpreted or merged, until the
// transport cuts that participant's stream at a departure.
class TSession {
 public:
  explicit TSession(TSessionObserver& Observer, TTickSource Ticks = {}, uint32_t TickInterval = kSessionTickMs);
  ~TSession();
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  // Settings out of the network window's ranges are brought into them.
  // False when hosting could not start (the reason is in the message list).
  bool StartHosting(const THostSettings& Settings);
  void StartJoining(const TJoinSettings& Settings);
  // The lobby's hand-over; ignored (false) while a session document is open.
  bool StartFromLobby(const TLobbyHandOver& HandOver);
  // Clears the member list, destroys the transport, phase none.
  void EndSession();

  // The session tick; the session's own timer calls it while a session runs.
  void SessionTick();

  // ---- the update loop's session steps ----
  // Runs, for a window with nothing else to do: the network pass, then
  // (when no local stroke is open) the merge and the own-event send.
  void UpdateStep();
  // Lost-connection check, receive pump, statistics caption and a pump of
  // the transport. False when the connection was lost (the update step
  // ends; the observer has been told).
  bool NetworkPass();
  void ReceivePump(int32_t Own);
  void MergeRecording();
  // At most 4080 bytes of the local stream, while established and no join
  // is pending.
  void SendOwnEvents();
  // Whether the update step has work now: received events still to draw,
  // own events still to send, or traffic still to go out. Otherwise it may
  // wait for the sockets (the activity handler) and its own slow timer.
  bool Busy() const;
  // Called after the transport acted on a socket notification.
  void SetActivityHandler(std::function<void()> Handler);
  // At the end of a session (also after the connection was lost): every
  // whole event already received is interpreted, without pacing, and merged.
  void InterpretAllReceived();

  // Enter in the chat field: sends and shows the line when a transport
  // exists and is joined. True when sent.
  bool SendChatLine(std::string_view Text);

  // The first steps of the shared document's closing: on the host the
  // "<サーバ切断>" line and the lobby notice. True when the connection had
  // been lost, so that the window shows kMsgServerLost.
  bool BeginSessionEnd();

  TSessionPhase Phase() const { return Phase_; }
  int32_t JoinStep() const { return JoinStep_; }
  bool IsHost() const { return IsHost_; }
  TSessionOutcome Outcome() const { return Outcome_; }
  TMySocket* Transport() { return Transport_.get(); }
  const TMySocket* Transport() const { return Transport_.get(); }
  TDrawingEngine* Document() { return Document_; }
  int32_t OwnBytesSent() const { return OwnBytesSent_; }
  int32_t CanvasWidth() const { return CanvasWidth_; }
  int32_t CanvasHeight() const { return CanvasHeight_; }
  int32_t MaxMembers() const { return MaxMembers_; }
  int32_t LayersPerMember() const { return LayersPerMember_; }
  int32_t ReceiveCursor() const { return ReceiveCursor_; }
  // 1000 div ((M - 1) x 120) ms between interpreter steps.
  uint32_t PacingInterval() const;
  // Whether participant's stream stopped at a word that is no event.
  bool StreamStopped(int32_t Participant) const;
  // The statistics caption text as the network pass builds it.
  std::string StatisticsCaption() const;
  // The member list's lines: present slots from 7 down to 0, the host's
  // marked "@".
  std::vector<std::string> MemberLines() const;

 private:
  void AddMessage(std::string_view Line);
  void NewTransport();
  void InstallHandlers();
  void ShowChat();
  void ShowMembers();
  void StartTimer();
  void StopTimer();
  // Member: whether nothing has come from the host for kHostSilenceMs.
  bool HostSilent();
  bool OpenSharedDocument(int32_t Own);
  void ResetSessionStreams();

  // Host.
  void HostTick();
  void HostJoinStep(int32_t Member);
  void AbandonJoin();

  // Member.
  void MemberTick();
  enum class TWelcome { Accepted, Refused };
  TWelcome TakeWelcomeBlock();
  void FailJoin(std::string_view Line, TSessionOutcome Outcome);
  void ResetOwnLayers(int32_t Own);

  // Streams.
  void MoveReceived(int32_t Participant);
  // Received events of the participant not drawn yet, also of one that left.
  bool Undrawn(int32_t Participant) const;
  // One interpreter step on a peer's stream; true when it read anything.
  bool StepParticipant(int32_t Participant, bool& RefreshAll);
  TPaperView& View();
  void CutStream(int32_t Participant, int32_t ReadBytesToDrop);

  TSessionObserver& Observer_;
  TTickSource Ticks_;
  uint32_t TickInterval_;
  std::unique_ptr<QTimer> Timer_;

  bool IsHost_ = false;
  TSessionPhase Phase_ = TSessionPhase::None;
  int32_t JoinStep_ = 0;
  std::unique_ptr<TMySocket> Transport_;
  int32_t OwnBytesSent_ = 0;
  int32_t CanvasWidth_ = 0;
  int32_t CanvasHeight_ = 0;
  int32_t MaxMembers_ = 0;
  int32_t LayersPerMember_ = 0;
  int32_t ReceiveCursor_ = 0;
  TSessionOutcome Outcome_ = TSessionOutcome::Ended;
  TDrawingEngine* Document_ = nullptr;
  // Member: when the join began, and when the host was last heard from.
  uint32_t JoinStarted_ = 0;
  TJoinSettings JoinSettings_;
  bool RetryDue_ = false;
  bool TickDue_ = false;
  std::function<void()> ActivityHandler_;
  uint32_t LastHeard_ = 0;
  int64_t HeardBytes_ = 0;

  std::array<bool, kParticipantSlots> Stopped_{};
  // Bytes read from a stopped stream and thrown away, which a later cut of
  // that stream counts among the bytes to drop.
  std::array<int64_t, kParticipantSlots> Discarded_{};
  std::vector<uint8_t> Scratch_;
  TNullPaperView View_;
};

}  // namespace quillora
