#include "brush/dabs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "brush/dab_geometry.h"
#include "core/blend_tables.h"
#include "tiled_compare.h"

namespace quillora {
namespace {

using test::ExpectSameTiles;

// ---- helpers ----

TBlockImage MakeImage(int32_t W, int32_t H, uint32_t Background) {
  TBlockImage I;
  I.SetSize(W, H);
  I.SetBackground(Background);
  return I;
}

// Random content in a few tiles, the rest left empty.
void Paint(TBlockImage& I, uint32_t Seed) {
  std::mt19937 Rng(Seed);
  for (int n = 0; n < 3; ++n) {
    const int32_t TX = int32_t(Rng() % uint32_t(I.LastTileX() + 1)), TY = int32_t(Rng() % uint32_t(I.LastTileY() + 1));
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 64; ++x) I.SetPixel(TX * 64 + x, TY * 64 + y, Rng());
  }
}

TBlockImage CloneImage(const TBlockImage& Src) {
  TBlockImage Copy = MakeImage(Src.Width(), Src.Height(), Src.Background());
  Src.CloneTo(Copy);
  return Copy;
}

// ---- straightforward per-pixel references, written from the algorithm ----

// Unheld: only the final alpha is taken as a byte.
int64_t RefAlphaBase(float Opacity) { return int64_t(255.0 * Opacity); }

void RefDrawDisc(TBlockImage& I, uint32_t Colour, bool Soft, float X, float Y, float Radius, float Opacity) {
  if (Radius < 3) Soft = false;
  const int64_t x0 = int64_t(double(X) - Radius), x1 = int64_t(double(X) + Radius);
  const int64_t y0 = int64_t(double(Y) - Radius), y1 = int64_t(double(Y) + Radius);
  const int64_t R4 = int64_t(double(Radius) * 4), X4 = int64_t(double(X) * 4), Y4 = int64_t(double(Y) * 4);
  const int64_t A = RefAlphaBase(Opacity), RR = R4 * R4;
  const auto In = [&](int64_t ax, int64_t ay) { return ax * ax + ay * ay < RR; };
  // Pixels outside the valid slots are dropped by BlendPixel: not visited,
  // so that a huge disc stays cheap.
  const int64_t LastX = int64_t(I.LastTileX() + 1) * 64 - 1, LastY = int64_t(I.LastTileY() + 1) * 64 - 1;
  for (int64_t py = std::max<int64_t>(y0, 0); py <= std::min(y1, LastY); ++py)
    for (int64_t px = std::max<int64_t>(x0, 0); px <= std::min(x1, LastX); ++px) {
      const int64_t ax = 4 * px - X4, ay = 4 * py - Y4;
      const int Outside = !In(ax, ay) + !In(ax + 4, ay) + !In(ax, ay + 4) + !In(ax + 4, ay + 4);
      int64_t f = 0;
      if (Soft) f = std::max<int64_t>(0, 255 - (ax * ax + ay * ay) * 255 / RR);
      int64_t Alpha;
      if (Outside == 0) {
        Alpha = Soft ? (A * f) >> 8 : A;
      } else if (Outside == 4) {
        continue;
      } else {
        int64_t Count = 0;
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 4; ++i) Count += In(ax + i, ay + j);
        Alpha = Soft ? ((A * Count * f) >> 8) / 16 : A * Count / 16;
      }
      I.BlendPixel(int32_t(px), int32_t(py), Colour | 0xFF000000u, uint8_t(std::clamp<int64_t>(Alpha, 0, 255)));
    }
}

