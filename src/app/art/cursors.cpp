#include "app/art/cursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <cmath>

#include "app/platform/cursor_file.h"

namespace quillora {

namespace {

// One flat style for every cursor: dark shapes in a white halo, so they
// show on light and dark pictures alike, and one accent colour.
const QColor kInk(0x1E, 0x20, 0x26);
const QColor kHalo(0xFF, 0xFF, 0xFF);
const QColor kAccent(0x2F, 0x80, 0xD8);
const QColor kGlass(0xFF, 0xFF, 0xFF, 0xC8);
const QColor kMetal(0xD4, 0xD9, 0xE0);
constexpr qreal kHaloWidth = 2.0;  // added to each line's width

QPen Pen(const QColor& Colour, qreal Width, Qt::PenCapStyle Cap = Qt::FlatCap) {
  return QPen(Colour, Width, Qt::SolidLine, Cap, Qt::MiterJoin);
}

// A straight line of the given width with its halo under it.
void InkLine(QPainter& P, QPointF From, QPointF To, qreal Width, Qt::PenCapStyle Cap = Qt::SquareCap) {
  P.setPen(Pen(kHalo, Width + kHaloWidth, Cap));
  P.drawLine(From, To);
  P.setPen(Pen(kInk, Width, Cap));
  P.drawLine(From, To);
}

// A closed shape: halo, fill, then a thin dark edge.
void InkShape(QPainter& P, const QPainterPath& Shape, const QColor& Fill, qreal Edge = 1.0) {
  P.setBrush(Qt::NoBrush);
  P.setPen(Pen(kHalo, Edge + kHaloWidth));
  P.drawPath(Shape);
  P.setPen(Qt::NoPen);
  P.setBrush(Fill);
  P.drawPath(Shape);
  P.setBrush(Qt::NoBrush);
  P.setPen(Pen(kInk, Edge));
  P.drawPath(Shape);
}

QPainterPath Polygon(std::initializer_list<QPointF> Points) {
  QPainterPath Path;
  Path.addPolygon(QPolygonF(QList<QPointF>(Points)));
  Path.closeSubpath();
  return Path;
}

// Lens centred on (12, 12); the sign is drawn on whole pixels.
void DrawMagnifier(QPainter& P, bool Plus) {
  InkLine(P, QPointF(18, 18), QPointF(27, 27), 4.0, Qt::RoundCap);
  QPainterPath Lens;
  Lens.addEllipse(QPointF(12, 12), 8, 8);
  InkShape(P, Lens, kGlass, 2.0);
  P.setPen(Pen(kInk, 2.0));
  P.drawLine(QPointF(8, 12), QPointF(16, 12));
  if (Plus) P.drawLine(QPointF(12, 8), QPointF(12, 16));
}

// Drawn along +x from its tip at the origin, then turned up and right.
void DrawDropper(QPainter& P) {
  P.save();
  P.translate(2.5, 29.5);
  P.rotate(-45);
  InkShape(P, Polygon({{0, 0}, {5, -2}, {5, 2}}), kInk);
  QPainterPath Tube;
  Tube.addRect(QRectF(5, -2.5, 12, 5));
  InkShape(P, Tube, kGlass);
  QPainterPath Paint;
  Paint.addRect(QRectF(5, -2.5, 6, 5));
  P.fillPath(Paint, kAccent);
  QPainterPath Collar;
  Collar.addRoundedRect(QRectF(17, -4.5, 4, 9), 1, 1);
  InkShape(P, Collar, kInk);
  QPainterPath Bulb;
  Bulb.addRoundedRect(QRectF(21, -4, 13, 8), 4, 4);
  InkShape(P, Bulb, kAccent);
  P.restore();
}

// Four ticks round a one-pixel dot, all on pixel centres.
void DrawPoint(QPainter& P) {
  const QPointF C(15.5, 15.5);
  for (const QPointF Dir : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)})
    InkLine(P, C + Dir * 4, C + Dir * 8, 1.0, Qt::FlatCap);
  P.fillRect(QRectF(14, 14, 3, 3), kHalo);
  P.fillRect(QRectF(15, 15, 1, 1), kInk);
}

// An eraser block leaning right, its working edge at the lower left.
void DrawDust(QPainter& P) {
  P.save();
  P.translate(8, 24);
  P.rotate(-45);
  QPainterPath Block;
  Block.addRoundedRect(QRectF(0, -6, 22, 12), 2, 2);
  InkShape(P, Block, kHalo);
  QPainterPath Sleeve;
  Sleeve.addRect(QRectF(8, -6, 14, 12));
  InkShape(P, Sleeve, kAccent);
  P.restore();
  P.setPen(Qt::NoPen);
  for (const QPointF Speck : {QPointF(3.5, 28.5), QPointF(9, 30), QPointF(2.5, 22.5)}) {
    P.setBrush(kHalo);
    P.drawEllipse(Speck, 2, 2);
    P.setBrush(kInk);
    P.drawEllipse(Speck, 1, 1);
  }
}

