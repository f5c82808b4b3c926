#pragma once

#include <QImage>
#include <QtGlobal>

namespace quillora {

// The brush window's pictures, in logical pixels at the given ratio.

// The 200 x 128 panel behind everything: the icon column and the wells of
// the bars and the curve.
QImage DrawBrushBackground(qreal DevicePixelRatio);
// 32 x 32: pen (0), watercolour (1), blur (2), eraser (3).
QImage DrawToolRowIcon(int Row, qreal DevicePixelRatio);
// 84 x 84 frame around the size preview.
QImage DrawPreviewBackground(qreal DevicePixelRatio);
// A bar Width x 13 (100 or 70): arrows in the first and last 10 pixels, the
// track outline between them; the rest transparent so the value shows.
QImage DrawBarPicture(int Width, qreal DevicePixelRatio);
// 9 x 8, pointing down at the value.
QImage DrawBarKnob(qreal DevicePixelRatio);
// 26 x 13 selected, 24 x 13 not; Number 1..5 is written on it.
QImage DrawPresetButton(bool Selected, int Number, qreal DevicePixelRatio);
// 25 x 13, with the pictogram of switch Kind: size (0), transparency (1), soft edge (2).
QImage DrawSwitchPicture(int Kind, bool On, qreal DevicePixelRatio);
// 18 x 18.
QImage DrawSaveButton(qreal DevicePixelRatio);

}  // namespace quillora