void RefBlurDisc(TBlockImage& I, const TBlockImage& S, int32_t K, float X, float Y, float Radius) {
  if (K == 0) K = 1;
  const int64_t x0 = int64_t(double(X) - Radius), x1 = int64_t(double(X) + Radius + 1);
  const int64_t y0 = int64_t(double(Y) - Radius), y1 = int64_t(double(Y) + Radius + 1);
  const int64_t R4 = int64_t(4.0 * Radius), X4 = int64_t(4.0 * X), Y4 = int64_t(4.0 * Y), RR = R4 * R4;
  const auto In = [&](int64_t ax, int64_t ay) { return ax * ax + ay * ay < RR; };
  const uint32_t Area = uint32_t((2 * K + 1) * (2 * K + 1));
  for (int64_t py = y0; py <= y1; ++py)
    for (int64_t px = x0; px <= x1; ++px) {
      const int64_t ax = 4 * px - X4, ay = 4 * py - Y4;
      if (!(In(ax, ay) && In(ax + 4, ay) && In(ax, ay + 4) && In(ax + 4, ay + 4))) continue;
      const int64_t Alpha = 255 - (ax * ax + ay * ay) * 255 / RR;
      uint32_t M = 0, R = 0, G = 0, B = 0;
      for (int32_t j = -K; j <= K; ++j)
        for (int32_t i = -K; i <= K; ++i) S.ReadChannels(int32_t(px) + i, int32_t(py) + j, true, M, R, G, B);
      const uint32_t C = 0xFF000000u | (R / Area) << 16 | (G / Area) << 8 | (B / Area);
      I.BlendPixel(int32_t(px), int32_t(py), C, uint8_t(Alpha));
    }
}

void RefBlurThroughMask(const TBlockImage& S, TBlockImage& D, const TBlockChannel& Mask, int32_t X, int32_t Y,
                        int32_t W, int32_t H, const TBlockChannel* Mask2) {
  for (int32_t y = Y; y < Y + H; ++y)
    for (int32_t x = X; x < X + W; ++x) {
      int32_t m = Mask.GetPixel(x, y);
      if (Mask2 && Mask2->GetPixel(x, y) != 255) m = (m * Mask2->GetPixel(x, y)) >> 8;
      if (m <= 1) {
        D.SetPixel(x, y, S.GetPixel(x, y));
        continue;
      }
      const uint32_t w = uint32_t(32 - std::min(m, 31));
      uint32_t R = 0, G = 0, B = 0;
      for (int32_t j = -1; j <= 1; ++j)
        for (int32_t i = -1; i <= 1; ++i) {
          uint32_t a, r, g, b;
          S.ReadChannels(x + i, y + j, false, a, r, g, b);
          const uint32_t Weight = (i == 0 && j == 0) ? w : 1;
          R += Weight * r, G += Weight * g, B += Weight * b;
        }
      const uint32_t Sum = w + 8;
      D.SetPixel(x, y, 0xFF000000u | (R / Sum) << 16 | (G / Sum) << 8 | (B / Sum));
    }
}

// ---- exact integer helpers of the dabs ----

TEST(DabArithmetic, BlendByteIsTheBlendRuleForEveryByteTargetAndAlpha) {
  // Every (alpha, d) pair, through every old and target byte that makes it.
  for (int32_t a = 0; a < 256; ++a)
    for (int32_t o = 0; o < 256; ++o)
      for (int32_t t = 0; t < 256; ++t) {
        const int32_t d = t / 2 - o / 2;
        const int32_t Want = o + 2 * a * d / 255;  // truncates toward zero
        const uint8_t Got = dab::BlendByteHalf(uint8_t(o), uint8_t(t >> 1), uint8_t(a));
        if (Got != Want || Got != BlendByte(uint8_t(o), uint8_t(t), uint8_t(a))) {
          ADD_FAILURE() << "a " << a << " o " << o << " t " << t << ": " << int(Got) << " want " << Want;
          return;
        }
      }
}

TEST(DabArithmetic, ByteQuotientIsExact) {
  // Every numerator of every divisor up to 600.
  for (uint64_t D = 1; D <= 600; ++D) {
    const dab::TByteQuotient Q(D);
    ASSERT_TRUE(Q.Fast());
    for (uint64_t N = 0; N < 256 * D; ++N)
      if (uint64_t(Q(N)) != N / D || uint64_t(Q(double(N))) != N / D) {
        ADD_FAILURE() << "D " << D << " N " << N << ": " << Q(N) << " want " << N / D;
        return;
      }
  }
  // Large divisors, both sides of the limit of the floating form, at the
  // numerators where the quotient steps and next to them.
  std::mt19937_64 Rng(3);
  std::vector<uint64_t> Divisors = {dab::kQuickDivisorMax,     dab::kQuickDivisorMax - 1, dab::kQuickDivisorMax + 1,
                                    uint64_t(1048575) * 1048575, uint64_t(131071) * 131071, uint64_t(1) << 52,
                                    uint64_t(5) * 16777216 * 5 * 16777216};
  for (int n = 0; n < 60; ++n) Divisors.push_back(Rng() % (uint64_t(1) << (20 + n % 33)) + 1);
  for (const uint64_t D : Divisors) {
    const dab::TByteQuotient Q(D);
    EXPECT_EQ(Q.Fast(), D <= dab::kQuickDivisorMax) << D;
    for (uint64_t k = 0; k <= 256; ++k)
      for (const uint64_t N : {k * D - 1, k * D, k * D + 1}) {
        if (N >= 256 * D) continue;  // also the wrapped 0 * D - 1
        ASSERT_EQ(uint64_t(Q(N)), N / D) << "D " << D << " N " << N;
        if (Q.Fast()) {
          ASSERT_EQ(uint64_t(Q(double(N))), N / D) << "D " << D << " N " << N;
        }
      }
  }
}

