#pragma once

#include <QImage>
#include <QtGlobal>

#include "document/blend_mode.h"

namespace quillora {

// The layer window's pictures, in logical pixels at the given ratio.
inline constexpr int kLayerIconWidth = 25;
inline constexpr int kLayerIconHeight = 50;
inline constexpr int kRowTemplateWidth = 125;

// The visibility column: an open eye for a shown layer, a closed one for a hidden layer.
QImage DrawEyeIcon(bool Open, qreal DevicePixelRatio);
// The mode column: a round badge with x, +, - or = (the reserved mode, shown as normal).
QImage DrawModeBadge(TBlendMode Mode, qreal DevicePixelRatio);
// The fixed right part of a row, 125 x 50: light field, black top, right and
// bottom edges, and the opacity ramp over template columns 65 to 115, fading
// in from nothing to black while its lower edge rises from y 40 to 30.
QImage DrawRowTemplate(qreal DevicePixelRatio);

}  // namespace quillora
