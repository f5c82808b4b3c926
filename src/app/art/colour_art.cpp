/*
 * Computes the hue bar and draws the two markers that go with it. HueColour is the one source of
 * hues: HueBarCanvas samples it per logical row and DrawHueBar along device rows, so a change
 * there moves both bars together. It returns plain RGB, and both callers add the full alpha.
 */
#include "app/art/colour_art.h"

#include <QPainter>
#include <QPolygonF>
#include <cmath>

#include "app/art/art_style.h"

namespace quillora {

uint32_t HueColour(double Y) {
  // Y = 0 gives 360, which wraps to 0 (red); Y = 32 gives 270, so sector 4 with F = 0.5 and the
  // colour 0x8000FF.
  double Hue = 360.0 * (kHueBarHeight - Y) / kHueBarHeight;
  Hue = std::fmod(Hue, 360.0);
  if (Hue < 0) Hue += 360;
  const double Sector = Hue / 60;
  // The remainder also catches a sum that rounds up to exactly 360, which would otherwise be
  // sector 6.
  const int Index = int(Sector) % 6;
  const double F = Sector - std::floor(Sector);
  const auto Up = uint32_t(std::lround(255 * F)), Down = uint32_t(std::lround(255 * (1 - F)));
  uint32_t R = 0, G = 0, B = 0;
  switch (Index) {
    case 0: R = 255, G = Up; break;
    case 1: R = Down, G = 255; break;
    case 2: G = 255, B = Up; break;
    case 3: G = Down, B = 255; break;
    case 4: R = Up, B = 255; break;
    default: R = 255, B = Down; break;
  }
  return (R << 16) | (G << 8) | B;
}

TTC HueBarCanvas() {
  TTC Bar(kHueBarWidth, kHueBarHeight, 0xFF000000u);
  for (int Y = 0; Y < kHueBarHeight; ++Y) {
    const uint32_t Colour = 0xFF000000u | HueColour(Y);
    uint32_t* Row = Bar.Row(Y);
    for (int X = 0; X < kHueBarWidth; ++X) Row[X] = Colour;
  }
  return Bar;
}

QImage DrawHueBar(qreal DevicePixelRatio) {
  QImage Image = NewPicture(kHueBarWidth, kHueBarHeight, DevicePixelRatio);
  const qreal Ratio = Image.devicePixelRatio();
  for (int Y = 0; Y < Image.height(); ++Y) {
    // The device row's own hue, so the bar is as smooth as the screen.
    const QRgb Colour = 0xFF000000u | HueColour(std::floor(Y / Ratio * 8) / 8);
    auto* Row = reinterpret_cast<QRgb*>(Image.scanLine(Y));
    for (int X = 0; X < Image.width(); ++X) Row[X] = Colour;
  }
  return Image;
}

QImage DrawHueMarker(qreal DevicePixelRatio) {
  QImage Image = NewPicture(6, 11, DevicePixelRatio);
  QPainter P(&Image);
  P.setRenderHint(QPainter::Antialiasing);
  P.setPen(QPen(art::kPaper, 1));
  P.setBrush(art::kInk);
  P.drawPolygon(QPolygonF({QPointF(0.5, 0.5), QPointF(5.5, 5.5), QPointF(0.5, 10.5)}));
  return Image;
}

QImage DrawFieldMarker(qreal DevicePixelRatio) {
  QImage Image = NewPicture(11, 11, DevicePixelRatio);
  QPainter P(&Image);
  P.setRenderHint(QPainter::Antialiasing);
  P.setBrush(Qt::NoBrush);
  // The black ring covers radii 4.0 to 5.2 and the white one 2.8 to 4.0, so they touch without a
  // gap.
  P.setPen(QPen(Qt::black, 1.2));
  P.drawEllipse(QPointF(5.5, 5.5), 4.6, 4.6);
  P.setPen(QPen(Qt::white, 1.2));
  P.drawEllipse(QPointF(5.5, 5.5), 3.4, 3.4);
  return Image;
}

}  // namespace quillora
