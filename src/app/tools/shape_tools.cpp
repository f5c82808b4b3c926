/*
 * Turns clicks and drags into straight strokes and into filled or cleared rectangles and polygons
 * on the active layer. The mode object collects the points in picture coordinates, and each
 * pointer move builds a rubber band from them, which Overlay paints for the chosen tool. The
 * finishing release or double click writes an event to the local stream, applies the same edit to
 * the picture, drops the points and tells the host. Rectangles and polygons save their undo area
 * before the layer is touched.
 */
#include "app/tools/shape_tools.h"

#include <QApplication>
#include <QPainter>
#include <vector>

#include "app/windows/draw_window.h"
#include "brush/coverage.h"

namespace quillora {

namespace {

// The event stream and the polygon fill take different point types, hence two conversions of the
// same corners.
std::vector<TIntPoint> EventPoints(std::span<const TViewPoint> Points) {
  std::vector<TIntPoint> Out;
  Out.reserve(Points.size());
  for (const TViewPoint& P : Points) Out.push_back({P.X, P.Y});
  return Out;
}

std::vector<TPoint> PolygonPoints(std::span<const TViewPoint> Points) {
  std::vector<TPoint> Out;
  Out.reserve(Points.size());
  for (const TViewPoint& P : Points) Out.push_back({P.X, P.Y});
  return Out;
}

// The wait cursor for as long as an edit runs.
struct TWaitCursor {
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  // Qt stacks override cursors, so a copy would restore twice for a single set.
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

}  // namespace

// ---- the band ----

void TShapeTool::ShowBand(TDrawWindow& W, TViewPoint Mouse) {
  if (!Chosen()) return;
  TRubberBand Band = Mode_.RubberBand(W.Paper().Display(), W.ClientSize(), Mouse);
  // Without an area to erase, the band shown before stays in place.
  if (!Band.Erase) return;
  Band_ = std::move(Band);
  // Read from Band_, because the local Band has been moved from.
  W.RefreshViewRect(Band_.Erase->X, Band_.Erase->Y, Band_.Erase->W, Band_.Erase->H);
  // The lines are painted over the surface, also where it shows no picture.
  W.update();
}

void TShapeTool::Move(TDrawWindow& W, const TToolEvent& E) { ShowBand(W, E.Window); }

std::optional<TToolCursor> TShapeTool::Cursor() const {
  if (Chosen()) return TToolCursor::Cross;
  return std::nullopt;
}

void TShapeTool::Overlay(QPainter& Painter, const TDrawWindow&) const {
  if (!Chosen()) return;
  for (const TBandLine& Line : Band_.Lines) {
    // Width 0 makes a cosmetic pen, one pixel wide under any painter scale.
    Painter.setPen(QPen(QColor::fromRgb(Line.Colour), 0));
    Painter.drawLine(Line.From.X, Line.From.Y, Line.To.X, Line.To.Y);
  }
}

// Repaints the window but not the picture surface, so the callers refresh or redraw that
// themselves.
void TShapeTool::Drop(TDrawWindow& W) {
  Mode_.DropPoints();
  Band_ = {};
  W.update();
}

bool TShapeTool::ClickClears(TDrawWindow& W, const TToolEvent& E) {
  // The positions must match exactly: a press at 50,60 released at 51,60 already counts as a drag.
  if (!Chosen() || E.Window.X != W.PressX || E.Window.Y != W.PressY || Mode_.PointCount() != 1) return false;
  if (TSelectMng* Selection = W.Paper().Selection()) Selection->Clear(Selection->Current());
  Drop(W);
  W.RefreshView();
  return true;
}

bool TShapeTool::ReadyToFinish(TDrawWindow& W) {
  if (!Chosen() || !Mode_.ShapeReady()) return false;
  if (W.Engine().CanWriteEvents() && Mode_.PointCount() >= 1) return true;
  // Points that cannot become an event are dropped here, so they do not leak into the next shape.
  Mode_.DropPoints();
  return false;
}

// ---- line ----

void TLineTool::Press(TDrawWindow& W, const TToolEvent& E) {
  if (E.Button == Qt::LeftButton && !W.Engine().Replaying) Mode_.LineStart(W.ToPicture(E.Window), E.Keys);
}

bool TLineTool::Release(TDrawWindow& W, const TToolEvent& E) {
  // Tested before ReadyToFinish, since a plain click also leaves a start point and must clear the
  // selection entry, not draw.
  if (ClickClears(W, E)) return true;
  if (!ReadyToFinish(W)) return false;
  TDrawingEngine& Engine = W.Engine();
  const TWaitCursor Wait;
  const TViewPoint End = W.ToPicture(E.Window), Start = Mode_.Points()[0];
  TStroke& Brush = W.Host().Brush();
  // Set before the event is written and the stroke drawn, as both take the layer from the brush.
  Brush.SetTargetLayer(Engine.Paper.Layers()->ActiveIndex());
  Engine.Streams[size_t(Engine.LocalSlot())].WriteLine(Brush, Brush.BrushTool, Start.X, Start.Y, End.X, End.Y);
  Engine.Paper.DrawStraightStroke(Brush, W.PaperView(), Start.X, Start.Y, End.X, End.Y);
  Drop(W);
  W.RefreshView();
  W.Host().Recorded(W);
  return false;
}

// ---- rectangle ----

void TRectTool::Press(TDrawWindow& W, const TToolEvent& E) {
  if (E.Button == Qt::LeftButton && !W.Engine().Replaying) Mode_.RectStart(W.ToPicture(E.Window), E.Keys);
}

bool TRectTool::Release(TDrawWindow& W, const TToolEvent& E) {
  if (ClickClears(W, E)) return true;
  if (!ReadyToFinish(W)) return false;
  TDrawingEngine& Engine = W.Engine();
  const TWaitCursor Wait;
  const TViewPoint End = W.ToPicture(E.Window), Start = Mode_.Points()[0];
  // The drag may run in any direction: from 80,50 to 20,90 gives corner 20,50, width 60 and height
  // 40.
  const int32_t X0 = std::min(Start.X, End.X), Y0 = std::min(Start.Y, End.Y);
  const int32_t Width = std::max(Start.X, End.X) - X0, Height = std::max(Start.Y, End.Y) - Y0;
  TLayerMng& Layers = *Engine.Paper.Layers();
  const int32_t Active = Layers.ActiveIndex();
  TEventPacket& Local = Engine.Streams[size_t(Engine.LocalSlot())];
  // Must come before the fill or clear, while the old pixels are still there.
  Layers.SaveUndoRect(Active, X0, Y0, Width, Height);
  if (Mode_.Variant() == kVariantFill) {
    const uint32_t Colour = W.Host().Brush().Colour;
    Local.WriteFillRect(Active, X0, Y0, Width, Height, Colour);
    Layers.FillLayerRect(Active, X0, Y0, Width, Height, Colour);
  } else {
    Local.WriteClearRect(Active, X0, Y0, Width, Height);
    Layers.ClearLayerRect(Active, X0, Y0, Width, Height);
  }
  Drop(W);
  // Redraws 2 pixels more on each side: the rectangle 20,50 of 60 by 40 becomes 18,48 of 64 by 44.
  W.RedrawRect(X0 - 2, Y0 - 2, Width + 4, Height + 4);
  W.Host().Recorded(W);
  return false;
}

// ---- polygon ----

void TPolygonTool::Press(TDrawWindow& W, const TToolEvent& E) {
  if (E.Button == Qt::LeftButton && !W.Engine().Replaying) Mode_.PolygonPoint(W.ToPicture(E.Window), E.Keys);
}

bool TPolygonTool::DoubleClick(TDrawWindow& W, const TToolEvent& E) {
  // The toolkit sends the double click in place of the second press, so
  // the polygon's own second press never arrives to be skipped.
  if (E.Button != Qt::LeftButton || !Chosen() || !E.Keys.NoKey()) return false;
  const TWaitCursor Wait;
  TDrawingEngine& Engine = W.Engine();
  // Fewer than three corners enclose no area. The points are dropped and the double click still
  // counts as handled, so it does not start a new polygon as a press.
  if (Mode_.PointCount() < 3 || !Engine.CanWriteEvents()) {
    Drop(W);
    W.RefreshView();
    return true;
  }
  // A span, not a copy: Drop has to wait until the corners and the event have been built from it.
  const std::span<const TViewPoint> Points = Mode_.Points();
  int32_t MinX = Points[0].X, MaxX = Points[0].X, MinY = Points[0].Y, MaxY = Points[0].Y;
  for (const TViewPoint& P : Points) {
    MinX = std::min(MinX, P.X);
    MaxX = std::max(MaxX, P.X);
    MinY = std::min(MinY, P.Y);
    MaxY = std::max(MaxY, P.Y);
  }
  // The bounding box with 2 pixels around it, used for both undo and redraw. Corners 10,10, 40,10
  // and 25,30 give X 8, Y 8, width 34 and height 24.
  const int32_t X = MinX - 2, Y = MinY - 2, Width = MaxX - MinX + 4, Height = MaxY - MinY + 4;
  TLayerMng& Layers = *Engine.Paper.Layers();
  const int32_t Active = Layers.ActiveIndex();
  TEventPacket& Local = Engine.Streams[size_t(Engine.LocalSlot())];
  Layers.SaveUndoRect(Active, X, Y, Width, Height);
  const std::vector<TPoint> Corners = PolygonPoints(Points);
  if (Mode_.Variant() == kVariantFill) {
    const uint32_t Colour = W.Host().Brush().Colour;
    Local.WriteFillPolygon(Active, Colour, EventPoints(Points));
    // The selection goes to the layer edit, while the event above is given only the layer, colour
    // and corners.
    Layers.FillLayerPolygon(Active, *Engine.Paper.Selection(), Corners, int32_t(Corners.size()), Colour);
  } else {
    Local.WriteClearPolygon(Active, EventPoints(Points));
    Layers.ClearLayerPolygon(Active, *Engine.Paper.Selection(), Corners, int32_t(Corners.size()));
  }
  W.RedrawRect(X, Y, Width, Height);
  Drop(W);
  W.Host().Recorded(W);
  return true;
}

}  // namespace quillora