TEST(DabArithmetic, FallOffIsTheTruncatedQuotient) {
  // Every squared distance inside every disc up to quarter-pixel radius 512,
  // and the steps of large discs on both sides of the floating form's limit.
  for (int64_t R = 1; R <= 512; ++R) {
    const int64_t RR = R * R;
    const dab::TFallOff F(RR);
    for (int64_t D = 0; D < RR; ++D)
      if (F(D) != D * 255 / RR || F(double(D)) != D * 255 / RR) {
        ADD_FAILURE() << "RR " << RR << " D " << D << ": " << F(D) << " want " << D * 255 / RR;
        return;
      }
  }
  for (const int64_t R : {int64_t(1) << 20, (int64_t(1) << 20) + 1, int64_t(5) << 24, int64_t(987654)}) {
    const int64_t RR = R * R;
    const dab::TFallOff F(RR);
    for (int64_t k = 1; k <= 254; ++k) {
      const int64_t Step = (k * RR + 254) / 255;  // least D with 255 D >= k RR
      for (const int64_t D : {Step - 1, Step}) {
        ASSERT_EQ(F(D), D * 255 / RR) << "RR " << RR << " D " << D;
        if (F.Fast()) {
          ASSERT_EQ(F(double(D)), D * 255 / RR) << "RR " << RR << " D " << D;
        }
      }
    }
  }
}

// ---- DrawDisc ----

TEST(DrawDiscTiled, MatchesPerPixelDefinition) {
  std::mt19937 Rng(21);
  std::uniform_real_distribution<float> Pos(-15.0f, 205.0f), Rad(0.05f, 35.0f), Op(-0.1f, 1.3f);
  for (int n = 0; n < 120; ++n) {
    TBlockImage Got = MakeImage(150, 130, n % 2 ? 0xFFFFFF : 0), Want = MakeImage(150, 130, n % 2 ? 0xFFFFFF : 0);
    Paint(Got, uint32_t(n)), Paint(Want, uint32_t(n));
    const float X = Pos(Rng), Y = Pos(Rng), R = n < 10 ? float(n) * 0.4f : Rad(Rng), O = Op(Rng);
    const bool Soft = Rng() % 2;
    const uint32_t C = Rng();
    DrawDisc(Got, C, Soft, X, Y, R, O);
    RefDrawDisc(Want, C, Soft, X, Y, R, O);
    SCOPED_TRACE(testing::Message() << X << "," << Y << " r " << R << " o " << O << " soft " << Soft);
    ExpectSameTiles(Got, Want);
  }
}

