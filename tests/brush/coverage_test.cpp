#include "brush/coverage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tiled_compare.h"

namespace quillora {
namespace {

using test::ExpectSameTiles;

// ---- helpers ----

TBlockChannel MakeMask(int32_t W, int32_t H) {
  TBlockChannel M;
  M.SetSize(W, H);
  return M;
}

// Tile-for-tile copy, pixels past the picture included.
TBlockChannel CloneMask(const TBlockChannel& Src) {
  TBlockChannel Copy = MakeMask(Src.Width(), Src.Height());
  for (int32_t TY = 0; TY <= Src.LastTileY(); ++TY)
    for (int32_t TX = 0; TX <= Src.LastTileX(); ++TX)
      if (const TChannel* T = Src.TileAt(TX, TY)) T->CopyTo(*Copy.GetOrCreateTile(TX, TY), 0, 0, 64, 64, 0, 0);
  return Copy;
}

bool IsEmpty(const TBlockChannel& M) { return M.TileCount() == 0; }

// Some existing coverage, so that the raise-only rule is exercised.
void Scribble(TBlockChannel& M, uint32_t Seed) {
  std::mt19937 Rng(Seed);
  for (int32_t n = 0; n < 400; ++n) {
    const int32_t x = int32_t(Rng() % uint32_t(M.Width())), y = int32_t(Rng() % uint32_t(M.Height()));
    M.BlendPixel(x, y, uint8_t(Rng() % 256), 255);
  }
}

// ---- straightforward per-pixel references, written from the algorithm ----

uint8_t RefByte(double V) { return uint8_t(std::clamp(V != V ? 0.0 : std::trunc(V), 0.0, 255.0)); }

void RefRaise(TBlockChannel& M, int64_t x, int64_t y, int64_t v) {
  if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return;
  if (v > M.GetPixel(int32_t(x), int32_t(y))) M.BlendPixel(int32_t(x), int32_t(y), uint8_t(v), 255);
}

void RefCoverDisc(TBlockChannel& M, uint8_t Value, float X, float Y, float Radius, float Opacity, bool Soft) {
  if (Radius <= 0 || std::isnan(Opacity)) return;
  const bool Fine = Radius > 3;
  const int64_t x0 = int64_t(double(X) - Radius), x1 = int64_t(double(X) + Radius);
  const int64_t y0 = int64_t(double(Y) - Radius), y1 = int64_t(double(Y) + Radius);
  const int64_t R5 = int64_t(5.0 * Radius), X5 = int64_t(5.0 * X), Y5 = int64_t(5.0 * Y);
  const int64_t RR = R5 * R5;
  const int64_t A = int64_t(double(Value) * Opacity);  // held to a byte only as v
  if (Soft && RR == 0) return;
  const auto In = [&](int64_t ax, int64_t ay) { return ax * ax + ay * ay < RR; };
  // Pixels outside the valid slots cannot be raised: not visited, so that a
  // huge disc stays cheap.
  const int64_t LastX = int64_t(M.LastTileX() + 1) * 64 - 1, LastY = int64_t(M.LastTileY() + 1) * 64 - 1;
  for (int64_t py = std::max<int64_t>(y0, 0); py <= std::min(y1, LastY); ++py)
    for (int64_t px = std::max<int64_t>(x0, 0); px <= std::min(x1, LastX); ++px) {
      const int64_t ax = 5 * px - X5, ay = 5 * py - Y5;
      int Outside = 4;
      if (Fine) Outside = !In(ax, ay) + !In(ax + 5, ay) + !In(ax, ay + 5) + !In(ax + 5, ay + 5);
      int64_t f = 0;
      if (Soft) f = std::max<int64_t>(0, 255 - (ax * ax + ay * ay) * 255 / RR);
      int64_t v;
      if (Fine && Outside == 0) {
        v = Soft ? (A * f) >> 8 : A;
      } else if (Fine && Outside == 4) {
        continue;
      } else {
        int64_t Count = 0;
        for (int j = 0; j < 5; ++j)
          for (int i = 0; i < 5; ++i) Count += In(ax + i, ay + j);
        v = Soft ? ((A * Count * f) >> 8) / 25 : A * Count / 25;
      }
      RefRaise(M, px, py, std::clamp<int64_t>(v, 0, 255));
    }
}

// Span along one axis; Row true: pixels (x, Line), else (Line, x).
void RefSpan(TBlockChannel& M, bool Row, int32_t Line, uint8_t Value, float A, float B, float Opacity) {
  const int64_t First = int64_t(double(A) - 1), Last = int64_t(double(B) + 1);
  const int64_t Half = int64_t((double(B) - A) / 2 * 64), Centre = int64_t((double(B) + A) / 2 * 64);
  const int64_t V = RefByte(double(Value) * Opacity);
  for (int64_t x = First; x <= Last; ++x) {
    int64_t v;
    if (Half > std::llabs(Centre - 64 * x) + 64) {
      v = V;
    } else {
      int64_t Count = 0;
      for (int64_t i = 0; i < 64; ++i) Count += std::llabs(64 * x + i - Centre) < Half;
      v = V * Count / 64;
    }
    if (Row)
      RefRaise(M, x, Line, v);
    else
      RefRaise(M, Line, x, v);
  }
}

struct RefCrossing {
  double At;
  bool Flat;
  double Slope;
};

// Every figure in doubles; only the span ends become floats, once.
void RefFillPolygon(TBlockChannel& M, std::vector<TPoint> P, int32_t Count) {
  P.resize(size_t(Count) + 1);
  P[size_t(Count)] = P[0];
  ++Count;
  for (;;) {
    int32_t k = -1;
    for (int32_t i = 0; i <= Count - 2; ++i)
      if (P[size_t(i)] == P[size_t(i + 1)]) k = i;
    if (k >= 0) {
      P.erase(P.begin() + k);
      --Count;
    }
    if (Count < 4) return;
    if (k < 0) break;
  }
  int32_t MinX = 10000, MinY = 10000, MaxX = 0, MaxY = 0;
  for (int32_t i = 0; i < Count; ++i) {
    MinX = std::min(MinX, P[size_t(i)].X), MaxX = std::max(MaxX, P[size_t(i)].X);
    MinY = std::min(MinY, P[size_t(i)].Y), MaxY = std::max(MaxY, P[size_t(i)].Y);
  }
  MinX = std::max(MinX, 0), MinY = std::max(MinY, 0);
  MaxX = std::min(MaxX, M.Width()), MaxY = std::min(MaxY, M.Height());
  for (int pass = 0; pass < 2; ++pass) {
    const bool Rows = pass == 0;
    const int32_t From = Rows ? MinY : MinX, To = Rows ? MaxY : MaxX;
    for (int32_t L = From; L <= To; ++L) {
      std::vector<RefCrossing> C;
      for (int32_t i = 0; i <= Count - 2; ++i) {
        double x1 = P[size_t(i)].X, y1 = P[size_t(i)].Y;
        double x2 = P[size_t(i + 1)].X, y2 = P[size_t(i + 1)].Y;
        // u: the pass axis, w: the other one.
        double &u1 = Rows ? y1 : x1, &u2 = Rows ? y2 : x2, &w1 = Rows ? x1 : y1, &w2 = Rows ? x2 : y2;
        if (u1 != u2) {
          if (u1 > u2)
            u1 -= 0.01;
          else
            u2 -= 0.01;
        }
        const double ul = std::min(u1, u2), uh = std::max(u1, u2);
        const double wl = u1 < u2 ? w1 : w2, wh = u1 < u2 ? w2 : w1;
        double Sum = 0;
        int Hits = 0;
        for (double t : {0.0, 0.25, 0.5, 0.75}) {
          const double s = L + t;
          if (u1 != u2 && s >= ul && s <= uh) {
            Sum += wl + (s - ul) * (wh - wl) / (uh - ul);
            ++Hits;
          }
        }
        if (Hits == 0 || C.size() >= 1000) continue;
        const double dx = x2 - x1, dy = y2 - y1;
        const double Slope = Rows ? std::fabs(dx / dy) : std::fabs(dy / dx);
        C.push_back({Sum / Hits, std::fabs(dx) >= std::fabs(dy), Slope});
      }
      std::stable_sort(C.begin(), C.end(), [](const RefCrossing& a, const RefCrossing& b) { return a.At < b.At; });
      for (size_t p = 0; p + 1 < C.size(); p += 2) {
        double a = std::max(C[p].At, 0.0), b = std::min(C[p + 1].At, double(Rows ? M.Width() : M.Height()));
        const bool AdjustA = Rows ? C[p].Flat : !C[p].Flat, AdjustB = Rows ? C[p + 1].Flat : !C[p + 1].Flat;
        if (AdjustA) a += C[p].Slope / 2.0;
        if (AdjustB) b -= C[p + 1].Slope / 2.0;
        const float fa = float(a), fb = float(b);
        if (fb > fa) RefSpan(M, Rows, L, 255, fa, fb, 1);
      }
    }
  }
}

// ---- CoverDisc ----

TEST(CoverDisc, MatchesPerPixelDefinition) {
  struct Case {
    uint8_t Value;
    float X, Y, Radius, Opacity;
    bool Soft;
  };
  const Case Cases[] = {
      {255, 10.5f, 10.5f, 3.0f, 1.0f, false},   {255, 63.7f, 64.2f, 3.01f, 1.0f, false},
      {200, 64.0f, 64.0f, 9.3f, 0.7f, true},    {255, 2.0f, 3.0f, 7.9f, 1.0f, false},
      {180, 140.3f, 120.9f, 25.0f, 0.55f, true}, {255, 150.0f, 130.0f, 12.0f, 1.0f, false},
      {90, 30.2f, 70.7f, 0.6f, 1.0f, true},     {255, 31.1f, 20.4f, 2.4f, 0.9f, false},
      {255, 100.0f, 40.0f, 40.5f, 1.0f, true},  {255, -5.0f, 60.0f, 11.0f, 1.0f, false},
      {255, 80.5f, 80.5f, 0.19f, 1.0f, false},  {128, 120.25f, 10.75f, 5.5f, 1.0f, false},
      // Wider than the picture; and beyond the squared radius up to which the
      // soft fall-off is taken in floating point, with the rim crossing the
      // picture and with the picture wholly inside.
      {255, 75.0f, 65.0f, 100.0f, 1.0f, true},  {255, -249920.0f, 60.0f, 250000.0f, 1.0f, true},
      {200, 75.0f, 65.0f, 250000.0f, 0.8f, true},
  };
  uint32_t Seed = 1;
  for (const Case& c : Cases) {
    TBlockChannel Got = MakeMask(150, 130), Want = MakeMask(150, 130);
    Scribble(Got, Seed), Scribble(Want, Seed);
    ++Seed;
    CoverDisc(Got, c.Value, c.X, c.Y, c.Radius, c.Opacity, c.Soft);
    RefCoverDisc(Want, c.Value, c.X, c.Y, c.Radius, c.Opacity, c.Soft);
    SCOPED_TRACE(testing::Message() << "disc at " << c.X << "," << c.Y << " r " << c.Radius << " soft " << c.Soft);
    ExpectSameTiles(Got, Want);
  }
}

TEST(CoverDisc, RandomDiscsOnEmptyMasksMatchDefinition) {
  std::mt19937 Rng(7);
  std::uniform_real_distribution<float> Pos(-20.0f, 210.0f), Rad(0.05f, 30.0f), Op(0.0f, 1.2f);
  for (int n = 0; n < 150; ++n) {
    TBlockChannel Got = MakeMask(150, 130), Want = MakeMask(150, 130);
    const float X = Pos(Rng), Y = Pos(Rng), R = Rad(Rng), O = Op(Rng);
    const bool Soft = Rng() % 2;
    const uint8_t V = uint8_t(Rng() % 256);
    CoverDisc(Got, V, X, Y, R, O, Soft);
    RefCoverDisc(Want, V, X, Y, R, O, Soft);
    SCOPED_TRACE(testing::Message() << X << "," << Y << " r " << R << " o " << O << " soft " << Soft);
    ExpectSameTiles(Got, Want);
  }
}

TEST(CoverDisc, ZeroRadiusAndTinySoftRadiusWriteNothing) {
  TBlockChannel M = MakeMask(64, 64);
  CoverDisc(M, 255, 10.0f, 10.0f, 0.0f, 1.0f, false);
  CoverDisc(M, 255, 10.0f, 10.0f, -2.0f, 1.0f, true);
  // Below 0.2 the squared radius in fifth-pixel units is 0; the soft fall-off
  // would divide by it.
  CoverDisc(M, 255, 10.5f, 10.5f, 0.19f, 1.0f, true);
  CoverDisc(M, 255, 10.5f, 10.5f, 0.19f, 1.0f, false);
  EXPECT_TRUE(IsEmpty(M));
}

TEST(CoverDisc, RadiusThreeSamplesEveryPixel) {
  // Computed by hand, independently of the code: X5 = Y5 = 52, RR = 15^2 = 225, no corner
  // test at radius 3. Pixel (13, 10): ax = 13, ay = -2; the samples with
  // i = 0, 1 (169 + ..., 196 + ... <= 200) are in, i >= 2 (>= 225) out:
  // count 10, v = 255 * 10 / 25 = 102. Pixel (7, 10): ax = -17, i = 3, 4 in:
  // 102 as well. The centre pixel (ax = ay = -2) has all 25 samples in: 255.
  TBlockChannel M = MakeMask(64, 64);
  CoverDisc(M, 255, 10.5f, 10.5f, 3.0f, 1.0f, false);
  EXPECT_EQ(M.GetPixel(10, 10), 255);
  EXPECT_EQ(M.GetPixel(13, 10), 102);
  EXPECT_EQ(M.GetPixel(7, 10), 102);
  EXPECT_EQ(M.GetPixel(14, 10), 0);
  // A disc smaller than a pixel has every corner out yet is still sampled:
  // radius 0.3 at (10.5, 10.5) is RR = 1 and only the sample at the centre
  // (ax + 2, ay + 2) = (0, 0) is in: 255 * 1 / 25 = 10.
  TBlockChannel T = MakeMask(64, 64);
  CoverDisc(T, 255, 10.5f, 10.5f, 0.3f, 1.0f, false);
  EXPECT_EQ(T.GetPixel(10, 10), 10);
  EXPECT_EQ(T.TileCount(), 1);
  // At radius 3.5 the corner test is on and an inner pixel takes the full value.
  TBlockChannel N = MakeMask(64, 64);
  CoverDisc(N, 200, 10.5f, 10.5f, 3.5f, 1.0f, false);
  EXPECT_EQ(N.GetPixel(10, 10), 200);
  EXPECT_EQ(N.GetPixel(11, 11), 200);
}

TEST(CoverDisc, RaisesOnly) {
  TBlockChannel M = MakeMask(64, 64);
  M.BlendPixel(20, 20, 200, 255);
  M.BlendPixel(21, 20, 50, 255);
  CoverDisc(M, 100, 20.5f, 20.5f, 8.0f, 1.0f, false);
  EXPECT_EQ(M.GetPixel(20, 20), 200);
  EXPECT_EQ(M.GetPixel(21, 20), 100);
  EXPECT_EQ(M.GetPixel(19, 20), 100);
}

TEST(CoverDisc, OpacityAboveOneIsHeldToFullCoverage) {
  // A = trunc(200 * 1.5) = 300. The centre pixel's v = 300 would wrap as a
  // byte; it is held to 255. The rim pixel (13, 10) of the radius-3 disc has
  // 10 of 25 samples (see RadiusThreeSamplesEveryPixel): 300 * 10 / 25 = 120.
  TBlockChannel M = MakeMask(64, 64);
  CoverDisc(M, 200, 10.5f, 10.5f, 3.0f, 1.5f, false);
  EXPECT_EQ(M.GetPixel(10, 10), 255);
  EXPECT_EQ(M.GetPixel(13, 10), 120);
  // Below 0 nothing is raised.
  TBlockChannel N = MakeMask(64, 64);
  CoverDisc(N, 200, 10.5f, 10.5f, 8.0f, -0.5f, true);
  EXPECT_TRUE(IsEmpty(N));
}

TEST(CoverDisc, NonFiniteOrFarInputsWriteNothing) {
  TBlockChannel M = MakeMask(64, 64);
  CoverDisc(M, 255, std::nanf(""), 10.0f, 5.0f, 1.0f, false);
  CoverDisc(M, 255, 10.0f, INFINITY, 5.0f, 1.0f, false);
  CoverDisc(M, 255, 10.0f, 10.0f, 1e30f, 1.0f, true);
  CoverDisc(M, 255, 10.0f, 10.0f, 5.0f, std::nanf(""), false);
  EXPECT_TRUE(IsEmpty(M));
}

// ---- spans ----

TEST(CoverSpan, HandComputedRow) {
  // XA = 2, XB = 5.5: half = trunc(1.75 * 64) = 112, centre = trunc(3.75 * 64)
  // = 240, pixels 1..6. x = 2: |i - 112| < 112 for i in 1..63: 63 samples,
  // 255 * 63 / 64 = 251. x = 3: 112 > 112 fails, all 64 samples: 255.
  // x = 4: 255 (wholly inside). x = 5: |80 + i| < 112 for i < 32: 127.
  TBlockChannel M = MakeMask(64, 64);
  CoverRowSpan(M, 5, 255, 2.0f, 5.5f, 1.0f);
  const uint8_t Want[] = {0, 0, 251, 255, 255, 127, 0, 0};
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(M.GetPixel(x, 5), Want[x]) << x;
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(M.GetPixel(x, 4), 0);
  // The same span down a column.
  TBlockChannel C = MakeMask(64, 64);
  CoverColumnSpan(C, 5, 255, 2.0f, 5.5f, 1.0f);
  for (int32_t y = 0; y < 8; ++y) EXPECT_EQ(C.GetPixel(5, y), Want[y]) << y;
}

TEST(CoverSpan, ZeroLengthWritesNothing) {
  TBlockChannel M = MakeMask(64, 64);
  CoverRowSpan(M, 10, 255, 10.0f, 10.0f, 1.0f);
  CoverColumnSpan(M, 10, 255, 10.0f, 10.0f, 1.0f);
  CoverRowSpan(M, 10, 255, 12.0f, 8.0f, 1.0f);  // reversed ends
  EXPECT_TRUE(IsEmpty(M));
}

TEST(CoverSpan, NonFiniteOrFarEndsWriteNothing) {
  TBlockChannel M = MakeMask(64, 64);
  CoverRowSpan(M, 10, 255, std::nanf(""), 20.0f, 1.0f);
  CoverRowSpan(M, 10, 255, 0.0f, INFINITY, 1.0f);
  CoverColumnSpan(M, 10, 255, -3e9f, 3e9f, 1.0f);
  CoverRowSpan(M, 10, 255, 2.0f, 20.0f, std::nanf(""));  // NaN opacity: value 0
  EXPECT_TRUE(IsEmpty(M));
}

TEST(CoverSpan, MatchesPerPixelDefinition) {
  std::mt19937 Rng(11);
  std::uniform_real_distribution<float> Pos(-10.0f, 200.0f), Len(-3.0f, 90.0f), Op(0.0f, 1.3f);
  for (int n = 0; n < 300; ++n) {
    TBlockChannel Got = MakeMask(150, 130), Want = MakeMask(150, 130);
    if (n % 3 == 0) Scribble(Got, uint32_t(n)), Scribble(Want, uint32_t(n));
    const float A = Pos(Rng), B = A + (n % 10 == 0 ? Len(Rng) / 40.0f : Len(Rng)), O = Op(Rng);
    const int32_t Line = int32_t(Rng() % 200) - 5;
    const uint8_t V = uint8_t(Rng() % 256);
    const bool Row = n % 2 == 0;
    if (Row)
      CoverRowSpan(Got, Line, V, A, B, O);
    else
      CoverColumnSpan(Got, Line, V, A, B, O);
    RefSpan(Want, Row, Line, V, A, B, O);
    SCOPED_TRACE(testing::Message() << (Row ? "row " : "column ") << Line << ": " << A << ".." << B << " o " << O);
    ExpectSameTiles(Got, Want);
  }
}

// ---- polygons ----

TEST(FillPolygon, DegenerateOutlinesDrawNothing) {
  const std::vector<std::vector<TPoint>> Cases = {
      {{5, 5}, {5, 5}, {5, 5}},            // three equal points
      {{1, 1}, {9, 9}},                    // a segment
      {{1, 1}, {9, 9}, {9, 9}},            // a segment with a repeated end
      {{3, 3}, {3, 3}, {12, 3}, {12, 3}},  // a segment written twice
      {},
  };
  for (const auto& Points : Cases) {
    TBlockChannel M = MakeMask(64, 64);
    FillPolygon(M, Points);
    EXPECT_TRUE(IsEmpty(M)) << Points.size() << " points";
  }
}

TEST(FillPolygon, RectangleByHand) {
  // Computed by hand, independently of the code for (10,10) (20,10) (20,15) (10,15):
  // rows 10..14 get spans 10..20 (half 320, centre 960): x = 10 takes 63 of
  // 64 samples (251), 11..19 are full, 20 gets none. Columns 10..19 get
  // spans 10..15 (half 160, centre 800): y = 10 gives 251, 11..14 full. The
  // vertical edges are not flat and the horizontal ones carry slope 0, so no
  // end moves. Only the corner (10, 10) stays below 255 in both passes.
  TBlockChannel M = MakeMask(64, 64);
  FillPolygon(M, std::vector<TPoint>{{10, 10}, {20, 10}, {20, 15}, {10, 15}});
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const bool Inside = x >= 10 && x < 20 && y >= 10 && y < 15;
      const uint8_t Want = Inside ? (x == 10 && y == 10 ? 251 : 255) : 0;
      ASSERT_EQ(M.GetPixel(x, y), Want) << x << "," << y;
    }
}

TEST(FillPolygon, TriangleIsSolidInsideAndSoftOnItsSlantedEdge) {
  TBlockChannel M = MakeMask(64, 64);
  FillPolygon(M, std::vector<TPoint>{{10, 10}, {50, 10}, {10, 50}});
  for (int32_t y = 12; y < 30; ++y)
    for (int32_t x = 12; x < 58 - y - 2; ++x) ASSERT_EQ(M.GetPixel(x, y), 255) << x << "," << y;
  EXPECT_EQ(M.GetPixel(45, 45), 0);
  EXPECT_EQ(M.GetPixel(5, 5), 0);
  // Along the hypotenuse x + y = 60 the pixels are partly covered.
  int Partial = 0;
  for (int32_t x = 12; x < 48; ++x) {
    const uint8_t v = M.GetPixel(x, 59 - x);
    Partial += v > 0 && v < 255;
  }
  EXPECT_GT(Partial, 20);
}

TEST(FillPolygon, SlantedAndSelfCrossingOutlinesByHand) {
  // Worked out apart from this code, with every figure in doubles and only
  // the span ends rounded to floats. Rounding the nudged ends, crossings
  // and slopes to floats as well gives pixel (8, 4) of the triangle 131.
  struct Case {
    std::vector<TPoint> Points;
    std::vector<std::string> Rows;  // 16 values each, from row 0
  };
  const std::vector<Case> Cases = {
      {{{7, 4}, {0, 15}, {10, 5}},
       {"0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0",
        "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0",
        "0 0 0 0 0 0 0 219 135 47 0 0 0 0 0 0", "0 0 0 0 0 0 219 255 255 27 0 0 0 0 0 0",
        "0 0 0 0 0 127 255 255 27 0 0 0 0 0 0 0", "0 0 0 0 31 255 255 27 0 0 0 0 0 0 0 0",
        "0 0 0 0 199 255 27 0 0 0 0 0 0 0 0 0", "0 0 0 103 255 27 0 0 0 0 0 0 0 0 0 0",
        "0 0 11 255 23 0 0 0 0 0 0 0 0 0 0 0", "0 0 175 27 0 0 0 0 0 0 0 0 0 0 0 0",
        "0 79 27 0 0 0 0 0 0 0 0 0 0 0 0 0", "0 11 0 0 0 0 0 0 0 0 0 0 0 0 0 0"}},
      // A bow tie: its two lobes meet at the crossing point (7.5, 6.5).
      {{{2, 2}, {13, 11}, {13, 2}, {2, 11}},
       {"0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0",
        "0 0 171 0 0 0 0 0 0 0 0 0 119 0 0 0", "0 0 255 215 11 0 0 0 0 0 0 167 255 0 0 0",
        "0 0 255 255 255 55 0 0 0 3 211 255 255 0 0 0", "0 0 255 255 255 255 99 0 51 255 255 255 255 0 0 0",
        "0 0 255 255 255 255 255 43 255 255 255 255 255 0 0 0",
        "0 0 255 255 255 255 103 0 55 255 255 255 255 0 0 0", "0 0 255 255 255 59 0 0 0 7 215 255 255 0 0 0",
        "0 0 255 219 7 0 0 0 0 0 0 171 255 0 0 0", "0 0 175 0 0 0 0 0 0 0 0 0 123 0 0 0"}},
  };
  for (const Case& C : Cases) {
    TBlockChannel M = MakeMask(16, 16);
    FillPolygon(M, C.Points);
    for (int32_t y = 0; y < 16; ++y) {
      std::istringstream Row(y < int32_t(C.Rows.size()) ? C.Rows[size_t(y)] : std::string());
      for (int32_t x = 0; x < 16; ++x) {
        int Want = 0;
        Row >> Want;
        EXPECT_EQ(M.GetPixel(x, y), Want)
            << C.Points[0].X << "," << C.Points[0].Y << " outline, pixel " << x << "," << y;
      }
    }
  }
}

TEST(FillPolygon, WorksOnTheCallersPointsInPlace) {
  std::vector<TPoint> P = {{0, 0}, {0, 0}, {10, 0}, {10, 10}};
  TBlockChannel M = MakeMask(64, 64);
  FillPolygon(M, P, 4);
  // Closed to five points, then the duplicate at 0 removed by shifting down.
  ASSERT_EQ(P.size(), 5u);
  EXPECT_EQ(P[0], (TPoint{0, 0}));
  EXPECT_EQ(P[1], (TPoint{10, 0}));
  EXPECT_EQ(P[2], (TPoint{10, 10}));
  EXPECT_EQ(P[3], (TPoint{0, 0}));
  EXPECT_FALSE(IsEmpty(M));
  // Count past the end of the list is held to its length.
  std::vector<TPoint> Q = {{5, 5}, {5, 5}, {5, 5}};
  FillPolygon(M, Q, 99);
  EXPECT_EQ(Q.size(), 4u);
}

TEST(FillPolygon, MatchesDefinitionOnAssortedOutlines) {
  std::vector<std::vector<TPoint>> Cases = {
      {{10, 10}, {50, 10}, {10, 50}},
      {{3, 100}, {60, 4}, {140, 90}, {70, 60}},                       // concave
      {{20, 20}, {120, 110}, {120, 20}, {20, 110}},                   // self-crossing bow tie
      {{-30, -10}, {90, 5}, {200, 160}, {10, 140}},                   // past every edge of the mask
      {{40, 40}, {40, 40}, {80, 41}, {80, 41}, {79, 90}, {40, 40}},   // duplicates, closing point given
      {{64, 0}, {64, 64}, {128, 64}, {128, 128}, {0, 128}, {0, 0}},   // on tile borders
      {{5, 5}, {6, 60}, {7, 5}},                                      // thin sliver
  };
  std::mt19937 Rng(5);
  for (int n = 0; n < 20; ++n) {
    std::vector<TPoint> P;
    const int Count = 3 + int(Rng() % 12);
    for (int i = 0; i < Count; ++i) P.push_back({int32_t(Rng() % 180) - 10, int32_t(Rng() % 160) - 10});
    Cases.push_back(P);
  }
  for (const auto& P : Cases) {
    TBlockChannel Got = MakeMask(150, 130), Want = MakeMask(150, 130);
    FillPolygon(Got, P);
    RefFillPolygon(Want, P, int32_t(P.size()));
    SCOPED_TRACE(testing::Message() << P.size() << " points from " << P[0].X << "," << P[0].Y);
    ExpectSameTiles(Got, Want);
  }
}

TEST(FillPolygon, RowsHoldAtMostAThousandCrossings) {
  // A saw of 501 teeth: every row through the teeth meets 1002 edges, so the
  // last tooth is left to the column pass.
  std::vector<TPoint> P = {{0, 20}};
  for (int32_t t = 0; t < 501; ++t) {
    P.push_back({4 * t + 2, 0});
    P.push_back({4 * t + 4, 20});
  }
  P.push_back({2004, 30});
  P.push_back({0, 30});
  TBlockChannel Got = MakeMask(2010, 40), Want = MakeMask(2010, 40);
  FillPolygon(Got, P);
  RefFillPolygon(Want, P, int32_t(P.size()));
  ExpectSameTiles(Got, Want);
  // The cap shows: the last tooth differs from its neighbour.
  bool Differs = false;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t i = 0; i < 4; ++i) Differs |= Got.GetPixel(2000 + i, y) != Got.GetPixel(1996 + i, y);
  EXPECT_TRUE(Differs);
}

