/*
 * Computes the row offsets of a bottom-up raster and clips transfer and fill rectangles to its
 * bounds. Clipping works on 64-bit copies and writes the caller's rectangle back only when
 * something is left, so a false result leaves it untouched.
 */
#include "core/raster.h"

#include <limits>
#include <new>

namespace quillora {

void TRaster::SetGeometry(int32_t W, int32_t H) {
  if (W < 0) W = 0;
  if (H < 0) H = 0;
  // Row starts are 32-bit element indices; a raster they cannot address is
  // as impossible to hold as one that does not fit in memory.
  if (int64_t(W) * int64_t(H) > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
  Width_ = W;
  Height_ = H;
  RowOffsets.resize(size_t(H));
  // With W = 4 and H = 3 the offsets are 8, 4, 0: the top row is stored last.
  for (int32_t y = 0; y < H; ++y) RowOffsets[size_t(y)] = (H - 1 - y) * W;
}

bool TRaster::ClipBlit(const TRaster& Dst, BlitRect& Rect) const {
  return ClipBlitSizes(Width_, Height_, Dst.Width_, Dst.Height_, Rect);
}

bool TRaster::ClipBlitSizes(int32_t SrcW, int32_t SrcH, int32_t DstW, int32_t DstH, BlitRect& Rect) {
  // 64-bit working copies: sums of far-off coordinates must not wrap.
  int64_t w = Rect.W, h = Rect.H, sx = Rect.SX, sy = Rect.SY, dx = Rect.DX, dy = Rect.DY;
  if (w + dx <= 0 || h + dy <= 0 || dx >= DstW || dy >= DstH || sx >= SrcW || sy >= SrcH || sx + w < 0 ||
      sy + h < 0)
    return false;
  if (sx + w >= SrcW) w = SrcW - sx;
  if (sy + h >= SrcH) h = SrcH - sy;
  // Moving a start edge moves its partner and shortens the size equally: SX = -3, DX = 5, W = 10
  // becomes SX = 0, DX = 8, W = 7. The right edge stays put, so the trim above still holds.
  if (sx < 0) {
    dx -= sx;
    w += sx;
    sx = 0;
  }
  if (sy < 0) {
    dy -= sy;
    h += sy;
    sy = 0;
  }
  if (dx < 0) {
    sx -= dx;
    w += dx;
    dx = 0;
  }
  if (dy < 0) {
    sy -= dy;
    h += dy;
    dy = 0;
  }
  if (dx + w > DstW) w = DstW - dx;
  if (dy + h > DstH) h = DstH - dy;
  if (w < 1 || h < 1) return false;
  Rect = {int32_t(w), int32_t(h), int32_t(sx), int32_t(sy), int32_t(dx), int32_t(dy)};
  return true;
}

bool TRaster::ClipFillRect(int32_t& X, int32_t& Y, int32_t& W, int32_t& H) const {
  int64_t x = X, y = Y, w = W, h = H;
  if (x >= Width_ || y >= Height_ || x + w < 0 || y + h < 0) return false;
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  if (x + w > Width_) w = Width_ - x;
  if (y + h > Height_) h = Height_ - y;
  if (w <= 0 || h <= 0) return false;
  X = int32_t(x);
  Y = int32_t(y);
  W = int32_t(w);
  H = int32_t(h);
  return true;
}

}  // namespace quillora
