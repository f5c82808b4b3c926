/*
 * Checks tiled images, 32-bit and 8-bit, against slow references that go through single-pixel
 * reads and writes. Most comparisons have two halves: the pixel values, and the set of slots that
 * own a tile, because an operation can give the right picture and still allocate too much or too
 * little. Random content comes from engines with constant seeds, so a failure repeats. References
 * read the source before an in-place operation changes it, which makes the order of calls matter
 * in the self-copy tests. Many loops run past the picture's size to the end of its last slots,
 * where tiles hold real pixels that must also come out right.
 */
#include "core/block_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "core/blend_rows.h"

namespace quillora {
namespace {

using Slots = std::set<std::pair<int32_t, int32_t>>;

// Probes the full grid instead of stopping at the last valid slot. Two results compare directly as
// sets, so the order in which tiles were created has no influence.
Slots TilesOf(const TBlock& Image) {
  Slots Result;
  for (int32_t TY = 0; TY < kBlockGridSlots; ++TY)
    for (int32_t TX = 0; TX < kBlockGridSlots; ++TX)
      if (Image.HasTile(TX, TY)) Result.insert({TX, TY});
  return Result;
}

// Every pixel of the tiles' extent, as read through GetPixel.
template <class Image>
auto ReadAll(const Image& Img, int32_t W, int32_t H) {
  // The element type follows GetPixel, so one helper serves 32-bit images and 8-bit channels.
  // Pixel (x, y) lands at index y * W + x, the formula callers use to look up the state before an
  // operation.
  std::vector<decltype(Img.GetPixel(0, 0))> Out;
  Out.reserve(size_t(W) * size_t(H));
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) Out.push_back(Img.GetPixel(x, y));
  return Out;
}

// Compares every pixel of two images over W x H; reports the first difference.
template <class Image>
::testing::AssertionResult SamePixels(const Image& A, const Image& B, int32_t W, int32_t H) {
  // The unary plus in the message promotes 8-bit values to int. Without it a channel value would
  // print as a character.
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      if (A.GetPixel(x, y) != B.GetPixel(x, y))
        return ::testing::AssertionFailure() << "first difference at " << x << "," << y << ": " << +A.GetPixel(x, y)
                                             << " vs " << +B.GetPixel(x, y);
  return ::testing::AssertionSuccess();
}

// An image whose tiles, chosen at random, hold random pixels.
void Scatter(TBlockImage& Img, std::mt19937& Rng, int Percent) {
  // Both bounds are inclusive, so the partly covered last column and row can get tiles too, and
  // their pixels past the picture are random as well.
  for (int32_t TY = 0; TY <= Img.LastTileY(); ++TY)
    for (int32_t TX = 0; TX <= Img.LastTileX(); ++TX) {
      // Draws 0 to 99 and skips at or above Percent: with 60, the values 0 to 59 keep the tile. A
      // skipped slot still uses up one draw, so changing Percent shifts all the random content
      // that follows.
      if (int(Rng() % 100) >= Percent) continue;
      TTC* Tile = Img.GetOrCreateTile(TX, TY);
      for (int32_t y = 0; y < kTileSize; ++y)
        for (int32_t x = 0; x < kTileSize; ++x) Tile->Row(y)[x] = uint32_t(Rng());
    }
}

// Counterpart for 8-bit channels, which keeps the low byte of each draw.
void Scatter(TBlockChannel& Img, std::mt19937& Rng, int Percent) {
  for (int32_t TY = 0; TY <= Img.LastTileY(); ++TY)
    for (int32_t TX = 0; TX <= Img.LastTileX(); ++TX) {
      if (int(Rng() % 100) >= Percent) continue;
      TChannel* Tile = Img.GetOrCreateTile(TX, TY);
      for (int32_t y = 0; y < kTileSize; ++y)
        for (int32_t x = 0; x < kTileSize; ++x) Tile->Row(y)[x] = uint8_t(Rng());
    }
}

// ---- geometry ----

TEST(BlockGeometry, TileOfAndOffsetFloorForNegatives) {
  // Each row is value, tile, offset. The division must round down and not toward zero: -65 belongs
  // to tile -2 at offset 63, since -2 * 64 + 63 = -65, while truncation would give tile -1. The
  // two extreme values pin the behaviour at the ends of the 32-bit range.
  const std::tuple<int32_t, int32_t, int32_t> Cases[] = {
      {0, 0, 0},     {63, 0, 63},    {64, 1, 0},     {-1, -1, 63},          {-64, -1, 0},
      {-65, -2, 63}, {6399, 99, 63}, {INT32_MIN, -33554432, 0}, {INT32_MAX, 33554431, 63}};
  for (auto [V, Tile, Off] : Cases) {
    EXPECT_EQ(TileOf(V), Tile) << V;
    EXPECT_EQ(OffsetInTile(V), Off) << V;
    EXPECT_EQ(int64_t(TileOf(V)) * 64 + OffsetInTile(V), int64_t(V));
  }
}

TEST(BlockGeometry, PiecesOfTheWorkedExample) {
  std::vector<TTilePiece> Pieces;
  // Columns 60 to 69 cross the tile edge at 64, giving 4 columns in tile 0 and 6 in tile 1. The
  // second piece therefore has RelX 4, its distance from the left of the rectangle.
  ForEachTilePiece(60, 0, 10, 10, [&](const TTilePiece& P) { Pieces.push_back(P); });
  ASSERT_EQ(Pieces.size(), 2u);
  EXPECT_EQ(std::tie(Pieces[0].TX, Pieces[0].TY, Pieces[0].OffX, Pieces[0].OffY, Pieces[0].PieceW,
                     Pieces[0].PieceH, Pieces[0].RelX, Pieces[0].RelY),
            std::make_tuple(0, 0, 60, 0, 4, 10, 0, 0));
  EXPECT_EQ(std::tie(Pieces[1].TX, Pieces[1].TY, Pieces[1].OffX, Pieces[1].OffY, Pieces[1].PieceW,
                     Pieces[1].PieceH, Pieces[1].RelX, Pieces[1].RelY),
            std::make_tuple(1, 0, 0, 0, 6, 10, 4, 0));
}

// The column pieces of (X, W) by the span formulas: first column offset,
// last column cut by 64 - m, relX from the first column's width.
struct TRefPiece {
  int32_t T, Off, Size, Rel;
  bool operator==(const TRefPiece&) const = default;
};
std::vector<TRefPiece> ReferenceSpan(int32_t X, int32_t W) {
  std::vector<TRefPiece> Out;
  // T1 comes from the last covered pixel, X + W - 1, so a span ending exactly on a tile edge does
  // not count the next tile. For X = 60, W = 10 this gives T0 = 0, T1 = 1 and pieces {0, 60, 4, 0}
  // and {1, 0, 6, 4}.
  const int32_t T0 = TileOf(X), T1 = TileOf(X + W - 1), Span = T1 - T0 + 1;
  for (int32_t k = 0; k < Span; ++k) {
    const int32_t Off = k == 0 ? OffsetInTile(X) : 0;
    int32_t Size = 64 - Off;
    // An end offset of 0 means the last tile is covered completely, hence 64. When first and last
    // tile coincide, both cuts apply: X = 5, W = 3 starts with 59, then loses 64 - 8 = 56 and
    // leaves 3.
    if (k == Span - 1) {
      const int32_t m = OffsetInTile(X + W) == 0 ? 64 : OffsetInTile(X + W);
      Size -= 64 - m;
    }
    const int32_t Rel = k == 0 ? 0 : (64 - OffsetInTile(X)) + 64 * (k - 1);
    // Tiles outside the grid are dropped after Rel is computed, so the remaining pieces keep their
    // distance from X. With X = -10 the piece in tile 0 starts at Rel 10, not 0.
    if (T0 + k >= 0 && T0 + k < kBlockGridSlots) Out.push_back({T0 + k, Off, Size, Rel});
  }
  return Out;
}

TEST(BlockGeometry, PiecesMatchTheSpanFormulasAndCoverTheRectangle) {
  for (int32_t X = -200; X <= 260; ++X)
    for (int32_t W = 1; W <= 200; ++W) {
      std::vector<TRefPiece> Cols, Rows;
      // One axis varies while the other is a single pixel at 7, inside tile 0, so each callback
      // sequence is a one-dimensional span. Running both directions against the same reference
      // shows that columns and rows follow the same arithmetic.
      ForEachTilePiece(X, 7, W, 1, [&](const TTilePiece& P) { Cols.push_back({P.TX, P.OffX, P.PieceW, P.RelX}); });
      ForEachTilePiece(7, X, 1, W, [&](const TTilePiece& P) { Rows.push_back({P.TY, P.OffY, P.PieceH, P.RelY}); });
      const auto Want = ReferenceSpan(X, W);
      ASSERT_EQ(Cols, Want) << "X " << X << " W " << W;
      ASSERT_EQ(Rows, Want) << "Y " << X << " H " << W;
      for (const auto& P : Want) ASSERT_EQ(int64_t(P.T) * 64 + P.Off, int64_t(X) + P.Rel);  // intersection
    }
}

TEST(BlockGeometry, PiecesAreRowMajorAndEmptyForNonPositiveSizes) {
  std::vector<std::pair<int32_t, int32_t>> Order;
  // The columns run from -10 to 139, tiles -1 to 2, and tile -1 is dropped. The rows run from 100
  // to 199, tiles 1 to 3. Pairs are stored as (TY, TX) so that the expected list reads in
  // row-major order.
  ForEachTilePiece(-10, 100, 150, 100, [&](const TTilePiece& P) { Order.push_back({P.TY, P.TX}); });
  const std::vector<std::pair<int32_t, int32_t>> Want = {{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1},
                                                           {2, 2}, {3, 0}, {3, 1}, {3, 2}};
  EXPECT_EQ(Order, Want);

  int Count = 0;
  for (auto [W, H] : {std::pair{0, 10}, {10, 0}, {-3, 10}, {10, -3}})
    ForEachTilePiece(10, 10, W, H, [&](const TTilePiece&) { ++Count; });
  EXPECT_EQ(Count, 0);
  // Extreme rectangles stay inside the grid and do not overflow.
  ForEachTilePiece(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, [&](const TTilePiece&) { ++Count; });
  // X + W does not fit in 32 bits here. The start already lies far right of the grid, so no piece
  // may appear, whereas a wrapped sum could look like a small or negative end.
  ForEachTilePiece(INT32_MAX - 5, 0, INT32_MAX, 10, [&](const TTilePiece&) { ++Count; });
  EXPECT_EQ(Count, 0);
  // Starts left of and above the grid and reaches past its far side, so each slot must be visited
  // once. RelX counts from -100, which is why the expected value adds 100 to the grid position.
  ForEachTilePiece(-100, -100, INT32_MAX, INT32_MAX, [&](const TTilePiece& P) {
    ++Count;
    EXPECT_EQ(P.RelX, P.TX * 64 + P.OffX + 100);
  });
  EXPECT_EQ(Count, kBlockSlotCount);
}

// ---- slots, pixels, accounting ----

TEST(BlockImage, NewImageReadsBackgroundAndTilesComeWithWrites) {
  TBlockImage Img;
  EXPECT_EQ(Img.Background(), 0xFFFFFFu);
  EXPECT_EQ(Img.Width(), 0);
  Img.SetSize(100, 100);
  for (int32_t y = 0; y < 100; y += 7)
    for (int32_t x = 0; x < 100; x += 3) ASSERT_EQ(Img.GetPixel(x, y), 0xFFFFFFu);
  // None of the reads above may allocate: a missing tile is answered with the background colour.
  EXPECT_EQ(Img.MemoryBytes(), 0);
  // Column 70 lies in slot 1, so one tile appears, and 64 * 64 pixels of 4 bytes account for the
  // 16384 expected below.
  Img.SetPixel(70, 5, 0xFF123456);
  EXPECT_EQ(TilesOf(Img), (Slots{{1, 0}}));
  EXPECT_EQ(Img.MemoryBytes(), 16384);
  EXPECT_EQ(Img.GetPixel(70, 5), 0xFF123456u);
  EXPECT_EQ(Img.GetPixel(71, 5), 0xFFFFFFu);  // the new tile was filled with the background
}

TEST(BlockImage, NegativeCoordinatesAndClampedChannelReads) {
  TBlockImage Img;
  Img.SetSize(100, 100);
  Img.SetBackground(0x00ABCDEF);
  Img.SetPixel(0, 0, 0x11223344);
  Img.SetPixel(-1, 0, 0x55555555);  // dropped
  EXPECT_FALSE(Img.HasTileAt(-1, 0));
  EXPECT_FALSE(Img.EnsureTileAt(-1, 0));
  EXPECT_EQ(Img.GetPixel(-1, 0), 0x00ABCDEFu);
  // Left uninitialised on purpose of the test: the first ReadChannels call passes false, which
  // must overwrite the four values, while the later call with true adds to them.
  uint32_t M, R, G, B;
  // Unlike GetPixel, which answers -1 with the background, this clamps to the nearest picture
  // pixel, (0, 0), and splits 0x11223344 into its four bytes from the top down.
  Img.ReadChannels(-1, 0, false, M, R, G, B);
  EXPECT_EQ(std::tie(M, R, G, B), std::make_tuple(0x11u, 0x22u, 0x33u, 0x44u));
  Img.ReadChannels(500, 0, true, M, R, G, B);  // clamps to (99, 0): the background
  EXPECT_EQ(std::tie(M, R, G, B), std::make_tuple(0x11u, 0x22u + 0xABu, 0x33u + 0xCDu, 0x44u + 0xEFu));
  EXPECT_EQ(TilesOf(Img), (Slots{{0, 0}}));
}

TEST(BlockImage, SlotValidityIsInclusiveOfTheLastPartialColumn) {
  TBlockImage Img;
  Img.SetSize(640, 128);
  // 640 is exactly 10 * 64, yet slot 10 counts as valid: the last slot is size / 64 inclusive. A
  // multiple of 64 thus has one extra column lying wholly past the picture, and pixels there can
  // be stored.
  EXPECT_TRUE(Img.TileValid(10, 2));
  EXPECT_FALSE(Img.TileValid(11, 0));
  EXPECT_FALSE(Img.TileValid(0, 3));
  EXPECT_FALSE(Img.TileValid(-1, 0));
  Img.SetPixel(650, 0, 0xFF000001);
  EXPECT_TRUE(Img.HasTileAt(650, 0));
  Img.SetPixel(704, 0, 0xFF000002);  // slot 11: dropped
  EXPECT_FALSE(Img.HasTileAt(704, 0));
  EXPECT_EQ(Img.GetPixel(704, 0), 0xFFFFFFu);
  EXPECT_FALSE(Img.EnsureTile(11, 0));

  TTC Canvas;
  Canvas.SetSize(640, 128);
  Canvas.Fill(0xFF777777);
  Img.RenderToCanvas(Canvas, 0, 0);  // the part past x = 639 is dropped by clipping
  EXPECT_EQ(Canvas.GetPixel(639, 0), 0xFFFFFFu);
  // Source column 650 moves to canvas column 650 - 20 = 630, which makes the pixel stored past the
  // 640-wide picture visible. The source rectangle is bounded by valid slots, not by the picture's
  // width.
  Img.RenderRectToCanvas(Canvas, 0, 0, 704, 128, -20, 0);  // the pixels past the picture exist
  EXPECT_EQ(Canvas.GetPixel(630, 0), 0xFF000001u);
}

TEST(BlockImage, SizesBeyondTheGridKeepValidityInsideIt) {
  TBlockImage Img;
  Img.SetSize(7000, 6500);
  EXPECT_TRUE(Img.TileValid(99, 99));
  EXPECT_FALSE(Img.TileValid(100, 0));
  EXPECT_FALSE(Img.TileValid(0, 100));
  Img.SetPixel(6450, 10, 0xFF000000);  // slot 100 does not exist
  // The rectangle starts at 6350, in slot 99 (6336 to 6399), and would run on to 6849. The part
  // beyond the grid's 6400 pixels is cut off, leaving a single tile.
  Img.FillRect(6350, 6350, 500, 500, 0xFF000000);
  EXPECT_EQ(TilesOf(Img), (Slots{{99, 99}}));
  EXPECT_EQ(Img.GetPixel(6450, 10), 0xFFFFFFu);
  Img.AllocateAll();
  EXPECT_EQ(Img.TileCount(), kBlockSlotCount);
  EXPECT_EQ(Img.MemoryBytes(), int64_t(kBlockSlotCount) * 16384);
  // Ends at coordinate -2 on both axes, and the next rectangle starts past the right end of the
  // grid, so neither may touch a pixel. The background value read at (0, 0) shows that the sums
  // did not wrap.
  Img.FillRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0);
  Img.FillRect(INT32_MAX, 0, INT32_MAX, 10, 0);
  EXPECT_EQ(Img.GetPixel(0, 0), 0xFFFFFFu);

