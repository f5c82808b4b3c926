/*
 * Paints the pictures of a brush panel in code: backgrounds, tool icons, bars, buttons and
 * switches. Each drawing function gets a blank image from NewPicture, paints it in logical pixels
 * and returns it; since the image carries its device pixel ratio, the same coordinates serve every
 * screen density. Nothing is kept between calls, so a picture depends only on its arguments.
 * Shapes are laid down back to front, and a changed pen, brush or transform stays in force until
 * it is set again.
 */
#include "app/art/brush_art.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "app/art/art_style.h"

namespace quillora {

namespace {

// The switches' pictograms, 8 pixels across around C: size, transparency, soft edge.
void Pictogram(QPainter& P, int Kind, QPointF C, const QColor& Ink, const QColor& Back) {
  P.setPen(Qt::NoPen);
  // Kind 0 is two dots of different size and 1 a checkerboard; every other value gets the soft
  // dot.
  if (Kind == 0) {
    P.setBrush(Ink);
    P.drawEllipse(C + QPointF(-2.6, 1.2), 1.3, 1.3);
    P.drawEllipse(C + QPointF(1.4, 0), 2.6, 2.6);
  } else if (Kind == 1) {
    for (int Y = 0; Y < 2; ++Y)
      for (int X = 0; X < 2; ++X)
        P.fillRect(QRectF(C.x() - 3.5 + X * 3.5, C.y() - 3.5 + Y * 3.5, 3.5, 3.5), (X + Y) % 2 ? Back : Ink);
  } else {
    // Solid ink out to 0.45 of the radius, about 1.7 pixels, then fading. The last stop keeps the
    // ink's colour and drops only its alpha, so the rim melts into the track beneath.
    QRadialGradient Soft(C, 3.8);
    Soft.setColorAt(0, Ink);
    Soft.setColorAt(0.45, Ink);
    Soft.setColorAt(1, QColor(Ink.red(), Ink.green(), Ink.blue(), 0));
    P.setBrush(Soft);
    P.drawEllipse(C, 3.8, 3.8);
  }
}

}  // namespace

QImage DrawBrushBackground(qreal DevicePixelRatio) {
  QImage Image = NewPicture(200, 128, DevicePixelRatio);
  Image.fill(art::kCell);
  QPainter P(&Image);
  P.setRenderHint(QPainter::Antialiasing);
  P.fillRect(QRectF(0, 0, 32, 128), art::kCellShade);
  // The bars' and the curve's wells.
  P.fillRect(QRectF(122, 35, 76, 42), art::kCellShade);
  // This well ends at x = 32 + 104 = 136, just where the square one starts, so the two touch;
  // moving one means moving the other.
  P.fillRect(QRectF(32, 99, 104, 29), art::kCellShade);
  P.fillRect(QRectF(136, 79, 47, 47), art::kCellShade);
  return Image;
}

QImage DrawToolRowIcon(int Row, qreal DevicePixelRatio) {
  QImage Image = NewPicture(32, 32, DevicePixelRatio);
  Image.fill(art::kCell);
  QPainter P(&Image);
  P.setRenderHint(QPainter::Antialiasing);
  // With the origin at the centre, the rotations below turn each tool about the middle of the
  // icon.
  P.translate(16, 16);
  switch (Row) {
    case 0: {  // pen
      // The pen is drawn lying along the x axis, tip to the right. Turned by -45 degrees, its tip
      // at (12, 0) lands near (8.5, -8.5), the upper right of the icon.
      P.rotate(-45);
      P.setPen(art::InkPen(1.2));
      P.setBrush(art::kAccent);
      P.drawRect(QRectF(-9, -3.2, 14, 6.4));
      P.setBrush(QColor(0xE9, 0xC9, 0x94));
      P.drawPolygon(QPolygonF({QPointF(5, -3.2), QPointF(12, 0), QPointF(5, 3.2)}));
      P.setBrush(art::kInk);
      P.drawPolygon(QPolygonF({QPointF(9.6, -1), QPointF(12, 0), QPointF(9.6, 1)}));
      P.setBrush(QColor(0xE8, 0x8F, 0xA0));
      P.drawRect(QRectF(-13, -3.2, 4, 6.4));
      break;
    }
    case 1: {  // watercolour: a round brush and a drop
      P.save();
      P.rotate(-45);
      P.setPen(art::InkPen(1.2));
      P.setBrush(QColor(0xC9, 0x9A, 0x62));
      P.drawRect(QRectF(-13, -1.8, 14, 3.6));
      P.setBrush(art::kMuted);
      P.drawRect(QRectF(1, -2.6, 3.5, 5.2));
      QPainterPath Tip;
      Tip.moveTo(4.5, -3);
      Tip.quadTo(13, -2.5, 14, 0);
      Tip.quadTo(13, 2.5, 4.5, 3);
      Tip.closeSubpath();
      P.setBrush(art::kInk);
      P.drawPath(Tip);
      // Undoes the rotation but keeps the centred origin, so the drop hangs upright at the lower
      // left.
      P.restore();
      QPainterPath Drop;
      Drop.moveTo(-8, -2);
      Drop.cubicTo(-4, 3, -3.5, 6.5, -8, 7.5);
      Drop.cubicTo(-12.5, 6.5, -12, 3, -8, -2);
      P.setPen(Qt::NoPen);
      P.setBrush(art::kAccent);
      P.drawPath(Drop);
      break;
    }
    case 2: {  // blur: a sharp dot melting into soft rings
      // Largest ring first, or it would cover the smaller ones: Ring 3 has radius 10.8 and alpha
      // 60, Ring 0 radius 3 and alpha 210. The overlaps add up, making the middle densest.
      for (int Ring = 3; Ring >= 0; --Ring) {
        QColor C = art::kAccent;
        C.setAlpha(60 + 50 * (3 - Ring));
        P.setPen(Qt::NoPen);
        P.setBrush(C);
        P.drawEllipse(QPointF(2, 1), 3.0 + Ring * 2.6, 3.0 + Ring * 2.6);
      }
      P.setBrush(art::kInk);
      P.drawEllipse(QPointF(2, 1), 2.2, 2.2);
      break;
    }
    // Any row other than 0 to 2 ends up here.
    default: {  // eraser
      P.rotate(-35);
      P.setPen(art::InkPen(1.2));
      P.setBrush(art::kPaper);
      P.drawRoundedRect(QRectF(-11, -5, 12, 10), 1.5, 1.5);
      P.setBrush(QColor(0xE8, 0x8F, 0xA0));
      P.drawRoundedRect(QRectF(1, -5, 10, 10), 1.5, 1.5);
      break;
    }
  }
  return Image;
}

QImage DrawPreviewBackground(qreal DevicePixelRatio) {
  QImage Image = NewPicture(84, 84, DevicePixelRatio);
  QPainter P(&Image);
  P.fillRect(QRectF(0, 0, 84, 84), art::kGrid);
  P.fillRect(QRectF(1, 1, 82, 82), art::kCellShade);
  return Image;
}

QImage DrawBarPicture(int Width, qreal DevicePixelRatio) {
  QImage Image = NewPicture(Width, 13, DevicePixelRatio);
  QPainter P(&Image);
  P.setRenderHint(QPainter::Antialiasing);
  P.setPen(Qt::NoPen);
  P.setBrush(art::kInk);
  P.drawPolygon(QPolygonF({QPointF(2, 6.5), QPointF(8, 2.5), QPointF(8, 10.5)}));
  P.drawPolygon(QPolygonF({QPointF(Width - 2, 6.5), QPointF(Width - 8, 2.5), QPointF(Width - 8, 10.5)}));
  // The arrows need smoothing, but the frame's straight lines stay crisp without it.
  P.setRenderHint(QPainter::Antialiasing, false);
  P.setPen(QPen(art::kGrid, 1));
  P.setBrush(Qt::NoBrush);
  // The outline's right edge falls at 10 + Width - 21 = Width - 11, which leaves ten columns at
  // either end for the arrows. At Width 76 and ratio 1 it covers columns 10 to 65.
  P.drawRect(QRectF(10, 3, Width - 21, 7));
  return Image;
}

QImage DrawBarKnob(qreal DevicePixelRatio) {
  QImage Image = NewPicture(9, 8, DevicePixelRatio);
  QPainter P(&Image);
  P.setRenderHint(QPainter::Antialiasing);
  P.setPen(QPen(art::kPaper, 0.8));
  P.setBrush(art::kInk);
  P.drawPolygon(QPolygonF({QPointF(0.5, 0.5), QPointF(8.5, 0.5), QPointF(8.5, 4), QPointF(4.5, 7.5),
                           QPointF(0.5, 4)}));
  return Image;
}

QImage DrawPresetButton(bool Selected, int Number, qreal DevicePixelRatio) {
  const int Width = Selected ? 26 : 24;
  QImage Image = NewPicture(Width, 13, DevicePixelRatio);
  QPainter P(&Image);
  P.setRenderHint(QPainter::Antialiasing);
  P.setPen(QPen(Selected ? art::kInk : art::kMuted, 1));
  P.setBrush(Selected ? art::kAccent : art::kPaper);
  // The half-pixel inset puts the one-pixel outline wholly inside the image.
  P.drawRoundedRect(QRectF(0.5, 0.5, Width - 1, 12), 3, 3);
  QFont Font = P.font();
  Font.setPixelSize(9);
  Font.setBold(Selected);
  P.setFont(Font);
  P.setPen(Selected ? art::kPaper : art::kInk);
  P.drawText(QRectF(0, 0, Width, 13), Qt::AlignCenter, QString::number(Number));
  return Image;
}

QImage DrawSwitchPicture(int Kind, bool On, qreal DevicePixelRatio) {
  QImage Image = NewPicture(25, 13, DevicePixelRatio);
  QPainter P(&Image);
  P.setRenderHint(QPainter::Antialiasing);
  P.setPen(QPen(On ? art::kInk : art::kMuted, 1));
  P.setBrush(On ? art::kAccent : art::kCellShade);
  P.drawRoundedRect(QRectF(0.5, 0.5, 24, 12), 6, 6);
  P.setPen(Qt::NoPen);
  P.setBrush(On ? art::kPaper : art::kMuted);
  // Knob and pictogram swap sides: when on, the knob spans x 14 to 22 and the pictogram sits
  // around 7.5; when off, the knob spans 3 to 11 and the pictogram sits around 17.5.
  P.drawEllipse(QPointF(On ? 18 : 7, 6.5), 4, 4);
  // The track's colour goes in as Back, so the checkerboard's odd squares look like holes.
  Pictogram(P, Kind, QPointF(On ? 7.5 : 17.5, 6.5), On ? art::kPaper : art::kMuted,
            On ? art::kAccent : art::kCellShade);
  return Image;
}

QImage DrawSaveButton(qreal DevicePixelRatio) {
  QImage Image = NewPicture(18, 18, DevicePixelRatio);
  QPainter P(&Image);
  P.setRenderHint(QPainter::Antialiasing);
  P.setPen(art::InkPen(1));
  P.setBrush(art::kAccent);
  P.drawPolygon(QPolygonF({QPointF(2.5, 2.5), QPointF(13, 2.5), QPointF(15.5, 5), QPointF(15.5, 15.5),
                           QPointF(2.5, 15.5)}));
  P.setBrush(art::kPaper);
  P.drawRect(QRectF(5, 2.5, 7, 4.5));
  P.drawRect(QRectF(4.5, 9.5, 9, 6));
  P.setPen(Qt::NoPen);
  P.setBrush(art::kInk);
  P.drawRect(QRectF(9.5, 3.3, 1.6, 3));
  return Image;
}

}  // namespace quillora
