// Transfers between canvases. Add, subtract and multiply run on every repaint,
// so their row loops are written to vectorise: whole rows as bytes, fixed-size
// blocks (the vectoriser then needs no remainder or alias checks), exact
// 16-bit integer arithmetic in place of the scale and whiten tables.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "core/blend_tables.h"
#include "core/channel.h"
#include "core/true_canvas.h"

namespace quillora {

static_assert(std::endian::native == std::endian::little, "pixel bytes are addressed as blue, green, red, marker");

namespace {

constexpr size_t kBlock = 64;  // bytes: 16 pixels

// Byte masks over one block: kColourBytes keeps bytes 0..2 and clears the
// marker byte, kMarkerByte sets the marker byte alone. A source marker of 0
// leaves the destination byte alone under add and subtract, one of 255 under
// multiply, so the blended loops never special-case byte 3.
constexpr std::array<uint8_t, kBlock> MakeMask(uint8_t colour, uint8_t marker) {
  std::array<uint8_t, kBlock> m{};
  for (size_t k = 0; k < kBlock; ++k) m[k] = (k & 3) == 3 ? marker : colour;
  return m;
}
alignas(16) constexpr std::array<uint8_t, kBlock> kColourBytes = MakeMask(0xFF, 0x00);
alignas(16) constexpr std::array<uint8_t, kBlock> kMarkerByte = MakeMask(0x00, 0xFF);

template <class Op>
inline void RunRow(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n, const uint8_t* __restrict mask,
                   Op op) {
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock)
    for (size_t k = 0; k < kBlock; ++k) d[i + k] = op(d[i + k], s[i + k], mask[k]);
  for (; i < n; ++i) d[i] = op(d[i], s[i], mask[i & 3]);
}

// Table-free forms, each checked against the table formulas for every (d, s)
// pair in the tests. Add and subtract stay in bytes (SSE2 has an unsigned
// byte minimum); a product of two bytes fits 16 bits, and a 16-bit division
// by 255 becomes a high multiply and a shift in vector code.
inline uint8_t AddFull(uint8_t d, uint8_t s, uint8_t m) {
  const uint8_t v = uint8_t(s & m);
  return uint8_t(d + std::min(v, uint8_t(255 - d)));
}
inline uint8_t SubFull(uint8_t d, uint8_t s, uint8_t m) {
  const uint8_t v = uint8_t(s & m);
  return uint8_t(d - std::min(v, d));
}
inline uint8_t MulFull(uint8_t d, uint8_t s, uint8_t m) { return uint8_t(uint16_t(d * uint16_t(s | m)) / 255); }
inline uint8_t ScaleByte(uint16_t a, uint8_t v) { return uint8_t(uint16_t(a * v) / 255); }  // ScaleTable[a][v]

template <class Op>
void RunRect(const TTC& Src, TTC& Dst, const BlitRect& r, const uint8_t* mask, Op op) {
  for (int32_t i = 0; i < r.H; ++i) {
    const uint32_t* s = Src.Row(r.SY + i) + r.SX;
    uint32_t* d = Dst.Row(r.DY + i) + r.DX;
    RunRow(reinterpret_cast<uint8_t*>(d), reinterpret_cast<const uint8_t*>(s), size_t(r.W) * 4, mask, op);
  }
}

}  // namespace

void TTC::CopyTo(TTC& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY) const {
  // A transfer onto itself reads from a snapshot, so overlapping rows cannot feed back.
  if (&Dst == this) return TTC(*this).CopyTo(Dst, SX, SY, W, H, DX, DY);
  BlitRect r{W, H, SX, SY, DX, DY};
  if (!HasPixels() || !Dst.HasPixels() || !ClipBlit(Dst, r)) return;
  for (int32_t i = 0; i < r.H; ++i)
    std::memcpy(Dst.Row(r.DY + i) + r.DX, Row(r.SY + i) + r.SX, size_t(r.W) * sizeof(uint32_t));
}

void TTC::CopyAllTo(TTC& Dst, int32_t DX, int32_t DY) const { CopyTo(Dst, 0, 0, Width_, Height_, DX, DY); }

void TTC::BlendTo(TTC& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY,
                  uint8_t Alpha) const {
  if (Alpha == 0) return;
  if (Alpha == 255) return CopyTo(Dst, SX, SY, W, H, DX, DY);
  if (&Dst == this) return TTC(*this).BlendTo(Dst, SX, SY, W, H, DX, DY, Alpha);
  BlitRect r{W, H, SX, SY, DX, DY};
  if (!HasPixels() || !Dst.HasPixels() || !ClipBlit(Dst, r)) return;
  for (int32_t i = 0; i < r.H; ++i) {
    const uint32_t* s = Row(r.SY + i) + r.SX;
    uint32_t* d = Dst.Row(r.DY + i) + r.DX;
    for (int32_t j = 0; j < r.W; ++j) d[j] = BlendValue(d[j], s[j], Alpha);
  }
}

void TTC::BlendAllTo(TTC& Dst, int32_t DX, int32_t DY, uint8_t Alpha) const {
  BlendTo(Dst, 0, 0, Width_, Height_, DX, DY, Alpha);
}

void TTC::AddTo(TTC& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY,
                uint8_t Alpha) const {
  if (Alpha == 0) return;
  if (&Dst == this) return TTC(*this).AddTo(Dst, SX, SY, W, H, DX, DY, Alpha);
  BlitRect r{W, H, SX, SY, DX, DY};
  if (!HasPixels() || !Dst.HasPixels() || !ClipBlit(Dst, r)) return;
  if (Alpha == 255) return RunRect(*this, Dst, r, kColourBytes.data(),
                                   [](uint8_t d, uint8_t s, uint8_t m) { return AddFull(d, s, m); });
  const uint16_t a = Alpha;
  RunRect(*this, Dst, r, kColourBytes.data(), [a](uint8_t d, uint8_t s, uint8_t m) {
    return AddFull(d, ScaleByte(a, uint8_t(s & m)), 0xFF);
  });
}