TEST(PolygonBounds, WidensByTwo) {
  const std::vector<TPoint> P = {{10, 40}, {-3, 7}, {25, 12}, {99, 99}};
  int32_t X, Y, W, H;
  PolygonBounds(P, 3, X, Y, W, H);
  EXPECT_EQ(X, -5);
  EXPECT_EQ(Y, 5);
  EXPECT_EQ(W, 25 - -3 + 4);
  EXPECT_EQ(H, 40 - 7 + 4);
  PolygonBounds(P, 0, X, Y, W, H);
  EXPECT_EQ(W, 0);
  EXPECT_EQ(H, 0);
}

// ---- mask operations ----

void RefMorph(const TBlockChannel& Src, TBlockChannel& Dst, bool Dilation) {
  for (int32_t y = 0; y < Src.Height(); ++y)
    for (int32_t x = 0; x < Src.Width(); ++x) {
      int Full = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) Full += Src.GetPixel(x + dx, y + dy) == 255;
      Dst.BlendPixel(x, y, (Dilation ? Full > 0 : Full == 9) ? 255 : 0, 255);
    }
}

TEST(Morphology, SinglePixel) {
  for (const int32_t At : {5, 64, 63}) {
    TBlockChannel Src = MakeMask(150, 130), D = MakeMask(150, 130), E = MakeMask(150, 130);
    Src.BlendPixel(At, At, 255, 255);
    Dilate(Src, D);
    Erode(Src, E);
    for (int32_t y = 0; y < 130; ++y)
      for (int32_t x = 0; x < 150; ++x) {
        const bool InSquare = std::abs(x - At) <= 1 && std::abs(y - At) <= 1;
        ASSERT_EQ(D.GetPixel(x, y), InSquare ? 255 : 0) << x << "," << y;
        ASSERT_EQ(E.GetPixel(x, y), 0);
      }
  }
}