  TBlockChannel Mask;
  Mask.SetSize(1 << 20, 1 << 20);
  Mask.Fill(9);
  EXPECT_EQ(Mask.TileCount(), kBlockSlotCount);
  // The accounting uses 16384 per tile for the 8-bit channel as well, the same figure as for the
  // 32-bit image.
  EXPECT_EQ(Mask.MemoryBytes(), int64_t(kBlockSlotCount) * 16384);
}

TEST(BlockImage, ZeroAndNegativeRectanglesCreateNoTiles) {
  TBlockImage Img;
  Img.SetSize(300, 300);
  // A size of zero or less on either axis must be rejected before tiles are looked up, otherwise
  // an empty fill would still allocate.
  Img.FillRect(5, 5, 0, 10, 0);
  Img.FillRect(5, 5, 10, 0, 0);
  Img.FillRect(10, 10, -3, 5, 0);
  TBlockChannel Mask;
  Mask.SetSize(300, 300);
  Mask.FillRect(70, 70, 0, 0, 5);
  EXPECT_EQ(Img.TileCount(), 0);
  EXPECT_EQ(Mask.TileCount(), 0);
}

TEST(BlockImage, FillRectTouchesOnlyThePieces) {
  TBlockImage Img;
  Img.SetSize(200, 200);
  Img.SetBackground(0);
  Img.FillRect(60, 0, 10, 10, 0xFF00FF00);
  EXPECT_EQ(TilesOf(Img), (Slots{{0, 0}, {1, 0}}));
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 128; ++x)
      ASSERT_EQ(Img.GetPixel(x, y), (x >= 60 && x < 70 && y < 10) ? 0xFF00FF00u : 0u) << x << "," << y;
  Img.Fill(0xFF0000FF);  // the whole picture, in every valid slot
  // A 200 x 200 picture has valid slots 0 to 3 on each axis, hence 16 tiles. Fill still stops at
  // the picture's edge, so column 200 keeps the background although its tile exists.
  EXPECT_EQ(Img.TileCount(), 16);
  EXPECT_EQ(Img.GetPixel(199, 199), 0xFF0000FFu);
  EXPECT_EQ(Img.GetPixel(200, 199), 0u);  // past the picture, inside a tile
}

