#pragma once

// Composition of a stack of tiled layers onto a canvas a tile at a time: for
// each tile of the picture the base colour, then every layer's tile blended
// bottom to top in a buffer that stays in the first-level cache, then one
// write into the canvas. Each layer's tiles are read once and the canvas is
// written once, however many layers there are. The bytes are those of
// filling the rectangle and blending the layers one after another over it
// (BlendLayerRect), and the tiles are spread over the workers.

#include <cstdint>
#include <span>

#include "core/blend_rows.h"

namespace quillora {

class TBlockImage;
class TTC;

struct TComposeLayer {
  const TBlockImage* Pixels = nullptr;
  TBlendOp Op = TBlendOp::Multiply;  // Add, Subtract or Multiply
  uint8_t Alpha = 255;               // 0 draws nothing
  // A moved layer shows its pixel (x - ShiftX, y - ShiftY) at picture point
  // (x, y), and only pixels inside its own size.
  bool Moved = false;
  int32_t ShiftX = 0, ShiftY = 0;
};

// Picture rectangle (X, Y, W, H) into Canvas at (DX, DY): every pixel set to
// Base (all four bytes), then the layers blended in order. The rectangle is
// taken as given (callers cut it to the picture); what falls off the canvas
// is not written.
void ComposeLayers(const TBlendKernels& Kernels, std::span<const TComposeLayer> Layers, uint32_t Base, TTC& Canvas,
                   int32_t X, int32_t Y, int32_t W, int32_t H, int32_t DX, int32_t DY);

}  // namespace quillora
