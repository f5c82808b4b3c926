#pragma once

// Integer geometry shared by the coverage rasterisers and the colour dabs:
// truncations, integer square roots, exact divisions and the soft fall-off.
// Private to the brush folder.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "brush/coverage.h"
#include "core/block_image.h"

namespace quillora::dab {

inline bool WithinReach(double V) { return std::isfinite(V) && std::fabs(V) <= kDabReach; }

// Truncation of a value already known to be within reach.
inline int64_t Trunc(double V) { return static_cast<int64_t>(V); }

inline uint8_t HoldToByte(int64_t V) { return uint8_t(std::clamp<int64_t>(V, 0, 255)); }

// trunc(V) for a base value or alpha that may leave 0..255 (opacity above 1
// or below 0); beyond +-2^24 every value derived from it is held to 0 or 255
// alike.
inline int64_t BaseValue(double V) { return int64_t(std::clamp(V, -kDabReach, kDabReach)); }

// The largest s >= 0 with s^2 < L, or -1 when there is none: the integers a
// with a^2 + b^2 < RR are |a| <= InsideHalfWidth(RR - b^2).
inline int64_t InsideHalfWidth(int64_t L) {
  if (L <= 0) return -1;
  int64_t s = int64_t(std::sqrt(double(L - 1)));
  while (s > 0 && s * s > L - 1) --s;
  while ((s + 1) * (s + 1) <= L - 1) ++s;
  return s;
}

// Integers of [A, B] that lie in [-S, S].
inline int64_t Overlap(int64_t A, int64_t B, int64_t S) {
  return std::max<int64_t>(std::min(B, S) - std::max(A, -S) + 1, 0);
}

inline int64_t FloorDiv(int64_t A, int64_t B) { return A >= 0 ? A / B : -((-A + B - 1) / B); }
inline int64_t CeilDiv(int64_t A, int64_t B) { return -FloorDiv(-A, B); }

// Pixels past the last valid slot (or left of 0) can never be written, so the
// loops skip them instead of letting BlendPixel drop them one by one.
inline int64_t LastWritableX(const TBlock& Image) { return int64_t(Image.LastTileX() + 1) * kTileSize - 1; }
inline int64_t LastWritableY(const TBlock& Image) { return int64_t(Image.LastTileY() + 1) * kTileSize - 1; }

// Exact N div D (D >= 1, N below 2^62): a floating estimate corrected to
// the quotient.
class TDivider {
 public:
  explicit TDivider(uint64_t D) : D_(D), Inv_(1.0 / double(D)) {}
  uint64_t operator()(uint64_t N) const {
    uint64_t q = uint64_t(double(N) * Inv_);
    while (q > 0 && q * D_ > N) --q;
    while ((q + 1) * D_ <= N) ++q;
    return q;
  }

 private:
  uint64_t D_;
  double Inv_;
};

// Exact N div D for N in 0..256 D - 1 (quotients below 256), D >= 1. Up to
// D = kQuickDivisorMax it is one multiplication in double, so that runs of
// pixels can be computed together: N + 1/2 is exact, its quotient by D lies
// at least 1 / (2 D) >= 2^-41 from every integer, and the two roundings (of
// 1 / D and of the product) move a value below 256 by less than 2^-44, so
// the truncation is that of N / D. Beyond (D up to 2^54), TDivider.
inline constexpr uint64_t kQuickDivisorMax = uint64_t(1) << 40;

class TByteQuotient {
 public:
  explicit TByteQuotient(uint64_t D) : Fast_(D <= kQuickDivisorMax), Inv_(1.0 / double(D)), Exact_(D) {}
  bool Fast() const { return Fast_; }
  int32_t operator()(uint64_t N) const { return Fast_ ? (*this)(double(N)) : int32_t(Exact_(N)); }
  // Only when Fast(): N a double holding the integer.
  int32_t operator()(double N) const { return int32_t((N + 0.5) * Inv_); }

 private:
  bool Fast_;
  double Inv_;
  TDivider Exact_;
};

// trunc(D * 255 / RR) for 0 <= D < RR: the fall-off of a point strictly
// inside a disc of squared radius RR >= 1.
class TFallOff {
 public:
  explicit TFallOff(int64_t RR) : Quotient_(uint64_t(RR)) {}
  bool Fast() const { return Quotient_.Fast(); }
  int32_t operator()(int64_t D) const { return Quotient_(uint64_t(D) * 255); }
  // Only when Fast(): D a double holding the integer.
  int32_t operator()(double D) const { return Quotient_(D * 255.0); }

 private:
  TByteQuotient Quotient_;
};

// The blend rule on one byte without the table: Old moved toward a target
// byte t by alpha a, given HalfTarget = t div 2, is o + trunc(2 a d / 255)
// with d = HalfTarget - o div 2. |a d| <= 255 * 127 fits 16 bits signed, and
// for m = 2 a |d| <= 64770, floor(m / 255) = (m * 32897) >> 23: 32897 =
// ceil(2^23 / 255) overshoots by 127 m / 2^23, less than the gap to the next
// multiple of 255 for every m below 66052. Every step stays within 16 bits,
// so runs of bytes vectorise.
inline uint8_t BlendByteHalf(uint8_t Old, uint8_t HalfTarget, uint8_t a) {
  const int16_t o = Old;
  const int16_t d = int16_t(HalfTarget - (o >> 1));
  const int16_t p = int16_t(a * d);
  const int16_t s = int16_t(p >> 15);  // -1 when p < 0
  const uint16_t m = uint16_t(uint16_t((p ^ s) - s) << 1);
  const uint16_t q = uint16_t(uint16_t((uint32_t(m) * 32897u) >> 16) >> 7);
  return uint8_t(o + int16_t((q ^ s) - s));
}

}  // namespace quillora::dab
