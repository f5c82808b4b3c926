#pragma once

#include <cstdint>
#include <string>

#include "app/frame/key_state.h"
#include "document/display.h"

namespace quillora {

class TDrawingEngine;
class TPaperView;
class TStroke;
class TToolMode;

// A drawing window as the update step drives it.
class TUpdateTarget {
 public:
  virtual ~TUpdateTarget() = default;
  virtual TDrawingEngine& Engine() = 0;
  virtual TPaperView& PaperView() = 0;
  virtual void FullRefresh(bool Recenter) = 0;
  virtual void SetCaption(const std::string& Caption) = 0;
};

// The program around the update step: its clock, keys, tools, brush and the
// tool windows the step keeps current.
class TUpdateHost {
 public:
  virtual ~TUpdateHost() = default;
  virtual uint32_t Now() const = 0;
  virtual bool TabDown() const = 0;
  virtual void HandleTab() = 0;
  virtual bool HotkeyHeld() const = 0;
  virtual bool EventWait() const = 0;
  virtual TUpdateTarget* ActiveWindow() = 0;
  virtual TToolMode& ToolMode() = 0;

  virtual std::string RecoveryFile() const = 0;
  virtual void RecoverySaved(TUpdateTarget& Window) = 0;
  // A recorded edit may have been completed: the crash journal takes it.
  virtual void Journal(TUpdateTarget& Window) = 0;

  // The session's network pass; false ends the step (the window is gone).
  virtual bool SessionPass(TUpdateTarget& Window) = 0;
  virtual void SessionMerge(TUpdateTarget& Window) = 0;
  virtual void SessionSend(TUpdateTarget& Window) = 0;

  // The tool windows follow the active window when it changed.
  virtual void FollowActiveWindow(TUpdateTarget& Window) = 0;
  virtual void PreviewTick() = 0;
  virtual void LayerSelected() = 0;
  virtual void ReplayBrushChanged(const TStroke& Brush) = 0;
  virtual void ReplayColourShown(uint32_t Colour) = 0;
  // The periodic refresh of the preview and layer windows.
  virtual void RefreshToolWindows() = 0;
  virtual void ShowMemory(const std::string& Caption, const std::string& Status) = 0;
  virtual std::string Text(std::string_view Key) const = 0;
  virtual void SetPacingOn() = 0;
};

// One step of the program's main loop, run by its timer or, while a window
// replays or a document is in a session, continuously.
class TUpdateStep {
 public:
  static constexpr uint32_t kTabInterval = 300;
  static constexpr uint32_t kStatusInterval = 500;
  static constexpr uint32_t kSessionQuietTime = 3000;

  explicit TUpdateStep(TUpdateHost& Host) : Host_(Host) {}

  void Run();

 private:
  void Replay(TUpdateTarget& Window, uint32_t Now);
  void Status(TUpdateTarget& Window, uint32_t Now);

  TUpdateHost& Host_;
  uint32_t LastTabTime_ = 0;
  uint32_t LastStatusTime_ = 0;
  uint32_t LastShownColour_ = 0;
};

}  // namespace quillora
