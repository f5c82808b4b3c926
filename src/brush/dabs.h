#pragma once

#include <cstdint>

#include "core/block_image.h"

namespace quillora {

// The brush's operations on true-colour tiled images. Tiles are created on
// demand as each pixel is written, exactly as the image's own BlendPixel and
// SetPixel would create them.

// Anti-aliased dab of Colour (marker byte forced to 0xFF), sampled 4 x 4 per
// pixel on the rim; Soft (ignored below radius 3) adds a quadratic fall-off.
// The same pixels and alphas as TTC::DrawDisc, written through Image.BlendPixel.
// Centres and radii beyond kDabReach (coverage.h) or not finite, and a NaN
// opacity, draw nothing.
void DrawDisc(TBlockImage& Image, uint32_t Colour, bool Soft, float X, float Y, float Radius, float Opacity);

// Blends into Image, at every pixel lying wholly inside the disc, the
// (2K + 1)^2 box average of Source (clamped reads) with an alpha falling off
// from the centre. K = 0 (or below) counts as 1, K above 65535 as 65535.
// Image and Source may be the same image; pixels are then visited row by row
// and read what earlier ones wrote.
void BlurDisc(TBlockImage& Image, const TBlockImage& Source, int32_t K, float X, float Y, float Radius);

// For every tile of the rectangle whose Mask slot holds a tile: ensures
// Image's tile and blends it toward Colour with the mask bytes as alphas.
void TintThroughMask(TBlockImage& Image, const TBlockChannel& Mask, int32_t X, int32_t Y, int32_t W, int32_t H,
                     uint32_t Colour);

// Writes into Dst, for every pixel of the rectangle, a 3 x 3 blur of Source
// whose strength is Mask's coverage there (scaled by Mask2 where given and not
// 255); coverage 0 or 1 copies Source's pixel. Dst may be Source; pixels are
// then visited row by row and read what earlier ones wrote.
void BlurThroughMask(const TBlockImage& Source, TBlockImage& Dst, const TBlockChannel& Mask, int32_t X, int32_t Y,
                     int32_t W, int32_t H, const TBlockChannel* Mask2 = nullptr);

}  // namespace quillora
