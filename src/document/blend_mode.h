#pragma once

#include <cstdint>

namespace quillora {

// How a layer is combined with what lies under it. bmReserved can be stored
// (files and events carry it) but is never drawn.
enum TBlendMode : uint8_t {
  bmMultiply = 0,
  bmAdd = 1,
  bmSubtract = 2,
  bmReserved = 3,
};

// The colour that leaves the composite unchanged in the mode: an absent tile
// of a layer reads as this. Marker byte 0.
constexpr uint32_t EmptyColor(TBlendMode Mode) { return Mode == bmMultiply ? 0xFFFFFFu : 0u; }

}  // namespace quillora
