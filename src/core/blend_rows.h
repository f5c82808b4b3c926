#pragma once

// The row kernels behind add, subtract and multiply: the canvas blits and the
// tiled layer modes both hand their rows to these, so the arithmetic lives in
// one place. Each kernel set is exact integer arithmetic; the sets differ only
// in the instructions they use, and every one gives the same bytes.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillora {

class TBlockImage;
class TTC;

// N pixels of S onto N pixels of D. Different rows may come from different
// rasters; a row's source never overlaps any destination of the same call.
struct TBlendRow {
  uint32_t* D;
  const uint32_t* S;
  int32_t N;
};

// Blends the rows in order, bytes 0..2 of each pixel, keeping the
// destination's marker byte. Alpha 255 is the full blend, 0 changes nothing:
//   add       min(255, d + s)       or min(255, d + ScaleTable[Alpha][s])
//   subtract  max(0, d - s)         or max(0, d - ScaleTable[Alpha][s])
//   multiply  floor(d * s / 255)    or floor(d * WhitenTable[Alpha][s] / 255)
// Rows further down the list are prefetched while earlier ones run, so a
// caller gains from listing the rows it will blend next.
using TBlendRowsFn = void (*)(const TBlendRow* Rows, size_t Count, uint8_t Alpha);

enum class TBlendOp { Add, Subtract, Multiply };

struct TBlendKernels {
  const char* Name;
  TBlendRowsFn Add;
  TBlendRowsFn Subtract;
  TBlendRowsFn Multiply;

  TBlendRowsFn Of(TBlendOp Op) const {
    return Op == TBlendOp::Add ? Add : Op == TBlendOp::Subtract ? Subtract : Multiply;
  }
};

// The fastest set this processor runs, chosen on first use.
const TBlendKernels& BlendKernels();

// Every set this processor runs, the portable one first, so tests can hold
// each of them to the formulas.
std::span<const TBlendKernels* const> AvailableBlendKernels();

// TTC::AddTo, SubtractTo and MultiplyTo with a given kernel set (those
// operations use BlendKernels()).
void BlendCanvasRect(const TBlendKernels& Kernels, TBlendOp Op, const TTC& Src, TTC& Dst, int32_t SX, int32_t SY,
                     int32_t W, int32_t H, int32_t DX, int32_t DY, uint8_t Alpha);

// TBlockImage::AddToCanvas, SubtractToCanvas and MultiplyToCanvas (rectangle
// forms) with a given kernel set.
void BlendLayerRect(const TBlendKernels& Kernels, TBlendOp Op, const TBlockImage& Layer, TTC& Canvas, int32_t SX,
                    int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY, uint8_t Alpha);

}  // namespace quillora
