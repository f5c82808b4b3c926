/*
 * Handles two tools that act on the press alone: one takes a colour at the clicked point, the
 * other zooms about it.
 */
#include "app/tools/click_tools.h"

#include "app/windows/draw_window.h"

namespace quillora {

void TPickTool::Press(TDrawWindow& W, const TToolEvent& E) {
  const bool Picks = (E.Button == Qt::RightButton && Mode_.Tool() == kToolPen) ||
                     (E.Button == Qt::LeftButton && Mode_.Tool() == kToolPick);
  // A pick during an open local stroke would change the brush colour under it.
  if (Picks && !W.Engine().LocalStrokeOpen()) W.PickColourAt(W.ToPicture(E.Window), E.Keys.Ctrl);
}

std::optional<TToolCursor> TPickTool::Cursor() const {
  if (Mode_.Tool() == kToolPick || Mode_.PickArmed()) return TToolCursor::Spoit;
  return std::nullopt;
}

void TZoomTool::Press(TDrawWindow& W, const TToolEvent& E) {
  // The picture point under the click, rotation not applied.
  const TViewPoint At = W.ZoomPoint(E.Window);
  // The three-key case must come first, since Ctrl+Alt+Space also passes the test below and would
  // zoom in.
  if (E.Keys.Ctrl && E.Keys.Alt && E.Keys.Space)
    W.ZoomOutAt(false, At.X, At.Y);
  else if (E.Keys.Space && E.Keys.Ctrl)
    W.ZoomInAt(false, At.X, At.Y);
}

std::optional<TToolCursor> TZoomTool::Cursor() const {
  if (Mode_.ZoomOutArmed()) return TToolCursor::Minus;
  if (Mode_.ZoomInArmed()) return TToolCursor::Plus;
  return std::nullopt;
}

}  // namespace quillora
