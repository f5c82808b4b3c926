#pragma once

#include <QImage>
#include <QtGlobal>

#include "core/true_canvas.h"

namespace quillora {

// The tools palette, 63 x 151 logical pixels: two columns of 30 x 25 cells at
// x = 1 and 32, rows at y = 1, 26, 51, 76, 101, 126, on a dark grid. Left to
// right, top to bottom: pen, move layer; colour pick, straight line;
// rectangle fill, rectangle clear; polygon fill, polygon clear; hand, rotate
// view; zoom in, zoom out. Drawn at DevicePixelRatio (the image carries it).
QImage DrawPalettePicture(qreal DevicePixelRatio);

// The picture at ratio 1 as a canvas, for the tool mode.
TTC PalettePictureCanvas();

}  // namespace quillora
