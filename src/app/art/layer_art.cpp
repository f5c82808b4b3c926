/*
 * Draws the pieces of a layer row: the eye cell, the blend mode cell and the wide template with
 * the opacity ramp. The two icon cells share one size and the Frame edges, so they line up side by
 * side. Each function builds a new image from its arguments and keeps no state between calls.
 */
#include "app/art/layer_art.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "app/art/art_style.h"

namespace quillora {

namespace {

// Both columns: a light cell with the row's top and bottom edges, a shade at the right.
void Frame(QPainter& P) {
  // Callers fill the cell first and draw their symbol afterwards, since Frame paints only the
  // edges and leaves the pen off.
  P.setPen(Qt::NoPen);
  P.fillRect(QRectF(0, 0, kLayerIconWidth, 1), art::kInk);
  P.fillRect(QRectF(0, kLayerIconHeight - 1, kLayerIconWidth, 1), art::kInk);
  P.fillRect(QRectF(kLayerIconWidth - 1, 0, 1, kLayerIconHeight), art::kCellShade);
}

}  // namespace

QImage DrawEyeIcon(bool Open, qreal DevicePixelRatio) {
  QImage image = NewPicture(kLayerIconWidth, kLayerIconHeight, DevicePixelRatio);
  image.fill(art::kCell);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Frame(p);
    const QPointF c(12.5, 25);
    QPainterPath almond;
    almond.moveTo(c.x() - 8.5, c.y());
    // A quadratic curve reaches half way to its control point, so the open lids rise and fall 4.5
    // from the centre line, enough room for the iris of radius 3.6.
    almond.quadTo(c.x(), c.y() - (Open ? 9 : 5), c.x() + 8.5, c.y());
    almond.quadTo(c.x(), c.y() + (Open ? 9 : 5), c.x() - 8.5, c.y());
    if (Open) {
      p.setPen(art::InkPen(1.3));
      p.setBrush(art::kPaper);
      p.drawPath(almond);
      p.setPen(Qt::NoPen);
      p.setBrush(art::kAccent);
      p.drawEllipse(c, 3.6, 3.6);
      p.setBrush(art::kInk);
      p.drawEllipse(c, 1.6, 1.6);
    } else {
      // A shut lid with lashes, in the muted ink.
      QPainterPath lid;
      lid.moveTo(c.x() - 8.5, c.y() - 1);
      lid.quadTo(c.x(), c.y() + 6, c.x() + 8.5, c.y() - 1);
      p.setPen(art::InkPen(1.4, art::kMuted));
      p.setBrush(Qt::NoBrush);
      p.drawPath(lid);
      for (const double x : {-5.0, 0.0, 5.0}) {
        // The middle lash starts 0.6 lower because the lid sags most there; the outer ones lean
        // away, from x = 5 to 6.25.
        const double y = c.y() + 2.3 + (x == 0 ? 0.6 : 0);
        p.drawLine(QPointF(c.x() + x, y), QPointF(c.x() + x * 1.25, y + 3));
      }
    }
  }
  return image;
}

QImage DrawModeBadge(TBlendMode Mode, qreal DevicePixelRatio) {
  QImage image = NewPicture(kLayerIconWidth, kLayerIconHeight, DevicePixelRatio);
  image.fill(art::kCell);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  Frame(p);
  const QPointF c(12.5, 25);
  p.setPen(Qt::NoPen);
  p.setBrush(Mode == bmReserved ? art::kMuted : art::kInk);
  p.drawEllipse(c, 8.5, 8.5);
  p.setPen(QPen(art::kPaper, 2, Qt::SolidLine, Qt::RoundCap));
  const double r = 3.6;
  switch (Mode) {
    case bmMultiply:
      // The factor 0.8 shortens each diagonal's reach to 2.88 per axis, about 4.1 along the
      // stroke, so the cross looks close in size to the plus with its arms of 3.6.
      p.drawLine(c + QPointF(-r * 0.8, -r * 0.8), c + QPointF(r * 0.8, r * 0.8));
      p.drawLine(c + QPointF(-r * 0.8, r * 0.8), c + QPointF(r * 0.8, -r * 0.8));
      break;
    case bmAdd:
      p.drawLine(c + QPointF(-r, 0), c + QPointF(r, 0));
      p.drawLine(c + QPointF(0, -r), c + QPointF(0, r));
      break;
    case bmSubtract: p.drawLine(c + QPointF(-r, 0), c + QPointF(r, 0)); break;
    // Every mode without its own sign lands here, bmReserved included; that one differs only by
    // its muted disc.
    default:
      p.drawLine(c + QPointF(-r, -1.8), c + QPointF(r, -1.8));
      p.drawLine(c + QPointF(-r, 1.8), c + QPointF(r, 1.8));
      break;
  }
  p.end();
  return image;
}

QImage DrawRowTemplate(qreal DevicePixelRatio) {
  QImage image = NewPicture(kRowTemplateWidth, kLayerIconHeight, DevicePixelRatio);
  image.fill(QColor(0xD8, 0xD8, 0xD8));
  QPainter p(&image);
  p.fillRect(QRectF(0, 0, kRowTemplateWidth, 1), Qt::black);
  p.fillRect(QRectF(0, kLayerIconHeight - 1, kRowTemplateWidth, 1), Qt::black);
  p.fillRect(QRectF(kRowTemplateWidth - 1, 0, 1, kLayerIconHeight), Qt::black);
  p.setRenderHint(QPainter::Antialiasing);
  // Alpha grows linearly from x = 65 to 116, so the middle of column 90 (x = 90.5) is half opaque.
  // The polygon below must keep the same two x limits, or the ramp is cut short or runs on at a
  // constant alpha.
  QLinearGradient ramp(65, 0, 116, 0);
  ramp.setColorAt(0, QColor(0, 0, 0, 0));
  ramp.setColorAt(1, QColor(0, 0, 0, 255));
  p.setPen(Qt::NoPen);
  p.setBrush(ramp);
  p.drawPolygon(QPolygonF({QPointF(65, 15), QPointF(116, 15), QPointF(116, 31), QPointF(65, 41)}));
  return image;
}

}  // namespace quillora
