#pragma once

// The frame's part in sessions, as the network window sees it.

#include <string>

#include "app/frame/main_frame.h"
#include "app/windows/net_window.h"

namespace quillora {

// What the network window asks of the frame: the shared document's window,
// messages, the save dialog and the lobby program.
struct TQuilloraMain::TSessionHost final : TNetWindowHost {
  explicit TSessionHost(TQuilloraMain& Frame) : Frame_(Frame) {}

  TDrawingEngine* CreateSharedDocument() override;
  void SharedDocumentOpened(TDrawingEngine& Engine) override;
  TPaperView* ViewOf(TDrawingEngine& Engine) override;
  void PictureChanged(TDrawingEngine& Engine, bool RefreshAll) override;
  void SharedDocumentLost(TDrawingEngine& Engine) override;
  void SessionEnded() override;
  void NotifyLobby(TLobbyMessage Message) override;
  void Inform(const std::string& Text) override;
  std::string ChooseEventFile() override;
  // A window made for a document that was never opened.
  void Discard();

  TQuilloraMain& Frame_;
  TDrawWindow* Pending_ = nullptr;
};

}  // namespace quillora
