/*
 * Carries out the drags that scroll or turn the view, shift the active layer and set the brush
 * width. A left press starts the drag in the shared mode object, each move asks that object for a
 * result and applies it, and the release ends it. Moves arrive here without a drag too, so each
 * Move returns early when the mode object has no result. The layer's own pixels change at the end
 * of its drag, not during it.
 */
#include "app/tools/drag_tools.h"

#include "app/windows/draw_window.h"

namespace quillora {

// ---- hand ----

void THandTool::Press(TDrawWindow&, const TToolEvent& E) {
  if (E.Button == Qt::LeftButton) Mode_.HandPress(E.Screen, E.Keys);
}

void THandTool::Move(TDrawWindow& W, const TToolEvent& E) {
  // HandDrag works on this copy, which goes back to the window only when the drag had an effect.
  TScrollPositions Positions = W.ScrollPositions();
  if (!Mode_.HandDrag(E.Screen, E.Keys, W.Paper().Display(), Positions)) return;
  W.SetScrollPositions(Positions);
  W.RefreshView();
  W.Host().ViewMoved();
}

bool THandTool::Release(TDrawWindow&, const TToolEvent&) {
  Mode_.HandRelease();
  return false;
}

std::optional<TToolCursor> THandTool::Cursor() const {
  if (Mode_.Tool() == kToolHand || Mode_.HandState() != TDragState::Off) return TToolCursor::HandPoint;
  return std::nullopt;
}

// ---- rotate ----

void TRotateTool::Press(TDrawWindow&, const TToolEvent& E) {
  if (E.Button == Qt::LeftButton) Mode_.RotatePress(E.Screen, E.Keys);
}

void TRotateTool::Move(TDrawWindow& W, const TToolEvent& E) {
  if (!Mode_.RotateDrag(E.Screen, W.Paper().Display(), W.ClientSize())) return;
  W.SetScrollBarsVisible(false);
  W.RefreshView();
}

bool TRotateTool::Release(TDrawWindow&, const TToolEvent&) {
  Mode_.RotateRelease();
  return false;
}

std::optional<TToolCursor> TRotateTool::Cursor() const {
  if (Mode_.Tool() == kToolRotate || Mode_.RotateState() != TDragState::Off) return TToolCursor::HandPoint;
  return std::nullopt;
}

// ---- move layer ----

void TMoveTool::Press(TDrawWindow& W, const TToolEvent& E) {
  // Stored before the button is tested, so LastScreen() is current even when no drag starts.
  LastScreen_ = E.Screen;
  if (E.Button == Qt::LeftButton && !W.Engine().Replaying) Mode_.MovePress(E.Screen, E.Keys);
}

void TMoveTool::Move(TDrawWindow& W, const TToolEvent& E) {
  LastScreen_ = E.Screen;
  const std::optional<TLayerOffset> Offset = Mode_.MoveDrag(E.Screen, W.Paper().Display());
  TPaper& P = W.Paper();
  if (!Offset || !P.Layers()) return;
  // A preview only: the composite is rebuilt with the layer shifted, while the layer itself waits
  // for Finish.
  P.RecompositeShifted(P.Layers()->ActiveIndex(), Offset->DX, Offset->DY);
  P.PaintWindow(W.PaperView());
}

bool TMoveTool::Release(TDrawWindow& W, const TToolEvent& E) {
  LastScreen_ = E.Screen;
  Finish(W, E.Screen);
  return false;
}

void TMoveTool::Finish(TDrawWindow& W, TViewPoint Screen) {
  const std::optional<TLayerOffset> Offset = Mode_.MoveRelease(Screen, W.Paper().Display());
  TDrawingEngine& Engine = W.Engine();
  // MoveRelease has already been called here, so the mode object hears of the release even when no
  // edit may be written.
  if (!Offset || !Engine.CanWriteEvents()) return;
  TLayerMng& Layers = *Engine.Paper.Layers();
  const int32_t Active = Layers.ActiveIndex();
  // The undo copy must be taken before OffsetLayer, or it would hold the moved pixels.
  Layers.SaveUndo(Active);
  Layers.OffsetLayer(Active, Offset->DX, Offset->DY);
  Engine.Paper.RecompositeAll();
  Engine.Paper.UpdatePreview();
  // The event carries the same layer index and offsets as the edit above; the two must stay equal
  // for the recording to match the picture.
  Engine.Streams[size_t(Engine.LocalSlot())].WriteOffsetLayer(Active, Offset->DX, Offset->DY);
  W.RefreshView();
  W.Host().Recorded(W);
}

std::optional<TToolCursor> TMoveTool::Cursor() const {
  if (Mode_.Tool() == kToolMove || Mode_.MoveState() != TDragState::Off) return TToolCursor::SizeAll;
  return std::nullopt;
}

// ---- pen width ----

void TPenWidthTool::Press(TDrawWindow& W, const TToolEvent& E) {
  // The width at the press is handed over as the value the drag starts from.
  if (E.Button == Qt::LeftButton) Mode_.PenWidthPress(E.Screen, W.Host().Brush().Width);
}

void TPenWidthTool::Move(TDrawWindow& W, const TToolEvent& E) {
  const std::optional<float> Width = Mode_.PenWidthDrag(E.Screen, E.Keys, W.Paper().Display());
  if (!Width) return;
  W.Host().Brush().SetWidth(*Width);
  W.Host().BrushWidthChanged();
}

bool TPenWidthTool::Release(TDrawWindow&, const TToolEvent&) {
  Mode_.PenWidthRelease();
  return false;
}

std::optional<TToolCursor> TPenWidthTool::Cursor() const {
  if (Mode_.PenWidthState() != TDragState::Off) return TToolCursor::Cross;
  return std::nullopt;
}

}  // namespace quillora
