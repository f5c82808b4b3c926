/*
 * Allocates the blank images that pictures are painted on, and copies a canvas, whole or a clamped
 * part, row by row into an opaque image.
 */
#include "app/art/art_style.h"

#include <algorithm>
#include <cmath>

namespace quillora {

QImage NewPicture(int Width, int Height, qreal DevicePixelRatio) {
  const qreal ratio = DevicePixelRatio > 0 ? DevicePixelRatio : 1;
  // Rounded up so a fractional ratio cuts off no edge: 13 at 1.25 gives 17 pixels.
  QImage image(int(std::ceil(Width * ratio)), int(std::ceil(Height * ratio)), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  return image;
}

QImage CanvasImage(const TTC& Canvas) { return CanvasImage(Canvas, 0, 0, Canvas.Width(), Canvas.Height()); }

QImage CanvasImage(const TTC& Canvas, int32_t X, int32_t Y, int32_t W, int32_t H) {
  X = std::clamp(X, 0, Canvas.Width());
  Y = std::clamp(Y, 0, Canvas.Height());
  // Measured from the clamped origin, so X + W stays within the canvas.
  W = std::clamp(W, 0, Canvas.Width() - X);
  H = std::clamp(H, 0, Canvas.Height() - Y);
  // An empty part still yields one black pixel.
  QImage image(std::max(W, 1), std::max(H, 1), QImage::Format_RGB32);
  if (W == 0 || H == 0 || !Canvas.HasPixels()) {
    image.fill(Qt::black);
    return image;
  }
  for (int32_t y = 0; y < H; ++y) {
    const uint32_t* from = Canvas.Row(Y + y) + X;
    auto* to = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int32_t x = 0; x < W; ++x) to[x] = from[x] | 0xFF000000u;
  }
  return image;
}

}  // namespace quillora
