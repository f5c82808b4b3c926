/*
 * Checks the blend lookup tables entry by entry against floating-point formulas, then uses the
 * same step formula to check the functions that blend one byte and one pixel. StepFormula is the
 * shared reference, so a change to the rounding rule has to be made there as well.
 */
#include "core/blend_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quillora {
namespace {

// trunc(2 * a * d / 255) evaluated in floating point, independent of the
// integer division the tables are built with.
int StepFormula(int a, int d) { return int(std::trunc(2.0 * a * d / 255.0)); }

TEST(BlendTables, EveryEntryMatchesItsFormula) {
  for (int a = 0; a < 256; ++a)
    for (int v = 0; v < 256; ++v) {
      // Indexes 0 to 127 stand for themselves and 128 to 255 for v - 256, so 129 means -127.
      const int d = int(int8_t(uint8_t(v)));  // the index is the signed half difference as a byte
      ASSERT_EQ(BlendStepTable[a][v], StepFormula(a, d)) << "a=" << a << " d=" << d;
      ASSERT_EQ(ScaleTable[a][v], int(std::floor(a * v / 255.0))) << "a=" << a << " v=" << v;
      // The formula alone would give 255 for a = 0 and v = 0, but the table holds 0 there.
      const int whiten = a == 0 && v == 0 ? 0 : 255 - int(std::floor(a * (255 - v) / 255.0));
      ASSERT_EQ(WhitenTable[a][v], whiten) << "a=" << a << " v=" << v;
    }
}

TEST(BlendTables, StepExamplesHoldTheirTrueValues) {
  EXPECT_EQ(BlendStepTable[255][127], 254);
  // 2 * 254 * -127 / 255 is about -253.004, and truncation goes towards zero; rounding down would
  // give -254.
  EXPECT_EQ(BlendStepTable[254][uint8_t(-127)], -253);
  EXPECT_EQ(BlendStepTable[128][1], 1);
  EXPECT_EQ(BlendStepTable[1][127], 0);
  EXPECT_EQ(WhitenTable[0][0], 0);
  EXPECT_EQ(WhitenTable[0][1], 255);
}

TEST(BlendRule, NeverLeavesAByteAndMatchesTheFormula) {
  // 16.7 million cases: collect the first failure instead of asserting each.
  int outOfRange = 0, mismatches = 0;
  std::string first;
  for (int a = 0; a < 256; ++a)
    for (int o = 0; o < 256; ++o)
      for (int t = 0; t < 256; ++t) {
        // Halving before subtracting keeps d within -127 to 127, so it fits the signed byte index.
        const int d = (t / 2) - (o / 2);
        // Added up as int, because a sum outside 0 to 255 would wrap unseen in a byte.
        const int raw = o + BlendStepTable[a][uint8_t(d)];
        const bool bad = raw < 0 || raw > 255;
        const bool wrong = BlendByte(uint8_t(o), uint8_t(t), uint8_t(a)) != o + StepFormula(a, d);
        outOfRange += bad;
        mismatches += wrong;
        if ((bad || wrong) && first.empty())
          first = "a=" + std::to_string(a) + " o=" + std::to_string(o) + " t=" + std::to_string(t);
      }
  EXPECT_EQ(outOfRange, 0) << first;
  EXPECT_EQ(mismatches, 0) << first;
}

TEST(BlendRule, AlphaZeroKeepsAndFullAlphaKeepsTheLowestBit) {
  for (int o = 0; o < 256; ++o)
    for (int t = 0; t < 256; ++t) {
      ASSERT_EQ(BlendByte(uint8_t(o), uint8_t(t), 0), o);
      // At full alpha the step is twice the half difference, an even number, so the old lowest bit
      // survives: 1 towards 254 gives 1 + 2 * 127 = 255.
      ASSERT_EQ(BlendByte(uint8_t(o), uint8_t(t), 255), (t & ~1) | (o & 1));
    }
  EXPECT_EQ(BlendByte(1, 254, 255), 255);
}

TEST(BlendRule, PixelValuesBlendBytesZeroToTwoAndKeepTheMarker) {
  const uint32_t old = 0x12345678u, target = 0xABCDEF01u;
  const uint32_t got = BlendValue(old, target, 100);
  EXPECT_EQ(got >> 24, 0x12u);
  for (int k = 0; k < 3; ++k) {
    const uint8_t o = uint8_t(old >> (8 * k)), t = uint8_t(target >> (8 * k));
    // For byte 0, 120 towards 1 has a half difference of -60, a step of -47 and a result of 73.
    EXPECT_EQ(uint8_t(got >> (8 * k)), o + StepFormula(100, t / 2 - o / 2)) << "byte " << k;
  }
}

}  // namespace
}  // namespace quillora
