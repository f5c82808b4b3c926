#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/raster.h"

namespace quillora {

// 8-bit single plane: selection masks and brush coverage masks.
class TChannel : public TRaster {
 public:
  TChannel();

  // Sizes are not clamped, except that a negative size holds nothing (0);
  // contents are zero afterwards.
  virtual void SetSize(int32_t W, int32_t H);

  void Fill(uint8_t Value);
  void FillRect(int32_t X, int32_t Y, int32_t W, int32_t H, uint8_t Value);
  void BlendPixel(int32_t X, int32_t Y, uint8_t Value, uint8_t Alpha);
  uint8_t GetPixel(int32_t X, int32_t Y) const;  // clamped read; 0 from a plane of size 0

  // Transfers clip with ClipBlit; one onto the plane itself reads a snapshot first.

  void CopyTo(TChannel& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY) const;
  void AddTo(TChannel& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY,
             uint8_t Alpha) const;
  void SubtractTo(TChannel& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY,
                  uint8_t Alpha) const;
  void AndTo(TChannel& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY) const;

  uint8_t* Row(int32_t y) { return Bits.data() + RowOffsets[size_t(y)]; }
  const uint8_t* Row(int32_t y) const { return Bits.data() + RowOffsets[size_t(y)]; }
  uint8_t* Data() { return Bits.data(); }
  const uint8_t* Data() const { return Bits.data(); }

 private:
  std::vector<uint8_t> Bits;
};

}  // namespace quillora
