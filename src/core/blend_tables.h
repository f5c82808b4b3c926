#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillora {

// The three blend tables, built at compile time and read-only.
//
// BlendStepTable[a][uint8_t(d)] = trunc(2 * a * d / 255) for d in -128..127,
// held as its true value (-254..254): one signed byte could not hold the
// entries the blend rule needs at high alphas.
// ScaleTable[a][v] = floor(a * v / 255).
// WhitenTable[a][v] = 255 - floor(a * (255 - v) / 255), except [0][0] = 0.
using TBlendStepTable = std::array<std::array<int16_t, 256>, 256>;
using TByteTable = std::array<std::array<uint8_t, 256>, 256>;

extern const TBlendStepTable BlendStepTable;
extern const TByteTable ScaleTable;
extern const TByteTable WhitenTable;

// The blend rule for one byte: moves Old toward Target by Alpha through the
// halved difference, so the result never leaves 0..255.
inline uint8_t BlendByte(uint8_t Old, uint8_t Target, uint8_t Alpha) {
  const int d = int(Target >> 1) - int(Old >> 1);
  return uint8_t(int(Old) + BlendStepTable[Alpha][uint8_t(d)]);
}

// The blend rule on bytes 0..2 of a pixel value; byte 3 stays Old's.
inline uint32_t BlendValue(uint32_t Old, uint32_t Target, uint8_t Alpha) {
  const auto& step = BlendStepTable[Alpha];
  uint32_t out = Old & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint8_t o = uint8_t(Old >> shift);
    const int d = int(uint8_t(Target >> shift) >> 1) - int(o >> 1);
    out |= uint32_t(uint8_t(int(o) + step[uint8_t(d)])) << shift;
  }
  return out;
}

}  // namespace quillora