TEST(DrawDiscTiled, MatchesPerPixelDefinitionAtTheEdges) {
  struct Case {
    float X, Y, Radius, Opacity;
    bool Soft;
  };
  const Case Cases[] = {
      // Discs wider than the picture, soft and hard, full and partial opacity.
      {75.0f, 65.0f, 100.0f, 1.0f, true},
      {75.3f, 64.8f, 100.0f, 0.35f, true},
      {75.0f, 65.0f, 100.0f, 0.35f, false},
      // Alphas that reach 255 inside a soft dab (stored, not blended), bases
      // far beyond a byte, negative ones and 0.
      {60.2f, 60.7f, 30.0f, 1.2f, true},
      {60.2f, 60.7f, 30.0f, 300.0f, true},
      {60.2f, 60.7f, 30.0f, -0.5f, true},
      {60.2f, 60.7f, 30.0f, -300.0f, true},
      {60.2f, 60.7f, 30.0f, 0.0f, true},
      {60.2f, 60.7f, 30.0f, 0.0f, false},
      // Centred on tile corners and on the picture's corners.
      {64.0f, 64.0f, 20.0f, 0.8f, true},
      {63.9f, 128.1f, 40.0f, 0.6f, true},
      {0.0f, 0.0f, 17.5f, 1.0f, true},
      {150.0f, 130.0f, 25.25f, 0.9f, true},
      {191.5f, 191.5f, 9.0f, 0.7f, false},
      // Quarter-pixel radii beyond the floating fall-off: the disc's rim
      // crosses the picture, and a picture wholly inside.
      {-299920.0f, 60.0f, 300000.0f, 1.0f, true},
      {-299920.0f, 60.0f, 300000.0f, 0.3f, false},
      {75.0f, 65.0f, 300000.0f, 0.8f, true},
  };
  for (const Case& c : Cases) {
    for (const uint32_t Background : {0x00FFFFFFu, 0x7F102030u}) {
      TBlockImage Got = MakeImage(150, 130, Background), Want = MakeImage(150, 130, Background);
      Paint(Got, 17), Paint(Want, 17);
      DrawDisc(Got, 0x3366CC, c.Soft, c.X, c.Y, c.Radius, c.Opacity);
      RefDrawDisc(Want, 0x3366CC, c.Soft, c.X, c.Y, c.Radius, c.Opacity);
      SCOPED_TRACE(testing::Message() << c.X << "," << c.Y << " r " << c.Radius << " o " << c.Opacity << " soft "
                                      << c.Soft);
      ExpectSameTiles(Got, Want);
    }
  }
}

TEST(DrawDiscTiled, SameAsTheCanvasDab) {
  // One tile against a 64 x 64 canvas of the same content: the tiled dab is
  // the canvas dab written through the tiled image.
  std::mt19937 Rng(31);
  std::uniform_real_distribution<float> Pos(-10.0f, 74.0f), Rad(0.1f, 30.0f), Op(-0.2f, 1.5f);
  for (int n = 0; n < 60; ++n) {
    TBlockImage I = MakeImage(64, 64, 0);
    TTC C;
    C.SetSize(64, 64);
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        const uint32_t v = Rng();
        I.SetPixel(x, y, v);
        C.SetPixel(x, y, v);
      }
    const float X = Pos(Rng), Y = Pos(Rng), R = Rad(Rng), O = Op(Rng);
    const bool Soft = Rng() % 2;
    const uint32_t Colour = Rng();
    DrawDisc(I, Colour, Soft, X, Y, R, O);
    C.DrawDisc(Colour, Soft, X, Y, R, O);
    SCOPED_TRACE(testing::Message() << X << "," << Y << " r " << R << " o " << O << " soft " << Soft);
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(I.GetPixel(x, y), C.GetPixel(x, y)) << x << "," << y;
  }
}

TEST(DrawDiscTiled, SmallAndFractionalDabsAsTheCanvasDab) {
  // Below a radius of about 1 a corner row's inside span can hold no corner
  // at all: the pixels whose four corners are out must stay untouched (and
  // make no tile), whatever their inner sample points say.
  std::mt19937 Rng(47);
  std::uniform_real_distribution<float> Pos(-2.0f, 18.0f), Rad(0.0f, 4.0f), Op(0.05f, 1.2f);
  for (int n = 0; n < 4000; ++n) {
    // Every other radius is a quarter step, a hair off: where R4 changes.
    const float R = n % 2 ? Rad(Rng) : float(Rng() % 16) * 0.25f + (Rng() % 2 ? 1e-4f : -1e-4f);
    const float X = Pos(Rng), Y = Pos(Rng), O = Op(Rng);
    const uint32_t Colour = Rng();
    TBlockImage I = MakeImage(16, 16, 0), Fresh = MakeImage(16, 16, 0), Ref = MakeImage(16, 16, 0);
    TTC C;
    C.SetSize(16, 16);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const uint32_t v = Rng();
        I.SetPixel(x, y, v);
        C.SetPixel(x, y, v);
      }
    DrawDisc(I, Colour, false, X, Y, R, O);
    C.DrawDisc(Colour, false, X, Y, R, O);
    DrawDisc(Fresh, Colour, false, X, Y, R, O);
    RefDrawDisc(Ref, Colour, false, X, Y, R, O);
    SCOPED_TRACE(testing::Message() << X << "," << Y << " r " << R << " o " << O);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(I.GetPixel(x, y), C.GetPixel(x, y)) << x << "," << y;
    ASSERT_NO_FATAL_FAILURE(ExpectSameTiles(Fresh, Ref));
  }
}

