/*
 * Computes the three blend lookup tables during compilation, so they hold their values before any
 * start-up code runs.
 */
#include "core/blend_tables.h"

namespace quillora {
namespace {

constexpr TBlendStepTable MakeBlendStepTable() {
  TBlendStepTable t{};
  // For a = 128, d = -3 the quotient is -768 / 255, stored as -3; flooring would give -4 and make
  // downward steps larger than upward ones.
  for (int a = 0; a < 256; ++a)
    for (int d = -128; d < 128; ++d) t[size_t(a)][uint8_t(d)] = int16_t(2 * a * d / 255);  // truncates toward 0
  return t;
}

constexpr TByteTable MakeScaleTable() {
  TByteTable t{};
  for (int a = 0; a < 256; ++a)
    for (int v = 0; v < 256; ++v) t[size_t(a)][size_t(v)] = uint8_t(a * v / 255);
  return t;
}

constexpr TByteTable MakeWhitenTable() {
  TByteTable t{};
  for (int a = 0; a < 256; ++a)
    for (int v = 0; v < 256; ++v) t[size_t(a)][size_t(v)] = uint8_t(255 - a * (255 - v) / 255);
  // Must follow the loop, which writes 255 here.
  t[0][0] = 0;
  return t;
}

}  // namespace

constinit const TBlendStepTable BlendStepTable = MakeBlendStepTable();
constinit const TByteTable ScaleTable = MakeScaleTable();
constinit const TByteTable WhitenTable = MakeWhitenTable();

}  // namespace quillora
