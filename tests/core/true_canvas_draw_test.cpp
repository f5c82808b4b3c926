/*
 * Checks the line and disc drawing of TTC pixel by pixel, against alphas worked out by hand. Blank
 * gives a canvas filled with kBack, a test draws on it, and ExpectBlends compares the whole canvas
 * with a map of expected alphas, turned into colours by Blended. The disc tests mostly probe
 * single pixels or compare two canvases instead. Drawing blends over what is already there, so a
 * test takes a fresh canvas wherever earlier marks would disturb the next check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "core/true_canvas.h"

namespace quillora {
namespace {

// Expected result of laying t over o with alpha a. Below 255 the top byte of o stays and each
// lower byte moves by a truncated share of the difference of the halved values: 0xF0 over 0 at
// alpha 127 gives trunc(2 * 127 * 120 / 255) = 119. Alpha 0 gives back o.
uint32_t Blended(uint32_t o, uint32_t t, int a) {
  if (a == 255) return t;  // BlendPixel stores the whole value
  uint32_t out = o & 0xFF000000u;
  for (int k = 0; k < 3; ++k) {
    const int ob = int((o >> (8 * k)) & 0xFF), tb = int((t >> (8 * k)) & 0xFF);
    out |= uint32_t(ob + int(std::trunc(2.0 * a * (tb / 2 - ob / 2) / 255.0))) << (8 * k);
  }
  return out;
}

constexpr uint32_t kBack = 0xFF000000;
// The top byte differs from that of kBack, so a pixel stored whole at alpha 255 can be told from
// one that was only blended.
constexpr uint32_t kInk = 0x00F0A050;

using TAlphaMap = std::map<std::pair<int, int>, int>;

// Every pixel of a canvas filled with kBack: those in the map blended toward
// Ink with their alpha, all others untouched.
void ExpectBlends(const TTC& c, const TAlphaMap& alphas, uint32_t ink = kInk) {
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) {
      const auto it = alphas.find({x, y});
      // An entry with alpha 0 expects kBack too, the same as no entry; the tests list such pixels
      // only to show both shares.
      const uint32_t want = it == alphas.end() ? kBack : Blended(kBack, ink, it->second);
      EXPECT_EQ(c.GetPixel(x, y), want) << "pixel " << x << "," << y;
    }
}

TTC Blank(int w, int h) {
  TTC c;
  c.SetSize(w, h);
  c.Fill(kBack);
  return c;
}

// ---- lines -----------------------------------------------------------------

TEST(TTCLine, HardLineStoresTheWholeColourInBothDirections) {
  for (auto [x1, x2] : {std::pair{1.0f, 5.0f}, std::pair{5.0f, 1.0f}}) {
    TTC c = Blank(7, 4);
    c.DrawLine(kInk, false, x1, 2, x2, 2);
    ExpectBlends(c, {{{1, 2}, 255}, {{2, 2}, 255}, {{3, 2}, 255}, {{4, 2}, 255}, {{5, 2}, 255}});
  }
}

TEST(TTCLine, SmoothXMajorLineSplitsEachColumnBetweenTwoRows) {
  // Step trunc(1 / 5 * 65536) = 13107; q = F >> 8 of 0, 13107, 26214, 39321, 52428.
  TTC c = Blank(6, 3);
  c.DrawLine(kInk, true, 0, 0, 4, 1);
  // At column 1, q = 13107 >> 8 = 51 goes to row 1 and 255 - 51 = 204 stays on row 0. The step
  // divides by 5 columns, not by the distance 4, so the last column still leaves 51 on row 0.
  ExpectBlends(c, {{{0, 0}, 255}, {{0, 1}, 0}, {{1, 0}, 204}, {{1, 1}, 51}, {{2, 0}, 153}, {{2, 1}, 102},
                   {{3, 0}, 102}, {{3, 1}, 153}, {{4, 0}, 51}, {{4, 1}, 204}});
}

TEST(TTCLine, SmoothYMajorLineSplitsEachRowBetweenTwoColumns) {
  TTC c = Blank(5, 6);
  c.DrawLine(kInk, true, 3, 4, 2, 0);  // the end with the smaller y starts
  ExpectBlends(c, {{{2, 0}, 255}, {{3, 0}, 0}, {{2, 1}, 204}, {{3, 1}, 51}, {{2, 2}, 153}, {{3, 2}, 102},
                   {{2, 3}, 102}, {{3, 3}, 153}, {{2, 4}, 51}, {{3, 4}, 204}});
}

TEST(TTCLine, APointIsOnePixelAndOffCanvasPartsAreDropped) {
  TTC c = Blank(4, 4);
  c.DrawLine(kInk, false, 3, 3, 3, 3);
  ExpectBlends(c, {{{3, 3}, 255}});
  c = Blank(4, 4);
  // The line starts two columns left of the canvas, and its end at 2.5 does not reach column 3.
  c.DrawLine(kInk, false, -2, 1, 2.5f, 1);
  ExpectBlends(c, {{{0, 1}, 255}, {{1, 1}, 255}, {{2, 1}, 255}});
}

TEST(TTCLine, ANegativeRowIsReadUnsignedAndDrawsNothing) {
  // F = -32768: F >> 16 as unsigned is 65535, so neither row 65535 nor 65536 is on the canvas.
  TTC c = Blank(5, 3);
  c.DrawLine(kInk, true, 0, -0.5f, 4, -0.5f);
  ExpectBlends(c, {});
}

TEST(TTCLine, HugeAndNonFiniteLinesAreClippedAndSafe) {
  TTC c = Blank(8, 3);
  c.DrawLine(kInk, false, -1e9f, 2, 1e9f, 2);
  TAlphaMap row;
  for (int x = 0; x < 8; ++x) row[{x, 2}] = 255;
  ExpectBlends(c, row);
  c = Blank(8, 3);
  c.DrawLine(kInk, false, 0, 0, std::numeric_limits<float>::infinity(), 0);
  c.DrawLine(kInk, true, std::nanf(""), 0, 3, 0);
  // These ends are finite, yet a fading line this long must leave no mark, unlike the hard line of
  // 1e9 above.
  c.DrawFadingLine(kInk, true, -1e30f, 1, 0, 1e30f, 1, 1);
  ExpectBlends(c, {});
}

TEST(TTCLine, FadingLineCarriesItsOpacityFromTheStartEnd) {
  // dc = (1 - 0) / 4: alphas trunc(255 * c) for c = 0, .25, .5, .75.
  const TAlphaMap want = {{{0, 0}, 0}, {{1, 0}, 63}, {{2, 0}, 127}, {{3, 0}, 191}};
  TTC c = Blank(5, 2);
  // The divisor is the number of columns, 4, so the last pixel gets 0.75 and the end opacity of 1
  // is not reached.
  c.DrawFadingLine(kInk, false, 0, 0, 0, 3, 0, 1);
  ExpectBlends(c, want);
  c = Blank(5, 2);
  c.DrawFadingLine(kInk, false, 3, 0, 1, 0, 0, 0);  // X1 >= X2: the second end and its opacity start
  ExpectBlends(c, want);
}

TEST(TTCLine, SmoothFadingLineScalesBothShares) {
  // Step 13107 as above, c = 1, .8, .6, .4, .2 (dc = -1/5).
  TTC c = Blank(6, 3);
  c.DrawFadingLine(kInk, true, 0, 0, 1, 4, 1, 0);
  // Each share is multiplied by c and truncated: column 1 has 204 * 0.8 = 163.2 and 51 * 0.8 =
  // 40.8, so 163 and 40.
  ExpectBlends(c, {{{0, 0}, 255}, {{0, 1}, 0}, {{1, 0}, 163}, {{1, 1}, 40}, {{2, 0}, 91}, {{2, 1}, 61},
                   {{3, 0}, 40}, {{3, 1}, 61}, {{4, 0}, 10}, {{4, 1}, 40}});
}

TEST(TTCLine, FadingLineStartingOffCanvasHasTheOpacityOfItsPosition) {
  // c = (x + 10) / 20 at column x.
  TTC c = Blank(10, 1);
  // Columns left of the canvas must still advance the opacity; if it began at column 0, that pixel
  // would get alpha 0 instead of 127.
  c.DrawFadingLine(kInk, false, -10, 0, 0, 9, 0, 1);
  EXPECT_EQ(c.GetPixel(0, 0), Blended(kBack, kInk, 127));  // 127.5
  EXPECT_EQ(c.GetPixel(1, 0), Blended(kBack, kInk, 140));  // 140.25
  EXPECT_EQ(c.GetPixel(3, 0), Blended(kBack, kInk, 165));  // 165.75
}

TEST(TTCLine, RectOutlineIsFourHardLines) {
  TTC c = Blank(6, 5);
  c.DrawRectOutline(1, 1, 4, 3, kInk);
  TAlphaMap border;
  for (int x = 1; x <= 4; ++x) border[{x, 1}] = border[{x, 3}] = 255;
  border[{1, 2}] = border[{4, 2}] = 255;
  ExpectBlends(c, border);
}

// ---- discs -----------------------------------------------------------------

TEST(TTCDisc, SmallHardDiscCountsQuarterPixelSamples) {
  // Centre (2, 2), radius 1: RR = 16; pixels (1,1) 8 samples, (2,1) and (1,2) 11, (2,2) 15.
  TTC c = Blank(5, 5);
  c.DrawDisc(kInk, false, 2, 2, 1, 1);
  const uint32_t ink = kInk | 0xFF000000;
  // Alpha is trunc(255 * n / 16) for n samples inside: 8 gives 127, 11 gives 175, 15 gives 239. A
  // sample exactly on the circle counts as outside, otherwise (2,1) would have 12. Samples start
  // at a pixel's upper left corner, so the disc reaches no pixel in column 3 or row 3.
  ExpectBlends(c, {{{1, 1}, 127}, {{2, 1}, 175}, {{1, 2}, 175}, {{2, 2}, 239}}, ink);
}

TEST(TTCDisc, SoftDiscFallsOffWithDistance) {
  // Centre (10, 10), radius 4: RR = 256. (10,10): f = 255, alpha (255 * 255) >> 8 = 254.
  // (12,10): f = 255 - trunc(64 * 255 / 256) = 192, alpha 191. (13,10): one corner out,
  // 16 samples in, f = 112: ((255 * 16 * 112) >> 8) / 16 = 111.
  TTC c = Blank(20, 20);
  c.DrawDisc(kInk, true, 10, 10, 4, 1);
  const uint32_t ink = kInk | 0xFF000000;
  EXPECT_EQ(c.GetPixel(10, 10), Blended(kBack, ink, 254));
  EXPECT_EQ(c.GetPixel(12, 10), Blended(kBack, ink, 191));
  EXPECT_EQ(c.GetPixel(13, 10), Blended(kBack, ink, 111));
  TTC hard = Blank(20, 20);
  hard.DrawDisc(kInk, false, 10, 10, 4, 0.5f);  // A = trunc(127.5)
  EXPECT_EQ(hard.GetPixel(12, 10), Blended(kBack, ink, 127));
}

TEST(TTCDisc, TinyDiscDrawsNothingAndSoftNeedsRadiusThree) {
  TTC c = Blank(8, 8);
  // Radius 0.24 is 0.96 in quarter pixels, less than one sample step.
  c.DrawDisc(kInk, false, 4, 4, 0.24f, 1);
  c.DrawDisc(kInk, true, 4, 4, -2, 1);
  ExpectBlends(c, {});
  TTC soft = Blank(12, 12), hard = Blank(12, 12);
  soft.DrawDisc(kInk, true, 6, 6, 2.9f, 1);
  hard.DrawDisc(kInk, false, 6, 6, 2.9f, 1);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(soft.GetPixel(x, y), hard.GetPixel(x, y)) << x << "," << y;
  soft = Blank(12, 12);
  hard = Blank(12, 12);
  soft.DrawDisc(kInk, true, 6, 6, 3.0f, 1);
  hard.DrawDisc(kInk, false, 6, 6, 3.0f, 1);
  // The gap is small: the hard centre has alpha 255 and the soft one 254, which turns the byte
  // 0xF0 into 239 instead of 240.
  EXPECT_NE(soft.GetPixel(6, 6), hard.GetPixel(6, 6));
}

TEST(TTCDisc, OpacityAboveOneHoldsAlphaAt255) {
  TTC c = Blank(8, 8);
  c.DrawDisc(kInk, false, 4, 4, 3, 2);  // A = 510, held to 255 rather than wrapped to 254
  EXPECT_EQ(c.GetPixel(4, 4), kInk | 0xFF000000);
}

TEST(TTCDisc, DiscsReachingPastTheEdgesAndHugeOnesAreClipped) {
  TTC c = Blank(6, 6);
  c.DrawDisc(kInk, false, 0, 0, 2, 1);
  EXPECT_EQ(c.GetPixel(0, 0), kInk | 0xFF000000);
  EXPECT_EQ(c.GetPixel(5, 5), kBack);
  // Drawn over the first disc on purpose: the corner just found untouched must now be covered.
  c.DrawDisc(kInk, false, 3, 3, 1e7f, 1);
  EXPECT_EQ(c.GetPixel(5, 5), kInk | 0xFF000000);
  c = Blank(6, 6);
  c.DrawDisc(kInk, false, 3, 3, std::numeric_limits<float>::infinity(), 1);
  c.DrawDisc(kInk, false, std::nanf(""), 3, 2, 1);
  EXPECT_EQ(c.GetPixel(3, 3), kBack);
}

}  // namespace
}  // namespace quillora
