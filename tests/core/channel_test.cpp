/*
 * Checks TChannel, a plane of 8-bit values that is addressed from the top left but stored bottom
 * row first. SetAll writes a pattern through Row(), one operation runs, and Rows() reads the plane
 * back through GetPixel(), so a comparison covers the whole plane and also catches stray writes.
 * The patterns encode the position in the value, which lets a failure show where a value came
 * from.
 */
#include "core/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace quillora {
namespace {

// The plane as rows of values, top row first.
std::vector<std::vector<int>> Rows(const TChannel& c) {
  std::vector<std::vector<int>> out(size_t(c.Height()), std::vector<int>(size_t(c.Width())));
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) out[size_t(y)][size_t(x)] = c.GetPixel(x, y);
  return out;
}

void SetAll(TChannel& c, int (*f)(int x, int y)) {
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) c.Row(y)[x] = uint8_t(f(x, y));
}

TEST(TChannel, StartsFourByFourWithBottomUpRows) {
  TChannel c;
  EXPECT_EQ(c.Width(), 4);
  EXPECT_EQ(c.Height(), 4);
  c.SetSize(3, 5);
  EXPECT_EQ(c.Width(), 3);
  EXPECT_EQ(c.Height(), 5);
  // Rows are packed without padding: at 3 x 5 row 0 starts at byte 12 and row 4 at byte 0.
  for (int y = 0; y < 5; ++y) EXPECT_EQ(c.Row(y), c.Data() + (5 - 1 - y) * 3) << "row " << y;
  c.Fill(9);
  c.BlendPixel(2, 0, 200, 255);  // top-right pixel is in the last stored row
  EXPECT_EQ(c.Data()[4 * 3 + 2], 200);
}

TEST(TChannel, SizesAreNotClampedButNegativeOnesHoldNothing) {
  TChannel c;
  c.SetSize(0, 7);
  EXPECT_EQ(c.Width(), 0);
  EXPECT_EQ(c.Height(), 7);
  EXPECT_EQ(c.GetPixel(0, 0), 0);  // nothing to clamp to: no read outside the plane
  c.SetSize(-3, -4);
  EXPECT_EQ(c.Width(), 0);
  EXPECT_EQ(c.Height(), 0);
  c.FillRect(0, 0, 5, 5, 1);
  c.BlendPixel(0, 0, 1, 255);
  EXPECT_EQ(c.GetPixel(0, 0), 0);
}

TEST(TChannel, ReadsClampAndWritesOutsideAreIgnored) {
  TChannel c;
  c.SetSize(3, 2);
  // The value names its pixel, so a clamped read shows where it landed: (99, 0) gives 2, column 2
  // of row 0, and (1, 99) gives 11, column 1 of row 1.
  SetAll(c, [](int x, int y) { return 10 * y + x; });
  EXPECT_EQ(c.GetPixel(-5, -5), 0);
  EXPECT_EQ(c.GetPixel(99, 0), 2);
  EXPECT_EQ(c.GetPixel(1, 99), 11);
  const auto before = Rows(c);
  // One step past each of the four edges. Comparing the whole plane shows that the write was
  // dropped and not moved to the nearest pixel, as a read would be.
  for (auto [x, y] : {std::pair{-1, 0}, std::pair{3, 0}, std::pair{0, -1}, std::pair{0, 2}}) c.BlendPixel(x, y, 255, 255);
  EXPECT_EQ(Rows(c), before);
}

TEST(TChannel, BlendPixelStoresAtFullAlphaElseBlends) {
  TChannel c;
  c.Fill(101);
  c.BlendPixel(1, 1, 250, 255);
  EXPECT_EQ(c.GetPixel(1, 1), 250);
  c.BlendPixel(2, 2, 250, 0);
  EXPECT_EQ(c.GetPixel(2, 2), 101);
  c.BlendPixel(3, 3, 250, 100);  // 101 + trunc(2 * 100 * (125 - 50) / 255) = 101 + 58
  EXPECT_EQ(c.GetPixel(3, 3), 159);
}

struct TFillCase {
  int X, Y, W, H;
  std::vector<std::vector<int>> Expected;  // 4 x 3 plane, 1 where filled
};