void TTC::SubtractTo(TTC& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY,
                     uint8_t Alpha) const {
  if (Alpha == 0) return;
  if (&Dst == this) return TTC(*this).SubtractTo(Dst, SX, SY, W, H, DX, DY, Alpha);
  BlitRect r{W, H, SX, SY, DX, DY};
  if (!HasPixels() || !Dst.HasPixels() || !ClipBlit(Dst, r)) return;
  if (Alpha == 255) return RunRect(*this, Dst, r, kColourBytes.data(),
                                   [](uint8_t d, uint8_t s, uint8_t m) { return SubFull(d, s, m); });
  const uint16_t a = Alpha;
  RunRect(*this, Dst, r, kColourBytes.data(), [a](uint8_t d, uint8_t s, uint8_t m) {
    return SubFull(d, ScaleByte(a, uint8_t(s & m)), 0xFF);
  });
}

void TTC::MultiplyTo(TTC& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY,
                     uint8_t Alpha) const {
  if (Alpha == 0) return;
  if (&Dst == this) return TTC(*this).MultiplyTo(Dst, SX, SY, W, H, DX, DY, Alpha);
  BlitRect r{W, H, SX, SY, DX, DY};
  if (!HasPixels() || !Dst.HasPixels() || !ClipBlit(Dst, r)) return;
  if (Alpha == 255) return RunRect(*this, Dst, r, kMarkerByte.data(),
                                   [](uint8_t d, uint8_t s, uint8_t m) { return MulFull(d, s, m); });
  const uint16_t a = Alpha;
  // WhitenTable[a][s] = 255 - ScaleTable[a][255 - s] for every a >= 1.
  RunRect(*this, Dst, r, kMarkerByte.data(), [a](uint8_t d, uint8_t s, uint8_t m) {
    const uint8_t w = uint8_t(255 - ScaleByte(a, uint8_t(255 - (s | m))));
    return MulFull(d, w, 0);
  });
}

void TTC::TintThroughMask(const TChannel& Mask, int32_t MX, int32_t MY, int32_t W, int32_t H, int32_t DX,
                          int32_t DY, uint32_t Colour) {
  if (!HasPixels()) return;
  BlitRect r{W, H, MX, MY, DX, DY};
  // The canvas's size stands for the mask's; a smaller mask still bounds the reads.
  const int32_t mw = std::min(Mask.Width(), Width_), mh = std::min(Mask.Height(), Height_);
  if (!ClipBlitSizes(mw, mh, Width_, Height_, r)) return;
  for (int32_t i = 0; i < r.H; ++i) {
    const uint8_t* m = Mask.Row(r.SY + i) + r.SX;
    uint32_t* d = Row(r.DY + i) + r.DX;
    for (int32_t j = 0; j < r.W; ++j)
      if (m[j] != 0) d[j] = BlendValue(d[j], Colour, m[j]);
  }
}

namespace {

uint32_t KeyedOverOpaque(uint32_t d, uint32_t s, uint32_t f) {
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const int32_t sk = int32_t((s >> shift) & 0xFF), dk = int32_t((d >> shift) & 0xFF);
    const int64_t prod = int64_t(sk - dk) * int64_t(f);
    const int64_t step = prod >= 0 ? prod / 65536 : -((-prod + 65535) / 65536);  // floor
    out |= (uint32_t(dk + step) & 0xFF) << shift;
  }
  return out;
}

uint32_t KeyedOverTranslucent(uint32_t d, uint32_t s, uint32_t f, uint32_t da) {
  const uint32_t u = da * 256 + f - f * da / 256;
  const uint32_t t = (65535 - f) * da / 256;
  uint32_t out = ((u / 256) & 0xFF) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t dk = (d >> shift) & 0xFF, sk = (s >> shift) & 0xFF;
    out |= (((dk * t + sk * f) / u) & 0xFF) << shift;
  }
  return out;
}

}  // namespace

void TTC::KeyedDrawTo(TTC& Dst, int32_t DX, int32_t DY, uint32_t Key, uint8_t Alpha) const {
  if (Alpha == 0) return;
  if (&Dst == this) return TTC(*this).KeyedDrawTo(Dst, DX, DY, Key, Alpha);
  Key |= 0xFF000000u;
  BlitRect r{Width_, Height_, 0, 0, DX, DY};
  if (!HasPixels() || !Dst.HasPixels() || !ClipBlit(Dst, r)) return;
  for (int32_t i = 0; i < r.H; ++i) {
    const uint32_t* srow = Row(r.SY + i) + r.SX;
    uint32_t* drow = Dst.Row(r.DY + i) + r.DX;
    for (int32_t j = 0; j < r.W; ++j) {
      const uint32_t s = srow[j];
      if (s == Key) continue;
      uint32_t& d = drow[j];
      const uint32_t sa = s >> 24, da = d >> 24;
      const uint32_t f = uint32_t(Alpha) * sa;
      if (da == 255) {
        if (Alpha == 255)
          d = s;
        else if (sa == 0)
          continue;
        else if (f == 65025)
          d = 0xFF000000u | (s & 0xFFFFFFu);
        else
          d = KeyedOverOpaque(d, s, f);
      } else {
        if (sa == 0) continue;
        if (sa == 255 && Alpha == 255)
          d = s;
        else if (da != 0)
          d = KeyedOverTranslucent(d, s, f, da);
        else
          d = (s & 0xFFFFFFu) | ((f / 256) << 24);
      }
    }
  }
}

}  // namespace quillora
