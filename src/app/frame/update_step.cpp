/*
 * Runs one pass of the main loop against the active window. Tab is polled first because it needs
 * no window. Recovery and the session's network pass come before the point where an open local
 * stroke ends the pass, so both go on while the user draws. Journal, tool windows, session merge,
 * replay, status and session send follow in that order, all measured against one clock reading.
 */
#include "app/frame/update_step.h"

#include "app/windows/tool_mode.h"
#include "events/drawing_engine.h"

namespace quillora {

void TUpdateStep::Run() {
  const uint32_t Now = Host_.Now();
  // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFF00 to 0x100 gives 512,
  // which is over 300.
  if (uint32_t(Now - LastTabTime_) > kTabInterval && Host_.TabDown()) {
    Host_.HandleTab();
    LastTabTime_ = Now;
  }
  TUpdateTarget* Window = Host_.ActiveWindow();
  if (!Window) return;
  TDrawingEngine& Engine = Window->Engine();

  if (Engine.RecoverySaveDue(Now, Host_.HotkeyHeld())) {
    Engine.SaveRecovery(Host_.RecoveryFile());
    Host_.RecoverySaved(*Window);
  }
  const bool InSession = Engine.Paper.Session() == 1;
  if (InSession && !Host_.SessionPass(*Window)) return;
  // Status is held back too, but its timer keeps its old value, so it can run soon after the
  // stroke ends.
  if (Engine.LocalStrokeOpen() && !Engine.Replaying) return;
  if (!Engine.Replaying) Host_.Journal(*Window);

  Host_.FollowActiveWindow(*Window);
  Host_.PreviewTick();

  if (InSession) Host_.SessionMerge(*Window);
  if (Engine.Replaying) Replay(*Window, Now);
  if (uint32_t(Now - LastStatusTime_) > kStatusInterval) Status(*Window, Now);
  if (InSession) Host_.SessionSend(*Window);
}

void TUpdateStep::Replay(TUpdateTarget& Window, uint32_t Now) {
  TDrawingEngine& Engine = Window.Engine();
  const TReplayStep Step = Engine.ReplayStep(Now, Host_.EventWait(), Window.PaperView());
  if (!Step.Ran) return;
  if (Step.RefreshAll) Window.FullRefresh(false);
  if (Step.EventStarted && Step.Opcode == evSelectLayer) Host_.LayerSelected();
  if (Step.EventStarted && Step.Opcode <= kLastStrokeOpcode) {
    const TStroke& Brush = Engine.Strokes[size_t(Engine.LocalSlot())];
    if (Step.BrushChanged) Host_.ReplayBrushChanged(Brush);
    if (Brush.Colour != LastShownColour_) {
      LastShownColour_ = Brush.Colour;
      Host_.ReplayColourShown(Brush.Colour);
    }
  }
  if (Step.Ended || Step.Stopped) {
    Window.SetCaption(Step.Caption);
    Host_.SetPacingOn();
  }
}

void TUpdateStep::Status(TUpdateTarget& Window, uint32_t Now) {
  TDrawingEngine& Engine = Window.Engine();
  const bool MoveDrag = Host_.ToolMode().MoveState() == TDragState::Dragging;
  const uint32_t Quiet = uint32_t(Now - Engine.LastInputTime);
  if (!MoveDrag) {
    // After 1000 ms without input a document outside a session refreshes, while one in a session
    // waits until 3000 ms have passed, replaying or not.
    if (Engine.Paper.Session() != 1 ? (Engine.Replaying || Quiet > kStatusInterval) : Quiet > kSessionQuietTime)
      Host_.RefreshToolWindows();
  }
  if (Engine.Replaying) Window.SetCaption(Engine.ReplayingCaption(Now));
  if (const TLayerMng* Layers = Engine.Paper.Layers())
    Host_.ShowMemory(Host_.Text("msgLayerMemory") + std::to_string(Engine.Paper.MemoryUsage() / 1024) + "KB",
                     "Layer: " + std::to_string(Layers->PixelMemory() / 1024) + "[KB] / Undo: " +
                         std::to_string(Layers->UndoMemory() / 1024) + "[KB]");
  LastStatusTime_ = Now;
}

}  // namespace quillora
