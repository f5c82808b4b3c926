/*
 * Paints the whole tools palette as one picture, a grid of two columns and six rows with a
 * pictogram in each cell. DrawPalettePicture fills the grid colour, lays the light cells over it
 * and then runs one drawing function per cell through InCell. Those functions work in cell
 * coordinates, with the origin at the cell's upper left corner, and may leave the painter changed
 * because InCell restores it. PalettePictureCanvas copies the same picture at ratio 1, so both
 * forms share one layout.
 */
#include "app/art/palette_art.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <cmath>
#include <numbers>

namespace quillora {

namespace {

// The width is 1 + 30 + 1 + 30 + 1 and the height 1 + 6 x 25. kCellH includes the grid line under
// a cell, so the light area is only 24 high.
constexpr int kWidth = 63, kHeight = 151;
constexpr double kCellW = 30, kCellH = 25;

const QColor kGrid(0x4A, 0x4F, 0x5A);
const QColor kCell(0xEE, 0xF0, 0xF3);
const QColor kInk(0x2B, 0x32, 0x40);
const QColor kAccent(0x3A, 0x7F, 0xD0);
const QColor kPaper(0xFF, 0xFF, 0xFF);

QPen InkPen(double Width) { return QPen(kInk, Width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A round badge with a plus or a minus, in the cell's lower right corner.
void Badge(QPainter& P, bool Plus) {
  const QPointF c(23.5, 18.5);
  P.setPen(QPen(kPaper, 1.2));
  P.setBrush(kInk);
  P.drawEllipse(c, 5.0, 5.0);
  P.setPen(QPen(kPaper, 1.8, Qt::SolidLine, Qt::FlatCap));
  P.drawLine(QPointF(c.x() - 3, c.y()), QPointF(c.x() + 3, c.y()));
  if (Plus) P.drawLine(QPointF(c.x(), c.y() - 3), QPointF(c.x(), c.y() + 3));
}

// Drawn along +x with the point at x = 11, then turned up and to the right, which puts the point
// near (23.4, 5.4) in the cell. The transform is left in place, so this must run inside InCell or
// another save and restore.
void Pen(QPainter& P) {
  P.translate(15, 12.5);
  P.rotate(-40);
  P.setPen(InkPen(1.2));
  P.setBrush(kAccent);
  P.drawRect(QRectF(-7, -2.8, 12, 5.6));
  P.setBrush(QColor(0xE9, 0xC9, 0x94));
  P.drawPolygon(QPolygonF({QPointF(5, -2.8), QPointF(11, 0), QPointF(5, 2.8)}));
  P.setBrush(kInk);
  // At x = 9 the wooden cone is about 0.93 high on each side of the axis, so the lead's 0.9
  // follows its slope.
  P.drawPolygon(QPolygonF({QPointF(9, -0.9), QPointF(11, 0), QPointF(9, 0.9)}));
  P.setBrush(QColor(0xE8, 0x8F, 0xA0));
  P.drawRect(QRectF(-10.5, -2.8, 3.5, 5.6));
}

void Arrow(QPainter& P, QPointF From, QPointF To) {
  P.setPen(InkPen(1.8));
  // d is the unit vector along the arrow and n its normal. From and To must differ, or the
  // division is by zero.
  const QPointF d = (To - From) / std::hypot(To.x() - From.x(), To.y() - From.y());
  const QPointF n(-d.y(), d.x());
  // The shaft stops 2 short of To, so its round cap stays behind the sharp tip of the head.
  P.drawLine(From, To - d * 2);
  P.setPen(Qt::NoPen);
  P.setBrush(kInk);
  P.drawPolygon(QPolygonF({To, To - d * 4 + n * 3, To - d * 4 - n * 3}));
}

void Move(QPainter& P) {
  const QPointF c(15, 12.5);
  Arrow(P, c, c + QPointF(10, 0));
  Arrow(P, c, c + QPointF(-10, 0));
  Arrow(P, c, c + QPointF(0, 10));
  Arrow(P, c, c + QPointF(0, -10));
  P.setBrush(kAccent);
  P.setPen(InkPen(1));
  // Drawn last to cover the point where the four shafts meet.
  P.drawEllipse(c, 2.2, 2.2);
}

void Dropper(QPainter& P) {
  P.save();
  P.translate(15, 12.5);
  P.rotate(-45);
  P.setPen(InkPen(1.2));
  P.setBrush(kInk);
  P.drawRoundedRect(QRectF(4, -3.2, 6, 6.4), 2.6, 2.6);
  P.drawRect(QRectF(2.5, -3.8, 1.8, 7.6));
  P.setBrush(kPaper);
  P.drawPolygon(QPolygonF({QPointF(2.5, -1.8), QPointF(-7, -1.2), QPointF(-9.5, 0), QPointF(-7, 1.2),
                           QPointF(2.5, 1.8)}));
  P.setPen(Qt::NoPen);
  P.setBrush(kAccent);
  P.drawRect(QRectF(-6.5, -0.9, 8.5, 1.8));
  // The drop below is placed in cell coordinates, so the turn has to be undone first. The tip
  // lands near (8.3, 19.2), just above the drop.
  P.restore();
  P.setPen(Qt::NoPen);
  P.setBrush(kAccent);
  P.drawEllipse(QPointF(7, 20.5), 1.8, 1.8);
}

void Line(QPainter& P) {
  const QPointF a(6.5, 19), b(23.5, 6);
  P.setPen(InkPen(2));
  P.drawLine(a, b);
  P.setPen(InkPen(1));
  P.setBrush(kAccent);
  P.drawEllipse(a, 2.5, 2.5);
  P.drawEllipse(b, 2.5, 2.5);
}

// Fill chooses both the accent colour with a plus and the paper colour with a minus. The badge
// goes on last because it overlaps the shape's lower right corner.
void Rectangle(QPainter& P, bool Fill) {
  P.setPen(InkPen(1.6));
  P.setBrush(Fill ? QBrush(kAccent) : QBrush(kPaper));
  P.drawRect(QRectF(4.5, 4.5, 15, 12));
  Badge(P, Fill);
}

void Polygon(QPainter& P, bool Fill) {
  P.setPen(InkPen(1.6));
  P.setBrush(Fill ? QBrush(kAccent) : QBrush(kPaper));
  P.drawPolygon(QPolygonF({QPointF(6.5, 18), QPointF(3.5, 9.5), QPointF(11, 3.5), QPointF(20, 6.5),
                           QPointF(17.5, 12), QPointF(13, 18)}));
  Badge(P, Fill);
}

void Hand(QPainter& P) {
  QPainterPath hand;
  hand.addRoundedRect(QRectF(8.5, 11, 12.4, 10.5), 4, 4);
  for (int i = 0; i < 4; ++i) {
    // Four fingers of 3.1 span the palm's 12.4 exactly; the middle two reach up to 2.5, the outer
    // two to 4.
    const double x = 8.5 + 3.1 * i, top = i == 1 || i == 2 ? 2.5 : 4;
    hand.addRoundedRect(QRectF(x, top, 3.1, 15 - top), 1.55, 1.55);
  }
  QPainterPath thumb;
  thumb.addRoundedRect(QRectF(-1.55, -6.5, 3.1, 8), 1.55, 1.55);
  // The thumb is turned about its own origin first and moved to the palm's side afterwards.
  hand.addPath(QTransform().translate(9.6, 17).rotate(-45).map(thumb));
  // The parts overlap, and the default odd-even rule would leave holes there. With the winding
  // rule simplified() merges them into one outline, so no inner edges are stroked.
  hand.setFillRule(Qt::WindingFill);
  P.setPen(InkPen(1.2));
  P.setBrush(kPaper);
  P.drawPath(hand.simplified());
  P.setPen(InkPen(0.9));
  // The merge also removes the lines between the fingers, so they are drawn again at x = 11.6,
  // 14.7 and 17.8.
  for (int i = 1; i < 4; ++i) P.drawLine(QPointF(8.5 + 3.1 * i, 6.5), QPointF(8.5 + 3.1 * i, 12.5));
}

void Rotate(QPainter& P) {
  const QPointF c(15, 12.5);
  const double r = 7;
  P.setPen(InkPen(2));
  P.setBrush(Qt::NoBrush);
  // Qt's angles run counter-clockwise in sixteenths of a degree.
  P.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 120 * 16, 270 * 16);
  // The arc starts at 120 degrees and sweeps 270, ending at 390, which is 30. The sine is negated
  // because y grows downwards, so tip is about (21.1, 9).
  const double end = (120.0 + 270.0) * std::numbers::pi / 180;
  const QPointF tip = c + QPointF(std::cos(end), -std::sin(end)) * r;
  const QPointF along(-std::sin(end), -std::cos(end));  // the arc's direction at its end
  const QPointF out(std::cos(end), -std::sin(end));
  P.setPen(Qt::NoPen);
  P.setBrush(kInk);
  P.drawPolygon(QPolygonF({tip + along * 3.5, tip - along * 1.5 + out * 3.5, tip - along * 1.5 - out * 3.5}));
  P.setBrush(kAccent);
  P.drawEllipse(c, 2, 2);
}

void Magnifier(QPainter& P, bool In) {
  const QPointF c(13, 11);
  P.setPen(QPen(kInk, 3.2, Qt::SolidLine, Qt::RoundCap));
  P.drawLine(QPointF(17.5, 15.5), QPointF(22, 20));
  P.setPen(InkPen(2));
  P.setBrush(kPaper);
  P.drawEllipse(c, 6.5, 6.5);
  P.setPen(QPen(kAccent, 2, Qt::SolidLine, Qt::FlatCap));
  P.drawLine(QPointF(c.x() - 3.5, c.y()), QPointF(c.x() + 3.5, c.y()));
  if (In) P.drawLine(QPointF(c.x(), c.y() - 3.5), QPointF(c.x(), c.y() + 3.5));
}

template <typename F>
void InCell(QPainter& P, int Column, int Row, F Draw) {
  P.save();
  const QPointF origin(Column == 0 ? 1 : 32, 1 + 25 * Row);
  // The clip is set before the translation, in picture coordinates, and keeps strokes off the grid
  // lines. For row 3 the cell covers y = 76 to 100.
  P.setClipRect(QRectF(origin, QSizeF(kCellW, kCellH - 1)));
  P.translate(origin);
  Draw(P);
  P.restore();
}

}  // namespace

QImage DrawPalettePicture(qreal DevicePixelRatio) {
  const qreal ratio = DevicePixelRatio > 0 ? DevicePixelRatio : 1;
  // Rounding up keeps the last partial pixel: at ratio 1.25 the width 78.75 becomes 79.
  QImage image(int(std::ceil(kWidth * ratio)), int(std::ceil(kHeight * ratio)), QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(kGrid);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  for (int row = 0; row < 6; ++row)
    for (int column = 0; column < 2; ++column)
      p.fillRect(QRectF(column == 0 ? 1 : 32, 1 + 25 * row, kCellW, kCellH - 1), kCell);
  InCell(p, 0, 0, Pen);
  InCell(p, 1, 0, Move);
  InCell(p, 0, 1, Dropper);
  InCell(p, 1, 1, Line);
  InCell(p, 0, 2, [](QPainter& q) { Rectangle(q, true); });
  InCell(p, 1, 2, [](QPainter& q) { Rectangle(q, false); });
  InCell(p, 0, 3, [](QPainter& q) { Polygon(q, true); });
  InCell(p, 1, 3, [](QPainter& q) { Polygon(q, false); });
  InCell(p, 0, 4, Hand);
  InCell(p, 1, 4, Rotate);
  InCell(p, 0, 5, [](QPainter& q) { Magnifier(q, true); });
  InCell(p, 1, 5, [](QPainter& q) { Magnifier(q, false); });
  return image;
}

TTC PalettePictureCanvas() {
  const QImage image = DrawPalettePicture(1);
  TTC canvas(kWidth, kHeight, 0xFF000000u);
  for (int y = 0; y < kHeight; ++y) {
    const auto* from = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    uint32_t* to = canvas.Row(y);
    // RGB32 gives no meaning to the top byte, so the alpha is forced to opaque for the canvas.
    for (int x = 0; x < kWidth; ++x) to[x] = from[x] | 0xFF000000u;
  }
  return canvas;
}

}  // namespace quillora
