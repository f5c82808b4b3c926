/*
 * Checks the canvas's basic operations: sizing, pixel access, fills, blending of single pixels and
 * rectangles, and whole-canvas queries. A pixel is 32 bits, with a marker in the top byte above
 * red, green and blue. Expected blends come from Blended, a separate statement of the rule, so the
 * canvas is not compared with itself. Coordinates count rows from the top although storage runs
 * from the bottom row up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/true_canvas.h"

namespace quillora {
namespace {

// The blend rule on bytes 0..2 written out from its definition; byte 3 kept.
uint32_t Blended(uint32_t o, uint32_t t, int a) {
  uint32_t out = o & 0xFF000000u;
  for (int k = 0; k < 3; ++k) {
    const int ob = int((o >> (8 * k)) & 0xFF), tb = int((t >> (8 * k)) & 0xFF);
    // Both values are halved before subtracting, so their lowest bits drop out. From 48 to 192 at
    // alpha 90, d is 96 - 24 = 72 and the step is trunc(50.8) = 50, giving 98.
    const int d = tb / 2 - ob / 2;
    // The sum stays within 0..255, so no byte spills into its neighbour. From 255 to 0 at full
    // alpha it is 255 - 254 = 1.
    out |= uint32_t(ob + int(std::trunc(2.0 * a * d / 255.0))) << (8 * k);
  }
  return out;
}

// Collects the pixels row by row from the top, which is not their order in storage.
std::vector<uint32_t> Pixels(const TTC& c) {
  std::vector<uint32_t> out;
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) out.push_back(c.GetPixel(x, y));
  return out;
}

bool AllMarkersSet(const TTC& c) {
  for (uint32_t p : Pixels(c))
    if ((p >> 24) != 0xFF) return false;
  return true;
}

TEST(TTC, StartsFourByFourWithMarkersSet) {
  TTC c;
  EXPECT_EQ(c.Width(), 4);
  EXPECT_EQ(c.Height(), 4);
  EXPECT_TRUE(AllMarkersSet(c));
}

TEST(TTC, SizesBelowOneBecomeTwo) {
  TTC c;
  // A size below one becomes two, not one, while a size of exactly one is kept.
  c.SetSize(0, -5);
  EXPECT_EQ(c.Width(), 2);
  EXPECT_EQ(c.Height(), 2);
  EXPECT_TRUE(AllMarkersSet(c));
  c.SetSize(1, 3);
  EXPECT_EQ(c.Width(), 1);
  EXPECT_EQ(c.Height(), 3);
}

TEST(TTC, UnchangedSizeKeepsTheContentsAndANewSizeSetsMarkers) {
  TTC c;
  c.SetSize(3, 2);
  c.Fill(0x00123456);
  // The fill has a zero marker, so a needless reset by this call would show up in the comparison.
  c.SetSize(3, 2);
  EXPECT_EQ(Pixels(c), std::vector<uint32_t>(6, 0x00123456));
  c.SetSize(2, 3);
  EXPECT_TRUE(AllMarkersSet(c));
}

TEST(TTC, RowsAreStoredBottomUp) {
  TTC c;
  c.SetSize(3, 4);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(c.Row(y), c.Data() + (4 - 1 - y) * 3) << "row " << y;
  c.Fill(0);
  c.SetPixel(1, 0, 0xAABBCCDD);
  // Row 0 of four is the last in storage, so the index is 3 * 3 + 1 = 10.
  EXPECT_EQ(c.Data()[3 * 3 + 1], 0xAABBCCDDu);
}

TEST(TTC, ReadsClampAndSingleWritesOutsideAreIgnored) {
  TTC c;
  c.SetSize(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) c.SetPixel(x, y, uint32_t(10 * y + x));
  // The coordinates clamp separately: (-1, -7) reads (0, 0), (5, 0) reads (2, 0), and (0, 5) reads
  // (0, 1).
  EXPECT_EQ(c.GetPixel(-1, -7), 0u);
  EXPECT_EQ(c.GetPixel(5, 0), 2u);
  EXPECT_EQ(c.GetPixel(0, 5), 10u);
  const auto before = Pixels(c);
  // One point just beyond each side: left, right, top and bottom.
  for (auto [x, y] : {std::pair{-1, 0}, std::pair{3, 1}, std::pair{0, -1}, std::pair{2, 2}}) {
    c.SetPixel(x, y, 0xFFFFFFFF);
    c.BlendPixel(x, y, 0xFFFFFFFF, 255);
  }
  EXPECT_EQ(Pixels(c), before);
}

TEST(TTC, BlendPixelKeepsOrReplacesTheMarker) {
  TTC c;
  c.Fill(0x7F102030);
  // Alpha 0 leaves even the marker alone and 255 stores the whole new value. Between them the old
  // marker stays.
  c.BlendPixel(0, 0, 0x01FFFFFF, 0);
  EXPECT_EQ(c.GetPixel(0, 0), 0x7F102030u);
  c.BlendPixel(1, 0, 0x01E0D0C0, 255);
  EXPECT_EQ(c.GetPixel(1, 0), 0x01E0D0C0u);
  c.BlendPixel(2, 0, 0x01E0D0C0, 90);
  EXPECT_EQ(c.GetPixel(2, 0), Blended(0x7F102030, 0x01E0D0C0, 90));
  EXPECT_EQ(c.GetPixel(2, 0) >> 24, 0x7Fu);
}

TEST(TTC, FillsClipAndBlendFillSpecialCasesItsAlphas) {
  TTC c;
  c.SetSize(4, 3);
  c.Fill(0x11223344);
  c.FillRect(-1, 1, 3, 5, 0x00ABCDEF);  // clips to columns 0..1, rows 1..2
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(c.GetPixel(x, y), x < 2 && y >= 1 ? 0x00ABCDEFu : 0x11223344u) << x << "," << y;

  c.Fill(0x11223344);
  c.BlendFillRect(0, 0, 4, 3, 0x00FFFFFF, 0);
  EXPECT_EQ(Pixels(c), std::vector<uint32_t>(12, 0x11223344));
  // The rectangle clips to the single pixel in the bottom right corner.
  c.BlendFillRect(3, 2, 9, 9, 0x00FFFFFF, 255);  // stores the whole value
  EXPECT_EQ(c.GetPixel(3, 2), 0x00FFFFFFu);
  c.BlendFillRect(0, 0, 1, 1, 0x00808080, 200);
  EXPECT_EQ(c.GetPixel(0, 0), Blended(0x11223344, 0x00808080, 200));
  EXPECT_EQ(c.GetPixel(1, 0), 0x11223344u);
}

TEST(TTC, ReadChannelsSetsOrAccumulates) {
  TTC c;
  c.Fill(0x80402010);
  uint32_t m = 7, r = 7, g = 7, b = 7;
  // (9, 9) clamps to (3, 3), and the starting sevens must be overwritten, not added to.
  c.ReadChannels(9, 9, false, m, r, g, b);
  EXPECT_EQ(m, 0x80u);
  EXPECT_EQ(r, 0x40u);
  EXPECT_EQ(g, 0x20u);
  EXPECT_EQ(b, 0x10u);
  c.ReadChannels(0, 0, true, m, r, g, b);
  // Sums may exceed a byte: 0x80 + 0x80 = 0x100.
  EXPECT_EQ(m, 0x100u);
  EXPECT_EQ(r, 0x80u);
  EXPECT_EQ(g, 0x40u);
  EXPECT_EQ(b, 0x20u);
}

TEST(TTC, SetMarkerAllOrsAndIsUniformIgnoresTheMarker) {
  TTC c;
  c.Fill(0xFFFFFFFF);
  // The marker is left out on both sides, in the pixels and in the colour asked about.
  EXPECT_TRUE(c.IsUniform(0x00FFFFFF));
  c.SetPixel(2, 3, 0x00FFFFFF);
  EXPECT_TRUE(c.IsUniform(0xFFFFFFFF));
  c.SetPixel(0, 0, 0xFFFFFFFE);
  EXPECT_FALSE(c.IsUniform(0x00FFFFFF));
  c.Fill(0x01000005);
  c.SetMarkerAll(0x10000000);
  // The bits are ORed in, so 0x01 and 0x10 give 0x11.
  EXPECT_EQ(c.GetPixel(1, 1), 0x11000005u);
}

}  // namespace
}  // namespace quillora
