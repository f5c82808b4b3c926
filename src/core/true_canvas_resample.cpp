#include <algorithm>
#include <cmath>
#include <limits>

#include "core/true_canvas.h"
#include "core/workers.h"

namespace quillora {

namespace {

// Clamped read at a coordinate computed in unsigned fixed point; far-off
// values only need to land on the nearest edge.
inline uint32_t ReadClamped(const TTC& Src, int64_t X, int64_t Y) {
  return Src.GetPixel(int32_t(std::clamp<int64_t>(X, 0, Src.Width() - 1)),
                      int32_t(std::clamp<int64_t>(Y, 0, Src.Height() - 1)));
}

struct TBoxScale {
  uint32_t kx, ky;  // 22.10 steps per destination pixel
  int32_t nx, ny;   // extra samples across and down
};

TBoxScale MakeBoxScale(const TTC& Src, const TTC& Dst) {
  const double fx = double(Src.Width()) / Dst.Width(), fy = double(Src.Height()) / Dst.Height();
  return {uint32_t(fx * 1024), uint32_t(fy * 1024), int32_t(fx), int32_t(fy)};
}

// Box average of the source block that destination pixel (x, y) covers.
uint32_t BoxAverage(const TTC& Src, const TBoxScale& k, int32_t x, int32_t y) {
  const int64_t x0 = (k.kx * uint32_t(x)) >> 10, y0 = (k.ky * uint32_t(y)) >> 10;
  // 64-bit sums: a 32-bit counter would wrap for a very large source squeezed into a few pixels.
  uint64_t m = 0, r = 0, g = 0, b = 0;
  if (x0 + k.nx < Src.Width() && y0 + k.ny < Src.Height()) {
    // Inside the source: whole rows, no clamping. A row's sums fit in 32
    // bits, since a row holds fewer than 2^24 pixels.
    for (int32_t j = 0; j <= k.ny; ++j) {
      const uint32_t* Row = Src.Row(int32_t(y0 + j)) + x0;
      uint32_t rm = 0, rr = 0, rg = 0, rb = 0;
      for (int32_t i = 0; i <= k.nx; ++i) {
        const uint32_t v = Row[i];
        rm += v >> 24;
        rr += (v >> 16) & 0xFF;
        rg += (v >> 8) & 0xFF;
        rb += v & 0xFF;
      }
      m += rm;
      r += rr;
      g += rg;
      b += rb;
    }
  } else {
    for (int32_t j = 0; j <= k.ny; ++j)
      for (int32_t i = 0; i <= k.nx; ++i) {
        const uint32_t v = ReadClamped(Src, x0 + i, y0 + j);
        m += v >> 24;
        r += (v >> 16) & 0xFF;
        g += (v >> 8) & 0xFF;
        b += v & 0xFF;
      }
  }
  const uint64_t n = uint64_t(k.nx + 1) * uint64_t(k.ny + 1);
  return uint32_t(((m / n) << 24) + ((r / n) << 16) + ((g / n) << 8) + b / n);
}

// A destination without pixels (a released surface) cannot be drawn into; a
// zero extent would also divide by zero in the scale factors.
bool Drawable(const TTC& Src, const TTC& Dst) {
  return Src.Width() >= 1 && Src.Height() >= 1 && Dst.Width() >= 1 && Dst.Height() >= 1 && Src.HasPixels() &&
         Dst.HasPixels();
}

}  // namespace

void TTC::ScaleBoxTo(TTC& Dst) const { ScaleBoxRectTo(Dst, 0, 0, Dst.Width() - 1, Dst.Height() - 1); }

void TTC::ScaleBoxRectTo(TTC& Dst, int32_t X, int32_t Y, int32_t W, int32_t H) const {
  if (!Drawable(*this, Dst)) return;
  const TBoxScale k = MakeBoxScale(*this, Dst);
  // Columns X..X+W and rows Y..Y+H inclusive; writes outside Dst would be dropped, so they are not computed.
  const int64_t x0 = std::max<int64_t>(X, 0), x1 = std::min<int64_t>(int64_t(X) + W, Dst.Width() - 1);
  const int64_t y0 = std::max<int64_t>(Y, 0), y1 = std::min<int64_t>(int64_t(Y) + H, Dst.Height() - 1);
  if (x0 > x1 || y0 > y1) return;
  // Rows are independent; a quarter megapixel of reads or more per worker.
  const int64_t RowReads = (x1 - x0 + 1) * (int64_t(k.nx) + 1) * (int64_t(k.ny) + 1);
  ParallelFor(y0, y1 + 1, std::max<int64_t>(1, (int64_t(1) << 18) / RowReads), [&](int64_t First, int64_t Last) {
    for (int64_t y = First; y < Last; ++y)
      for (int64_t x = x0; x <= x1; ++x)
        Dst.SetPixel(int32_t(x), int32_t(y), BoxAverage(*this, k, int32_t(x), int32_t(y)));
  });
}

void TTC::ScaleSampledTo(TTC& Dst) const {
  if (!Drawable(*this, Dst)) return;
  const TBoxScale k = MakeBoxScale(*this, Dst);
  const uint32_t sx = uint32_t(double(Width_) / Dst.Width() / 4 * 1024);
  const uint32_t sy = uint32_t(double(Height_) / Dst.Height() / 4 * 1024);
  for (int32_t y = 0; y < Dst.Height(); ++y)
    for (int32_t x = 0; x < Dst.Width(); ++x) {
      uint32_t m = 0, r = 0, g = 0, b = 0;
      for (uint32_t j = 0; j < 4; ++j)
        for (uint32_t i = 0; i < 4; ++i) {
          const uint32_t v = ReadClamped(*this, (k.kx * uint32_t(x) + sx * i) >> 10, (k.ky * uint32_t(y) + sy * j) >> 10);
          m += v >> 24;
          r += (v >> 16) & 0xFF;
          g += (v >> 8) & 0xFF;
          b += v & 0xFF;
        }
      Dst.SetPixel(x, y, ((m / 16) << 24) + ((r / 16) << 16) + ((g / 16) << 8) + b / 16);
    }
}

void TTC::RotateRightTo(TTC& Dst) const {
  if (!Drawable(*this, Dst)) return;
  for (int32_t y = 0; y < Height_; ++y)
    for (int32_t x = 0; x < Width_; ++x) Dst.SetPixel(Height_ - 1 - y, x, GetPixel(x, y));
}

void TTC::RotateLeftTo(TTC& Dst) const {
  if (!Drawable(*this, Dst)) return;
  for (int32_t y = 0; y < Height_; ++y)
    for (int32_t x = 0; x < Width_; ++x) Dst.SetPixel(y, Width_ - 1 - x, GetPixel(x, y));
}

namespace {

// trunc(v * 65536) in 64 bits, held to +-Limit so positions far outside the
// picture (or a huge scale) stay outside instead of wrapping into it.
// Positions are held to 2^61 and steps to 2^31 (32768 source pixels per
// column), so start + column x step never leaves 64 bits.
constexpr double kPositionLimit = 2305843009213693952.0;  // 2^61
constexpr double kStepLimit = 2147483648.0;               // 2^31
inline int64_t ToFixed16(float v, double Limit, int64_t IfNaN) {
  const double f = double(v) * 65536.0;
  if (std::isnan(f)) return IfNaN;
  return int64_t(std::clamp(f, -Limit, Limit));
}

struct TViewRow {
  int64_t X, Y, EX, EY;  // 16.16 start of the row and step per column
};

TViewRow ViewRow(const TTC& Dst, float OX, float OY, float Angle, float Scale, int32_t y) {
  const double c = std::cos(double(Angle)), s = std::sin(double(Angle));
  const float u = float(-double(Dst.Width() / 2) * double(Scale));
  const float v = float(double(y - Dst.Height() / 2) * double(Scale));
  const float sx = float(c * u - s * v + double(OX));
  const float sy = float(s * u + c * v + double(OY));
  const float ex = float(c * double(Scale));
  const float ey = float(s * double(Scale));
  // A NaN anywhere puts the whole row outside.
  const int64_t outside = -int64_t(kPositionLimit);
  return {ToFixed16(sx, kPositionLimit, outside), ToFixed16(sy, kPositionLimit, outside),
          ToFixed16(ex, kStepLimit, 0), ToFixed16(ey, kStepLimit, 0)};
}

constexpr uint32_t kOutsideView = 0x606060;

}  // namespace

void TTC::RotateScaleTo(TTC& Dst, float OX, float OY, float Angle, float Scale) const {
  RotateScaleRectTo(Dst, OX, OY, 0, 0, Dst.Width(), Dst.Height(), Angle, Scale);
}

void TTC::RotateScaleRectTo(TTC& Dst, float OX, float OY, int32_t X, int32_t Y, int32_t W, int32_t H, float Angle,
                            float Scale) const {
  if (!Drawable(*this, Dst)) return;
  const int64_t x0 = std::max<int64_t>(X, 0), x1 = std::min<int64_t>(int64_t(X) + W, Dst.Width());
  const int64_t y0 = std::max<int64_t>(Y, 0), y1 = std::min<int64_t>(int64_t(Y) + H, Dst.Height());
  const int64_t limX = int64_t(Width_) * 65536, limY = int64_t(Height_) * 65536;
  for (int64_t y = y0; y < y1; ++y) {
    const TViewRow row = ViewRow(Dst, OX, OY, Angle, Scale, int32_t(y));
    // The row start advances one step per column, also across columns cut off at the left.
    int64_t fx = row.X + x0 * row.EX, fy = row.Y + x0 * row.EY;
    uint32_t* out = Dst.Row(int32_t(y));
    for (int64_t x = x0; x < x1; ++x, fx += row.EX, fy += row.EY)
      out[x] = fx >= 0 && fx < limX && fy >= 0 && fy < limY ? Row(int32_t(fy >> 16))[fx >> 16] : kOutsideView;
  }
}

}  // namespace quillora
