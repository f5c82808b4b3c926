#include "app/tools/tool_set.h"

#include "app/windows/draw_window.h"

namespace quillora {

TToolSet::TToolSet(TToolMode& Mode)
    : Mode_(Mode),
      Pen_(Mode),
      Hand_(Mode),
      Rotate_(Mode),
      PenWidth_(Mode),
      Move_(Mode),
      Polygon_(Mode, Band_),
      Line_(Mode, Band_),
      Rect_(Mode, Band_),
      Pick_(Mode),
      Zoom_(Mode) {}

void TToolSet::Press(TDrawWindow& W, const TToolEvent& E) {
  for (TTool* T : std::array<TTool*, 8>{&Hand_, &Rotate_, &PenWidth_, &Move_, &Polygon_, &Line_, &Rect_, &Pen_})
    T->Press(W, E);
  if (E.Button == Qt::RightButton) {
    // The right button takes back the last collected point of whichever shape collects.
    Mode_.RemoveLastPoint();
    W.RefreshView();
    for (TShapeTool* S : std::array<TShapeTool*, 3>{&Polygon_, &Line_, &Rect_}) S->ShowBand(W, E.Window);
  }
  Pick_.Press(W, E);
  Zoom_.Press(W, E);
}

void TToolSet::Move(TDrawWindow& W, const TToolEvent& E) {
  for (TTool* T : std::array<TTool*, 8>{&Polygon_, &Line_, &Rect_, &Hand_, &Rotate_, &Move_, &PenWidth_, &Pen_})
    T->Move(W, E);
}

bool TToolSet::Release(TDrawWindow& W, const TToolEvent& E) {
  // The stroke closes first; a shape tool's click may end the release there.
  for (TTool* T : std::array<TTool*, 7>{&Pen_, &Line_, &Rect_, &Hand_, &Rotate_, &Move_, &PenWidth_})
    if (T->Release(W, E)) return false;
  return true;
}

bool TToolSet::DoubleClick(TDrawWindow& W, const TToolEvent& E) { return Polygon_.DoubleClick(W, E); }

TToolCursor TToolSet::Cursor() const {
  TToolCursor Cursor = TToolCursor::Point2;
  // The chosen tool first, then the ones held keys lend: the last that applies wins.
  for (const TTool* T : std::array<const TTool*, 10>{&Pen_, &Line_, &Rect_, &Polygon_, &Pick_, &Move_, &Hand_,
                                                     &Rotate_, &PenWidth_, &Zoom_})
    if (const std::optional<TToolCursor> C = T->Cursor()) Cursor = *C;
  return Cursor;
}

void TToolSet::Overlay(QPainter& Painter, const TDrawWindow& W) const {
  for (const TTool* T : std::array<const TTool*, 4>{&Pen_, &Line_, &Rect_, &Polygon_}) T->Overlay(Painter, W);
}

}  // namespace quillora
