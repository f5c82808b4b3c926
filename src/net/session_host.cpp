#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <algorithm>
#include <array>

#include "net/session.h"

namespace quillora {

namespace {

// The computer's name and its first IPv4 address, preferring one that other
// computers can reach; empty when there is no name.
void LookUpThisHost(std::string& Name, std::string& Address) {
  Name = QHostInfo::localHostName().toStdString();
  Address.clear();
  if (Name.empty()) return;
  std::string Loopback;
  for (const QHostAddress& A : QNetworkInterface::allAddresses()) {
    if (A.protocol() != QAbstractSocket::IPv4Protocol) continue;
    if (A.isLoopback()) {
      // Kept aside rather than returned, so a machine with nothing but loopback still has an
      // address to show.
      if (Loopback.empty()) Loopback = A.toString().toStdString();
      continue;
    }
    Address = A.toString().toStdString();
    return;
  }
  Address = Loopback;
}

}  // namespace

bool TSession::StartHosting(const THostSettings& Settings) {
  Observer_.ClearMessages();
  AddMessage(kMsgServerStandby);
  std::string Name, Address;
  LookUpThisHost(Name, Address);
  if (!Name.empty() && !Address.empty()) {
    AddMessage(std::string(kMsgHostNamePrefix) + EscapeForDisplay(Name));
    AddMessage(std::string(kMsgHostAddressPrefix) + Address);
  }
  OwnBytesSent_ = 0;
  JoinStep_ = 0;
  Phase_ = TSessionPhase::Established;
  IsHost_ = true;
  Outcome_ = TSessionOutcome::Running;
  Document_ = nullptr;

  NewTransport();
  if (!Transport_->StartServer(std::clamp(Settings.Port, 0, 65535), Settings.UserName, Settings.Password,
                               Settings.ListenAddress)) {
    AddMessage(std::string(kMsgListenFailed) + " " + EscapeForDisplay(Transport_->ErrorText()));
    Outcome_ = TSessionOutcome::ListenFailed;
    EndSession();
    return false;
  }
  InstallHandlers();

  CanvasWidth_ = std::clamp(Settings.Width, kMinCanvasSide, kMaxHostCanvasSide);
  CanvasHeight_ = std::clamp(Settings.Height, kMinCanvasSide, kMaxHostCanvasSide);
  MaxMembers_ = std::clamp(Settings.MaxMembers, kMinSessionMembers, kMaxSessionMembers);
  Transport_->SetUsableNumbers(MaxMembers_);
  LayersPerMember_ = std::clamp(Settings.LayersPerMember, kMinLayersPerMember, kMaxLayersPerMember);
  if (!OpenSharedDocument(0)) {
    AddMessage(kMsgNoDocument);
    Outcome_ = TSessionOutcome::NoDocument;
    EndSession();
    return false;
  }
  Observer_.LockControls(true);
  StartTimer();
  ShowMembers();
  return true;
}

// Also ends a successful join. It leaves the accept lock alone, so HostJoinStep releases that
// first where it has to.
void TSession::AbandonJoin() {
  Phase_ = TSessionPhase::Established;
  JoinStep_ = 0;
}

void TSession::HostTick() {
  if (!Transport_) return;
  if (Transport_->PendingJoins() > 0) {
    Phase_ = TSessionPhase::Joining;
    JoinStep_ = 0;
    Transport_->JoinNoticed();
    if (Transport_->LoggedInCount() >= MaxMembers_ - 1) Observer_.NotifyLobby(TLobbyMessage::JoinNoticed);
  }
  if (Transport_->PendingLeaves() > 0) {
    AddMessage(DepartureText(Transport_->LastLeftName(), Transport_->LoggedInCount()));
    Transport_->LeaveNoticed();
    Observer_.NotifyLobby(TLobbyMessage::MemberLeft);
  }
  if (Phase_ == TSessionPhase::Joining) HostJoinStep(Transport_->LastJoined());
  // Also while the update loop rests (the program is in the background):
  // keep-alives and relayed traffic keep flowing.
  Transport_->Pump();
}

void TSession::HostJoinStep(int32_t Member) {
  TMySocket& T = *Transport_;
  // A newcomer that has left is neither admitted nor announced.
  if (!T.MemberPresent(Member)) {
    // The transport unlocks for a newcomer that leaves undecided, not for
    // one already admitted.
    if (JoinStep_ == 2) T.SetAcceptLock(false);
    AbandonJoin();
    return;
  }
  switch (JoinStep_) {
    case 0:
      if (T.MemberLoggedIn(Member)) JoinStep_ = 1;
      break;
    case 1: {
      int32_t Status = kJoinAdmitted;
      // A number of M or above would own no layers of the shared document.
      // Connections that have not logged in are nobody's seat.
      if (T.LoggedInCount() > MaxMembers_ || Member >= MaxMembers_) Status = kJoinFull;
      if (!T.MemberPasswordMatches(Member)) Status = kJoinWrongPassword;
      if (Status == kJoinAdmitted) T.AdmitMember(Member);
      const std::array<int32_t, 6> Block = {kProtocolVersion, Status,      CanvasWidth_,
                                            CanvasHeight_,    MaxMembers_, LayersPerMember_};
      for (const int32_t Value : Block) {
        uint8_t Bytes[4];
        WriteInt32(Bytes, Value);
        T.SendEvents(Member, Bytes, 4);
      }
      T.SendMemberList();
      if (Status != kJoinAdmitted) {
        T.RefuseMember(Member);
        AbandonJoin();
        return;
      }
      // The current look of the layers the newcomer does not own, to the
      // newcomer alone: the others have it already.
      const TLayerMng* Stack = Document_ != nullptr ? Document_->Paper.Layers() : nullptr;
      if (Stack != nullptr) {
        TEventPacket Echo;
        for (int32_t i = 0; i < MaxMembers_ * LayersPerMember_ && Stack->HasLayer(i); ++i) {
          if (i / LayersPerMember_ == Member) continue;
          Echo.WriteLayerVisible(i, Stack->LayerVisible(i));
          Echo.WriteLayerOpacity(i, Stack->LayerOpacity(i));
          Echo.WriteLayerBlend(i, int32_t(Stack->LayerMode(i)));
        }
        const TMyMemory& Bytes = Echo.Memory();
        for (int32_t Sent = 0; Sent < Bytes.Size();)
          Sent += std::max(T.SendEvents(Member, Bytes.Memory() + Sent, Bytes.Size() - Sent), 1);
      }
      JoinStep_ = 2;
      break;
    }
    case 2:
      AddMessage(ArrivalText(T.MemberName(Member), T.MemberAddress(Member), T.LoggedInCount()));
      AddMessage("");
      T.SetAcceptLock(false);
      AbandonJoin();
      break;
    default:
      AbandonJoin();
      break;
  }
}

}  // namespace quillora
