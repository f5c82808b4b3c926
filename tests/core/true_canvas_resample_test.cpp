/*
 * Checks how a canvas of 32-bit pixels is resampled into another one: box and sixteen-sample
 * scaling, quarter turns, and a freely rotated and scaled view. The tests size a source, paint it
 * with a function of the position, size the destination and render into it, so a wrong result
 * pixel tells which source pixels were read. Both sizes have to be set before rendering, because
 * the scale factors and the middle of the view follow from them. Averages are expected as integers
 * with the fraction cut off.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <tuple>
#include <vector>

#include "core/true_canvas.h"

namespace quillora {
namespace {

// The masks keep an oversized or negative part from spilling into the byte above it.
uint32_t Pack(int m, int r, int g, int b) {
  return uint32_t(m & 0xFF) << 24 | uint32_t(r & 0xFF) << 16 | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF);
}

void Paint(TTC& c, const std::function<uint32_t(int, int)>& f) {
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) c.SetPixel(x, y, f(x, y));
}

// Lists the pixels row by row, so an expected result can be written down in reading order.
std::vector<uint32_t> Pixels(const TTC& c) {
  std::vector<uint32_t> out;
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) out.push_back(c.GetPixel(x, y));
  return out;
}

// ---- box and sampled scaling ------------------------------------------------

TEST(TTCScale, BoxHalvingAveragesEachTwoByTwoBlockOverAThreeByThreeWindow) {
  // 4 -> 2: kx = 2048, nx = 2, so pixel x reads columns 2x..2x+2 (the last clamped).
  TTC src, dst;
  src.SetSize(4, 4);
  // Green depends on the row alone and blue on the column alone, so a mistake on one axis shows up
  // in one channel.
  Paint(src, [](int x, int y) { return Pack(0xFF, 0, 10 * y, 10 * x); });
  dst.SetSize(2, 2);
  src.ScaleBoxTo(dst);
  // Columns {0,1,2} average 10, columns {2,3,3} average (20+30+30)/3 = 26.
  EXPECT_EQ(dst.GetPixel(0, 0), Pack(0xFF, 0, 10, 10));
  EXPECT_EQ(dst.GetPixel(1, 0), Pack(0xFF, 0, 10, 26));
  EXPECT_EQ(dst.GetPixel(1, 1), Pack(0xFF, 0, 26, 26));
}

TEST(TTCScale, BoxEnlargingRepeatsPixelsAndAveragesMarkers) {
  TTC src, dst;
  src.SetSize(2, 2);
  // The four source pixels carry 1 to 4 in red and 0x10 to 0x40 in the top byte, so the result
  // also proves that the marker is processed like a colour.
  Paint(src, [](int x, int y) { return Pack(0x10 * (1 + x + 2 * y), 1 + x + 2 * y, 0, 0); });
  dst.SetSize(4, 4);
  src.ScaleBoxTo(dst);  // kx = 512, nx = 0: pixel x shows source column x / 2
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const int n = 1 + x / 2 + 2 * (y / 2);
      EXPECT_EQ(dst.GetPixel(x, y), Pack(0x10 * n, n, 0, 0)) << x << "," << y;
    }
}

TEST(TTCScale, BoxReadsAreClampedAtTheEdge) {
  // 3 x 1 -> 2 x 1: kx = 1536, nx = 1, ky = 1024, ny = 1 (row 1 clamps to row 0).
  TTC src, dst;
  src.SetSize(3, 1);
  Paint(src, [](int x, int) { return Pack(0xFF, 0, 0, 30 * x + 1); });  // 1, 31, 61
  dst.SetSize(2, 1);
  src.ScaleBoxTo(dst);
  // Row 0 counts twice because row 1 is clamped onto it, which gives 64 / 4 = 16. Counting the
  // absent row as black would give 8.
  EXPECT_EQ(dst.GetPixel(0, 0), Pack(0xFF, 0, 0, (1 + 31) * 2 / 4));   // columns 0, 1
  EXPECT_EQ(dst.GetPixel(1, 0), Pack(0xFF, 0, 0, (31 + 61) * 2 / 4));  // columns 1, 2
}

TEST(TTCScale, BoxRectCoversInclusiveBoundsAndIgnoresWhatLiesOutside) {
  TTC src, dst;
  src.SetSize(8, 8);
  // With a single source colour the average is that colour everywhere, so the checks below depend
  // only on which pixels were written.
  src.Fill(0xFF204060);
  dst.SetSize(4, 4);
  dst.Fill(0);
  src.ScaleBoxRectTo(dst, 1, 2, 1, 5);  // columns 1..2, rows 2..7 (4..7 are outside dst)
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(dst.GetPixel(x, y), x >= 1 && x <= 2 && y >= 2 ? 0xFF204060u : 0u) << x << "," << y;
  // Start plus extent ends at column 0 and row -3, so all the rows lie above the destination and
  // pixel (0, 0) must stay 0.
  src.ScaleBoxRectTo(dst, -2147483647, -5, 2147483647, 2);  // far off: harmless
  EXPECT_EQ(dst.GetPixel(0, 0), 0u);
}

TEST(TTCScale, SampledAveragesSixteenSamples) {
  // 8 -> 2: kx = 4096, sx = 1024: exactly the 4 x 4 block of each pixel.
  TTC src, dst;
  src.SetSize(8, 8);
  Paint(src, [](int x, int y) { return Pack(0xFF, y, 0, x); });
  dst.SetSize(2, 2);
  src.ScaleSampledTo(dst);
  EXPECT_EQ(dst.GetPixel(0, 0), Pack(0xFF, 1, 0, 1));  // mean of 0..3 = 1.5, truncated
  EXPECT_EQ(dst.GetPixel(1, 1), Pack(0xFF, 5, 0, 5));
  // 5 -> 2: kx = 2560, sx = 640: columns 0,0,1,1 and 2,3,3,4.
  src.SetSize(5, 5);
  // The destination is still 2 x 2. Columns 0,0,1,1 give (0 + 0 + 10 + 10) / 4 = 5, and columns
  // 2,3,3,4 give (20 + 30 + 30 + 40) / 4 = 30.
  Paint(src, [](int x, int) { return Pack(0x80, 0, 0, 10 * x); });
  src.ScaleSampledTo(dst);
  EXPECT_EQ(dst.GetPixel(0, 1), Pack(0x80, 0, 0, 5));
  EXPECT_EQ(dst.GetPixel(1, 0), Pack(0x80, 0, 0, 30));
}

// ---- quarter turns -----------------------------------------------------------

TEST(TTCRotate, QuarterTurnsMapEveryPixel) {
  TTC src, right, left;
  src.SetSize(3, 2);
  Paint(src, [](int x, int y) { return uint32_t(10 * y + x); });
  // A quarter turn swaps width and height. Result pixel (x, y) comes from source (y, 1 - x) when
  // turning right and from (2 - y, x) when turning left.
  right.SetSize(2, 3);
  left.SetSize(2, 3);
  src.RotateRightTo(right);
  src.RotateLeftTo(left);
  // Source rows 0: 0 1 2, 1: 10 11 12. Clockwise: the left column comes out as the top row.
  EXPECT_EQ(Pixels(right), (std::vector<uint32_t>{10, 0, 11, 1, 12, 2}));
  EXPECT_EQ(Pixels(left), (std::vector<uint32_t>{2, 12, 1, 11, 0, 10}));
}

TEST(TTCRotate, AWrongSizedDestinationOnlyGetsWhatFits) {
  TTC src, dst;
  src.SetSize(3, 2);
  Paint(src, [](int x, int y) { return uint32_t(10 * y + x); });
  dst.SetSize(2, 2);
  // No source pixel holds 99, so any that is left marks a place the turn did not write. The third
  // result row, 12 and 2, has no room and is dropped.
  dst.Fill(99);
  src.RotateRightTo(dst);
  EXPECT_EQ(Pixels(dst), (std::vector<uint32_t>{10, 0, 11, 1}));
}

// ---- rotated, scaled view ---------------------------------------------------------

TEST(TTCView, IdentityReproducesTheSource) {
  // For the odd size both the exact half (3.5, 2.5) and the whole-numbered middle (3, 2) must give
  // an unshifted copy.
  for (auto [w, h, ox, oy] : {std::tuple{8, 6, 4.0f, 3.0f}, std::tuple{7, 5, 3.5f, 2.5f}, std::tuple{7, 5, 3.0f, 2.0f}}) {
    TTC src, dst;
    src.SetSize(w, h);
    Paint(src, [](int x, int y) { return Pack(x, y, x * y, 0xAA); });
    dst.SetSize(w, h);
    src.RotateScaleTo(dst, ox, oy, 0.0f, 1.0f);
    EXPECT_EQ(Pixels(dst), Pixels(src)) << w << "x" << h << " at " << ox << "," << oy;
  }
}

TEST(TTCView, PixelsOutsideTheSourceAreGrey) {
  TTC src, dst;
  src.SetSize(8, 6);
  Paint(src, [](int x, int y) { return Pack(0xFF, y, 0, x); });
  dst.SetSize(8, 6);
  // The given source point appears at the destination's middle, pixel (4, 3), so column x reads
  // source column x - 2.
  src.RotateScaleTo(dst, 2.0f, 3.0f, 0.0f, 1.0f);  // shifted two columns right
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(dst.GetPixel(x, y), x < 2 ? 0x606060u : Pack(0xFF, y, 0, x - 2)) << x << "," << y;
  // Every second pixel: column c reads source column 2c - 4, row y source row 2y - 3.
  src.RotateScaleTo(dst, 4.0f, 3.0f, 0.0f, 2.0f);
  EXPECT_EQ(dst.GetPixel(1, 3), 0x606060u);
  EXPECT_EQ(dst.GetPixel(2, 3), Pack(0xFF, 3, 0, 0));
  EXPECT_EQ(dst.GetPixel(5, 3), Pack(0xFF, 3, 0, 6));
  EXPECT_EQ(dst.GetPixel(6, 3), 0x606060u);
  EXPECT_EQ(dst.GetPixel(3, 2), Pack(0xFF, 1, 0, 2));
  EXPECT_EQ(dst.GetPixel(3, 1), 0x606060u);
}

TEST(TTCView, QuarterTurnShowsSourceRowsAsColumns) {
  TTC src, dst;
  src.SetSize(8, 8);
  Paint(src, [](int x, int y) { return Pack(0xFF, y, 0, x); });
  dst.SetSize(8, 8);
  // The half in 4.5 keeps the samples in the middle of source pixels, where the rounding error of
  // a float quarter turn cannot push one over a border.
  src.RotateScaleTo(dst, 4.5f, 4.5f, float(std::numbers::pi / 2), 1.0f);
  // Column c, row y reads source (8 - y, c): sx = OX - (y - 4), sy = OY - 4 + c.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(dst.GetPixel(x, y), y == 0 ? 0x606060u : Pack(0xFF, x, 0, 8 - y)) << x << "," << y;
}

TEST(TTCView, RectRendersTheSameMappingInsideAndNothingOutside) {
  TTC src, full;
  src.SetSize(20, 16);
  Paint(src, [](int x, int y) { return Pack(0xFF, x * 11, y * 13, x ^ y); });
  full.SetSize(24, 18);
  src.RotateScaleTo(full, 9.3f, 7.1f, 0.7f, 0.83f);
  // X, Y, W, H: cut at the left and bottom, and wholly inside.
  for (auto [X, Y, W, H] : {std::tuple{-3, 5, 13, 20}, std::tuple{6, 2, 9, 4}}) {
    TTC part;
    // The part needs the full view's size, because the mapping is anchored at the middle of the
    // destination.
    part.SetSize(24, 18);
    part.Fill(1);
    src.RotateScaleRectTo(part, 9.3f, 7.1f, X, Y, W, H, 0.7f, 0.83f);
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 24; ++x) {
        // The far edges are exclusive here, unlike the inclusive bounds of ScaleBoxRectTo.
        const bool inside = x >= X && x < X + W && y >= Y && y < Y + H;
        ASSERT_EQ(part.GetPixel(x, y), inside ? full.GetPixel(x, y) : 1u) << X << "," << Y << ": " << x << "," << y;
      }
  }
}

TEST(TTCView, AbsurdViewsStayOutsideWithoutWrapping) {
  TTC src, dst;
  src.SetSize(4, 4);
  src.Fill(0xFF000000);
  dst.SetSize(4, 4);
  // Source positions from such scales do not fit a 32-bit integer. Each pixel must still be
  // written, as grey or as the source colour; a leftover 0 fails too.
  for (float scale : {1e30f, -1e30f, std::nanf("")}) {
    dst.Fill(0);
    src.RotateScaleTo(dst, 2.0f, 2.0f, 0.3f, scale);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const uint32_t p = dst.GetPixel(x, y);
        EXPECT_TRUE(p == 0x606060u || p == 0xFF000000u) << scale;
      }
  }
  dst.Fill(0);
  src.RotateScaleTo(dst, 1e20f, 2.0f, 0.0f, 1.0f);
  EXPECT_EQ(Pixels(dst), std::vector<uint32_t>(16, 0x606060u));
}

}  // namespace
}  // namespace quillora
