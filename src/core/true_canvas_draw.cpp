#include <algorithm>
#include <cmath>
#include <limits>

#include "core/true_canvas.h"

namespace quillora {

namespace {

// Ends further away than this are no line on any canvas; the bound keeps every
// 16.16 position and step product inside 64 bits.
constexpr double kMaxLineCoordinate = 17592186044416.0;  // 2^44

// Discs whose centre or radius lie beyond this are skipped; it keeps the
// quarter-pixel squares and their products inside 64 bits.
constexpr double kMaxDiscCoordinate = 16777216.0;  // 2^24

inline bool Usable(double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

inline uint8_t HoldToByte(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); }

// One line, stepped along its major axis as the one-pixel-wide line with a
// 16.16 minor coordinate. Plot(major, minorRow, fraction, stepIndex) is called
// for every step whose major coordinate lies in [lo, hi], in order; steps
// before lo are skipped without a call.
struct TLineSteps {
  bool XMajor = false;
  int64_t First = 0, Last = 0;  // major coordinates of the two ends, truncated
  int64_t F0 = 0, Step = 0;     // 16.16 minor coordinate at the start and per step
  double Span = 0;              // major-axis distance between the ends
  bool StartIsFirstEnd = true;
};

bool PlanLine(float X1, float Y1, float X2, float Y2, TLineSteps& L) {
  const double x1 = X1, y1 = Y1, x2 = X2, y2 = Y2;
  if (!Usable(x1, kMaxLineCoordinate) || !Usable(y1, kMaxLineCoordinate) || !Usable(x2, kMaxLineCoordinate) ||
      !Usable(y2, kMaxLineCoordinate))
    return false;
  L.XMajor = std::fabs(x1 - x2) > std::fabs(y1 - y2);
  // Major and minor coordinates of both ends; the end with the smaller major
  // coordinate starts, the second end on a tie.
  const double ma1 = L.XMajor ? x1 : y1, mi1 = L.XMajor ? y1 : x1;
  const double ma2 = L.XMajor ? x2 : y2, mi2 = L.XMajor ? y2 : x2;
  L.StartIsFirstEnd = ma1 < ma2;
  const double maA = L.StartIsFirstEnd ? ma1 : ma2, miA = L.StartIsFirstEnd ? mi1 : mi2;
  const double maB = L.StartIsFirstEnd ? ma2 : ma1, miB = L.StartIsFirstEnd ? mi2 : mi1;
  L.Span = maB - maA;
  // The span is never negative, so span + 1 never divides by zero.
  L.Step = L.Span == 0 ? 0 : int64_t((miB - miA) / (L.Span + 1) * 65536);
  L.F0 = int64_t(miA * 65536);
  L.First = int64_t(maA);
  L.Last = int64_t(maB);
  return true;
}

// The minor coordinate of a step; false when the 16.16 value has left the
// 32-bit range the stepping is defined in (no pixel of any canvas is there).
inline bool MinorAt(const TLineSteps& L, int64_t k, uint32_t& Cell, uint32_t& Fraction) {
  const int64_t f = L.F0 + k * L.Step;
  if (f < std::numeric_limits<int32_t>::min() || f > std::numeric_limits<int32_t>::max()) return false;
  const uint32_t u = uint32_t(int32_t(f));
  Cell = u >> 16;
  Fraction = (u & 0xFFFF) >> 8;
  return true;
}

}  // namespace

void TTC::DrawLine(uint32_t Colour, bool Smooth, float X1, float Y1, float X2, float Y2) {
  TLineSteps L;
  if (!HasPixels() || !PlanLine(X1, Y1, X2, Y2, L)) return;
  // Steps off the canvas plot nothing, so only the canvas's own span along the major axis is walked.
  const int64_t extent = L.XMajor ? Width_ : Height_;
  const int64_t from = std::max<int64_t>(L.First, 0), to = std::min<int64_t>(L.Last, extent - 1);
  for (int64_t m = from; m <= to; ++m) {
    uint32_t cell, q;
    if (!MinorAt(L, m - L.First, cell, q)) continue;
    const int32_t major = int32_t(m), minor = int32_t(cell);
    const int32_t x = L.XMajor ? major : minor, y = L.XMajor ? minor : major;
    if (!Smooth) {
      BlendPixel(x, y, Colour, 255);
      continue;
    }
    BlendPixel(x, y, Colour, uint8_t(255 - q));
    if (L.XMajor)
      BlendPixel(x, y + 1, Colour, uint8_t(q));
    else
      BlendPixel(x + 1, y, Colour, uint8_t(q));
  }
}

void TTC::DrawFadingLine(uint32_t Colour, bool Smooth, float X1, float Y1, float A1, float X2, float Y2, float A2) {
  TLineSteps L;
  if (!HasPixels() || !PlanLine(X1, Y1, X2, Y2, L)) return;
  const double cStart = L.StartIsFirstEnd ? A1 : A2, cEnd = L.StartIsFirstEnd ? A2 : A1;
  const double dc = (cEnd - cStart) / (L.Span + 1);
  const int64_t extent = L.XMajor ? Width_ : Height_;
  const int64_t to = std::min<int64_t>(L.Last, extent - 1);
  if (to < std::max<int64_t>(L.First, 0)) return;
  // The opacity is carried step by step, so the steps before the canvas are
  // walked too; only a start absurdly far off falls back to one multiplication.
  double c = cStart;
  int64_t m = L.First;
  if (m < 0) {
    if (-m <= (int64_t(1) << 24)) {
      for (; m < 0; ++m) c += dc;
    } else {
      c = cStart + double(-m) * dc;
      m = 0;
    }
  }
  for (; m <= to; ++m, c += dc) {
    uint32_t cell, q;
    if (!MinorAt(L, m - L.First, cell, q)) continue;
    const int32_t major = int32_t(m), minor = int32_t(cell);
    const int32_t x = L.XMajor ? major : minor, y = L.XMajor ? minor : major;
    if (!Smooth) {
      BlendPixel(x, y, Colour, HoldToByte(int64_t(c * 255)));
      continue;
    }
    BlendPixel(x, y, Colour, HoldToByte(int64_t(c * (255 - q))));
    if (L.XMajor)
      BlendPixel(x, y + 1, Colour, HoldToByte(int64_t(c * q)));
    else
      BlendPixel(x + 1, y, Colour, HoldToByte(int64_t(c * q)));
  }
}

void TTC::DrawRectOutline(int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Colour) {
  const float l = float(X), t = float(Y), r = float(int64_t(X) + W - 1), b = float(int64_t(Y) + H - 1);
  DrawLine(Colour, false, l, t, r, t);
  DrawLine(Colour, false, l, b, r, b);
  DrawLine(Colour, false, l, t, l, b);
  DrawLine(Colour, false, r, t, r, b);
}

void TTC::DrawDisc(uint32_t Colour, bool Soft, float X, float Y, float Radius, float Opacity) {
  if (!HasPixels() || !Usable(X, kMaxDiscCoordinate) || !Usable(Y, kMaxDiscCoordinate) ||
      !Usable(Radius, kMaxDiscCoordinate) || std::isnan(Opacity))
    return;
  if (Radius < 3) Soft = false;
  const double x = X, y = Y, radius = Radius;
  const int64_t x0 = int64_t(x - radius), x1 = int64_t(x + radius);
  const int64_t y0 = int64_t(y - radius), y1 = int64_t(y + radius);
  const int64_t R4 = int64_t(radius * 4), X4 = int64_t(x * 4), Y4 = int64_t(y * 4);
  // Beyond +-2^20 every covered pixel ends at the same held alpha, 0 or 255.
  const int64_t A = int64_t(std::clamp(255.0 * double(Opacity), -1048576.0, 1048576.0));
  const int64_t RR = R4 * R4;
  Colour |= 0xFF000000u;
  const auto out = [RR](int64_t ax, int64_t ay) { return ax * ax + ay * ay >= RR; };
  for (int64_t py = std::max<int64_t>(y0, 0); py <= std::min<int64_t>(y1, Height_ - 1); ++py)
    for (int64_t px = std::max<int64_t>(x0, 0); px <= std::min<int64_t>(x1, Width_ - 1); ++px) {
      const int64_t ax = 4 * px - X4, ay = 4 * py - Y4;
      const int outs = int(out(ax, ay)) + int(out(ax + 4, ay)) + int(out(ax, ay + 4)) + int(out(ax + 4, ay + 4));
      if (outs == 4) continue;
      int64_t f = 0;
      if (Soft && RR > 0) f = std::max<int64_t>(0, 255 - (ax * ax + ay * ay) * 255 / RR);
      int64_t alpha;
      if (outs == 0) {
        alpha = Soft ? (A * f) >> 8 : A;
      } else {
        int64_t count = 0;
        for (int64_t j = 0; j < 4; ++j)
          for (int64_t i = 0; i < 4; ++i) count += !out(ax + i, ay + j);
        alpha = Soft ? ((A * count * f) >> 8) / 16 : A * count / 16;
      }
      BlendPixel(int32_t(px), int32_t(py), Colour, HoldToByte(alpha));
    }
}

}  // namespace quillora