TEST(BlockImage, UsedBoundsMemoryAndFreeing) {
  TBlockImage Img;
  Img.SetSize(1000, 1000);
  int32_t X, Y, W, H;
  // An image without tiles reports one tile at the origin and not an empty rectangle, so callers
  // cannot use the bounds to tell whether anything is stored.
  Img.UsedBounds(X, Y, W, H);
  EXPECT_EQ(std::tie(X, Y, W, H), std::make_tuple(0, 0, 64, 64));
  Img.EnsureTile(2, 3);
  Img.EnsureTile(5, 1);
  Img.UsedBounds(X, Y, W, H);
  // The bounds span tile columns 2 to 5 and rows 1 to 3: X = 2 * 64, Y = 1 * 64, W = 4 * 64, H = 3
  // * 64. They are in pixels and rounded to whole tiles.
  EXPECT_EQ(std::tie(X, Y, W, H), std::make_tuple(128, 64, 256, 192));
  EXPECT_EQ(Img.MemoryBytes(), 2 * 16384);
  Img.FreeAllTiles();
  EXPECT_EQ(Img.TileCount(), 0);
  Img.EnsureTile(1, 1);
  // At 10 x 10 only slot (0, 0) is valid, so the tile at (1, 1) must be released by the resize.
  Img.SetSize(10, 10);
  EXPECT_EQ(Img.TileCount(), 0);
}

TEST(BlockImage, PruningDropsTilesThatReadAsBackground) {
  TBlockImage Img;
  Img.SetSize(640, 640);
  Img.SetBackground(0x00102030);
  Img.FillRect(0, 0, 640, 640, 0xFF102030);  // differs only in the marker byte
  // Differs from the background in a colour byte, so slot (4, 4), which covers 256 to 319 on both
  // axes, is the one tile that must survive.
  Img.SetPixel(300, 300, 0xFF102031);
  Img.PruneUniform();
  EXPECT_EQ(TilesOf(Img), (Slots{{4, 4}}));

  Img.FillRect(0, 0, 640, 640, 0x00102030);
  // Slot columns TileOf(200) - 1 .. TileOf(200) + 100 div 64, rows likewise.
  Img.PruneUniformRect(200, 200, 100, 100);
  // TileOf(200) is 3 and 100 / 64 is 1, so columns and rows 2 to 4 are pruned. Uniform tiles
  // outside that block stay: 100 tiles less 9 leaves 91.
  Slots Want;
  for (int32_t TY = 0; TY <= 9; ++TY)
    for (int32_t TX = 0; TX <= 9; ++TX)
      if (TX < 2 || TX > 4 || TY < 2 || TY > 4) Want.insert({TX, TY});
  EXPECT_EQ(TilesOf(Img), Want);
  Img.PruneUniformRect(-1000, -1000, INT32_MAX, INT32_MAX);
  EXPECT_EQ(Img.TileCount(), 0);
}

