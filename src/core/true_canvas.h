#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/raster.h"

namespace quillora {

class TChannel;

// True-colour canvas of 32-bit pixel values 0xMMRRGGBB (M the marker byte),
// rows stored bottom-up. Blends change bytes 0..2 and keep the destination's
// marker byte; stores write all four bytes.
class TTC : public TRaster {
 public:
  TTC();
  // Sized as SetSize sizes, every pixel (marker byte included) Colour.
  TTC(int32_t W, int32_t H, uint32_t Colour);

  // Unchanged size keeps the contents; sizes below 1 become 2; marker bytes
  // are set to 0xFF.
  virtual void SetSize(int32_t W, int32_t H);

  void Fill(uint32_t Colour);
  void FillRect(int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Colour);
  void BlendFillRect(int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Colour, uint8_t Alpha);
  void SetPixel(int32_t X, int32_t Y, uint32_t Colour);
  uint32_t GetPixel(int32_t X, int32_t Y) const;  // clamped read
  void ReadChannels(int32_t X, int32_t Y, bool Accumulate, uint32_t& Marker, uint32_t& Red, uint32_t& Green,
                    uint32_t& Blue) const;
  void BlendPixel(int32_t X, int32_t Y, uint32_t Colour, uint8_t Alpha);
  void SetMarkerAll(uint32_t Mask);
  bool IsUniform(uint32_t Colour) const;

  // Transfers clip with ClipBlit; one onto the canvas itself reads a snapshot first.
  void CopyTo(TTC& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY) const;
  void CopyAllTo(TTC& Dst, int32_t DX, int32_t DY) const;
  void BlendTo(TTC& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY,
               uint8_t Alpha) const;
  void BlendAllTo(TTC& Dst, int32_t DX, int32_t DY, uint8_t Alpha) const;
  void AddTo(TTC& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY, uint8_t Alpha) const;
  void SubtractTo(TTC& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY,
                  uint8_t Alpha) const;
  void MultiplyTo(TTC& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY,
                  uint8_t Alpha) const;
  // Invoked on the destination canvas; the mask is read only within its own size.
  void TintThroughMask(const TChannel& Mask, int32_t MX, int32_t MY, int32_t W, int32_t H, int32_t DX,
                       int32_t DY, uint32_t Colour);
  void KeyedDrawTo(TTC& Dst, int32_t DX, int32_t DY, uint32_t Key, uint8_t Alpha) const;

  void ScaleBoxTo(TTC& Dst) const;
  void ScaleSampledTo(TTC& Dst) const;
  void ScaleBoxRectTo(TTC& Dst, int32_t X, int32_t Y, int32_t W, int32_t H) const;
  void RotateRightTo(TTC& Dst) const;
  void RotateLeftTo(TTC& Dst) const;
  void RotateScaleTo(TTC& Dst, float OX, float OY, float Angle, float Scale) const;
  void RotateScaleRectTo(TTC& Dst, float OX, float OY, int32_t X, int32_t Y, int32_t W, int32_t H, float Angle,
                         float Scale) const;

  void DrawLine(uint32_t Colour, bool Smooth, float X1, float Y1, float X2, float Y2);
  void DrawFadingLine(uint32_t Colour, bool Smooth, float X1, float Y1, float A1, float X2, float Y2, float A2);
  void DrawRectOutline(int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Colour);
  void DrawDisc(uint32_t Colour, bool Soft, float X, float Y, float Radius, float Opacity);

  // 24-bit BMP, byte-exact; false when the file could not be written whole.
  bool SaveBMP(const std::string& FileName) const;

  uint32_t* Row(int32_t y) { return Bits.data() + RowOffsets[size_t(y)]; }
  const uint32_t* Row(int32_t y) const { return Bits.data() + RowOffsets[size_t(y)]; }
  uint32_t* Data() { return Bits.data(); }
  const uint32_t* Data() const { return Bits.data(); }

  // False only for a display canvas whose surface was released; every
  // operation on or from such a canvas then does nothing.
  bool HasPixels() const { return !Bits.empty(); }

 protected:
  // Sizes and reallocates unconditionally (sizes below 1 become 2), colour
  // bytes black, marker bytes 0xFF.
  void Reallocate(int32_t W, int32_t H);

  std::vector<uint32_t> Bits;
};

}  // namespace quillora
