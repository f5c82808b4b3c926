#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillora {

// Rectangle of a transfer between two rasters, adjusted in place by ClipBlit.
struct BlitRect {
  int32_t W = 0, H = 0;
  int32_t SX = 0, SY = 0;
  int32_t DX = 0, DY = 0;
};

// Size and bottom-up row bookkeeping shared by planes and canvases.
// RowOffsets[y] is the element index where row y starts: (Height - 1 - y) * Width.
class TRaster {
 public:
  virtual ~TRaster() = default;

  int32_t Width() const { return Width_; }
  int32_t Height() const { return Height_; }

  // Clips Rect against this raster as the source and Dst as the destination;
  // false when nothing is left to transfer.
  bool ClipBlit(const TRaster& Dst, BlitRect& Rect) const;
  // The same with explicit sizes, for transfers whose source is not a raster.
  static bool ClipBlitSizes(int32_t SrcW, int32_t SrcH, int32_t DstW, int32_t DstH, BlitRect& Rect);
  // Clips a fill rectangle to this raster; false when nothing is left.
  bool ClipFillRect(int32_t& X, int32_t& Y, int32_t& W, int32_t& H) const;

 protected:
  // Negative sizes become 0; more than 2^31 - 1 elements throws std::bad_alloc,
  // like any allocation that cannot be met.
  void SetGeometry(int32_t W, int32_t H);

  int32_t Width_ = 0;
  int32_t Height_ = 0;
  std::vector<int32_t> RowOffsets;
};

}  // namespace quillora
