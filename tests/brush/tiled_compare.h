#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "core/block_image.h"

namespace quillora::test {

// Two tiled images agree when the same slots hold a tile and every pixel of
// every valid slot is equal; a fast path may not create or skip a tile.
template <typename TTiled>
void ExpectSameTiles(const TTiled& A, const TTiled& B) {
  ASSERT_EQ(A.LastTileX(), B.LastTileX());
  ASSERT_EQ(A.LastTileY(), B.LastTileY());
  for (int32_t TY = 0; TY <= A.LastTileY(); ++TY)
    for (int32_t TX = 0; TX <= A.LastTileX(); ++TX) ASSERT_EQ(A.HasTile(TX, TY), B.HasTile(TX, TY)) << TX << "," << TY;
  const int32_t W = (A.LastTileX() + 1) * kTileSize, H = (A.LastTileY() + 1) * kTileSize;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) ASSERT_EQ(A.GetPixel(x, y), B.GetPixel(x, y)) << "at " << x << "," << y;
}

}  // namespace quillora::test