// ---- canvases ----

struct BlockCanvas : ::testing::Test {
  // Runs before each test of the fixture and starts from the same seed, so these tests share
  // identical starting tiles. 300 x 200 gives 5 x 4 valid slots, that is 320 x 256 pixels of tile
  // extent.
  void SetUp() override {
    Img.SetSize(300, 200);
    Img.SetBackground(0x00C0C0C0);
    Scatter(Img, Rng, 60);
  }
  std::mt19937 Rng{12345};
  TBlockImage Img;
};

TEST_F(BlockCanvas, RenderRectMatchesPerPixelReference) {
  const std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t> Cases[] = {
      {0, 0, 300, 200, 0, 0}, {-30, -10, 400, 300, 5, 7}, {37, 61, 130, 90, -20, 11}, {250, 150, 200, 200, 3, 3}};
  for (auto [SX, SY, W, H, DX, DY] : Cases) {
    TTC Canvas;
    Canvas.SetSize(180, 150);
    Canvas.Fill(0xFF010203);
    Img.RenderRectToCanvas(Canvas, SX, SY, W, H, DX, DY);
    for (int32_t y = 0; y < 150; ++y)
      for (int32_t x = 0; x < 180; ++x) {
        // Maps a canvas pixel back to its source: with SX = 37 and DX = -20, canvas column 0 shows
        // source column 57.
        const int32_t sx = SX + x - DX, sy = SY + y - DY;
        // Inside depends on slot validity and not on the picture's size, so columns 300 to 319 are
        // rendered too. A valid slot without a tile paints the background over the canvas, and
        // only pixels outside keep 0xFF010203.
        const bool Inside = x >= DX && x < DX + W && y >= DY && y < DY + H && sx >= 0 && sy >= 0 &&
                            Img.TileValid(TileOf(sx), TileOf(sy));
        ASSERT_EQ(Canvas.GetPixel(x, y), Inside ? Img.GetPixel(sx, sy) : 0xFF010203u) << x << "," << y;
      }
  }
}

// Weakens a source byte for add and subtract, rounding down: a = 128, v = 200 gives 25600 / 255 =
// 100.
uint8_t Scale(int a, int v) { return uint8_t(a * v / 255); }
// Moves a source byte toward 255, the neutral value of multiply: a = 128, v = 200 gives 255 - 7040
// / 255 = 228. The quotient is rounded down before the subtraction, so rewriting the formula can
// shift results by one.
uint8_t Whiten(int a, int v) { return uint8_t(255 - a * (255 - v) / 255); }

// The layer modes, numbered as in the tests: 0 multiply, 1 add, 2 subtract.
constexpr TBlendOp kModeOps[] = {TBlendOp::Multiply, TBlendOp::Add, TBlendOp::Subtract};

// One way to run a layer mode and the tile blit of the same mode.
struct TModePath {
  std::string Name;
  // Layer takes a source rectangle of a tiled image, while Tile blits one whole 64 x 64 canvas.
  // Both write into the canvas they are given, so a caller that needs the earlier pixels has to
  // copy them first.
  std::function<void(const TBlockImage&, TTC&, int Mode, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX,
                     int32_t DY, uint8_t Alpha)>
      Layer;
  std::function<void(const TTC&, TTC&, int Mode, int32_t DX, int32_t DY, uint8_t Alpha)> Tile;
};

// The public operations (which use the chosen kernel set) and every kernel
// set this processor runs.
std::vector<TModePath> EveryModePath() {
  std::vector<TModePath> Out;
  Out.push_back({"public",
                 [](const TBlockImage& Img, TTC& C, int Mode, int32_t SX, int32_t SY, int32_t W, int32_t H,
                    int32_t DX, int32_t DY, uint8_t Alpha) {
                   if (Mode == 0) Img.MultiplyToCanvas(C, SX, SY, W, H, DX, DY, Alpha);
                   if (Mode == 1) Img.AddToCanvas(C, SX, SY, W, H, DX, DY, Alpha);
                   if (Mode == 2) Img.SubtractToCanvas(C, SX, SY, W, H, DX, DY, Alpha);
                 },
                 [](const TTC& Tile, TTC& C, int Mode, int32_t DX, int32_t DY, uint8_t Alpha) {
                   if (Mode == 0) Tile.MultiplyTo(C, 0, 0, 64, 64, DX, DY, Alpha);
                   if (Mode == 1) Tile.AddTo(C, 0, 0, 64, 64, DX, DY, Alpha);
                   if (Mode == 2) Tile.SubtractTo(C, 0, 0, 64, 64, DX, DY, Alpha);
                 }});
  // The lambdas capture the pointer K and not the kernel set, so the sets must outlive the
  // returned vector.
  for (const TBlendKernels* K : AvailableBlendKernels())
    Out.push_back({K->Name,
                   [K](const TBlockImage& Img, TTC& C, int Mode, int32_t SX, int32_t SY, int32_t W, int32_t H,
                       int32_t DX, int32_t DY, uint8_t Alpha) {
                     BlendLayerRect(*K, kModeOps[Mode], Img, C, SX, SY, W, H, DX, DY, Alpha);
                   },
                   [K](const TTC& Tile, TTC& C, int Mode, int32_t DX, int32_t DY, uint8_t Alpha) {
                     BlendCanvasRect(*K, kModeOps[Mode], Tile, C, 0, 0, 64, 64, DX, DY, Alpha);
                   }});
  return Out;
}

TEST_F(BlockCanvas, LayerModesApplyTilePiecesOnly) {
  for (const TModePath& Path : EveryModePath())
    for (int Mode = 0; Mode < 3; ++Mode)
      for (int Alpha : {255, 128, 0}) {
        TTC Canvas, Before;
        Canvas.SetSize(200, 180);
        for (int32_t y = 0; y < 180; ++y)
          for (int32_t x = 0; x < 200; ++x) Canvas.SetPixel(x, y, uint32_t(Rng()));
        Before.SetSize(200, 180);
        Canvas.CopyAllTo(Before, 0, 0);
        // SY lies above the picture and DX left of the canvas, so source and destination are
        // clipped in the same call. Canvas column 0 corresponds to source column 20 + 13 = 33.
        const int32_t SX = 20, SY = -5, W = 260, H = 170, DX = -13, DY = 9;
        Path.Layer(Img, Canvas, Mode, SX, SY, W, H, DX, DY, uint8_t(Alpha));
        for (int32_t y = 0; y < 180; ++y)
          for (int32_t x = 0; x < 200; ++x) {
            const uint32_t d = Before.GetPixel(x, y);
            const int32_t sx = SX + x - DX, sy = SY + y - DY;
            uint32_t Want = d;
            // The condition is an existing tile, not a valid slot: a missing tile leaves the
            // canvas alone, whereas plain rendering paints the background there. Alpha 0 must
            // change nothing in any mode.
            if (Alpha != 0 && x >= DX && x < DX + W && y >= DY && y < DY + H && Img.HasTileAt(sx, sy)) {
              const uint32_t s = Img.GetPixel(sx, sy);
              // The top byte of the destination is kept, and blending touches the three lower
              // bytes.
              Want = d & 0xFF000000u;
              for (int k = 0; k < 3; ++k) {
                // With db = 200, sb = 100 and Alpha = 128, multiply uses 178 and gives 35600 / 255
                // = 139, add gives 200 + 50 = 250 and subtract 200 - 50 = 150. Each division
                // rounds down, so vector kernels must match the truncation exactly.
                const int db = int(d >> (8 * k)) & 0xFF, sb = int(s >> (8 * k)) & 0xFF;
                int r = 0;
                if (Mode == 0) r = db * (Alpha == 255 ? sb : Whiten(Alpha, sb)) / 255;
                if (Mode == 1) r = std::min(255, db + (Alpha == 255 ? sb : Scale(Alpha, sb)));
                if (Mode == 2) r = std::max(0, db - (Alpha == 255 ? sb : Scale(Alpha, sb)));
                Want |= uint32_t(r) << (8 * k);
              }
            }
            ASSERT_EQ(Canvas.GetPixel(x, y), Want)
                << Path.Name << " mode " << Mode << " alpha " << Alpha << " at " << x << "," << y;
          }
      }
}

