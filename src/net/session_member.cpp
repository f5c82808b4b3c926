/*
 * Runs the joining member's side of a session, from the first connection to an open shared
 * document. StartJoining resets the state and starts the transport; after that each MemberTick
 * reads the connection status, pumps the transport and moves JoinStep_ on: 0 waits for the
 * transport to be joined, 1 for the host's welcome block, 2 opens the document. A join that fails
 * ends in FailJoin, which records the outcome and ends the session. The settings are kept so that
 * a join closed early can be started again.
 */
#include <algorithm>
#include <array>

#include "net/session.h"

namespace quillora {

void TSession::StartJoining(const TJoinSettings& Settings) {
  OwnBytesSent_ = 0;
  JoinStep_ = 0;
  Phase_ = TSessionPhase::Joining;
  IsHost_ = false;
  Outcome_ = TSessionOutcome::Running;
  Document_ = nullptr;
  // Both the retry window and the join timeout count from JoinStarted_. A retry leaves it alone,
  // so repeated attempts cannot stretch either limit.
  JoinStarted_ = LastHeard_ = Ticks_();
  HeardBytes_ = 0;
  JoinSettings_ = Settings;
  NewTransport();
  Transport_->StartClient(Settings.Address, Settings.Port, Settings.UserName, Settings.Password);
  InstallHandlers();
  Observer_.LockControls(true);
  StartTimer();
  Observer_.ClearMessages();
  AddMessage(ConnectingText(Settings.Address));
}

void TSession::FailJoin(std::string_view Line, TSessionOutcome Outcome) {
  AddMessage(Line);
  Outcome_ = Outcome;
  EndSession();
}

void TSession::MemberTick() {
  if (!Transport_) return;
  // Read before Pump, so a close that happens while pumping is acted on at the next tick.
  const uint8_t Status = Transport_->Status();
  if (Status == kSocketFailed) {
    FailJoin(kMsgUnreachable, TSessionOutcome::Unreachable);
    return;
  }
  if (Status == kSocketClosed) {
    // Once the document exists the update loop handles the loss. Before,
    // a refusal the host sent just before closing still counts.
    if (Phase_ != TSessionPhase::Joining) return;
    // On Refused, TakeWelcomeBlock has already called FailJoin, so nothing more is reported. An
    // accepted block does not stop here: the connection is gone, and the code goes on to retry or
    // fail.
    if (Transport_->Joined() && Transport_->MemberStreamAvailable(0) >= kWelcomeBlockBytes &&
        TakeWelcomeBlock() == TWelcome::Refused)
      return;
    // A host busy with another join closes at once: try again a while.
    if (Transport_->ErrorText().empty() && uint32_t(Ticks_() - JoinStarted_) < kJoinRetryMs) {
      // The new transport has to be joined afresh and has no handlers yet, so the step goes back
      // to 0 and the handlers are installed again.
      JoinStep_ = 0;
      NewTransport();
      Transport_->StartClient(JoinSettings_.Address, JoinSettings_.Port, JoinSettings_.UserName,
                              JoinSettings_.Password);
      InstallHandlers();
      return;
    }
    const std::string& Why = Transport_->ErrorText();
    FailJoin(Why.empty() ? std::string(kMsgConnectionDropped)
                         : std::string(kMsgConnectionDropped) + " " + EscapeForDisplay(Why),
             TSessionOutcome::ConnectionDropped);
    return;
  }
  Transport_->Pump();
  // Pump also serves an established session; the timeout and the steps below belong to the join
  // alone.
  if (Phase_ != TSessionPhase::Joining) return;
  // Neither a refusal nor a closed connection ever comes from a host that
  // does not answer at all.
  if (uint32_t(Ticks_() - JoinStarted_) > kJoinTimeoutMs) {
    FailJoin(kMsgUnreachable, TSessionOutcome::Unreachable);
    return;
  }
  // At most one step is taken per tick, so a welcome block accepted now opens the document at the
  // next one.
  switch (JoinStep_) {
    case 0:
      if (Transport_->Joined()) {
        AddMessage(kMsgRecognised);
        JoinStep_ = 1;
      }
      break;
    case 1:
      // A partly received block stays in the stream. The result needs no check: a refusal has
      // ended the session, and acceptance has set JoinStep_ to 2.
      if (Transport_->MemberStreamAvailable(0) >= kWelcomeBlockBytes) TakeWelcomeBlock();
      break;
    case 2: {
      const int32_t Own = Transport_->OwnNumber();
      if (!OpenSharedDocument(Own)) {
        FailJoin(kMsgNoDocument, TSessionOutcome::NoDocument);
        return;
      }
      ResetOwnLayers(Own);
      OwnBytesSent_ = 0;
      JoinStep_ = 0;
      Phase_ = TSessionPhase::Established;
      Observer_.HideNetworkWindow();
      AddMessage(kMsgJoinComplete);
      AddMessage("");
      break;
    }
    default:
      break;
  }
}

TSession::TWelcome TSession::TakeWelcomeBlock() {
  std::array<uint8_t, kWelcomeBlockBytes> Block{};
  // Accepted here means just "not refused": JoinStep_ is unchanged, so step 1 tries again at the
  // next tick.
  if (!Transport_->ReadMemberStream(0, Block.data(), kWelcomeBlockBytes)) return TWelcome::Accepted;
  std::array<int32_t, 6> V{};
  // Six little-endian values at offsets 0 to 20: version, status, width, height, members, layers.
  // The block must therefore hold at least 24 bytes.
  for (size_t i = 0; i < V.size(); ++i) V[i] = ReadInt32(Block.data() + 4 * i);
  const int32_t Version = V[0], Status = V[1];
  if (Version != kProtocolVersion) {
    FailJoin(kMsgVersionMismatch, TSessionOutcome::VersionMismatch);
    return TWelcome::Refused;
  }
  if (Status == kJoinFull) {
    FailJoin(kMsgSessionFull, TSessionOutcome::SessionFull);
    return TWelcome::Refused;
  }
  if (Status == kJoinWrongPassword) {
    FailJoin(kMsgWrongPassword, TSessionOutcome::WrongPassword);
    return TWelcome::Refused;
  }
  // The own number comes from the transport, not the block. Number 0 is the host's, and the number
  // must lie below the member count: with 4 members, 3 passes that test and 4 does not.
  const int32_t Own = Transport_->OwnNumber();
  const int32_t Width = V[2], Height = V[3], Members = V[4], Layers = V[5];
  // A session this side could not take part in, or a status it does not
  // know, ends the join rather than open a document from it.
  const bool Sound = Status == kJoinAdmitted && CanvasSizeFits(Width, Height) && Members >= kMinSessionMembers &&
                     Members <= kMaxSessionMembers && Layers >= kMinLayersPerMember &&
                     Layers <= kMaxLayersPerMember && Own >= 1 && Own < kSlotCount && Own < Members;
  if (!Sound) {
    FailJoin(std::string(kMsgBadWelcome) + " (status " + std::to_string(Status) + ", number " +
                 std::to_string(Own) + ", canvas " + std::to_string(Width) + " x " + std::to_string(Height) +
                 ", members " + std::to_string(Members) + ", layers " + std::to_string(Layers) + ")",
             TSessionOutcome::BadWelcome);
    return TWelcome::Refused;
  }
  // Stored after all the checks, so a refused block leaves the session's sizes as they were.
  CanvasWidth_ = Width;
  CanvasHeight_ = Height;
  MaxMembers_ = Members;
  LayersPerMember_ = Layers;
  AddMessage(kMsgCanvasReceived);
  AddMessage(LayersPerMemberText(Layers));
  JoinStep_ = 2;
  return TWelcome::Accepted;
}

// Puts the member's own layers into a known state, making each change on the local stack and
// writing the matching event to the local stream in the same order. The own layers are one run of
// LayersPerMember_: number 2 with 3 layers each has layers 6, 7 and 8. Document_ must already be
// open.
void TSession::ResetOwnLayers(int32_t Own) {
  TLayerMng* Stack = Document_->Paper.Layers();
  if (Stack == nullptr) return;
  TEventPacket& Stream = Document_->Streams[size_t(Document_->LocalSlot())];
  for (int32_t k = 0; k < LayersPerMember_; ++k) {
    const int32_t j = Own * LayersPerMember_ + k;
    Stack->ClearLayer(j);
    Stream.WriteClearLayer(j);
    Stack->ResetUndo(j);
    Stream.WriteResetLayerUndo(j);
    Stack->SetLayerVisible(j, true);
    Stream.WriteLayerVisible(j, true);
    Stack->SetLayerMode(j, bmMultiply);
    Stream.WriteLayerBlend(j, bmMultiply);
    Stack->SetLayerOpacity(j, 255);
    Stream.WriteLayerOpacity(j, 255);
  }
  // One recomposition after the loop covers all the changed layers.
  Document_->Paper.RecompositeAll();
  Observer_.PictureChanged(*Document_, true);
}

}  // namespace quillora
