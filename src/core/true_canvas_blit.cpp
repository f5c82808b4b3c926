// Transfers between canvases. Add, subtract and multiply run on every repaint
// and the tint on every pen segment; their rows, and the blend's, go to the
// shared row kernels (core/blend_rows.h).
#include <algorithm>
#include <cstring>

#include "core/blend_rows.h"
#include "core/channel.h"
#include "core/true_canvas.h"

namespace quillora {

void BlendCanvasRect(const TBlendKernels& Kernels, TBlendOp Op, const TTC& Src, TTC& Dst, int32_t SX, int32_t SY,
                     int32_t W, int32_t H, int32_t DX, int32_t DY, uint8_t Alpha) {
  if (Alpha == 0) return;
  // A transfer onto itself reads from a snapshot, so overlapping rows cannot feed back.
  if (&Dst == &Src) return BlendCanvasRect(Kernels, Op, TTC(Src), Dst, SX, SY, W, H, DX, DY, Alpha);
  BlitRect r{W, H, SX, SY, DX, DY};
  if (!Src.HasPixels() || !Dst.HasPixels() || !Src.ClipBlit(Dst, r)) return;
  const TBlendRowsFn Blend = Kernels.Of(Op);
  // Rows are stored bottom-up: from the last row to the first, both rasters
  // are read in ascending addresses.
  constexpr int32_t kBatch = 64;
  TBlendRow Rows[kBatch];
  for (int32_t End = r.H; End > 0; End -= kBatch) {
    const int32_t Count = std::min(End, kBatch);
    for (int32_t k = 0; k < Count; ++k) {
      const int32_t i = End - 1 - k;
      Rows[k] = {Dst.Row(r.DY + i) + r.DX, Src.Row(r.SY + i) + r.SX, r.W};
    }
    Blend(Rows, size_t(Count), Alpha);
  }
}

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
  BlendCanvasRect(BlendKernels(), TBlendOp::Blend, *this, Dst, SX, SY, W, H, DX, DY, Alpha);
}

void TTC::BlendAllTo(TTC& Dst, int32_t DX, int32_t DY, uint8_t Alpha) const {
  BlendTo(Dst, 0, 0, Width_, Height_, DX, DY, Alpha);
}

void TTC::AddTo(TTC& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY,
                uint8_t Alpha) const {
  BlendCanvasRect(BlendKernels(), TBlendOp::Add, *this, Dst, SX, SY, W, H, DX, DY, Alpha);
}

void TTC::SubtractTo(TTC& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY,
                     uint8_t Alpha) const {
  BlendCanvasRect(BlendKernels(), TBlendOp::Subtract, *this, Dst, SX, SY, W, H, DX, DY, Alpha);
}

void TTC::MultiplyTo(TTC& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY,
                     uint8_t Alpha) const {
  BlendCanvasRect(BlendKernels(), TBlendOp::Multiply, *this, Dst, SX, SY, W, H, DX, DY, Alpha);
}

void TintCanvasRect(const TBlendKernels& Kernels, TTC& Canvas, const TChannel& Mask, int32_t MX, int32_t MY,
                    int32_t W, int32_t H, int32_t DX, int32_t DY, uint32_t Colour) {
  if (!Canvas.HasPixels()) return;
  BlitRect r{W, H, MX, MY, DX, DY};
  // The canvas's size stands for the mask's; a smaller mask still bounds the reads.
  const int32_t mw = std::min(Mask.Width(), Canvas.Width()), mh = std::min(Mask.Height(), Canvas.Height());
  if (!TRaster::ClipBlitSizes(mw, mh, Canvas.Width(), Canvas.Height(), r)) return;
  // Last row first, as in BlendCanvasRect: ascending addresses in both
  // rasters. Rows are unpadded and bottom-up, row y starting (Height - 1 - y)
  // widths in; working that out spares reading two row tables, which the
  // tiles under a dab rarely have in cache.
  const size_t DStep = size_t(Canvas.Width()), AStep = size_t(Mask.Width());
  uint32_t* const D = Canvas.Data() + size_t(Canvas.Height() - r.DY - r.H) * DStep + size_t(r.DX);
  const uint8_t* const A = Mask.Data() + size_t(Mask.Height() - r.SY - r.H) * AStep + size_t(r.SX);
  constexpr int32_t kBatch = 64;
  TTintRow Rows[kBatch];
  for (int32_t Done = 0; Done < r.H; Done += kBatch) {
    const int32_t Count = std::min(r.H - Done, kBatch);
    for (int32_t k = 0; k < Count; ++k) {
      const size_t Up = size_t(Done + k);
      Rows[k] = {D + Up * DStep, A + Up * AStep, r.W};
    }
    Kernels.Tint(Rows, size_t(Count), Colour);
  }
}

void TTC::TintThroughMask(const TChannel& Mask, int32_t MX, int32_t MY, int32_t W, int32_t H, int32_t DX,
                          int32_t DY, uint32_t Colour) {
  TintCanvasRect(BlendKernels(), *this, Mask, MX, MY, W, H, DX, DY, Colour);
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
