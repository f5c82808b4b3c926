#pragma once

#include <QImage>
#include <QtGlobal>

#include "core/true_canvas.h"

namespace quillora {

inline constexpr int kHueBarWidth = 20;
inline constexpr int kHueBarHeight = 128;

// The fully saturated colour of the hue circle at logical row Y (may be
// fractional): red at the top, then magenta, blue, cyan, green, yellow and
// back towards red at the bottom; row y has hue 360 x (128 - y) / 128 degrees.
uint32_t HueColour(double Y);
// The hue bar, 20 x 128, as the colour window reads it (column 19).
TTC HueBarCanvas();
// The hue bar at the ratio, one hue per device row.
QImage DrawHueBar(qreal DevicePixelRatio);
// 6 x 11: a wedge pointing at the bar from its left edge.
QImage DrawHueMarker(qreal DevicePixelRatio);
// 11 x 11: a ring that shows on light and dark colours.
QImage DrawFieldMarker(qreal DevicePixelRatio);

}  // namespace quillora