// A tipped bucket pouring to the lower left; the drop's end is the hotspot.
void DrawBucket(QPainter& P) {
  P.save();
  P.translate(19, 13);
  P.rotate(-40);
  InkShape(P, Polygon({{-8, 0}, {8, 0}, {6, 13}, {-6, 13}}), kAccent);
  QPainterPath Opening;
  Opening.addEllipse(QPointF(0, 0), 8.5, 3);
  InkShape(P, Opening, kHalo);
  QPainterPath Paint;
  Paint.addEllipse(QPointF(-1.5, 0.5), 5, 1.6);
  P.fillPath(Paint, kAccent);
  P.restore();
  QPainterPath Drop;
  Drop.moveTo(11, 10);
  Drop.cubicTo(6, 13, 3.5, 21, 3.5, 29);
  Drop.cubicTo(1.5, 26, 1, 22, 2.5, 18);
  Drop.cubicTo(4, 14, 7, 11, 11, 10);
  InkShape(P, Drop, kAccent);
}

// A snap-off blade with its point at the lower left and a ribbed handle to
// the upper right.
void DrawCutter(QPainter& P) {
  P.save();
  P.translate(2.5, 29.5);
  P.rotate(-45);
  P.translate(0, -3);
  InkShape(P, Polygon({{0, 3}, {5, -3}, {13, -3}, {13, 3}}), kMetal);
  P.setPen(Pen(kInk, 1.0));
  P.drawLine(QPointF(9, -3), QPointF(6.5, 3));
  QPainterPath Handle;
  Handle.addRoundedRect(QRectF(13, -4.5, 24, 9), 2, 2);
  InkShape(P, Handle, kAccent);
  for (const qreal X : {26.0, 29.0, 32.0}) P.drawLine(QPointF(X, -2.5), QPointF(X, 2.5));
  P.restore();
}

}  // namespace

QPoint CursorHotSpot(TCursorId Id) {
  switch (Id) {
    case TCursorId::Plus:
    case TCursorId::Minus:
      return {12, 12};
    case TCursorId::Spoit:
    case TCursorId::Cutter:
      return {2, 29};
    case TCursorId::Point2:
      return {15, 15};
    case TCursorId::Dust:
      return {8, 24};
    case TCursorId::Filling:
      return {3, 29};
    case TCursorId::Hand:
    case TCursorId::SizeAll:
    case TCursorId::Cross:
      break;
  }
  return {};
}

QPixmap CursorPixmap(TCursorId Id, qreal DevicePixelRatio) {
  if (Id == TCursorId::Hand || Id == TCursorId::SizeAll || Id == TCursorId::Cross) return {};
  const qreal Ratio = DevicePixelRatio > 0 ? DevicePixelRatio : 1.0;
  const int Side = qRound(kCursorLogicalSize * Ratio);
  QPixmap Pixmap(Side, Side);
  Pixmap.setDevicePixelRatio(Ratio);
  Pixmap.fill(Qt::transparent);
  QPainter P(&Pixmap);
  P.setRenderHint(QPainter::Antialiasing);
  switch (Id) {
    case TCursorId::Plus: DrawMagnifier(P, true); break;
    case TCursorId::Minus: DrawMagnifier(P, false); break;
    case TCursorId::Spoit: DrawDropper(P); break;
    case TCursorId::Point2: DrawPoint(P); break;
    case TCursorId::Dust: DrawDust(P); break;
    case TCursorId::Filling: DrawBucket(P); break;
    case TCursorId::Cutter: DrawCutter(P); break;
    case TCursorId::Hand:
    case TCursorId::SizeAll:
    case TCursorId::Cross:
      break;
  }
  return Pixmap;
}

QCursor ProgramCursor(TCursorId Id, qreal DevicePixelRatio) {
  switch (Id) {
    case TCursorId::Hand: return QCursor(Qt::PointingHandCursor);
    case TCursorId::SizeAll: return QCursor(Qt::SizeAllCursor);
    case TCursorId::Cross: return QCursor(Qt::CrossCursor);
    default: break;
  }
  // Qt takes the hotspot of a scaled pixmap in logical pixels.
  const QPoint Hot = CursorHotSpot(Id);
  return QCursor(CursorPixmap(Id, DevicePixelRatio), Hot.x(), Hot.y());
}

TCursorSet::TCursorSet(qreal DevicePixelRatio, const QString& UserPointFile)
    : ratio_(DevicePixelRatio), userPoint_(UserPointFile.isEmpty() ? std::nullopt : LoadCursorFile(UserPointFile)) {}

QCursor TCursorSet::Cursor(TCursorId Id) const {
  if (Id == TCursorId::Point2 && userPoint_) return *userPoint_;
  return ProgramCursor(Id, ratio_);
}

void DrawBrushOutline(QPainter& Painter, QPointF Centre, qreal Diameter) {
  Painter.save();
  // Whole device pixels on the pixel centres: sharp at every ratio.
  Painter.setRenderHint(QPainter::Antialiasing, false);
  Painter.setBrush(Qt::NoBrush);
  const QPointF At(std::floor(Centre.x()) + 0.5, std::floor(Centre.y()) + 0.5);
  const qreal Radius = std::round(Diameter / 2);
  Painter.setPen(QPen(kHalo, 0));
  Painter.drawEllipse(At, Radius + 1, Radius + 1);
  Painter.setPen(QPen(kInk, 0));
  Painter.drawEllipse(At, Radius, Radius);
  Painter.restore();
}

QRectF BrushOutlineBounds(QPointF Centre, qreal Diameter) {
  const qreal Reach = std::round(Diameter / 2) + 3;
  return QRectF(Centre.x() - Reach, Centre.y() - Reach, 2 * Reach + 1, 2 * Reach + 1);
}

}  // namespace quillora