TEST(TChannel, FillRectClipsToThePlane) {
  // A negative origin costs width and height and does not shift the rectangle: -1, -1, 3, 2 covers
  // columns -1 to 1 and rows -1 to 0, so two pixels of the top row remain. The last case does the
  // same with values at the end of the int range.
  const std::vector<TFillCase> cases = {
      {1, 1, 2, 1, {{0, 0, 0, 0}, {0, 1, 1, 0}, {0, 0, 0, 0}}},
      {-1, -1, 3, 2, {{1, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {2, 1, 10, 10, {{0, 0, 0, 0}, {0, 0, 1, 1}, {0, 0, 1, 1}}},
      {-5, 0, 5, 3, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},  // X + W = 0: W becomes 0
      {4, 0, 1, 1, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},   // X >= Width
      {0, 0, 0, 3, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {0, 0, -2, 3, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {-2147483647, 0, 2147483647, 1, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
  };
  for (const auto& k : cases) {
    TChannel c;
    c.SetSize(4, 3);
    c.Fill(0);
    c.FillRect(k.X, k.Y, k.W, k.H, 1);
    EXPECT_EQ(Rows(c), k.Expected) << k.X << "," << k.Y << " " << k.W << "x" << k.H;
  }
}

TEST(TChannel, CopyAndAndTransferTheClippedRectangle) {
  TChannel src, dst;
  src.SetSize(4, 3);
  // The low four bits hold the position, 0 to 11. The high bits are set so that an AND visibly
  // keeps or clears bits of the target.
  SetAll(src, [](int x, int y) { return 0xF0 | (4 * y + x); });
  dst.SetSize(3, 3);
  dst.Fill(0);
  src.CopyTo(dst, 1, 0, 3, 2, 1, 1);  // the third column falls off dst
  EXPECT_EQ(Rows(dst), (std::vector<std::vector<int>>{{0, 0, 0}, {0, 0xF1, 0xF2}, {0, 0xF5, 0xF6}}));
  dst.Fill(0x3C);
  // The target start moves along with the source, so column 0 keeps 0x3C. The other two become
  // 0x3C & 0xF0 and 0x3C & 0xF1, both 0x30.
  src.AndTo(dst, -1, 0, 3, 1, 0, 2);  // SX = -1 moves the start one to the right
  EXPECT_EQ(Rows(dst), (std::vector<std::vector<int>>{{0x3C, 0x3C, 0x3C}, {0x3C, 0x3C, 0x3C}, {0x3C, 0x30, 0x30}}));
}

TEST(TChannel, AddAndSubtractMatchTheirFormulasForEveryPair) {
  TChannel s, d;
  s.SetSize(256, 256);
  d.SetSize(256, 256);
  // With x in the source and y in the target, one 256 x 256 transfer meets each pair of byte
  // values once.
  SetAll(s, [](int x, int) { return x; });
  for (int a : {1, 2, 77, 128, 254, 255}) {
    SetAll(d, [](int, int y) { return y; });
    s.AddTo(d, 0, 0, 256, 256, 0, 0, uint8_t(a));
    int wrong = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        // At alpha 255 the source counts in full; below that the scaled value is rounded down, so
        // alpha 128 turns 255 into 128 and 1 into 0.
        const int add = a == 255 ? x : int(std::floor(a * x / 255.0));
        // Mismatches are counted so that a broken formula gives one message per alpha and not up
        // to 65536.
        wrong += d.GetPixel(x, y) != std::min(255, y + add);
      }
    EXPECT_EQ(wrong, 0) << "add, alpha " << a;
    // The addition changed the target, so it needs its starting values again.
    SetAll(d, [](int, int y) { return y; });
    s.SubtractTo(d, 0, 0, 256, 256, 0, 0, uint8_t(a));
    wrong = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const int sub = a == 255 ? x : int(std::floor(a * x / 255.0));
        wrong += d.GetPixel(x, y) != std::max(0, y - sub);
      }
    EXPECT_EQ(wrong, 0) << "subtract, alpha " << a;
  }
}

TEST(TChannel, TransferOntoItselfReadsTheOldContents) {
  TChannel c;
  c.SetSize(4, 1);
  SetAll(c, [](int x, int) { return x + 1; });
  // Source and target overlap by two pixels. A plain left-to-right copy would read back the 1 it
  // had just written and give 1 1 1 1.
  c.CopyTo(c, 0, 0, 3, 1, 1, 0);
  EXPECT_EQ(Rows(c), (std::vector<std::vector<int>>{{1, 1, 2, 3}}));
}

}  // namespace
}  // namespace quillora