TEST(DrawDiscTiled, SmallRadiiAndHardEdgeBelowThree) {
  // Below radius 0.25 the quarter-pixel radius is 0: every pixel is skipped
  // and no tile is made.
  TBlockImage I = MakeImage(100, 100, 0xFFFFFF);
  DrawDisc(I, 0x000000, false, 30.5f, 30.5f, 0.2f, 1.0f);
  EXPECT_EQ(I.TileCount(), 0);
  // At 2.9 a soft request is drawn hard: the centre pixel gets the full colour.
  DrawDisc(I, 0x102030, true, 30.5f, 30.5f, 2.9f, 1.0f);
  EXPECT_EQ(I.GetPixel(30, 30), 0xFF102030u);
  TBlockImage S = MakeImage(100, 100, 0xFFFFFF);
  DrawDisc(S, 0x102030, true, 30.5f, 30.5f, 3.0f, 1.0f);
  EXPECT_NE(S.GetPixel(30, 30), 0xFF102030u);
}

TEST(DabsTiled, NonFiniteOrFarInputsDrawNothing) {
  TBlockImage I = MakeImage(100, 100, 0xFFFFFF), S = MakeImage(100, 100, 0);
  DrawDisc(I, 0, false, std::nanf(""), 10.0f, 5.0f, 1.0f);
  DrawDisc(I, 0, true, 10.0f, 10.0f, INFINITY, 1.0f);
  DrawDisc(I, 0, false, 10.0f, 10.0f, 5.0f, std::nanf(""));
  DrawDisc(I, 0, false, 3e9f, 10.0f, 3e9f, 1.0f);
  BlurDisc(I, S, 1, 10.0f, std::nanf(""), 5.0f);
  BlurDisc(I, S, 1, 10.0f, 10.0f, -INFINITY);
  EXPECT_EQ(I.TileCount(), 0);
  // A negative K is taken as 1 rather than an empty box.
  TBlockImage A = MakeImage(100, 100, 0xFFFFFF), B = MakeImage(100, 100, 0xFFFFFF);
  Paint(S, 1);
  BlurDisc(A, S, -3, 40.0f, 40.0f, 9.0f);
  BlurDisc(B, S, 1, 40.0f, 40.0f, 9.0f);
  ExpectSameTiles(A, B);
}

// ---- BlurDisc ----

TEST(BlurDiscTiled, HandComputedPlus) {
  // Computed by hand, independently of the code: black source with one pixel of red 144 at
  // (5, 5); disc at (5.5, 5.5), radius 2: X4 = Y4 = 22, RR = 64. Wholly
  // inside are (5, 5), (6, 5), (5, 6) with top-left corner distance 8, alpha
  // 255 - trunc(8 * 255 / 64) = 224, and (4, 5), (5, 4) with distance 40,
  // alpha 255 - 159 = 96. K = 0 counts as 1: each sees 144 in its 3 x 3 box,
  // red 144 div 9 = 16. From black: 0 + trunc(2 * 224 * 8 / 255) = 14 and
  // 0 + trunc(2 * 96 * 8 / 255) = 6; the marker byte is the destination's.
  TBlockImage Src = MakeImage(16, 16, 0xFF000000), Dst = MakeImage(16, 16, 0x7F000000);
  Src.SetPixel(5, 5, 0x00900000);
  BlurDisc(Dst, Src, 0, 5.5f, 5.5f, 2.0f);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      uint32_t Want = 0x7F000000;
      if ((x == 5 && y == 5) || (x == 6 && y == 5) || (x == 5 && y == 6)) Want = 0x7F0E0000;
      if ((x == 4 && y == 5) || (x == 5 && y == 4)) Want = 0x7F060000;
      EXPECT_EQ(Dst.GetPixel(x, y), Want) << x << "," << y;
    }
}

// BlurDisc against the reference on copies of Dst, reading Src, or reading
// the image written when Src is null.
void ExpectBlurAsReference(const TBlockImage& Dst, const TBlockImage* Src, int32_t K, float X, float Y, float R) {
  TBlockImage Got = CloneImage(Dst), Want = CloneImage(Dst);
  BlurDisc(Got, Src ? *Src : Got, K, X, Y, R);
  RefBlurDisc(Want, Src ? *Src : Want, K, X, Y, R);
  SCOPED_TRACE(testing::Message() << X << "," << Y << " r " << R << " K " << K << (Src ? "" : " in place"));
  ExpectSameTiles(Got, Want);
}

