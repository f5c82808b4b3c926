#include "net/session.h"

#include <QTimer>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "events/event_table.h"

namespace quillora {

namespace {

// Joins texts in one allocation. Also keeps GCC 12 at -O3 from warning
// falsely about "literal" + std::string temporaries.
std::string Joined(std::initializer_list<std::string_view> Parts) {
  size_t Length = 0;
  for (const std::string_view Part : Parts) Length += Part.size();
  std::string Text;
  Text.reserve(Length);
  for (const std::string_view Part : Parts) Text.append(Part);
  return Text;
}

}  // namespace

// Expects the raw address: escaping happens here, so a caller that escapes first would have it
// done twice.
std::string ConnectingText(std::string_view Address) {
  return "<サーバに接続 (" + EscapeForDisplay(Address) + ") >";
}

std::string LayersPerMemberText(int32_t Layers) { return "<レイヤ枚数: " + std::to_string(Layers) + "[枚/人]>"; }

std::string ArrivalText(std::string_view Name, std::string_view Address, int32_t Count) {
  return EscapeForDisplay(Name) + "(" + EscapeForDisplay(Address) + ")" + " が入場。現在" + std::to_string(Count) +
         "人。";
}

std::string DepartureText(std::string_view Name, int32_t Count) {
  // The list holds views into temporaries that live until the end of this full expression; Joined
  // copies the characters, so the returned text does not depend on them.
  return Joined({"<", EscapeForDisplay(Name), " が退室 : 現在", std::to_string(Count), "人>"});
}

bool EventNamesLayer(uint16_t Opcode) {
  if (IsStrokeOpcode(Opcode)) return true;
  if (Opcode == evResetLayerUndo) return true;
  // evNewLayer carries a blend mode there and evCombineLayers nothing.
  return Opcode >= evDeleteLayer && Opcode <= evLine && Opcode != evCombineLayers && FindEvent(Opcode) != nullptr;
}

// A layer event missing from the switch counts as editing, so a newly added one is limited to its
// sender's layers until it is listed here.
bool EventEditsLayer(uint16_t Opcode) {
  if (!EventNamesLayer(Opcode)) return false;
  switch (Opcode) {
    case evSelectLayer:
    case evLayerVisible:
    case evLayerOpacity:
    case evLayerBlend:
    case evLayerSolo:
      return false;
    default:
      return true;
  }
}

bool PeerEventAllowed(const uint8_t* Data, int32_t Length, int32_t Sender, int32_t LayersPerMember) {
  if (Length < 2) return false;
  const uint16_t Opcode = uint16_t(Data[0] | (Data[1] << 8));
  if (!EventEditsLayer(Opcode)) return true;
  // Layers are numbered in blocks per participant: with 2 layers each, layer 3 gives 3 / 2 = 1 and
  // belongs to participant 1. The test for a positive count also guards the division.
  return Length >= 3 && LayersPerMember > 0 && int32_t(Data[2]) / LayersPerMember == Sender;
}

bool ScreenPeerEvents(TEventPacket& Packet, int32_t Sender, int32_t LayersPerMember, bool& Stopped) {
  if (Stopped) return false;
  // Inside a stroke the read position is not at the start of an event, so measuring an opcode
  // there would misread stroke data.
  if (Packet.InStroke()) return true;
  TMyMemory& Memory = Packet.Memory();
  while (Memory.Available() >= 2) {
    const TEventMeasure Event = MeasureEvent(Memory.ReadPointer(), Memory.Available());
    if (Event.Extent == TEventExtent::Unknown) {
      Stopped = true;
      return false;
    }
    if (Event.Extent != TEventExtent::Whole) return true;
    if (PeerEventAllowed(Memory.ReadPointer(), Event.Length, Sender, LayersPerMember)) return true;
    // Closes the gap over the refused event without moving the read position: with 30 bytes
    // available and a 12-byte event, 18 bytes move down and the size shrinks by 12. The loop then
    // measures whatever now stands at the same place.
    uint8_t* At = Memory.Memory() + Memory.ReadPosition();
    const int32_t After = Memory.Available() - Event.Length;
    std::memmove(At, At + Event.Length, size_t(After));
    Memory.Truncate(Memory.Size() - Event.Length);
  }
  return true;
}

TSession::TSession(TSessionObserver& Observer, TTickSource Ticks, uint32_t TickInterval)
    : Observer_(Observer),
      Ticks_(Ticks ? std::move(Ticks) : MonotonicTicks()),
      TickInterval_(TickInterval),
      Timer_(std::make_unique<QTimer>()) {
  Timer_->setInterval(int(TickInterval_));
  QObject::connect(Timer_.get(), &QTimer::timeout, Timer_.get(), [this] { SessionTick(); });
}

TSession::~TSession() {
  Timer_->stop();
  // Destroyed explicitly, because its handlers capture this and implicit destruction would reach
  // Transport_ only after the members declared below it, such as Document_ and the stream arrays.
  Transport_.reset();
}

void TSession::AddMessage(std::string_view Line) { Observer_.AddMessage(std::string(Line)); }

void TSession::StartTimer() { Timer_->start(); }
void TSession::StopTimer() { Timer_->stop(); }

void TSession::NewTransport() {
  // A plain assignment would construct the new transport while the old one still exists.
  Transport_.reset();
  Transport_ = std::make_unique<TMySocket>(Ticks_);
}

void TSession::InstallHandlers() {
  Transport_->SetChatHandler([this] { ShowChat(); });
  Transport_->SetMembersHandler([this] { ShowMembers(); });
  Transport_->SetStreamCutHandler([this](int32_t Member, int32_t Drop) { CutStream(Member, Drop); });
  Transport_->SetActivityHandler([this] {
    // A join the host closed is tried again soon, not a whole tick later;
    // never inside the transport's own notification.
    if (!IsHost_ && Phase_ == TSessionPhase::Joining && Transport_->Status() == kSocketClosed && !RetryDue_) {
      RetryDue_ = true;
      const TMySocket* Closed = Transport_.get();
      QTimer::singleShot(int(kJoinRetryDelayMs), Timer_.get(), [this, Closed] {
        RetryDue_ = false;
        if (!IsHost_ && Phase_ == TSessionPhase::Joining && Transport_.get() == Closed) MemberTick();
      });
    }
    // A join moves on as soon as its messages arrive, not a tick later.
    const bool Joins = IsHost_ ? Transport_->PendingJoins() > 0 || Phase_ == TSessionPhase::Joining
                               : Phase_ == TSessionPhase::Joining && Transport_->Status() != kSocketClosed;
    if (Joins && !TickDue_) {
      TickDue_ = true;
      QTimer::singleShot(0, Timer_.get(), [this] {
        TickDue_ = false;
        if (Transport_ && Phase_ != TSessionPhase::None && Timer_->isActive()) SessionTick();
      });
    }
    if (ActivityHandler_) ActivityHandler_();
  });
}

void TSession::SetActivityHandler(std::function<void()> Handler) { ActivityHandler_ = std::move(Handler); }

bool TSession::Undrawn(int32_t Participant) const {
  if (Transport_->MemberStreamAvailable(Participant) > 0) return true;
  if (Stopped_[size_t(Participant)]) return false;
  const TEventPacket& Packet = Document_->Streams[size_t(Participant)];
  return Packet.InStroke() || (Packet.Memory().Available() > 0 && Packet.HasWholeEvent());
}

bool TSession::Busy() const {
  if (!Transport_ || Document_ == nullptr) return false;
  if (!Transport_->SendIdle()) return true;
  const int32_t Own = Document_->Paper.OwnParticipant();
  const int32_t OwnBytes = Document_->Streams[size_t(Document_->LocalSlot())].Memory().Size();
  if (Phase_ == TSessionPhase::Established && OwnBytes > OwnBytesSent_) return true;
  for (int32_t q = 0; q < MaxMembers_ && q < kParticipantSlots; ++q)
    if (q != Own && Undrawn(q)) return true;
  return false;
}

void TSession::ResetSessionStreams() {
  Stopped_.fill(false);
  Discarded_.fill(0);
}

void TSession::ShowChat() {
  if (!Transport_) return;
  // The handler is not told who wrote, so every present slot is asked and empty texts are skipped.
  for (int32_t i = 0; i < kSlotCount; ++i) {
    if (!Transport_->MemberPresent(i)) continue;
    const std::string Text = Transport_->TakeChatText(i);
    if (!Text.empty()) AddMessage(Joined({"[", EscapeForDisplay(Transport_->MemberName(i)), "] ", EscapeForDisplay(Text)}));
  }
}

std::vector<std::string> TSession::MemberLines() const {
  std::vector<std::string> Lines;
  if (!Transport_) return Lines;
  for (int32_t i = kSlotCount - 1; i >= 0; --i) {
    if (!Transport_->MemberPresent(i)) continue;
    Lines.push_back(Joined({i == 0 ? "@" : "", EscapeForDisplay(Transport_->MemberName(i))}));
  }
  return Lines;
}

void TSession::ShowMembers() { Observer_.ShowMembers(MemberLines()); }

bool TSession::SendChatLine(std::string_view Text) {
  if (Text.empty() || !Transport_ || !Transport_->Joined()) return false;
  Transport_->SendChat(Text);
  AddMessage(Joined({"[", EscapeForDisplay(Transport_->UserName()), "] ", EscapeForDisplay(Text)}));
  return true;
}

bool TSession::OpenSharedDocument(int32_t Own) {
  TDrawingEngine* Engine = Observer_.CreateSharedDocument();
  if (Engine == nullptr ||
      !Engine->OpenSessionDocument(CanvasWidth_, CanvasHeight_, MaxMembers_, LayersPerMember_, Own, Ticks_()))
    return false;
  // Set only once the engine has built the document, so a failed opening leaves Document_
  // unchanged. The stream state is reset before the observer hears of the document.
  Document_ = Engine;
  ResetSessionStreams();
  Observer_.SharedDocumentOpened(*Engine);
  return true;
}

bool TSession::StartFromLobby(const TLobbyHandOver& HandOver) {
  if (Document_ != nullptr && Document_->Paper.Session() == 1) return false;
  if (HandOver.IsServer) {
    THostSettings Settings;
    Settings.UserName = HandOver.User;
    Settings.Password = HandOver.Password;
    Settings.Width = HandOver.X;
    Settings.Height = HandOver.Y;
    Settings.Port = HandOver.Port;
    Settings.MaxMembers = HandOver.MaxConnections;
    Settings.LayersPerMember = HandOver.Layer;
    return StartHosting(Settings);
  }
  TJoinSettings Settings;
  Settings.UserName = HandOver.User;
  Settings.Password = HandOver.Password;
  Settings.Port = std::clamp(HandOver.Port, 0, 65535);
  Settings.Address = HandOver.IPAddress;
  StartJoining(Settings);
  // StartJoining reports no result, so true means only that the attempt was begun.
  return true;
}

void TSession::EndSession() {
  Observer_.ShowMembers({});
  StopTimer();
  Transport_.reset();
  // Only a running session becomes Ended; a more specific outcome recorded earlier, such as Lost,
  // survives.
  if (Outcome_ == TSessionOutcome::Running) Outcome_ = TSessionOutcome::Ended;
  Phase_ = TSessionPhase::None;
  JoinStep_ = 0;
  Document_ = nullptr;
  Observer_.LockControls(false);
  Observer_.SessionEnded();
}

bool TSession::BeginSessionEnd() {
  // Has to run before EndSession, which resets the phase and destroys the transport that are both
  // examined here.
  const bool WasLost = Phase_ == TSessionPhase::Lost;
  if (IsHost_ && Transport_) {
    AddMessage(kMsgServerClosed);
    Observer_.NotifyLobby(TLobbyMessage::SessionEnded);
  }
  return WasLost;
}

void TSession::SessionTick() {
  if (IsHost_)
    HostTick();
  else
    MemberTick();
}

// ---------------------------------------------------------------- update steps

uint32_t TSession::PacingInterval() const {
  // At least one other participant is assumed, which avoids a division by zero. With 3 members the
  // interval is 1000 / (2 * 120) = 4 ms after truncation.
  const int32_t Others = std::max(MaxMembers_ - 1, 1);
  return uint32_t(1000 / (Others * 120));
}

bool TSession::StreamStopped(int32_t Participant) const {
  return Participant >= 0 && Participant < kParticipantSlots && Stopped_[size_t(Participant)];
}

// Falls back to the null view, so the interpreter has a view to work with even when the document
// is not on screen.
TPaperView& TSession::View() {
  TPaperView* View = Document_ != nullptr ? Observer_.ViewOf(*Document_) : nullptr;
  return View != nullptr ? *View : View_;
}

void TSession::UpdateStep() {
  if (Document_ == nullptr) return;
  if (Document_->Paper.Session() == 1 && !NetworkPass()) return;
  // Checked again because the network pass calls the observer, which may have ended the session.
  // An open local stroke holds back both merging and sending.
  if (Document_ == nullptr || Document_->LocalStrokeOpen()) return;
  if (Document_->Paper.Session() == 1) MergeRecording();
  SendOwnEvents();
}

bool TSession::NetworkPass() {
  if (!Transport_ || Document_ == nullptr) return true;
  if (!IsHost_ && (Transport_->Status() != kSocketReady || HostSilent())) {
    Phase_ = TSessionPhase::Lost;
    Outcome_ = TSessionOutcome::Lost;
    Document_->Paper.SetSession(0);
    Observer_.LockControls(false);
    StopTimer();
    // The observer closes the window, which may end the session at once.
    Observer_.SharedDocumentLost(*Document_);
    return false;
  }
  ReceivePump(Phase_ == TSessionPhase::Established ? Document_->Paper.OwnParticipant() : 0);
  Observer_.ShowCaption(StatisticsCaption());
  Transport_->Pump();
  return true;
}

bool TSession::HostSilent() {
  const uint32_t Now = Ticks_();
  if (Transport_->BytesReceived() != HeardBytes_) {
    HeardBytes_ = Transport_->BytesReceived();
    LastHeard_ = Now;
    return false;
  }
  return uint32_t(Now - LastHeard_) > kHostSilenceMs;
}

std::string TSession::StatisticsCaption() const {
  if (!Transport_) return {};
  int32_t Sync = 100;
  if (Document_ != nullptr && MaxMembers_ >= 2) {
    const int32_t Own = Document_->Paper.OwnParticipant();
    double Sum = 0;
    // Averages over all other places, present or not: with 3 members and progress values of 100
    // and 51, the sum 151 / 2 is cut to 75.
    for (int32_t i = 0; i < MaxMembers_ && i < kParticipantSlots; ++i)
      if (i != Own) Sum += double(Document_->Streams[size_t(i)].Memory().ReadProgress());
    Sync = int32_t(Sum / double(MaxMembers_ - 1));
  }
  return std::string(IsHost_ ? "<Server> " : "<Client> ") + "SEND:" + std::to_string(Transport_->BytesSent()) +
         " " + "RECV:" + std::to_string(Transport_->BytesReceived()) + " SYNC:" + std::to_string(Sync) + "[%]";
}

void TSession::ReceivePump(int32_t Own) {
  if (!Transport_ || Document_ == nullptr || MaxMembers_ < 2) return;
  // A participant that left is still visited while its events wait: what
  // it sent is drawn at the same pace on every side.
  int32_t Found = -1;
  for (int32_t Tries = 0; Tries < MaxMembers_; ++Tries) {
    ReceiveCursor_ = ReceiveCursor_ + 1 >= MaxMembers_ ? 0 : ReceiveCursor_ + 1;
    if (ReceiveCursor_ != Own && ReceiveCursor_ < kParticipantSlots &&
        (Transport_->MemberPresent(ReceiveCursor_) || Undrawn(ReceiveCursor_))) {
      Found = ReceiveCursor_;
      break;
    }
  }
  if (Found < 0 || Found >= kParticipantSlots) return;
  MoveReceived(Found);
  const uint32_t Now = Ticks_();
  if (uint32_t(Now - Document_->LastReplayStep) < PacingInterval()) return;
  Document_->LastReplayStep = Now;
  bool RefreshAll = false;
  if (StepParticipant(Found, RefreshAll)) Observer_.PictureChanged(*Document_, RefreshAll);
}

void TSession::MoveReceived(int32_t Participant) {
  const int32_t Count = Transport_->MemberStreamAvailable(Participant);
  if (Count <= 0) return;
  if (Stopped_[size_t(Participant)]) {
    Scratch_.resize(size_t(Count));
    if (Transport_->ReadMemberStream(Participant, Scratch_.data(), Count))
      Discarded_[size_t(Participant)] += Count;
    return;
  }
  TMyMemory& Memory = Document_->Streams[size_t(Participant)].Memory();
  // Events sent far faster than anyone draws would hold the host's memory.
  if (IsHost_ && Memory.Available() > kMaxUndrawnBytes - Count) {
    Transport_->DisconnectMember(Participant);
    return;
  }
  Memory.EnsureCapacity(Count);
  if (Transport_->ReadMemberStream(Participant, Memory.WritePointer(), Count)) Memory.Advance(Count);
}

bool TSession::StepParticipant(int32_t Participant, bool& RefreshAll) {
  RefreshAll = false;
  TEventPacket& Packet = Document_->Streams[size_t(Participant)];
  if (!ScreenPeerEvents(Packet, Participant, LayersPerMember_, Stopped_[size_t(Participant)])) return false;
  const int32_t Before = Packet.Memory().ReadPosition();
  const bool WasInStroke = Packet.InStroke();
  uint16_t Opcode = 0;
  Document_->Paper.Interpret(Packet, Document_->Strokes[size_t(Participant)], View(), Opcode, RefreshAll);
  // Entering or leaving a stroke counts as progress even if the position stands still;
  // InterpretAllReceived relies on false to end its loop.
  return Packet.Memory().ReadPosition() != Before || WasInStroke != Packet.InStroke();
}

void TSession::CutStream(int32_t Participant, int32_t ReadBytesToDrop) {
  if (Participant < 0 || Participant >= kParticipantSlots || ReadBytesToDrop <= 0) return;
  int64_t& Discarded = Discarded_[size_t(Participant)];
  // Discarded bytes were read after those in the packet, so they absorb the cut first: dropping 50
  // with 30 discarded leaves 20 to remove from the packet's end.
  const int64_t FromPacket = int64_t(ReadBytesToDrop) - Discarded;
  Discarded = 0;
  if (Document_ == nullptr) return;
  TMyMemory& Memory = Document_->Streams[size_t(Participant)].Memory();
  if (FromPacket > 0) {
    // Never cuts below the read position, since interpreted bytes cannot be taken back: with size
    // 200, position 190 and 20 to remove, 190 bytes are kept.
    const int64_t Keep = std::max<int64_t>(int64_t(Memory.Size()) - FromPacket, Memory.ReadPosition());
    Memory.Truncate(int32_t(Keep));
  }
  // The word that stopped the stream went with the cut: the number's next
  // owner starts clean.
  if (Memory.ReadPosition() >= Memory.Size()) Stopped_[size_t(Participant)] = false;
}

void TSession::MergeRecording() {
  if (Document_ != nullptr && Document_->Paper.Session() == 1) Document_->MergeSlots();
}

void TSession::SendOwnEvents() {
  if (!Transport_ || Document_ == nullptr || Phase_ != TSessionPhase::Established) return;
  if (Transport_->PendingJoins() > 0) return;
  const TEventPacket& Own = Document_->Streams[size_t(Document_->LocalSlot())];
  // A stroke still open has no final point count yet.
  if (Own.InStroke()) return;
  const TMyMemory& Memory = Own.Memory();
  if (Memory.Size() <= OwnBytesSent_) return;
  // OwnBytesSent_ is an offset into the local stream and grows by what was actually queued. With
  // 10000 new bytes, three calls queue 4080, 4080 and 1840. It stays valid only while bytes
  // already sent keep their place in that stream.
  OwnBytesSent_ +=
      Transport_->SendEvents(kDestinationAll, Memory.Memory() + OwnBytesSent_, Memory.Size() - OwnBytesSent_);
}

void TSession::InterpretAllReceived() {
  if (!Transport_ || Document_ == nullptr) return;
  if (Document_->Paper.Session() != 1 && Phase_ != TSessionPhase::Lost) return;
  const int32_t Own = Document_->Paper.OwnParticipant();
  for (int32_t q = 0; q < MaxMembers_ && q < kParticipantSlots; ++q) {
    if (q == Own) continue;
    MoveReceived(q);
    bool RefreshAll = false;
    while (StepParticipant(q, RefreshAll)) {
    }
  }
  // Offline again after a loss, so the own number is named.
  Document_->MergeSlots(Own);
}

}  // namespace quillora