TEST(Morphology, MatchesDefinitionAndTreatsNonFullAsEmpty) {
  std::mt19937 Rng(3);
  TBlockChannel Src = MakeMask(150, 130);
  Src.FillRect(30, 20, 70, 60, 255);
  Src.FillRect(140, 0, 30, 30, 255);  // runs past the picture's right edge
  for (int n = 0; n < 600; ++n) {
    const uint32_t r = Rng() % 4;
    Src.BlendPixel(int32_t(Rng() % 192), int32_t(Rng() % 192), r == 0 ? 0 : r == 1 ? 254 : 255, 255);
  }
  for (const bool Dilation : {true, false}) {
    TBlockChannel Got = MakeMask(150, 130), Want = MakeMask(150, 130);
    Got.BlendPixel(170, 140, 77, 255), Want.BlendPixel(170, 140, 77, 255);  // outside Width x Height: kept
    if (Dilation)
      Dilate(Src, Got);
    else
      Erode(Src, Got);
    RefMorph(Src, Want, Dilation);
    ExpectSameTiles(Got, Want);
    // In place: the same values inside the picture; pixels past it keep
    // what the source had there.
    TBlockChannel Same = CloneMask(Src), WantSame = CloneMask(Src);
    RefMorph(Src, WantSame, Dilation);
    if (Dilation)
      Dilate(Same, Same);
    else
      Erode(Same, Same);
    ExpectSameTiles(Same, WantSame);
  }
}