// The layer modes against the canvas tile blits, for every (destination,
// source) byte pair (blue runs through all of them) and every Alpha; once
// through whole rows and once in 3-pixel strips, which take the scalar path.
TEST(BlockImageModes, EveryByteTripleMatchesTheTileBlits) {
  TBlockImage Src;
  Src.SetSize(256, 256);
  TTC Start;
  Start.SetSize(256, 256);
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x) {
      // The low byte is x here and y in Start, so the 65536 pixels hold each (destination, source)
      // pair of blue once. The top bytes vary too, which shows up any path that lets them leak
      // into the result.
      Src.SetPixel(int32_t(x), int32_t(y), ((x * 7 + y) & 0xFF) << 24 | (x ^ y) << 16 | y << 8 | x);
      Start.SetPixel(int32_t(x), int32_t(y), ((x + y * 3) & 0xFF) << 24 | ((x + y) & 0xFF) << 16 | x << 8 | y);
    }
  TTC Ref, Wide, Strips;
  for (TTC* C : {&Ref, &Wide, &Strips}) C->SetSize(256, 256);
  for (const TModePath& Path : EveryModePath())
    for (int Mode = 0; Mode < 3; ++Mode)
      for (int A = 1; A <= 255; ++A) {
        const auto Alpha = uint8_t(A);
        // Blending works in place, so all three canvases go back to the same start for every
        // strength.
        for (TTC* C : {&Ref, &Wide, &Strips}) Start.CopyAllTo(*C, 0, 0);
        // TileAt is dereferenced without a check, which holds because the loop above wrote pixels
        // into all 4 x 4 slots.
        for (int32_t TY = 0; TY < 4; ++TY)
          for (int32_t TX = 0; TX < 4; ++TX) Path.Tile(*Src.TileAt(TX, TY), Ref, Mode, TX * 64, TY * 64, Alpha);
        Path.Layer(Src, Wide, Mode, 0, 0, 256, 256, 0, 0, Alpha);
        // 256 is not a multiple of 3, so the last strip starts at 255 and reaches two columns past
        // the canvas, where it must be clipped.
        for (int32_t X = 0; X < 256; X += 3) Path.Layer(Src, Strips, Mode, X, 0, 3, 256, X, 0, Alpha);
        // Compares raw memory, which requires rows stored without gaps, and includes the top byte
        // of each pixel.
        for (const TTC* C : {&Wide, &Strips})
          ASSERT_EQ(std::memcmp(C->Data(), Ref.Data(), 256 * 256 * 4), 0)
              << Path.Name << " mode " << Mode << " alpha " << A << (C == &Wide ? " rows" : " strips");
      }
}

TEST_F(BlockCanvas, LoadFromCanvasCreatesEverySlotOfThePicture) {
  TTC Canvas;
  Canvas.SetSize(250, 100);  // smaller than the picture
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 250; ++x) Canvas.SetPixel(x, y, uint32_t(Rng()));
  Img.LoadFromCanvas(Canvas);
  // All 5 x 4 slots get a tile even where the canvas ends earlier. The area it does not cover must
  // hold the background and not what the scattered tiles had before.
  EXPECT_EQ(Img.TileCount(), 5 * 4);
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 320; ++x)
      ASSERT_EQ(Img.GetPixel(x, y), (x < 250 && y < 100) ? Canvas.GetPixel(x, y) : 0x00C0C0C0u) << x << "," << y;
}

TEST_F(BlockCanvas, PrunedLoadEqualsLoadThenPrune) {
  // Canvases smaller than, equal to and larger than the picture, mostly the
  // background's colour (marker bytes differ, which pruning ignores), with
  // single odd pixels on tile edges and corners and one painted tile.
  const std::pair<int32_t, int32_t> Sizes[] = {{300, 200}, {250, 100}, {400, 300}, {64, 64}, {1, 1}};
  for (auto [W, H] : Sizes) {
    TTC Canvas;
    Canvas.SetSize(W, H);
    Canvas.Fill(0xFFC0C0C0);
    // Changes the top byte alone, so this pixel must not keep its tile alive.
    Canvas.SetPixel(int32_t(Rng() % uint32_t(W)), int32_t(Rng() % uint32_t(H)), 0x12C0C0C0);
    // For small canvases some of these points lie outside, and the loop relies on SetPixel
    // ignoring them. (319, 255) is the last pixel of the last valid slot: past the 300 x 200
    // picture but inside the 400 x 300 canvas.
    const int32_t Odd[][2] = {{0, 0}, {63, 64}, {64, 63}, {127, 127}, {W - 1, H - 1}, {299, 199}, {319, 255}};
    for (const auto& P : Odd) Canvas.SetPixel(P[0], P[1], 0xFFC0C0C1);
    // Covers exactly slot (3, 2), giving one tile that differs throughout.
    for (int32_t y = 128; y < 192; ++y)
      for (int32_t x = 192; x < 256; ++x) Canvas.SetPixel(x, y, uint32_t(Rng()));

    TBlockImage Want, Got;
    for (TBlockImage* I : {&Want, &Got}) {
      I->SetSize(300, 200);
      I->SetBackground(0x00C0C0C0);
      I->Fill(0x123456);  // earlier tiles must all go
    }
    // The reference takes the long way, creating all tiles and then pruning. The direct load must
    // end with the same tiles and pixels.
    Want.LoadFromCanvas(Canvas);
    Want.PruneUniform();
    Got.LoadFromCanvasPruned(Canvas);
    SCOPED_TRACE(testing::Message() << "canvas " << W << " x " << H);
    EXPECT_EQ(TilesOf(Got), TilesOf(Want));
    EXPECT_TRUE(SamePixels(Got, Want, 320, 256));
  }
  TTC Blank;
  Blank.SetSize(300, 200);
  Blank.Fill(0x00C0C0C0);
  Img.LoadFromCanvasPruned(Blank);
  EXPECT_EQ(Img.TileCount(), 0);
}

