#pragma once

// The row kernels behind add, subtract, multiply, the blend rule and the tint
// through a mask: the canvas blits and the tiled layer modes hand their rows
// to these, so the arithmetic lives in one place. Each kernel set is exact
// integer arithmetic; the sets differ only in the instructions they use, and
// every one gives the same bytes.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillora {

class TBlockImage;
class TChannel;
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
//   blend     d + BlendStepTable[Alpha][(s >> 1) - (d >> 1)] at every Alpha,
//             255 included (it keeps the lowest bit of d; callers that store
//             whole values at 255 do so themselves)
// Rows further down the list are prefetched while earlier ones run, so a
// caller gains from listing the rows it will blend next.
using TBlendRowsFn = void (*)(const TBlendRow* Rows, size_t Count, uint8_t Alpha);

// N pixels of D with their N Alphas in A (a plane row: one byte a pixel).
struct TTintRow {
  uint32_t* D;
  const uint8_t* A;
  int32_t N;
};

// Blends the rows toward one colour, pixel i with Alpha A[i]: bytes 0..2 take
// d + BlendStepTable[A[i]][(Colour byte >> 1) - (d >> 1)], the marker byte is
// kept. Alpha 0 leaves a pixel alone and 255 has no whole-value shortcut.
// Prefetches ahead like TBlendRowsFn.
using TTintRowsFn = void (*)(const TTintRow* Rows, size_t Count, uint32_t Colour);

// The same N pixels of Count sources blended onto N pixels of D in order,
// with the bytes of Count calls of the rows kernel, one a source; each block
// of D is loaded and stored once for all of them. The sources never overlap
// D. The N pixels of each of the NextCount Next sources are requested into
// the cache meanwhile, for the call that follows.
struct TBlendStack {
  const uint32_t* const* Sources;
  size_t Count;
  const uint32_t* const* Next;
  size_t NextCount;
};
using TBlendStackFn = void (*)(uint32_t* D, const TBlendStack& Stack, int32_t N, uint8_t Alpha);

enum class TBlendOp { Add, Subtract, Multiply, Blend };

struct TBlendKernels {
  const char* Name;
  TBlendRowsFn Add;
  TBlendRowsFn Subtract;
  TBlendRowsFn Multiply;
  TBlendRowsFn Blend;
  TTintRowsFn Tint;
  TBlendStackFn AddStack;
  TBlendStackFn SubtractStack;
  TBlendStackFn MultiplyStack;
  TBlendStackFn BlendStack;

  TBlendRowsFn Of(TBlendOp Op) const {
    switch (Op) {
      case TBlendOp::Add: return Add;
      case TBlendOp::Subtract: return Subtract;
      case TBlendOp::Multiply: return Multiply;
      case TBlendOp::Blend: return Blend;
    }
    return Add;
  }
  TBlendStackFn StackOf(TBlendOp Op) const {
    switch (Op) {
      case TBlendOp::Add: return AddStack;
      case TBlendOp::Subtract: return SubtractStack;
      case TBlendOp::Multiply: return MultiplyStack;
      case TBlendOp::Blend: return BlendStack;
    }
    return AddStack;
  }
};

// The fastest set this processor runs, chosen on first use.
const TBlendKernels& BlendKernels();

// Every set this processor runs, the portable one first, so tests can hold
// each of them to the formulas.
std::span<const TBlendKernels* const> AvailableBlendKernels();

// TTC::AddTo, SubtractTo and MultiplyTo with a given kernel set (those
// operations use BlendKernels()); TBlendOp::Blend is BlendTo below Alpha 255.
void BlendCanvasRect(const TBlendKernels& Kernels, TBlendOp Op, const TTC& Src, TTC& Dst, int32_t SX, int32_t SY,
                     int32_t W, int32_t H, int32_t DX, int32_t DY, uint8_t Alpha);

// TTC::TintThroughMask on Canvas with a given kernel set.
void TintCanvasRect(const TBlendKernels& Kernels, TTC& Canvas, const TChannel& Mask, int32_t MX, int32_t MY,
                    int32_t W, int32_t H, int32_t DX, int32_t DY, uint32_t Colour);

// TBlockImage::AddToCanvas, SubtractToCanvas and MultiplyToCanvas (rectangle
// forms) with a given kernel set.
void BlendLayerRect(const TBlendKernels& Kernels, TBlendOp Op, const TBlockImage& Layer, TTC& Canvas, int32_t SX,
                    int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY, uint8_t Alpha);

}  // namespace quillora
