/*
 * Holds a 32-bit pixel canvas with fills, blends, single-pixel access, a uniformity test and
 * export to a 24-bit BMP. A pixel is 0xMMRRGGBB, where the top byte is a marker and not part of
 * the colour. Drawing outside the canvas is clipped or ignored, while reading outside it takes the
 * nearest edge pixel. Changing the size discards the old picture.
 */
#include "core/true_canvas.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/blend_tables.h"
#include "core/my_file.h"

namespace quillora {

// The size starts at 0 by 0, so SetSize sees a change and allocates.
TTC::TTC() { TTC::SetSize(4, 4); }

TTC::TTC(int32_t W, int32_t H, uint32_t Colour) {
  SetGeometry(W < 1 ? 2 : W, H < 1 ? 2 : H);
  Bits.assign(size_t(Width_) * size_t(Height_), Colour);
}

void TTC::SetSize(int32_t W, int32_t H) {
  // An unchanged size keeps the pixels; callers wanting a blank canvas must fill it themselves.
  if (W == Width_ && H == Height_) return;
  Reallocate(W, H);
}

void TTC::Reallocate(int32_t W, int32_t H) {
  SetGeometry(W < 1 ? 2 : W, H < 1 ? 2 : H);
  // Colour bytes start black; the marker byte is set as on every sizing.
  Bits.assign(size_t(Width_) * size_t(Height_), 0xFF000000u);
}

void TTC::Fill(uint32_t Colour) { std::fill(Bits.begin(), Bits.end(), Colour); }

void TTC::FillRect(int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Colour) {
  // ClipFillRect narrows X, Y, W and H in place, so the loop stays inside the canvas.
  if (!HasPixels() || !ClipFillRect(X, Y, W, H)) return;
  for (int32_t y = Y; y < Y + H; ++y) std::fill_n(Row(y) + X, W, Colour);
}

void TTC::BlendFillRect(int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Colour, uint8_t Alpha) {
  if (Alpha == 0) return;
  // Full alpha stores Colour exactly, its top byte included.
  if (Alpha == 255) return FillRect(X, Y, W, H, Colour);
  if (!HasPixels() || !ClipFillRect(X, Y, W, H)) return;
  for (int32_t y = Y; y < Y + H; ++y) {
    uint32_t* p = Row(y) + X;
    for (int32_t x = 0; x < W; ++x) p[x] = BlendValue(p[x], Colour, Alpha);
  }
}

void TTC::SetPixel(int32_t X, int32_t Y, uint32_t Colour) {
  if (X < 0 || Y < 0 || X >= Width_ || Y >= Height_ || !HasPixels()) return;
  Row(Y)[X] = Colour;
}

uint32_t TTC::GetPixel(int32_t X, int32_t Y) const {
  // Tested before clamping, because std::clamp needs a lower bound no greater than the upper one.
  if (!HasPixels()) return 0;
  X = std::clamp(X, 0, Width_ - 1);
  Y = std::clamp(Y, 0, Height_ - 1);
  return Row(Y)[X];
}

void TTC::ReadChannels(int32_t X, int32_t Y, bool Accumulate, uint32_t& Marker, uint32_t& Red, uint32_t& Green,
                       uint32_t& Blue) const {
  const uint32_t v = GetPixel(X, Y);
  // With Accumulate the sums continue from the caller's values, which must be initialised, so
  // several pixels can be added up for an average.
  if (!Accumulate) Marker = Red = Green = Blue = 0;
  Marker += v >> 24;
  Red += (v >> 16) & 0xFF;
  Green += (v >> 8) & 0xFF;
  Blue += v & 0xFF;
}

void TTC::BlendPixel(int32_t X, int32_t Y, uint32_t Colour, uint8_t Alpha) {
  if (X < 0 || Y < 0 || X >= Width_ || Y >= Height_ || !HasPixels()) return;
  uint32_t& p = Row(Y)[X];
  p = Alpha == 255 ? Colour : BlendValue(p, Colour, Alpha);
}

// Only sets bits: a Mask of 0xFF000000 marks every pixel, and bits already set stay set.
void TTC::SetMarkerAll(uint32_t Mask) {
  for (uint32_t& p : Bits) p |= Mask;
}

bool TTC::IsUniform(uint32_t Colour) const {
  // The marker byte is left out on both sides, so pixels differing only there count as equal.
  const uint32_t want = Colour & 0x00FFFFFFu;
  return std::all_of(Bits.begin(), Bits.end(), [want](uint32_t p) { return (p & 0x00FFFFFFu) == want; });
}

namespace {

void PutLE16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

bool TTC::SaveBMP(const std::string& FileName) const {
  if (!HasPixels()) return false;
  const uint64_t rowData = uint64_t(Width_) * 3;
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and 1 of padding, while 4
  // pixels take 12 and none.
  const uint64_t pad = 4 - rowData % 4 == 4 ? 0 : 4 - rowData % 4;
  const uint64_t fileSize = rowData * uint64_t(Height_) + 54 + pad * uint64_t(Height_);
  if (fileSize > 0xFFFFFFFFu || rowData + pad > 0x7FFFFFFFu) return false;  // past the format's size fields

  uint8_t header[54] = {};
  header[0] = 'B';
  header[1] = 'M';
  PutLE32(header + 2, uint32_t(fileSize));
  // The pixels start after the 14-byte file header and the 40-byte info header. Fields not set
  // here stay zero, which for compression means none.
  PutLE32(header + 10, 54);
  PutLE32(header + 14, 40);
  PutLE32(header + 18, uint32_t(Width_));
  PutLE32(header + 22, uint32_t(Height_));
  PutLE16(header + 26, 1);
  PutLE16(header + 28, 24);

  TMyFile file;
  if (!file.CreateNew(FileName)) return false;
  bool ok = file.Write(header, 54) == 54;
  // The row buffer is sized to the row, so no width overruns it.
  std::vector<uint8_t> row(rowData + pad, 0);
  // A positive BMP height means the bottom row comes first. The loop stops at the first failed
  // write.
  for (int32_t y = Height_ - 1; ok && y >= 0; --y) {
    const uint32_t* src = Row(y);
    uint8_t* out = row.data();
    for (int32_t x = 0; x < Width_; ++x, out += 3) {
      // BMP stores blue, green, red; the marker byte is dropped.
      out[0] = uint8_t(src[x]);
      out[1] = uint8_t(src[x] >> 8);
      out[2] = uint8_t(src[x] >> 16);
    }
    ok = file.Write(row.data(), int32_t(row.size())) == int32_t(row.size());
  }
  // Close comes first in the expression so that it also runs after a failed write.
  return file.Close() && ok;
}

}  // namespace quillora