TEST_F(BlockCanvas, CopyFromCanvasIsPixelByPixelWithClampedReads) {
  TTC Canvas;
  Canvas.SetSize(50, 40);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 50; ++x) Canvas.SetPixel(x, y, uint32_t(Rng()));
  TBlockImage Want;
  // The size must be set before cloning, because CloneTo does not carry it over and keeps just the
  // slots valid in the target.
  Want.SetSize(300, 200);
  Img.CloneTo(Want);
  // Leaves the canvas on the left, right and bottom, and the image at the top and past column 319.
  // Reads outside the canvas still produce pixels to write, while writes outside the valid slots
  // are dropped.
  const int32_t SX = -5, SY = 30, W = 80, H = 20, DX = 280, DY = -3;
  for (int32_t j = 0; j < H; ++j)
    for (int32_t i = 0; i < W; ++i) Want.SetPixel(DX + i, DY + j, Canvas.GetPixel(SX + i, SY + j));
  Img.CopyFromCanvas(Canvas, SX, SY, W, H, DX, DY);
  EXPECT_EQ(TilesOf(Img), TilesOf(Want));
  EXPECT_TRUE(SamePixels(Img, Want, 320, 256));
}

// Spans against single-pixel reads and writes: starting left of the
// picture, crossing tiles, over missing tiles, past the slot grid.
TEST_F(BlockCanvas, SpansMatchSinglePixels) {
  // {63, 64, 2} puts one pixel on either side of a tile edge, {6350, 10, 200} runs over the end of
  // the grid at 6400, and {10, 6400, 5} lies wholly below it.
  const std::tuple<int32_t, int32_t, int32_t> Spans[] = {
      {0, 0, 300}, {-70, 5, 200}, {63, 64, 2}, {130, 199, 1}, {-5, -1, 20}, {6350, 10, 200}, {10, 6400, 5}};
  for (auto [X, Y, N] : Spans) {
    SCOPED_TRACE(testing::Message() << X << "," << Y << " +" << N);
    std::vector<uint32_t> Read(static_cast<size_t>(N));
    Img.ReadSpan(X, Y, N, Read.data());
    for (int32_t i = 0; i < N; ++i) ASSERT_EQ(Read[size_t(i)], Img.GetPixel(X + i, Y)) << i;

    TBlockImage Written, Want;
    Written.SetSize(300, 200);
    Img.CloneTo(Written);
    Want.SetSize(300, 200);
    Img.CloneTo(Want);
    std::vector<uint32_t> Row(static_cast<size_t>(N));
    for (uint32_t& P : Row) P = uint32_t(Rng());
    // The tile sets are compared too, so a span may allocate exactly where single writes would and
    // nowhere else.
    Written.WriteSpan(X, Y, N, Row.data());
    for (int32_t i = 0; i < N; ++i) Want.SetPixel(X + i, Y, Row[size_t(i)]);
    EXPECT_EQ(TilesOf(Written), TilesOf(Want));
    EXPECT_TRUE(SamePixels(Written, Want, 6400, 200));
  }
}

TEST_F(BlockCanvas, ScaleRectMatchesTheBoxFormula) {
  // Boxes from 1 x 1 to wider than a tile; rectangles running past the
  // canvas and inside it.
  for (auto [CW, CH] : {std::pair{70, 45}, {300, 200}, {2, 3}, {450, 260}, {7, 5}, {1, 1}, {299, 199}, {64, 9}})
    for (bool Inner : {false, true}) {
    SCOPED_TRACE(testing::Message() << CW << " x " << CH << (Inner ? " inner" : ""));
    TTC Canvas, Want;
    Canvas.SetSize(CW, CH);
    Canvas.Fill(0xFF000000);
    Want.SetSize(CW, CH);
    Want.Fill(0xFF000000);
    // Steps are fixed-point with 10 fractional bits. For CW = 70, 300 / 70 * 1024 truncates to
    // 4388, so x = 10 starts at 43880 >> 10 = 42.
    const uint32_t kx = uint32_t(300.0 / CW * 1024), ky = uint32_t(200.0 / CH * 1024);
    // The box runs over nx + 1 by ny + 1 pixels, since the loops below include both ends. A 70 x
    // 45 canvas gives nx = ny = 4 and 25 samples, and enlarging gives nx = 0, a single sample per
    // axis.
    const int32_t nx = int32_t(300.0 / CW), ny = int32_t(200.0 / CH);
    // The whole rectangle runs one column and row past the canvas.
    const int32_t X = Inner ? CW / 3 : 3, Y = Inner ? CH / 4 : 1, W = Inner ? CW / 3 : CW, H = Inner ? CH / 2 : CH;
    for (int32_t y = Y; y <= Y + H; ++y)
      for (int32_t x = X; x <= X + W; ++x) {
        // The sums must start at zero because ReadChannels is called in its adding form. Boxes
        // reaching past the picture repeat its edge pixels through the clamping.
        uint32_t M = 0, R = 0, G = 0, B = 0;
        for (int32_t j = 0; j <= ny; ++j)
          for (int32_t i = 0; i <= nx; ++i)
            Img.ReadChannels(int32_t((kx * uint32_t(x)) >> 10) + i, int32_t((ky * uint32_t(y)) >> 10) + j, true, M,
                             R, G, B);
        // Always divides by the full box size, as clamped samples count like others. Each channel
        // is averaged on its own and rounded down.
        const uint32_t n = uint32_t((nx + 1) * (ny + 1));
        Want.SetPixel(x, y, ((M / n) << 24) + ((R / n) << 16) + ((G / n) << 8) + B / n);
      }
    Img.ScaleRectToCanvas(Canvas, X, Y, W, H);
    for (int32_t y = 0; y < CH; ++y)
      for (int32_t x = 0; x < CW; ++x) ASSERT_EQ(Canvas.GetPixel(x, y), Want.GetPixel(x, y)) << x << "," << y;
    Img.ScaleToCanvas(Canvas);
    EXPECT_EQ(Img.TileCount(), TilesOf(Img).size());  // reading created nothing
  }
}

// ---- copies between tiled images ----

struct CopyCase {
  int32_t SX, SY, W, H, DX, DY;
};
// Mixes offsets by whole tiles (64, 128), which allow tiles to line up, with unaligned ones such
// as (37, 5), then adds a rectangle across a tile edge, a negative source start and rectangles
// overrunning either image. The 32-bit copy and the 8-bit combine tests both use it.
const CopyCase kCopyCases[] = {
    {0, 0, 300, 200, 0, 0},       {10, 20, 150, 100, 10, 20},  {0, 0, 300, 200, 64, 128},
    {0, 0, 300, 200, 37, 5},      {60, 0, 10, 10, 100, 70},     {-70, -20, 250, 200, 3, 90},
    {33, 17, 400, 400, -50, -61}, {100, 50, 100, 100, 260, 190}, {5, 5, 63, 65, 127, 1},
};

struct BlockCopy : ::testing::Test {
  // The target's 320 x 230 size has valid slots 0 to 5 by 0 to 3, which is why the tests scan 384
  // x 256. The engine is not reseeded, so repeated calls within a test produce new content.
  void Make(uint32_t SrcBg, uint32_t DstBg) {
    Src.SetSize(300, 200);
    Src.SetBackground(SrcBg);
    Scatter(Src, Rng, 50);
    Dst.SetSize(320, 230);
    Dst.SetBackground(DstBg);
    Scatter(Dst, Rng, 30);
  }
  std::mt19937 Rng{777};
  TBlockImage Src, Dst;
};

