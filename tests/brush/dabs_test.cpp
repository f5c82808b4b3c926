#include "brush/dabs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace quillora {
namespace {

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

void ExpectSameImage(const TBlockImage& A, const TBlockImage& B) {
  ASSERT_EQ(A.LastTileX(), B.LastTileX());
  ASSERT_EQ(A.LastTileY(), B.LastTileY());
  for (int32_t TY = 0; TY <= A.LastTileY(); ++TY)
    for (int32_t TX = 0; TX <= A.LastTileX(); ++TX) ASSERT_EQ(A.HasTile(TX, TY), B.HasTile(TX, TY)) << TX << "," << TY;
  const int32_t W = (A.LastTileX() + 1) * kTileSize, H = (A.LastTileY() + 1) * kTileSize;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) ASSERT_EQ(A.GetPixel(x, y), B.GetPixel(x, y)) << "at " << x << "," << y;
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
  for (int64_t py = y0; py <= y1; ++py)
    for (int64_t px = x0; px <= x1; ++px) {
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
    ExpectSameImage(Got, Want);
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
  ExpectSameImage(A, B);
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

TEST(BlurDiscTiled, MatchesPerPixelDefinition) {
  std::mt19937 Rng(8);
  std::uniform_real_distribution<float> Pos(-15.0f, 205.0f), Rad(0.1f, 30.0f);
  for (int n = 0; n < 80; ++n) {
    TBlockImage Src = MakeImage(150, 130, 0x808080);
    Paint(Src, uint32_t(n + 100));
    TBlockImage Got = MakeImage(150, 130, 0xFFFFFF), Want = MakeImage(150, 130, 0xFFFFFF);
    Paint(Got, uint32_t(n)), Paint(Want, uint32_t(n));
    const int32_t K = int32_t(Rng() % 5);  // 0 included: the same as 1
    const float X = Pos(Rng), Y = Pos(Rng), R = Rad(Rng);
    BlurDisc(Got, Src, K, X, Y, R);
    RefBlurDisc(Want, Src, K, X, Y, R);
    SCOPED_TRACE(testing::Message() << X << "," << Y << " r " << R << " K " << K);
    ExpectSameImage(Got, Want);
  }
}

TEST(BlurDiscTiled, ZeroKIsOne) {
  TBlockImage Src = MakeImage(150, 130, 0x808080);
  Paint(Src, 3);
  TBlockImage A = MakeImage(150, 130, 0xFFFFFF), B = MakeImage(150, 130, 0xFFFFFF);
  BlurDisc(A, Src, 0, 64.0f, 64.0f, 20.0f);
  BlurDisc(B, Src, 1, 64.0f, 64.0f, 20.0f);
  ExpectSameImage(A, B);
}

TEST(BlurDiscTiled, InPlaceReadsEarlierWrites) {
  TBlockImage Got = MakeImage(150, 130, 0x808080);
  Paint(Got, 4);
  TBlockImage Want = CloneImage(Got);
  BlurDisc(Got, Got, 2, 60.3f, 70.8f, 14.0f);
  // The reference, too, reads the image it writes.
  RefBlurDisc(Want, Want, 2, 60.3f, 70.8f, 14.0f);
  ExpectSameImage(Got, Want);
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
  struct Rect {
    int32_t X, Y, W, H;
  };
  for (const Rect r : {Rect{0, 0, 150, 130}, Rect{-5, -7, 80, 90}, Rect{60, 50, 100, 100}, Rect{63, 63, 2, 2},
                       Rect{10, 10, 0, 5}}) {
    for (const TBlockChannel* Mask2 : std::vector<const TBlockChannel*>{nullptr, &M2}) {
      TBlockImage Got = MakeImage(150, 130, 0xFFFFFF), Want = MakeImage(150, 130, 0xFFFFFF);
      Paint(Got, 5), Paint(Want, 5);
      BlurThroughMask(Src, Got, M, r.X, r.Y, r.W, r.H, Mask2);
      RefBlurThroughMask(Src, Want, M, r.X, r.Y, r.W, r.H, Mask2);
      SCOPED_TRACE(testing::Message() << r.X << "," << r.Y << " " << r.W << "x" << r.H
                                      << " mask2 " << (Mask2 != nullptr));
      ExpectSameImage(Got, Want);
    }
    // In place: pixels read what earlier ones wrote, row by row.
    TBlockImage Got = CloneImage(Src), Want = CloneImage(Src);
    BlurThroughMask(Got, Got, M, r.X, r.Y, r.W, r.H, &M2);
    RefBlurThroughMask(Want, Want, M, r.X, r.Y, r.W, r.H, &M2);
    ExpectSameImage(Got, Want);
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
