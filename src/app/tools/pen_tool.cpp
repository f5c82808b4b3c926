/*
 * Passes mouse positions to the window as stroke samples and paints the brush outline and the open
 * stroke's tip over the view. The mouse handlers send their sample first and call Track last,
 * because the overlay's area depends on the stroke's newest points. Track remembers the area last
 * shown and requests a repaint of old and new together. OverlayArea and Overlay work out the same
 * geometry separately, so a change to one needs the matching change in the other.
 */
#include "app/tools/pen_tool.h"

#include <QPainter>
#include <cmath>

#include "app/art/cursors.h"
#include "app/windows/draw_window.h"

namespace quillora {

void TPenTool::Press(TDrawWindow& W, const TToolEvent& E) {
  // A click without movement still lays a dab.
  if (E.Button == Qt::LeftButton && !W.Engine().Replaying && !W.Host().TabletInProximity())
    W.PointerMove(E.Window, 1.0f);
  Track(W, E.Window);
}

void TPenTool::Move(TDrawWindow& W, const TToolEvent& E) {
  if (!W.Host().TabletInProximity()) {
    if (W.ButtonHeld)
      W.PointerMove(E.Window, 1.0f);
    else
      W.PointerUp(E.Window, 1.0f);
  }
  Track(W, E.Window);
}

bool TPenTool::Release(TDrawWindow& W, const TToolEvent& E) {
  if (W.ButtonHeld) W.PointerUp(E.Window, 0.0f);
  Track(W, E.Window);
  return false;
}

std::optional<TToolCursor> TPenTool::Cursor() const {
  if (Mode_.Tool() == kToolPen) return TToolCursor::Point2;
  return std::nullopt;
}

namespace {

// The open stroke's tip, in picture coordinates: from the drawn end to the newest sample.
struct TTip {
  TViewPoint From, To;
  float Width;
};

std::optional<TTip> TipOf(const TDrawWindow& W) {
  const TDrawingEngine& Engine = W.Engine();
  const TStroke& Brush = W.Host().Brush();
  // The pen lays the brush colour; what the other brushes lay depends on the picture.
  if (!Engine.LocalStrokeOpen() || Brush.BrushTool != btPen) return std::nullopt;
  // Index 1 is the drawn end and index 0 the newest sample; the casts drop the fraction.
  return TTip{{int32_t(Brush.HistX[1]), int32_t(Brush.HistY[1])},
              {int32_t(Brush.HistX[0]), int32_t(Brush.HistY[0])},
              Brush.SizeAt(Brush.HistP[0])};
}

}  // namespace

bool TPenTool::InCharge() const {
  return Mode_.Tool() == kToolPen && !Mode_.PickArmed() && Mode_.MoveState() == TDragState::Off &&
         Mode_.HandState() == TDragState::Off && Mode_.RotateState() == TDragState::Off &&
         Mode_.PenWidthState() == TDragState::Off && !Mode_.ZoomInArmed() && !Mode_.ZoomOutArmed();
}

void TPenTool::Track(TDrawWindow& W, std::optional<TViewPoint> Window) {
  Pointer_ = Window;
  const QRect Now = OverlayArea(W);
  // An unchanged area is skipped only when empty, since the tip or outline inside it may look
  // different.
  if (Now == Shown_ && Now.isEmpty()) return;
  // The old area is included so that the previous outline is wiped.
  W.update(Shown_ | Now);
  Shown_ = Now;
}

QRect TPenTool::OverlayArea(const TDrawWindow& W) const {
  if (!InCharge()) return {};
  const TDisplay& D = W.Engine().Paper.Display();
  const double Zoom = double(D.ZoomFactor());
  const TViewSize Client = W.ClientSize();
  // Uniting a null rectangle with another gives the other, so a missing pointer does not stretch
  // the area to the window's corner.
  QRectF Device;
  if (Pointer_) Device = BrushOutlineBounds(QPointF(Pointer_->X, Pointer_->Y), W.Host().Brush().Width * Zoom);
  if (const std::optional<TTip> Tip = TipOf(W)) {
    const TViewPoint A = D.PictureToWindow(Client.Width, Client.Height, Tip->From);
    const TViewPoint B = D.PictureToWindow(Client.Width, Client.Height, Tip->To);
    // Half the line's width, plus 2 pixels for smoothed edges: width 10 at zoom 2 reaches 12
    // pixels.
    const double Reach = Tip->Width * Zoom / 2 + 2;
    Device |= QRectF(QPointF(std::min(A.X, B.X) - Reach, std::min(A.Y, B.Y) - Reach),
                     QPointF(std::max(A.X, B.X) + Reach + 1, std::max(A.Y, B.Y) + Reach + 1));
  }
  if (Device.isEmpty()) return {};
  const qreal Ratio = W.devicePixelRatioF();
  // update() takes logical pixels, so device pixels are divided by the ratio and rounded outwards.
  // At ratio 2, device edges 101 and 200 become 50.5 and 100, then 50 and 100, and with the margin
  // 49 and 101.
  return QRectF(Device.topLeft() / Ratio, Device.bottomRight() / Ratio).toAlignedRect().adjusted(-1, -1, 1, 1);
}

void TPenTool::Overlay(QPainter& Painter, const TDrawWindow& W) const {
  if (!InCharge()) return;
  const TDisplay& D = W.Engine().Paper.Display();
  const double Zoom = double(D.ZoomFactor());
  const TViewSize Client = W.ClientSize();
  if (const std::optional<TTip> Tip = TipOf(W)) {
    const TViewPoint A = D.PictureToWindow(Client.Width, Client.Height, Tip->From);
    const TViewPoint B = D.PictureToWindow(Client.Width, Client.Height, Tip->To);
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing);
    // The tip is at least one device pixel wide, so a thin brush stays visible when zoomed out.
    Painter.setPen(QPen(QColor::fromRgb(W.Host().Brush().Colour),
                        std::max(1.0, Tip->Width * Zoom), Qt::SolidLine, Qt::RoundCap));
    Painter.drawLine(QPointF(A.X + 0.5, A.Y + 0.5), QPointF(B.X + 0.5, B.Y + 0.5));
    Painter.restore();
  }
  // Below a few pixels the drawing point shows the brush well enough.
  const double Diameter = W.Host().Brush().Width * Zoom;
  // OverlayArea keeps room for the outline below this limit as well, so its area can be larger
  // than what is painted.
  if (Pointer_ && Diameter >= 4) DrawBrushOutline(Painter, QPointF(Pointer_->X, Pointer_->Y), Diameter);
}

}  // namespace quillora