TEST(BlurDiscTiled, MatchesPerPixelDefinition) {
  std::mt19937 Rng(8);
  std::uniform_real_distribution<float> Pos(-15.0f, 205.0f), Rad(0.1f, 30.0f);
  const int32_t WideK[] = {7, 12, 18, 33};
  for (int n = 0; n < 80; ++n) {
    TBlockImage Src = MakeImage(150, 130, 0x808080);
    Paint(Src, uint32_t(n + 100));
    TBlockImage Dst = MakeImage(150, 130, 0xFFFFFF);
    Paint(Dst, uint32_t(n));
    // 0 included: the same as 1.
    const int32_t K = n % 4 ? int32_t(Rng() % 5) : WideK[(n / 4) % 4];
    const float X = Pos(Rng), Y = Pos(Rng), R = n % 4 ? Rad(Rng) : Rad(Rng) / 3;
    ExpectBlurAsReference(Dst, &Src, K, X, Y, R);
    ExpectBlurAsReference(Dst, nullptr, K, X, Y, R);
  }
}

TEST(BlurDiscTiled, ClampedBoxesAtTheEdgesMatchTheDefinition) {
  // Boxes far wider than the picture, pictures one pixel wide or high (and
  // none at all: every read clamps to pixel 0, 0), dabs over the corners.
  struct Case {
    int32_t W, H, K;
    float X, Y, Radius;
  };
  const Case Cases[] = {
      {40, 30, 45, 20.0f, 15.0f, 6.0f},   {40, 30, 200, 3.0f, 27.0f, 4.0f},  {40, 30, 3, 39.5f, 29.5f, 9.0f},
      {1, 70, 3, 0.5f, 30.0f, 5.0f},      {1, 70, 60, 0.2f, 66.0f, 4.5f},    {70, 1, 4, 30.0f, 0.5f, 5.0f},
      {0, 0, 2, 1.0f, 1.0f, 3.0f},        {150, 130, 1000, 2.0f, 2.0f, 1.5f}, {150, 130, 2, 64.0f, 64.0f, 12.0f},
      {150, 130, 9, 149.0f, 129.0f, 14.0f},
  };
  for (const Case& c : Cases) {
    TBlockImage Src = MakeImage(c.W, c.H, 0x808080), Dst = MakeImage(c.W, c.H, 0xFFFFFF);
    Paint(Src, uint32_t(c.K + c.W)), Paint(Dst, uint32_t(c.H));
    SCOPED_TRACE(testing::Message() << c.W << " x " << c.H);
    ExpectBlurAsReference(Dst, &Src, c.K, c.X, c.Y, c.Radius);
    ExpectBlurAsReference(Src, nullptr, c.K, c.X, c.Y, c.Radius);
  }
}

TEST(BlurDiscTiled, HugeBoxOfOneColour) {
  // Every box of a one-coloured source averages to that colour, whatever
  // its size: the largest K (and one beyond, taken as the largest) gives
  // what K = 1 gives, exactly.
  TBlockImage Src = MakeImage(150, 130, 0x00A0B0C0);
  Src.FillRect(0, 0, 150, 130, 0x00A0B0C0);
  TBlockImage Dst = MakeImage(150, 130, 0xFFFFFF);
  Paint(Dst, 2);
  for (const int32_t K : {65535, 70000}) {
    TBlockImage Got = CloneImage(Dst), Want = CloneImage(Dst);
    BlurDisc(Got, Src, K, 70.3f, 60.6f, 45.0f);
    RefBlurDisc(Want, Src, 1, 70.3f, 60.6f, 45.0f);
    ExpectSameTiles(Got, Want);
  }
}

TEST(BlurDiscTiled, ZeroKIsOne) {
  TBlockImage Src = MakeImage(150, 130, 0x808080);
  Paint(Src, 3);
  TBlockImage A = MakeImage(150, 130, 0xFFFFFF), B = MakeImage(150, 130, 0xFFFFFF);
  BlurDisc(A, Src, 0, 64.0f, 64.0f, 20.0f);
  BlurDisc(B, Src, 1, 64.0f, 64.0f, 20.0f);
  ExpectSameTiles(A, B);
}

