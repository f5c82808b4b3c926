#pragma once

#include <QColor>
#include <QImage>
#include <QPen>
#include <QtGlobal>

#include "core/true_canvas.h"

namespace quillora {

// The flat look shared by every picture the program draws: dark grid, light
// cells, one ink and one accent colour.
namespace art {
inline const QColor kGrid(0x4A, 0x4F, 0x5A);
inline const QColor kCell(0xEE, 0xF0, 0xF3);
inline const QColor kCellShade(0xD5, 0xD9, 0xDF);
inline const QColor kInk(0x2B, 0x32, 0x40);
inline const QColor kAccent(0x3A, 0x7F, 0xD0);
inline const QColor kPaper(0xFF, 0xFF, 0xFF);
inline const QColor kMuted(0x9A, 0xA1, 0xAC);

inline QPen InkPen(double Width, const QColor& Colour = kInk) {
  return QPen(Colour, Width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}
}  // namespace art

// A transparent picture of Width x Height logical pixels at the ratio.
QImage NewPicture(int Width, int Height, qreal DevicePixelRatio);

// The canvas as an opaque image, one image pixel per canvas pixel.
QImage CanvasImage(const TTC& Canvas);
// Part of the canvas the same way.
QImage CanvasImage(const TTC& Canvas, int32_t X, int32_t Y, int32_t W, int32_t H);

}  // namespace quillora