TEST_F(BlockCopy, OffsetCopiesMatchPerPixelReference) {
  for (bool SameBackground : {true, false})
    for (const CopyCase& C : kCopyCases) {
      Make(0x00FFFFFF, SameBackground ? 0x00FFFFFF : 0x00000000);
      const Slots TilesBefore = TilesOf(Dst);
      const auto Before = ReadAll(Dst, 384, 256);
      Src.CopyRectTo(Dst, C.SX, C.SY, C.W, C.H, C.DX, C.DY);
      Slots WantTiles = TilesBefore;
      for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 384; ++x) {
          const int32_t sx = C.SX + x - C.DX, sy = C.SY + y - C.DY;
          const bool Copied = Dst.TileValid(TileOf(x), TileOf(y)) && x >= C.DX && x < C.DX + C.W && y >= C.DY &&
                              y < C.DY + C.H && sx >= 0 && sy >= 0 && Src.TileValid(TileOf(sx), TileOf(sy));
          // A missing source tile counts as pixels of the source's background. It must overwrite a
          // target tile that exists, but with equal backgrounds it needs no new tile, as the empty
          // slot already reads the same.
          const uint32_t Want = Copied ? Src.GetPixel(sx, sy) : Before[size_t(y) * 384 + size_t(x)];
          ASSERT_EQ(Dst.GetPixel(x, y), Want)
              << "case " << (&C - kCopyCases) << " same bg " << SameBackground << " at " << x << "," << y;
          // A destination tile appears only where something had to be written.
          if (Copied && (Src.HasTileAt(sx, sy) || !SameBackground)) WantTiles.insert({TileOf(x), TileOf(y)});
        }
      ASSERT_EQ(TilesOf(Dst), WantTiles) << "case " << (&C - kCopyCases);
    }
}

TEST_F(BlockCopy, EmptySourceSlotWithSameBackgroundWritesNothing) {
  Src.SetSize(300, 200);
  Dst.SetSize(300, 200);
  Src.SetBackground(0x00FFFFFF);
  Dst.SetBackground(0x00FFFFFF);
  Src.CopyAllTo(Dst, 0, 0);
  Src.CopyAllTo(Dst, 17, 33);
  EXPECT_EQ(Dst.TileCount(), 0);
  Dst.SetBackground(0x00000000);
  // The backgrounds now differ, so copying empty slots must write the source's colour. The 70 x 10
  // area reaches slots 0 and 1, and the rest of the new tiles takes the target's own background.
  Src.CopyRectTo(Dst, 0, 0, 70, 10, 0, 0);
  EXPECT_EQ(TilesOf(Dst), (Slots{{0, 0}, {1, 0}}));
  EXPECT_EQ(Dst.GetPixel(69, 9), 0x00FFFFFFu);
  EXPECT_EQ(Dst.GetPixel(70, 9), 0x00000000u);
  EXPECT_EQ(Dst.GetPixel(69, 10), 0x00000000u);
}

TEST_F(BlockCopy, CopyIntoItselfReadsTheOriginalPixels) {
  Make(0x00FFFFFF, 0);
  TBlockImage Want;
  Want.SetSize(300, 200);
  Src.CloneTo(Want);
  // Must run before the self-copy below, which changes Src. Source columns 10 to 209 overlap
  // target columns 40 to 239, so a plain forward copy would read pixels it had already
  // overwritten.
  Src.CopyRectTo(Want, 10, 10, 200, 150, 40, 30);  // from an untouched copy
  Src.CopyRectTo(Src, 10, 10, 200, 150, 40, 30);
  EXPECT_TRUE(SamePixels(Src, Want, 320, 256));
}

TEST_F(BlockCopy, CloneCopiesTilesAndBackgroundButNotSize) {
  Make(0x00123456, 0);
  Dst.SetSize(130, 70);  // valid slots 0..2 x 0..1
  // Gives the target a tile of its own, which cloning may keep only if the source has one at (2,
  // 1) too.
  Dst.EnsureTile(2, 1);
  Src.CloneTo(Dst);
  EXPECT_EQ(Dst.Width(), 130);
  EXPECT_EQ(Dst.Background(), 0x00123456u);
  Slots Want;
  for (auto S : TilesOf(Src))
    if (S.first <= 2 && S.second <= 1) Want.insert(S);
  EXPECT_EQ(TilesOf(Dst), Want);
  for (int32_t y = 0; y < 128; ++y)
    for (int32_t x = 0; x < 192; ++x) ASSERT_EQ(Dst.GetPixel(x, y), Src.GetPixel(x, y));
  const Slots Before = TilesOf(Src);
  // Cloning onto itself must not free the tiles it is about to read.
  Src.CloneTo(Src);
  EXPECT_EQ(TilesOf(Src), Before);
}

// ---- whole-picture transforms against the pixel-by-pixel forms ----

struct BlockTransform : ::testing::Test {
  void SetUp() override {
    // Neither side is a multiple of 64, so mirrored pixels land at other offsets within their
    // tiles. The valid slots, 3 x 2, cover the 192 x 128 pixels that ExpectSame compares.
    Img.SetSize(150, 97);
    Img.SetBackground(0x00336699);
    Scatter(Img, Rng, 40);
    Ref.SetSize(150, 97);
    Img.CloneTo(Ref);
  }
  void ExpectSame() {
    EXPECT_EQ(TilesOf(Img), TilesOf(Ref));
    EXPECT_TRUE(SamePixels(Img, Ref, 192, 128));
  }
  std::mt19937 Rng{99};
  TBlockImage Img, Ref;
};

TEST_F(BlockTransform, FlipVertical) {
  const int32_t W = Ref.Width(), H = Ref.Height();
  // The buffer holds a whole column before any write. Swapping in place without it would read back
  // rows already replaced.
  std::vector<uint32_t> Buffer(static_cast<size_t>(H));
  for (int32_t x = 0; x < W; ++x) {
    for (int32_t j = 0; j < H; ++j) Buffer[size_t(j)] = Ref.GetPixel(x, H - 1 - j);
    for (int32_t k = 0; k < H; ++k) Ref.SetPixel(x, k, Buffer[size_t(k)]);
  }
  Img.FlipVertical();
  ExpectSame();
  EXPECT_EQ(Img.TileCount(), 3 * 2);  // every slot of the picture, none past it
}

TEST_F(BlockTransform, FlipHorizontal) {
  const int32_t W = Ref.Width(), H = Ref.Height();
  std::vector<uint32_t> Buffer(static_cast<size_t>(W));
  for (int32_t y = 0; y < H; ++y) {
    // The same scheme along a row: column 0 receives column 149.
    for (int32_t j = 0; j < W; ++j) Buffer[size_t(j)] = Ref.GetPixel(W - 1 - j, y);
    for (int32_t k = 0; k < W; ++k) Ref.SetPixel(k, y, Buffer[size_t(k)]);
  }
  Img.FlipHorizontal();
  ExpectSame();
}