TEST(BlurDiscTiled, InPlaceReadsEarlierWrites) {
  TBlockImage Got = MakeImage(150, 130, 0x808080);
  Paint(Got, 4);
  TBlockImage Want = CloneImage(Got);
  BlurDisc(Got, Got, 2, 60.3f, 70.8f, 14.0f);
  // The reference, too, reads the image it writes.
  RefBlurDisc(Want, Want, 2, 60.3f, 70.8f, 14.0f);
  ExpectSameTiles(Got, Want);
}

// ---- TintThroughMask ----

TEST(TintThroughMaskTiled, OnlyTilesUnderMaskTiles) {
  TBlockImage I = MakeImage(200, 100, 0x010101);
  TBlockChannel M;
  M.SetSize(200, 100);
  M.BlendPixel(10, 10, 255, 255);
  M.BlendPixel(11, 10, 128, 255);
  M.BlendPixel(140, 10, 0, 255);  // a mask tile of zeros still makes an image tile
  TintThroughMask(I, M, 0, 0, 200, 100, 0xFEFEFE);
  EXPECT_TRUE(I.HasTile(0, 0));
  EXPECT_FALSE(I.HasTile(1, 0));
  EXPECT_TRUE(I.HasTile(2, 0));
  // By hand: mask 255, old 1, target 254: 1 + trunc(2 * 255 * 127 / 255) = 255
  // (the lowest bit kept); mask 128: 1 + trunc(2 * 128 * 127 / 255) = 128.
  EXPECT_EQ(I.GetPixel(10, 10), 0x00FFFFFFu);
  EXPECT_EQ(I.GetPixel(11, 10), 0x00808080u);
  EXPECT_EQ(I.GetPixel(12, 10), 0x00010101u);
  EXPECT_EQ(I.GetPixel(140, 10), 0x00010101u);
  // A rectangle that leaves the masked pixel out does not touch it.
  TBlockImage J = MakeImage(200, 100, 0x010101);
  TintThroughMask(J, M, 11, 0, 100, 100, 0xFEFEFE);
  EXPECT_EQ(J.GetPixel(10, 10), 0x00010101u);
  EXPECT_EQ(J.GetPixel(11, 10), 0x00808080u);
}

// ---- BlurThroughMask ----

TEST(BlurThroughMaskTiled, ZeroMaskCopiesSource) {
  TBlockImage Src = MakeImage(150, 130, 0x123456);
  Paint(Src, 9);
  TBlockImage Dst = MakeImage(150, 130, 0xFFFFFF);
  TBlockChannel M;
  M.SetSize(150, 130);
  M.FillRect(0, 0, 150, 130, 1);  // coverage 1 blurs nothing either
  BlurThroughMask(Src, Dst, M, 0, 0, 150, 130);
  for (int32_t y = 0; y < 130; ++y)
    for (int32_t x = 0; x < 150; ++x) ASSERT_EQ(Dst.GetPixel(x, y), Src.GetPixel(x, y)) << x << "," << y;
}

TEST(BlurThroughMaskTiled, FullMaskIsBoxBlur) {
  // Coverage 255: centre weight 32 - 31 = 1, a plain 3 x 3 mean of clamped reads.
  TBlockImage Src = MakeImage(70, 70, 0x000000);
  std::mt19937 Rng(2);
  for (int32_t y = 0; y < 70; ++y)
    for (int32_t x = 0; x < 70; ++x) Src.SetPixel(x, y, Rng() & 0x00FFFFFF);
  TBlockImage Dst = MakeImage(70, 70, 0xFFFFFF);
  TBlockChannel M;
  M.SetSize(70, 70);
  M.Fill(255);
  BlurThroughMask(Src, Dst, M, 0, 0, 70, 70);
  const auto At = [&](int32_t x, int32_t y, int Shift) {
    return (Src.GetPixel(std::clamp(x, 0, 69), std::clamp(y, 0, 69)) >> Shift) & 0xFF;
  };
  for (int32_t y = 0; y < 70; ++y)
    for (int32_t x = 0; x < 70; ++x) {
      uint32_t Want = 0xFF000000u;
      for (int Shift : {0, 8, 16}) {
        uint32_t Sum = 0;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) Sum += At(x + i, y + j, Shift);
        Want |= (Sum / 9) << Shift;
      }
      ASSERT_EQ(Dst.GetPixel(x, y), Want) << x << "," << y;
    }
}

