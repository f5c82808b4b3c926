/*
 * Stores, fills, blends and combines rectangles of a plane with one byte per pixel. SetSize fixes
 * the geometry before the storage, and pixel access then goes through Row, which adds a row's
 * offset to the start of Bits. CopyTo moves clipped rows whole, while AddTo, SubtractTo and AndTo
 * pass CombineRect a function that merges one source byte into one destination byte.
 */
#include "core/channel.h"

#include <algorithm>
#include <cstring>

#include "core/blend_tables.h"

namespace quillora {

TChannel::TChannel() { SetSize(4, 4); }

void TChannel::SetSize(int32_t W, int32_t H) {
  SetGeometry(W, H);
  // Widening before multiplying matters: 50000 x 50000 does not fit in int32_t.
  Bits.assign(size_t(Width_) * size_t(Height_), 0);
}

void TChannel::Fill(uint8_t Value) { std::fill(Bits.begin(), Bits.end(), Value); }

void TChannel::FillRect(int32_t X, int32_t Y, int32_t W, int32_t H, uint8_t Value) {
  if (!ClipFillRect(X, Y, W, H)) return;
  for (int32_t y = Y; y < Y + H; ++y) std::memset(Row(y) + X, Value, size_t(W));
}

void TChannel::BlendPixel(int32_t X, int32_t Y, uint8_t Value, uint8_t Alpha) {
  // Pixels off the plane are dropped; clamping them as GetPixel does would paint the edge instead.
  if (X < 0 || Y < 0 || X >= Width_ || Y >= Height_) return;
  uint8_t& p = Row(Y)[X];
  p = Alpha == 255 ? Value : BlendByte(p, Value, Alpha);
}

uint8_t TChannel::GetPixel(int32_t X, int32_t Y) const {
  if (Bits.empty()) return 0;  // a plane sized 0 has nothing to clamp to
  // The upper bound would be -1 on an empty plane, which std::clamp does not allow, so the check
  // above must come first.
  X = std::clamp(X, 0, Width_ - 1);
  Y = std::clamp(Y, 0, Height_ - 1);
  return Row(Y)[X];
}

void TChannel::CopyTo(TChannel& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY) const {
  // A transfer onto itself reads from a snapshot, so overlapping rows cannot feed back.
  if (&Dst == this) return TChannel(*this).CopyTo(Dst, SX, SY, W, H, DX, DY);
  BlitRect r{W, H, SX, SY, DX, DY};
  if (!ClipBlit(Dst, r)) return;
  for (int32_t i = 0; i < r.H; ++i) std::memcpy(Dst.Row(r.DY + i) + r.DX, Row(r.SY + i) + r.SX, size_t(r.W));
}

namespace {

// Dst = Apply(Dst, Src) over the clipped rectangle; a transfer onto the
// plane itself reads from a snapshot, so overlapping rows cannot feed back.
template <class Op>
void CombineRect(const TChannel& Src, TChannel& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX,
                 int32_t DY, Op Apply) {
  // The copy has another address, so this recurses only once, and it lives until the inner call
  // returns.
  if (&Dst == &Src) return CombineRect(TChannel(Src), Dst, SX, SY, W, H, DX, DY, Apply);
  BlitRect r{W, H, SX, SY, DX, DY};
  if (!Src.ClipBlit(Dst, r)) return;
  for (int32_t i = 0; i < r.H; ++i) {
    const uint8_t* s = Src.Row(r.SY + i) + r.SX;
    uint8_t* d = Dst.Row(r.DY + i) + r.DX;
    for (int32_t j = 0; j < r.W; ++j) d[j] = Apply(d[j], s[j]);
  }
}

}  // namespace

void TChannel::AddTo(TChannel& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY,
                     uint8_t Alpha) const {
  const auto& scale = ScaleTable[Alpha];
  CombineRect(*this, Dst, SX, SY, W, H, DX, DY, [&](uint8_t d, uint8_t s) {
    // Summed as unsigned so it can saturate: 200 + 100 gives 255, where a byte would wrap to 44.
    return uint8_t(std::min(unsigned(d) + (Alpha == 255 ? s : scale[s]), 255u));
  });
}

void TChannel::SubtractTo(TChannel& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY,
                          uint8_t Alpha) const {
  const auto& scale = ScaleTable[Alpha];
  CombineRect(*this, Dst, SX, SY, W, H, DX, DY, [&](uint8_t d, uint8_t s) {
    // Signed arithmetic lets 50 - 80 reach -30 and be raised to 0.
    return uint8_t(std::max(int(d) - int(Alpha == 255 ? s : scale[s]), 0));
  });
}

void TChannel::AndTo(TChannel& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY) const {
  // Bitwise, not a minimum: 128 and 127 combine to 0.
  CombineRect(*this, Dst, SX, SY, W, H, DX, DY, [](uint8_t d, uint8_t s) { return uint8_t(d & s); });
}

}  // namespace quillora