TEST_F(BlockTransform, NegateKeepsBackground) {
  // Inverts all four bytes, so an empty pixel 0x00336699 becomes 0xFFCC9966. Writing each pixel
  // creates the missing tiles, while pixels past the picture keep the unchanged background.
  for (int32_t y = 0; y < Ref.Height(); ++y)
    for (int32_t x = 0; x < Ref.Width(); ++x) Ref.SetPixel(x, y, ~Ref.GetPixel(x, y));
  Img.Negate();
  ExpectSame();
  EXPECT_EQ(Img.Background(), 0x00336699u);
}

TEST_F(BlockTransform, Rotate180IntoAnotherImage) {
  for (auto [DW, DH] : {std::pair{150, 97}, {170, 60}}) {
    TBlockImage Dst, DstRef;
    for (TBlockImage* D : {&Dst, &DstRef}) {
      D->SetSize(DW, DH);
      D->SetBackground(0);
      // Existing content shows which target pixels the rotation replaces and which it leaves
      // alone.
      D->FillRect(100, 0, 30, 20, 0xFFABCDEF);
    }
    // Loops over the source's size but mirrors about the target's. With a 170-wide target, column
    // 0 reads source column 169, past the 150-wide picture but still inside slot 2. With height
    // 60, rows from 60 on read negative coordinates and get the background.
    for (int32_t x = 0; x < Img.Width(); ++x)
      for (int32_t y = 0; y < Img.Height(); ++y)
        DstRef.SetPixel(x, y, Img.GetPixel(DstRef.Width() - 1 - x, DstRef.Height() - 1 - y));
    Img.Rotate180To(Dst);
    EXPECT_EQ(TilesOf(Dst), TilesOf(DstRef));
    EXPECT_TRUE(SamePixels(Dst, DstRef, 192, 128));
  }
  // Into itself: the result of rotating an untouched copy.
  TBlockImage Expected;
  Expected.SetSize(150, 97);
  // Ref is still the untouched clone from SetUp, so it supplies the expected result even though
  // Img is rotated onto itself.
  Ref.Rotate180To(Expected);
  Img.Rotate180To(Img);
  EXPECT_TRUE(SamePixels(Img, Expected, 150, 97));
}

// ---- 8-bit images ----

TEST(BlockChannel, EmptySlotsReadZeroWhateverTheBackground) {
  TBlockChannel Mask;
  Mask.SetSize(200, 200);
  Mask.SetBackground(0xFFFFFF);
  EXPECT_EQ(Mask.GetPixel(10, 10), 0);
  EXPECT_EQ(Mask.GetPixel(-5, 10), 0);
  // Full strength on an empty pixel stores the value itself, 200, and the rest of the new tile
  // must be zero and not the background.
  Mask.BlendPixel(130, 5, 200, 255);
  EXPECT_EQ(TilesOf(Mask), (Slots{{2, 0}}));
  EXPECT_EQ(Mask.GetPixel(130, 5), 200);
  EXPECT_EQ(Mask.GetPixel(131, 5), 0);
  Mask.BlendPixel(-1, 5, 200, 255);
  // Column 300 is in slot 4, but a width of 200 ends at slot 3, so the write is dropped without
  // creating a tile.
  Mask.BlendPixel(300, 5, 200, 255);
  EXPECT_EQ(Mask.TileCount(), 1);
  Mask.FillRect(60, 0, 10, 10, 7);
  EXPECT_EQ(TilesOf(Mask), (Slots{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(Mask.GetPixel(69, 9), 7);
  EXPECT_EQ(Mask.GetPixel(70, 9), 0);
}

TEST(BlockChannel, CombineModesMatchPerPixelReference) {
  std::mt19937 Rng(4242);
  for (int32_t Mode = 0; Mode <= 4; ++Mode)
    for (const CopyCase& C : kCopyCases) {
      TBlockChannel Src, Dst;
      Src.SetSize(300, 200);
      Scatter(Src, Rng, 50);
      Dst.SetSize(320, 230);
      Scatter(Dst, Rng, 40);
      const Slots TilesBefore = TilesOf(Dst);
      const auto Before = ReadAll(Dst, 384, 256);
      Src.CombineTo(Dst, C.SX, C.SY, C.W, C.H, C.DX, C.DY, Mode);
      Slots WantTiles = TilesBefore;
      for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 384; ++x) {
          const int32_t sx = C.SX + x - C.DX, sy = C.SY + y - C.DY;
          // Held as int so that the sums and differences below can leave 0 to 255 before they are
          // clamped.
          const int d = Before[size_t(y) * 384 + size_t(x)];
          int Want = d;
          const bool Reached = Dst.TileValid(TileOf(x), TileOf(y)) && x >= C.DX && x < C.DX + C.W && y >= C.DY &&
                               y < C.DY + C.H && sx >= 0 && sy >= 0 && Src.TileValid(TileOf(sx), TileOf(sy));
          if (Reached) {
            const int s = Src.GetPixel(sx, sy);
            const bool SrcTile = Src.HasTileAt(sx, sy);
            // An empty source slot changes nothing but a copy (which writes its 0).
            if (Mode == 0) Want = s;
            // With d = 200 and s = 100, add saturates at 255, the bitwise and gives 64, and
            // subtract gives 100. Mode 4 has no rule here and must change neither pixels nor
            // tiles.
            if (Mode == 1 && SrcTile) Want = std::min(255, d + s);
            if (Mode == 2 && SrcTile) Want = d & s;
            if (Mode == 3 && SrcTile) Want = std::max(0, d - s);
            // Copying an empty source slot creates no tile: a missing target already reads 0, and
            // an existing one is just overwritten with zeros.
            if (SrcTile && Mode <= 3) WantTiles.insert({TileOf(x), TileOf(y)});
          }
          ASSERT_EQ(Dst.GetPixel(x, y), Want) << "mode " << Mode << " case " << (&C - kCopyCases) << " at " << x
                                              << "," << y;
        }
      ASSERT_EQ(TilesOf(Dst), WantTiles) << "mode " << Mode << " case " << (&C - kCopyCases);
    }
}

TEST(BlockChannel, CombineIntoItselfReadsTheOriginalValues) {
  std::mt19937 Rng(5);
  TBlockChannel Mask, Want;
  Mask.SetSize(200, 200);
  Scatter(Mask, Rng, 60);
  Want.SetSize(200, 200);
  // The three calls into Want must finish before Mask is combined with itself, because they take
  // the original values from it.
  Mask.CombineTo(Want, 0, 0, 256, 256, 0, 0, TBlockChannel::cmCopy);  // whole tiles
  Mask.CombineTo(Want, 0, 0, 256, 256, 200, 200, TBlockChannel::cmCopy);  // past the picture into a tile
  Mask.CombineTo(Want, 0, 0, 256, 150, 30, 40, TBlockChannel::cmAdd);
  Mask.CombineTo(Mask, 0, 0, 256, 256, 200, 200, TBlockChannel::cmCopy);
  // The earlier self-copy changed Mask from row 200 down. This source rectangle ends at row 149,
  // so it still reads original values and matches the sequence built in Want.
  Mask.CombineTo(Mask, 0, 0, 256, 150, 30, 40, TBlockChannel::cmAdd);
  EXPECT_TRUE(SamePixels(Mask, Want, 256, 256));
  EXPECT_EQ(TilesOf(Mask), TilesOf(Want));
}

}  // namespace
}  // namespace quillora