TEST(BlurThroughMaskTiled, MatchesPerPixelDefinition) {
  std::mt19937 Rng(12);
  TBlockImage Src = MakeImage(150, 130, 0x405060);
  Paint(Src, 77);
  TBlockChannel M, M2;
  M.SetSize(150, 130);
  M2.SetSize(150, 130);
  for (int n = 0; n < 4000; ++n) {
    M.BlendPixel(int32_t(Rng() % 192), int32_t(Rng() % 192), uint8_t(Rng()), 255);
    M2.BlendPixel(int32_t(Rng() % 130), int32_t(Rng() % 192), n % 3 ? 255 : uint8_t(Rng()), 255);
  }
  // Bands of blurring rows between rows that only copy, so that rows are
  // read both after a row that read its neighbours and after one that did not.
  TBlockChannel Banded;
  Banded.SetSize(150, 130);
  for (int32_t y = 0; y < 130; ++y)
    if (y % 7 < 3 || y % 11 == 5)
      for (int32_t x = 0; x < 150; ++x) Banded.BlendPixel(x, y, uint8_t((x * 7 + y) % 40), 255);
  struct Rect {
    int32_t X, Y, W, H;
  };
  for (const Rect r : {Rect{0, 0, 150, 130}, Rect{-5, -7, 80, 90}, Rect{60, 50, 100, 100}, Rect{63, 63, 2, 2},
                       Rect{10, 10, 0, 5}}) {
    for (const TBlockChannel* Cover : {&M, &Banded})
      for (const TBlockChannel* Mask2 : std::vector<const TBlockChannel*>{nullptr, &M2}) {
        TBlockImage Got = MakeImage(150, 130, 0xFFFFFF), Want = MakeImage(150, 130, 0xFFFFFF);
        Paint(Got, 5), Paint(Want, 5);
        BlurThroughMask(Src, Got, *Cover, r.X, r.Y, r.W, r.H, Mask2);
        RefBlurThroughMask(Src, Want, *Cover, r.X, r.Y, r.W, r.H, Mask2);
        SCOPED_TRACE(testing::Message() << r.X << "," << r.Y << " " << r.W << "x" << r.H << " banded "
                                        << (Cover == &Banded) << " mask2 " << (Mask2 != nullptr));
        ExpectSameTiles(Got, Want);
      }
    // In place: pixels read what earlier ones wrote, row by row.
    TBlockImage Got = CloneImage(Src), Want = CloneImage(Src);
    BlurThroughMask(Got, Got, M, r.X, r.Y, r.W, r.H, &M2);
    RefBlurThroughMask(Want, Want, M, r.X, r.Y, r.W, r.H, &M2);
    ExpectSameTiles(Got, Want);
  }
}

TEST(BlurThroughMaskTiled, SecondMaskScalesCoverage) {
  // m = 255, d = 128: (255 * 128) >> 8 = 127, centre weight 1. m = 200,
  // d = 2: 400 >> 8 = 1, a copy. d = 255 leaves m alone: m = 10, weight 22.
  TBlockImage Src = MakeImage(64, 64, 0x000000);
  Src.SetPixel(10, 10, 0x00FF0000);
  Src.SetPixel(20, 20, 0x00FF0000);
  Src.SetPixel(30, 30, 0x00FF0000);
  TBlockChannel M, M2;
  M.SetSize(64, 64);
  M2.SetSize(64, 64);
  M.BlendPixel(10, 10, 255, 255), M2.BlendPixel(10, 10, 128, 255);
  M.BlendPixel(20, 20, 200, 255), M2.BlendPixel(20, 20, 2, 255);
  M.BlendPixel(30, 30, 10, 255), M2.BlendPixel(30, 30, 255, 255);
  TBlockImage Dst = MakeImage(64, 64, 0xFFFFFF);
  BlurThroughMask(Src, Dst, M, 0, 0, 64, 64, &M2);
  EXPECT_EQ(Dst.GetPixel(10, 10), 0xFF000000u | (255u / 9) << 16);
  EXPECT_EQ(Dst.GetPixel(20, 20), 0x00FF0000u);
  EXPECT_EQ(Dst.GetPixel(30, 30), 0xFF000000u | (255u * 22 / 30) << 16);
  EXPECT_EQ(Dst.GetPixel(40, 40), 0x00000000u);
}

}  // namespace
}  // namespace quillora
