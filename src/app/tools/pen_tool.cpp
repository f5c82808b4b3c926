#include "app/tools/pen_tool.h"

#include "app/windows/draw_window.h"

namespace quillora {

void TPenTool::Press(TDrawWindow& W, const TToolEvent& E) {
  // A click without movement still lays a dab.
  if (E.Button == Qt::LeftButton && !W.Engine().Replaying && !W.Host().TabletInProximity())
    W.PointerMove(E.Window, 1.0f);
}

void TPenTool::Move(TDrawWindow& W, const TToolEvent& E) {
  if (W.Host().TabletInProximity()) return;
  if (W.ButtonHeld)
    W.PointerMove(E.Window, 1.0f);
  else
    W.PointerUp(E.Window, 1.0f);
}

bool TPenTool::Release(TDrawWindow& W, const TToolEvent& E) {
  if (W.ButtonHeld) W.PointerUp(E.Window, 0.0f);
  return false;
}

std::optional<TToolCursor> TPenTool::Cursor() const {
  if (Mode_.Tool() == kToolPen) return TToolCursor::Point2;
  return std::nullopt;
}

}  // namespace quillora