TEST(SmoothEdges, StepByHand) {
  // Computed by hand, independently of the code (F = 255):
  //   row 1: F F F 0 0 0 0 0      row 2: F F F F F F F F
  // Row 1 walking right meets (F, 0, F, F) at i = 3; the run reaches k = 8,
  // n = 6, s = 42: pixels 3..8 of row 1 get 213 171 129 87 45 3 (pixel 8 lies
  // past Width but in the tile). Column 2 walking up meets (F, 0, F, F) at
  // j = 1; the run reaches k = 0, n = 2, s = 127: column 3 gets 128 at row 1
  // (over the 213) and 1 at row 0. Nothing else matches.
  TBlockChannel Src = MakeMask(8, 4), Dst = MakeMask(8, 4);
  Src.FillRect(0, 1, 3, 1, 255);
  Src.FillRect(0, 2, 8, 1, 255);
  Dst.BlendPixel(6, 3, 9, 255);  // overwritten by the copy
  SmoothEdges(Src, Dst);
  const uint8_t Want[4][9] = {
      {0, 0, 0, 1, 0, 0, 0, 0, 0},
      {255, 255, 255, 128, 171, 129, 87, 45, 3},
      {255, 255, 255, 255, 255, 255, 255, 255, 0},
      {0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(Dst.GetPixel(x, y), Want[y][x]) << x << "," << y;
  // The source is only read.
  EXPECT_EQ(Src.GetPixel(3, 1), 0);
  // In place: the same result.
  SmoothEdges(Src, Src);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(Src.GetPixel(x, y), Want[y][x]) << x << "," << y;
}

// Straight from the algorithm: every test a GetPixel of Src, every write a
// BlendPixel into Dst.
void RefSmoothEdges(const TBlockChannel& Src, TBlockChannel& Dst) {
  Src.CombineAllTo(Dst, 0, 0, TBlockChannel::cmCopy);
  const int32_t W = Src.Width(), H = Src.Height();
  int32_t MinX = W, MinY = H, MaxX = -1, MaxY = -1;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      if (Src.GetPixel(x, y)) {
        MinX = std::min(MinX, x), MaxX = std::max(MaxX, x);
        MinY = std::min(MinY, y), MaxY = std::max(MaxY, y);
      }
  if (MaxX < 0) return;
  const auto P = [&](int32_t x, int32_t y) { return int(Src.GetPixel(x, y)); };
  const auto Ramp = [&](int32_t n, auto&& At) {
    const int32_t s = 255 / n;
    for (int32_t q = 1; q <= n; ++q) At(q - 1, uint8_t(255 - q * s));
  };
  for (int32_t r = MinY; r <= MaxY; ++r) {
    for (int32_t i = 0; i < W;) {
      const int TL = P(i - 1, r), TR = P(i, r), BL = P(i - 1, r + 1), BR = P(i, r + 1);
      if ((TL == 255 && TR == 0 && BL == 255 && BR == 255) || (TL == 255 && TR == 255 && BL == 255 && BR == 0)) {
        int32_t k = i;
        while (k < W && P(k, r) == TR && P(k, r + 1) == BR) ++k;
        const int32_t Row = BR == 255 ? r : r + 1;
        Ramp(k - i + 1, [&](int32_t q, uint8_t v) { Dst.BlendPixel(i + q, Row, v, 255); });
        i = k;
      } else {
        ++i;
      }
    }
    for (int32_t i = W - 2; i > 0;) {
      const int TL = P(i, r), TR = P(i + 1, r), BL = P(i, r + 1), BR = P(i + 1, r + 1);
      if ((TL == 0 && TR == 255 && BL == 255 && BR == 255) || (TL == 255 && TR == 255 && BL == 0 && BR == 255)) {
        int32_t k = i;
        while (k > 0 && P(k, r) == TL && P(k, r + 1) == BL) --k;
        const int32_t Row = BL == 255 ? r : r + 1;
        Ramp(i - k + 1, [&](int32_t q, uint8_t v) { Dst.BlendPixel(i - q, Row, v, 255); });
        i = k;
      } else {
        --i;
      }
    }
  }
  for (int32_t c = MinX; c <= MaxX; ++c) {
    for (int32_t j = 0; j < H;) {
      const int TL = P(c, j - 1), TR = P(c + 1, j - 1), BL = P(c, j), BR = P(c + 1, j);
      if ((TL == 255 && TR == 255 && BL == 0 && BR == 255) || (TL == 255 && TR == 255 && BL == 255 && BR == 0)) {
        int32_t k = j;
        while (k < H && P(c, k) == BL && P(c + 1, k) == BR) ++k;
        const int32_t Col = BR == 255 ? c : c + 1;
        Ramp(k - j + 1, [&](int32_t q, uint8_t v) { Dst.BlendPixel(Col, j + q, v, 255); });
        j = k;
      } else {
        ++j;
      }
    }
    for (int32_t j = H - 2; j > 0;) {
      const int TL = P(c, j), TR = P(c + 1, j), BL = P(c, j + 1), BR = P(c + 1, j + 1);
      if ((TL == 0 && TR == 255 && BL == 255 && BR == 255) || (TL == 255 && TR == 0 && BL == 255 && BR == 255)) {
        int32_t k = j;
        while (k > 0 && P(c, k) == TL && P(c + 1, k) == TR) --k;
        const int32_t Col = TR == 255 ? c : c + 1;
        Ramp(j - k + 1, [&](int32_t q, uint8_t v) { Dst.BlendPixel(Col, j - q, v, 255); });
        j = k;
      } else {
        --j;
      }
    }
  }
}

TEST(SmoothEdges, MatchesDefinitionOnGrownShapes) {
  std::mt19937 Rng(17);
  for (int n = 0; n < 12; ++n) {
    TBlockChannel Blobs = MakeMask(150, 130), Src = MakeMask(150, 130);
    for (int b = 0; b < 6; ++b)
      CoverDisc(Blobs, 255, float(Rng() % 170) - 10, float(Rng() % 150) - 10, 3.0f + float(Rng() % 25), 1.0f, false);
    Blobs.FillRect(int32_t(Rng() % 150), int32_t(Rng() % 130), 40, 3, 255);
    if (n % 2)
      Dilate(Blobs, Src);
    else
      Erode(Blobs, Src);
    TBlockChannel Got = MakeMask(150, 130), Want = MakeMask(150, 130);
    SmoothEdges(Src, Got);
    RefSmoothEdges(Src, Want);
    ExpectSameTiles(Got, Want);
    int Ramped = 0;
    for (int32_t y = 0; y < 130; ++y)
      for (int32_t x = 0; x < 150; ++x) Ramped += Got.GetPixel(x, y) % 255 != 0;
    EXPECT_GT(Ramped, 0);
  }
}

TEST(SmoothEdges, EmptyImageIsCopiedOnly) {
  TBlockChannel Src = MakeMask(100, 100), Dst = MakeMask(100, 100);
  Dst.FillRect(10, 10, 5, 5, 200);
  SmoothEdges(Src, Dst);
  EXPECT_EQ(Dst.GetPixel(12, 12), 0);
}

TEST(SmoothEdges, VerticalStepByHand) {
  // The transposed step, computed by hand independently of the code: column 1 holds F at
  // rows 0..2, column 2 at rows 0..7 (Width 4, Height 8). Row 2 walking left
  // meets (F, F, 0, F) at i = 1; the run stops at k = 0, n = 2, s = 127: row 3
  // (BL is 0) gets 128 at column 1 and 1 at column 0. Then column 1 walking
  // down meets (F, F, 0, F) at j = 3; the run reaches k = 8, n = 6, s = 42:
  // column 1 rows 3..8 get 213 171 129 87 45 3, the 213 over the 128 because
  // the columns come after the rows.
  TBlockChannel Src = MakeMask(4, 8), Dst = MakeMask(4, 8);
  Src.FillRect(1, 0, 1, 3, 255);
  Src.FillRect(2, 0, 1, 8, 255);
  SmoothEdges(Src, Dst);
  const uint8_t Want[9][4] = {
      {0, 255, 255, 0}, {0, 255, 255, 0}, {0, 255, 255, 0}, {1, 213, 255, 0}, {0, 171, 255, 0},
      {0, 129, 255, 0}, {0, 87, 255, 0},  {0, 45, 255, 0},  {0, 3, 0, 0},
  };
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Dst.GetPixel(x, y), Want[y][x]) << x << "," << y;
}

TEST(ToCanvasGrey, BoxAverageByHand) {
  // Mask 8 x 8 onto a 4 x 4 canvas: kx = ky = 2048, nx = ny = 2, so canvas
  // pixel (x, y) averages the 3 x 3 mask pixels from (2x, 2y). A single 255
  // at (2, 2) is seen by canvas pixels (0, 0), (1, 0), (0, 1), (1, 1):
  // 255 div 9 = 28.
  TBlockChannel M = MakeMask(8, 8);
  M.BlendPixel(2, 2, 255, 255);
  TTC C;
  C.SetSize(4, 4);
  C.Fill(0x12345678);
  ToCanvasGrey(M, C, 0, 0, 2, 1);  // columns 0..2, rows 0..1
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      uint32_t Want = 0x12345678;
      if (x <= 2 && y <= 1) Want = (x <= 1) ? 0xFF1C1C1C : 0xFF000000;
      EXPECT_EQ(C.GetPixel(x, y), Want) << x << "," << y;
    }
}

}  // namespace
}  // namespace quillora
