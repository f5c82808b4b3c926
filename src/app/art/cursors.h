#pragma once

#include <QCursor>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <optional>

namespace quillora {

// The program's cursors under their numbers. 5..11 are drawn by our code,
// 12..14 are the system's.
enum class TCursorId : int {
  Plus = 5,     // "PLUS": magnifier with a plus, zoom in
  Minus = 6,    // "MINUS": magnifier with a minus, zoom out
  Spoit = 7,    // "SPOIT": dropper, picks a colour at its tip
  Point2 = 8,   // "POINT2": the drawing point
  Dust = 9,     // "DUST": the clearing tool
  Filling = 10, // "FILLING": bucket
  Cutter = 11,  // "CUTTER": blade, cuts at its tip
  Hand = 12,
  SizeAll = 13,
  Cross = 14,
};

inline constexpr int kCursorLogicalSize = 32;

// The image of a drawn cursor: kCursorLogicalSize square logical pixels at
// DevicePixelRatio, with its hotspot in logical pixels. Null for the
// system's cursors.
QPixmap CursorPixmap(TCursorId Id, qreal DevicePixelRatio);
QPoint CursorHotSpot(TCursorId Id);

QCursor ProgramCursor(TCursorId Id, qreal DevicePixelRatio);

// The brush's outline around the pointer: a dark ring in a light one, one
// device pixel each, so it shows on any picture. Painter works in device
// pixels; Centre and Diameter are device pixels too.
void DrawBrushOutline(QPainter& Painter, QPointF Centre, qreal Diameter);
// The bounds DrawBrushOutline paints in, device pixels.
QRectF BrushOutlineBounds(QPointF Centre, qreal Diameter);

// The program's cursors for one screen, with the user's own drawing point
// when a cursor file replaces it.
class TCursorSet {
 public:
  // UserPointFile: the "MYPOINT.CUR" path; a missing or damaged file leaves
  // the drawn POINT2.
  TCursorSet(qreal DevicePixelRatio, const QString& UserPointFile);

  QCursor Cursor(TCursorId Id) const;
  bool HasUserPoint() const { return userPoint_.has_value(); }

 private:
  qreal ratio_;
  std::optional<QCursor> userPoint_;
};

}  // namespace quillora
