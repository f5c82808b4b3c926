#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/block_image.h"
#include "core/true_canvas.h"

namespace quillora {

// Coverage masks: 8-bit tiled images where 0 is untouched and 255 fully
// covered. The rasterisers here only ever raise a pixel (a value is stored
// when it exceeds the pixel's current coverage; tiles are created on demand).
// The mask operations store unconditionally.

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Dab centres, radii and span ends that are not finite or lie farther than
// this from the origin draw nothing (as does a NaN opacity): no picture
// reaches them and their fixed-point forms would overflow.
inline constexpr double kDabReach = 16777216.0;  // 2^24

// Raises coverage inside the disc to Value x Opacity, sampled 5 x 5 per pixel
// on the rim (and everywhere when Radius <= 3); Soft adds a quadratic fall-off.
// Opacity may exceed 1: each pixel's value is held to 0..255.
void CoverDisc(TBlockChannel& Image, uint8_t Value, float X, float Y, float Radius, float Opacity, bool Soft);

// Raises row Y (column X) between XA and XB (YA and YB) to Value x Opacity
// (held to 0..255), sampled 64 times along the span at partly covered pixels.
void CoverRowSpan(TBlockChannel& Image, int32_t Y, uint8_t Value, float XA, float XB, float Opacity);
void CoverColumnSpan(TBlockChannel& Image, int32_t X, uint8_t Value, float YA, float YB, float Opacity);

// Fills the closed polygon of the first Count points with anti-aliased
// coverage 255. The point list is worked on in place: the closing point is
// stored at Points[Count] (the vector grows when it has no room) and
// consecutive duplicates are removed by shifting the rest down, so the first
// points hold the cleaned outline afterwards. Count is held to
// 0..Points.size().
void FillPolygon(TBlockChannel& Image, std::vector<TPoint>& Points, int32_t Count);
// The same on a copy; the caller's points are left alone.
void FillPolygon(TBlockChannel& Image, std::span<const TPoint> Points);

// Bounding box of the first Count points widened by 2 on every side:
// X = least x - 2, Y = least y - 2, W = greatest x - least x + 4, H likewise.
// No points (Count <= 0): all four are 0. Count is held to Points.size().
void PolygonBounds(std::span<const TPoint> Points, int32_t Count, int32_t& X, int32_t& Y, int32_t& W, int32_t& H);

// Dst := 255 where any (Dilate) or all (Erode) of the 3 x 3 neighbourhood of
// Src is exactly 255, else 0, for every pixel of Src's Width x Height. Src and
// Dst may be the same image.
void Dilate(const TBlockChannel& Src, TBlockChannel& Dst);
void Erode(const TBlockChannel& Src, TBlockChannel& Dst);

// Copies the binary image Src into Dst and softens its staircase edges there
// with ramps. Src and Dst may be the same image.
void SmoothEdges(const TBlockChannel& Src, TBlockChannel& Dst);

// Box-averaged grey picture of the mask over canvas columns X..X+W and rows
// Y..Y+H (both inclusive), the mask scaled to the canvas size.
void ToCanvasGrey(const TBlockChannel& Image, TTC& Canvas, int32_t X, int32_t Y, int32_t W, int32_t H);

}  // namespace quillora
