/*
 * Checks TLayer from the outside: a test sizes a layer, draws in it, runs an operation and
 * compares pixels, tile counts and memory figures with values worked out independently. The
 * helpers flatten an image to a row-by-row vector, so before and after states can be compared or
 * indexed directly. Two properties recur: a pixel carries a marker in its top byte that colour
 * comparisons mask off, and tiles that hold nothing but the mode's empty colour should not stay
 * allocated. Undo tests pair saves with later Undo calls, which write to the layer and to a second
 * image, Flow. SetSize comes before drawing throughout, and many tests follow it with Clear to
 * start from the empty colour.
 */
#include "document/layer.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <vector>

#include "core/blend_tables.h"
#include "document/selection.h"

namespace quillora {
namespace {

// Every pixel of the picture area, row by row.
std::vector<uint32_t> PixelsOf(const TBlockImage& Image) {
  // Pixel (x, y) ends up at index y * Width + x, which later tests rely on when they index the
  // vector. GetPixel also answers where no tile is allocated, so the result does not show whether
  // an empty area is stored or merely read as background.
  std::vector<uint32_t> Out;
  for (int32_t y = 0; y < Image.Height(); ++y)
    for (int32_t x = 0; x < Image.Width(); ++x) Out.push_back(Image.GetPixel(x, y));
  return Out;
}

// Low 24 bits only: what the composite and pruning see.
std::vector<uint32_t> ColoursOf(const TBlockImage& Image) {
  // Empty areas read with marker byte 0 while drawn pixels carry 0xFF, so 0x00FFFFFF and
  // 0xFFFFFFFF have to compare as the same white.
  std::vector<uint32_t> Out = PixelsOf(Image);
  for (uint32_t& V : Out) V &= 0xFFFFFF;
  return Out;
}

// Also true for an image without pixels, so a caller that wants to prove content must know the
// size is not zero.
bool AllColours(const TBlockImage& Image, uint32_t Colour) {
  for (uint32_t V : ColoursOf(Image))
    if (V != Colour) return false;
  return true;
}

std::vector<uint32_t> CanvasPixels(const TTC& Canvas) {
  std::vector<uint32_t> Out;
  for (int32_t y = 0; y < Canvas.Height(); ++y)
    for (int32_t x = 0; x < Canvas.Width(); ++x) Out.push_back(Canvas.GetPixel(x, y));
  return Out;
}

// Integer division plus one gives a spare row or column when a side is an exact multiple of the
// tile size. With 64 pixel tiles, 100 x 100 gives 2 * 2 = 4 slots and 200 x 130 gives 4 * 3 = 12,
// while a width of 640 gives 11 columns although 10 cover it.
int32_t PictureSlots(int32_t W, int32_t H) { return (W / kTileSize + 1) * (H / kTileSize + 1); }

// A layer sized to the picture, with a recognisable pattern drawn in it.
void DrawPattern(TLayer& Layer) {
  // The rectangle and three differently coloured corners leave the bottom left corner empty, so no
  // flip or rotation maps the pattern onto itself. SetPixel is given the 0xFF marker explicitly;
  // FillRect adds it on its own.
  Layer.FillRect(10, 20, 30, 15, 0x123456);
  Layer.Pixels().SetPixel(0, 0, 0xFFABCDEF);
  Layer.Pixels().SetPixel(Layer.Width() - 1, Layer.Height() - 1, 0xFF0000FF);
  Layer.Pixels().SetPixel(Layer.Width() - 1, 0, 0xFF00FF00);
}

// ---- creation and attributes ----

TEST(Layer, NewLayerReadsItsEmptyColourAndHoldsNoTiles) {
  // Multiplying by white and adding or subtracting zero change nothing, which is why the empty
  // colour depends on the mode.
  const struct {
    TBlendMode Mode;
    uint32_t Empty;
  } Cases[] = {{bmMultiply, 0xFFFFFF}, {bmAdd, 0}, {bmSubtract, 0}, {bmReserved, 0}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(int(C.Mode));
    TLayer Layer(C.Mode);
    Layer.SetSize(200, 130);
    Layer.Clear();
    EXPECT_EQ(Layer.EmptyColor(), C.Empty);
    EXPECT_EQ(EmptyColor(C.Mode), C.Empty);
    EXPECT_EQ(Layer.Pixels().Background(), C.Empty);
    EXPECT_EQ(Layer.Pixels().TileCount(), 0);
    EXPECT_TRUE(AllColours(Layer.Pixels(), C.Empty));
    EXPECT_EQ(Layer.Visible(), 1);
    EXPECT_EQ(Layer.Opacity(), 255);
    EXPECT_EQ(Layer.Mode(), C.Mode);
    EXPECT_EQ(Layer.UndoCount(), 0);
    EXPECT_EQ(Layer.UndoTop(), 0);
    // Clear paints the thumbnail in the empty colour with marker byte 0.
    for (uint32_t V : CanvasPixels(Layer.Thumbnail())) ASSERT_EQ(V, C.Empty);
    // An undo slot that holds no snapshot keeps a block 4 pixels wide in the layer's empty colour;
    // the undo ring test expects the same width once its slots have been emptied again.
    for (int32_t i = 0; i < kUndoSlots; ++i) {
      EXPECT_EQ(Layer.UndoBlock(i).Width(), 4);
      EXPECT_EQ(Layer.UndoBlock(i).Background(), C.Empty);
    }
  }
}

TEST(Layer, SizingFillsTheThumbnailWhiteAndEmptiesTheUndoRing) {
  TLayer Layer(bmAdd);
  // A first size, a snapshot and a fill give the second SetSize something to discard. The
  // thumbnail turns white with marker 0xFF even on this add layer, whose empty colour is 0; it is
  // Clear that paints it in the empty colour.
  Layer.SetSize(100, 100);
  Layer.SaveUndo();
  Layer.FillRect(0, 0, 10, 10, 0xFF0000);
  Layer.SetSize(640, 480);
  EXPECT_EQ(Layer.Pixels().TileCount(), 0);
  EXPECT_EQ(Layer.UndoCount(), 0);
  EXPECT_EQ(Layer.UndoMemory(), 0);
  EXPECT_EQ(Layer.Thumbnail().Width(), 46);
  EXPECT_EQ(Layer.Thumbnail().Height(), 35);
  for (uint32_t V : CanvasPixels(Layer.Thumbnail())) ASSERT_EQ(V, 0xFFFFFFFFu);
}

TEST(Layer, SetVisibleAndSetOpacityStoreTheByte) {
  TLayer Layer;
  Layer.SetVisible(0);
  Layer.SetOpacity(17);
  EXPECT_EQ(Layer.Visible(), 0);
  EXPECT_EQ(Layer.Opacity(), 17);
}

// ---- thumbnail geometry ----

TEST(LayerThumbnail, SizesOfTheUsualPictures) {
  // The longer side becomes 46 and the other is scaled, truncated and increased by one: for 640 x
  // 480, 480 * 46 / 640 = 34.5 gives 35. For 5000 x 1 the product truncates to 0 and the added one
  // keeps the thumbnail a pixel high. Squares treat the height as the longer side, so their width
  // can reach 47.
  const struct {
    int32_t W, H, TW, TH;
  } Cases[] = {{640, 480, 46, 35}, {480, 640, 35, 46}, {600, 600, 47, 46}, {1, 1, 47, 46}, {5000, 1, 46, 1}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.W << " x " << C.H);
    TLayer Layer;
    Layer.SetSize(C.W, C.H);
    EXPECT_EQ(Layer.Thumbnail().Width(), C.TW);
    EXPECT_EQ(Layer.Thumbnail().Height(), C.TH);
  }
}

// The scale is a single; its product with a side below 2^24 is exact in a
// double, so trunc of that exact product is the reference for every size.
int32_t ReferenceShortSide(int32_t Side, int32_t Other, int32_t Longer) {
  // The cast to float must come before the multiplication. Keeping the scale in double could move
  // a product across a whole number and change the truncated result by one.
  const float S = float(double(Side) / double(Longer));
  return int32_t(double(Other) * double(S)) + 1;
}

TEST(LayerThumbnail, SizeMatchesTheFormulaForEverySquareAndEveryWidth) {
  for (int32_t Side : {kLayerThumbnailSide, kSelectThumbnailSide}) {
    for (int32_t N = 1; N <= kMaxTiledSide; ++N) {
      int32_t TW = 0, TH = 0;
      ThumbnailSize(Side, N, N, TW, TH);
      ASSERT_EQ(TH, Side) << N;
      ASSERT_EQ(TW, ReferenceShortSide(Side, N, N)) << N;
      // For a square the exact product would be Side, but the rounded scale can land just below it
      // or not. Truncation then gives Side - 1 or Side, and the added one makes that Side or Side
      // + 1.
      ASSERT_TRUE(TW == Side || TW == Side + 1) << N;
    }
    for (int32_t H : {1, 300, 480, 4999}) {
      for (int32_t W = 1; W <= kMaxTiledSide; ++W) {
        int32_t TW = 0, TH = 0;
        ThumbnailSize(Side, W, H, TW, TH);
        // Equal sides belong to the other branch, so the comparison has to be strict to agree with
        // the square sizes checked above.
        if (H < W) {
          ASSERT_EQ(TW, Side) << W << " x " << H;
          ASSERT_EQ(TH, ReferenceShortSide(Side, H, W)) << W << " x " << H;
        } else {
          ASSERT_EQ(TH, Side) << W << " x " << H;
          ASSERT_EQ(TW, ReferenceShortSide(Side, W, H)) << W << " x " << H;
        }
      }
    }
  }
}

TEST(LayerThumbnail, DegenerateSizesGiveASmallThumbnail) {
  // Zero and negative sides must still give a canvas that can be created, so both results stay
  // between 1 and 47, the longest side plus the extra pixel.
  for (auto [W, H] : {std::pair{0, 0}, {-5, 7}, {7, -5}, {INT32_MIN, INT32_MIN}}) {
    int32_t TW = 0, TH = 0;
    ThumbnailSize(kLayerThumbnailSide, W, H, TW, TH);
    EXPECT_GE(TW, 1);
    EXPECT_GE(TH, 1);
    EXPECT_LE(TW, 47);
    EXPECT_LE(TH, 47);
  }
}

TEST(LayerThumbnail, RectangleMapping) {
  // 640 x 480 with a 46 x 35 thumbnail: left = 320 * 46 / 640, width = trunc(64 * single(46 / 640)) + 1.
  EXPECT_EQ(ThumbnailRectFor(320, 240, 64, 64, 640, 480, 46, 35), (TThumbnailRect{23, 17, 5, 5}));
  EXPECT_EQ(ThumbnailRectFor(0, 0, 640, 480, 640, 480, 46, 35), (TThumbnailRect{0, 0, 46, 35}));
  // Negative positions truncate toward zero.
  EXPECT_EQ(ThumbnailRectFor(-30, -30, 0, 0, 640, 480, 46, 35), (TThumbnailRect{-2, -2, 1, 1}));
  // A picture width of 0 leaves no scale to compute, and the mapping answers with the default
  // rectangle.
  EXPECT_EQ(ThumbnailRectFor(5, 5, 5, 5, 0, 480, 46, 35), TThumbnailRect{});
  // Far rectangles stay representable.
  const TThumbnailRect Far = ThumbnailRectFor(INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, 1, 1, 47, 46);
  // The exact left edge would be 2147483647 * 47, so these values require clamping to the int32
  // limits; a wrapped product would put the rectangle somewhere arbitrary.
  EXPECT_EQ(Far.X, INT32_MAX);
  EXPECT_EQ(Far.Y, INT32_MIN);
  EXPECT_EQ(Far.W, INT32_MAX);
}

TEST(LayerThumbnail, UpdateRendersTheBoxAverageOfThePixels) {
  TLayer Layer;
  Layer.SetSize(640, 480);
  Layer.Clear();
  // With a single colour everywhere, a box average equals that colour however large the boxes are,
  // so the expected value does not depend on rounding.
  Layer.FillRect(0, 0, 640, 480, 0x000000);
  Layer.UpdateThumbnail();
  for (uint32_t V : CanvasPixels(Layer.Thumbnail())) ASSERT_EQ(V & 0xFFFFFF, 0u);

  // A rectangle update touches only its own part of the thumbnail.
  Layer.FillRect(0, 0, 640, 480, 0xFFFFFF);
  Layer.UpdateThumbnailRect(320, 240, 64, 64);
  const TTC& T = Layer.Thumbnail();
  for (int32_t y = 0; y < T.Height(); ++y)
    for (int32_t x = 0; x < T.Width(); ++x) {
      // The mapped rectangle for this call is {23, 17, 5, 5}, as in the mapping test. The repaint
      // includes columns up to X + W = 28 and rows up to Y + H = 22, so six pixels change in each
      // direction.
      const bool Inside = x >= 23 && x <= 28 && y >= 17 && y <= 22;
      ASSERT_EQ(T.GetPixel(x, y) & 0xFFFFFF, Inside ? 0xFFFFFFu : 0u) << x << "," << y;
    }
}

// ---- undo ring ----

TEST(LayerUndo, NineSavesKeepEightAndTheOldestChangeStays) {
  TLayer Layer;
  Layer.SetSize(128, 64);
  Layer.Clear();
  TBlockImage Flow;
  Flow.SetSize(128, 64);
  for (int32_t k = 0; k < 9; ++k) {
    Layer.SaveUndoRect(k * 10, 0, 5, 5);
    Layer.FillRect(k * 10, 0, 5, 5, 0x010101 * uint32_t(k + 1));
    // The count stops at 8 while the top index wraps. A save advances the top first and then
    // writes there: k = 0 goes to slot 1, k = 7 to slot 0, and k = 8 to slot 1 again, replacing
    // the oldest snapshot.
    EXPECT_EQ(Layer.UndoCount(), std::min(k + 1, 8));
    EXPECT_EQ(Layer.UndoTop(), (k + 1) % 8);
  }
  // Flow holds something else everywhere, so the restored pixels show.
  Flow.Fill(0xFF00FF00);
  // Snapshots come back newest first, so the reported rectangle starts at 80 and moves left to 10.
  // k = 0 is left out because its snapshot was overwritten.
  for (int32_t k = 8; k >= 1; --k) {
    SCOPED_TRACE(k);
    ASSERT_GE(Layer.UndoCount(), 1);
    int32_t X = -1, Y = -1, W = -1, H = -1;
    EXPECT_TRUE(Layer.Undo(Flow, X, Y, W, H));
    EXPECT_EQ(X, k * 10);
    EXPECT_EQ(Y, 0);
    EXPECT_EQ(W, 5);
    EXPECT_EQ(H, 5);
    EXPECT_EQ(Layer.Pixels().GetPixel(k * 10 + 2, 2) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(Flow.GetPixel(k * 10 + 2, 2) & 0xFFFFFF, 0xFFFFFFu);
    // Column k * 10 + 6 lies just past the five saved columns, so Flow must keep its green there:
    // Undo copies the restored rectangle, not the whole layer.
    EXPECT_EQ(Flow.GetPixel(k * 10 + 6, 2), 0xFF00FF00u);
  }
  EXPECT_EQ(Layer.UndoCount(), 0);
  int32_t X = -1, Y = -1, W = -1, H = -1;
  EXPECT_FALSE(Layer.Undo(Flow, X, Y, W, H));
  // The OR is zero only if all four values are zero. As they start at -1, this shows that a failed
  // Undo still writes its outputs.
  EXPECT_EQ(X | Y | W | H, 0);
  // The first change was pushed out of the ring.
  EXPECT_EQ(Layer.Pixels().GetPixel(2, 2), 0xFF010101u);
  EXPECT_EQ(Layer.UndoMemory(), 0);
  for (int32_t i = 0; i < kUndoSlots; ++i) EXPECT_EQ(Layer.UndoBlock(i).Width(), 4);
}

TEST(LayerUndo, WholeLayerSnapshotRestoresEveryPixelAndPrunes) {
  TLayer Layer(bmAdd);
  Layer.SetSize(150, 100);
  Layer.Clear();
  DrawPattern(Layer);
  const std::vector<uint32_t> Before = PixelsOf(Layer.Pixels());
  const int32_t TilesBefore = Layer.Pixels().TileCount();
  Layer.SaveUndo();
  // UndoTop names the slot just written, not the next free one, so the newest snapshot can be
  // inspected right after a save.
  EXPECT_EQ(Layer.UndoOrigin(Layer.UndoTop()), (TUndoOrigin{0, 0}));
  Layer.FillRect(0, 0, 150, 100, 0x808080);
  TBlockImage Flow;
  Flow.SetSize(150, 100);
  // Flow gets the add layer's empty colour because the comparison below includes the marker byte,
  // and untouched pixels of the layer read as plain 0.
  Flow.SetBackground(0);
  int32_t X, Y, W, H;
  ASSERT_TRUE(Layer.Undo(Flow, X, Y, W, H));
  EXPECT_EQ(W, 150);
  EXPECT_EQ(H, 100);
  EXPECT_EQ(PixelsOf(Layer.Pixels()), Before);
  EXPECT_EQ(PixelsOf(Flow), Before);
  // The pattern occupies three of the six tiles, and the grey fill allocates all six. Equal counts
  // need Undo to release the tiles that came back empty, not just to restore their pixels.
  EXPECT_EQ(Layer.Pixels().TileCount(), TilesBefore);
}

TEST(LayerUndo, UndoAfterSetModeRestoresTheOldValuesUnderTheNewMode) {
  // Whole-layer and rectangle snapshots are both tried, as each must cope with a background that
  // changed after the save.
  for (bool WholeLayer : {true, false}) {
    SCOPED_TRACE(WholeLayer);
    TLayer Layer;  // multiply: empty reads white
    Layer.SetSize(100, 100);
    Layer.Clear();
    if (WholeLayer)
      Layer.SaveUndo();
    else
      Layer.SaveUndoRect(0, 0, 100, 100);
    Layer.FillRect(10, 10, 20, 20, 0x336699);
    Layer.SetMode(bmAdd);
    EXPECT_EQ(Layer.Pixels().GetPixel(50, 50) & 0xFFFFFF, 0xFFFFFFu);  // pixel values kept
    TBlockImage Flow;
    Flow.SetSize(100, 100);
    int32_t X, Y, W, H;
    ASSERT_TRUE(Layer.Undo(Flow, X, Y, W, H));
    EXPECT_EQ(Layer.Mode(), bmAdd);
    // White is content on an add layer: it stays in tiles.
    EXPECT_TRUE(AllColours(Layer.Pixels(), 0xFFFFFF));
    // The snapshot was taken while white was the background and needed no tiles. Under add the
    // background is 0, so the same white has to be written into all 2 * 2 slots.
    EXPECT_EQ(Layer.Pixels().TileCount(), PictureSlots(100, 100));
  }
}

TEST(LayerUndo, RectanglesAreCutToTheTilesAndAnOutsideOneStillTakesASlot) {
  TLayer Layer;
  Layer.SetSize(100, 70);  // tiles hold 0..127 x 0..127
  Layer.Clear();
  TBlockImage Flow;
  Flow.SetSize(100, 70);

  // Reaching far to the left: the whole row must come back.
  Layer.SaveUndoRect(-100000, 5, 200000, 10);
  // The request covers columns -100000 to 99999 and is cut to 0 to 127, the width of the tiles
  // rather than the 100 pixels of the picture. Cutting the left edge without shortening the width
  // would shift the saved area.
  EXPECT_EQ(Layer.UndoOrigin(Layer.UndoTop()), (TUndoOrigin{0, 5}));
  EXPECT_EQ(Layer.UndoBlock(Layer.UndoTop()).Width(), 128);
  EXPECT_EQ(Layer.UndoBlock(Layer.UndoTop()).Height(), 10);
  Layer.FillRect(0, 0, 100, 70, 0x123456);
  int32_t X, Y, W, H;
  ASSERT_TRUE(Layer.Undo(Flow, X, Y, W, H));
  EXPECT_EQ((std::vector<int32_t>{X, Y, W, H}), (std::vector<int32_t>{0, 5, 128, 10}));
  for (int32_t x = 0; x < 100; ++x) {
    // Rows 5 to 14 were saved, so rows 4 and 15 are the nearest that must keep the fill; an error
    // of one row at either end shows here.
    ASSERT_EQ(Layer.Pixels().GetPixel(x, 4), 0xFF123456u);
    ASSERT_EQ(Layer.Pixels().GetPixel(x, 5) & 0xFFFFFF, 0xFFFFFFu);
    ASSERT_EQ(Layer.Pixels().GetPixel(x, 14) & 0xFFFFFF, 0xFFFFFFu);
    ASSERT_EQ(Layer.Pixels().GetPixel(x, 15), 0xFF123456u);
  }

  // Wholly outside, and degenerate: each takes a slot, and its undo changes nothing.
  const std::vector<uint32_t> Before = PixelsOf(Layer.Pixels());
  // Several of these defeat 32 bit edge arithmetic: INT32_MAX + INT32_MAX overflows, while
  // INT32_MIN + INT32_MAX is -1 and ends just left of the picture. A negative width and a zero
  // size are included as well.
  const int32_t Rects[][4] = {{5000, 5000, 10, 10},         {-50, -50, 10, 10},
                              {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {20, 20, -5, 10},
                              {INT32_MAX, 3, INT32_MAX, 3}, {10, 10, 0, 0}};
  for (const auto& R : Rects) Layer.SaveUndoRect(R[0], R[1], R[2], R[3]);
  // A save that captures nothing still counts, so a caller can match every save with one Undo
  // without knowing whether the rectangle met the layer.
  EXPECT_EQ(Layer.UndoCount(), 6);
  for (int32_t i = 0; i < 6; ++i) {
    ASSERT_TRUE(Layer.Undo(Flow, X, Y, W, H));
    EXPECT_GE(X, 0);
    EXPECT_GE(Y, 0);
    // The sum is widened so that the check itself cannot overflow on a bad result.
    EXPECT_LE(int64_t(X) + W, 128);
    EXPECT_LE(int64_t(Y) + H, 128);
  }
  EXPECT_EQ(PixelsOf(Layer.Pixels()), Before);
}

TEST(LayerUndo, MemoryOfTheSnapshots) {
  TLayer Layer;
  Layer.SetSize(640, 480);
  Layer.Clear();
  Layer.SaveUndo();
  EXPECT_EQ(Layer.UndoMemory(), 0);  // empty tiles are not copied into a snapshot
  // Column 70 falls in tile (1, 0) and (600, 400) in tile (9, 6), so the next snapshot has exactly
  // two tiles to copy.
  Layer.Pixels().SetPixel(70, 5, 0xFF000000);
  Layer.Pixels().SetPixel(600, 400, 0xFF000000);
  Layer.SaveUndo();
  EXPECT_EQ(Layer.UndoMemory(), 2 * kTileBytes);
  Layer.SaveUndoRect(60, 0, 10, 10);  // two slots, one of them empty in the layer
  // Columns 60 to 69 cross the tile border at 64. The left tile is unallocated and the right one
  // exists because of pixel (70, 5), which is itself outside the rectangle; the snapshot costs one
  // tile.
  EXPECT_EQ(Layer.UndoMemory(), 2 * kTileBytes + kTileBytes);
  Layer.ResetUndo();
  EXPECT_EQ(Layer.UndoMemory(), 0);
  EXPECT_EQ(Layer.UndoCount(), 0);
  EXPECT_EQ(Layer.UndoTop(), 0);
}

// ---- mode ----

TEST(LayerMode, EmptyMultiplyLayerSwitchedToAddIsFullyWhiteAndFullyAllocated) {
  TLayer Layer;
  Layer.SetSize(200, 130);
  Layer.Clear();
  Layer.SetMode(bmAdd);
  EXPECT_EQ(Layer.Mode(), bmAdd);
  EXPECT_EQ(Layer.Pixels().Background(), 0u);
  // Untouched white was free under multiply but is content under add, where the background is 0.
  // To keep its look the layer has to store white in all 4 * 3 = 12 slots.
  EXPECT_EQ(Layer.Pixels().TileCount(), PictureSlots(200, 130));
  EXPECT_TRUE(AllColours(Layer.Pixels(), 0xFFFFFF));

  // Back to multiply: all of it is empty again.
  Layer.SetMode(bmMultiply);
  EXPECT_EQ(Layer.Pixels().TileCount(), 0);
  // Between two modes with the same empty colour nothing is allocated.
  Layer.SetMode(bmMultiply);
  EXPECT_EQ(Layer.Pixels().TileCount(), 0);
  TLayer Add(bmAdd);
  Add.SetSize(200, 130);
  Add.SetMode(bmSubtract);
  // Add and subtract share the empty colour 0, so the switch has nothing to convert.
  EXPECT_EQ(Add.Pixels().TileCount(), 0);
  EXPECT_TRUE(AllColours(Add.Pixels(), 0));
}

TEST(LayerMode, PixelValuesSurviveEveryModeChange) {
  TLayer Layer(bmSubtract);
  Layer.SetSize(150, 100);
  Layer.Clear();
  DrawPattern(Layer);
  // Colours are compared without the marker byte, since an area that moves between background and
  // stored tiles may read with a different marker.
  const std::vector<uint32_t> Before = ColoursOf(Layer.Pixels());
  // The order crosses between empty colours 0 and white four times, in both directions, and the
  // step from reserved to add keeps the same one.
  for (TBlendMode M : {bmMultiply, bmReserved, bmAdd, bmMultiply, bmSubtract}) {
    Layer.SetMode(M);
    ASSERT_EQ(ColoursOf(Layer.Pixels()), Before) << int(M);
    ASSERT_EQ(Layer.Pixels().Background(), EmptyColor(M));
  }
}

// ---- assign ----

TEST(LayerAssign, CopiesPixelsAttributesThumbnailAndUndoHistory) {
  TLayer Source(bmAdd);
  Source.SetSize(150, 100);
  Source.Clear();
  // Three snapshots of different shape are taken: the whole layer while still empty, a rectangle
  // inside it, and one starting at -10 that has to be cut at the left edge.
  Source.SaveUndo();
  DrawPattern(Source);
  Source.SaveUndoRect(5, 5, 70, 30);
  Source.FillRect(0, 0, 80, 40, 0x404040);
  Source.SaveUndoRect(-10, 60, 50, 50);
  Source.FillRect(0, 60, 40, 40, 0x0000FF);
  Source.SetOpacity(100);
  Source.SetVisible(0);
  Source.UpdateThumbnail();

  // The destination starts in another mode and with pixels of its own, so anything Assign fails to
  // replace would show in the comparisons.
  TLayer Dest;
  Dest.SetSize(150, 100);
  Dest.FillRect(100, 50, 20, 20, 0xFF0000);
  Dest.Assign(Source);

  EXPECT_EQ(Dest.Mode(), bmAdd);
  EXPECT_EQ(Dest.Opacity(), 100);
  EXPECT_EQ(Dest.Visible(), 0);
  EXPECT_EQ(Dest.Pixels().Background(), 0u);
  EXPECT_EQ(PixelsOf(Dest.Pixels()), PixelsOf(Source.Pixels()));
  EXPECT_EQ(CanvasPixels(Dest.Thumbnail()), CanvasPixels(Source.Thumbnail()));
  EXPECT_EQ(Dest.UndoTop(), Source.UndoTop());
  EXPECT_EQ(Dest.UndoCount(), 3);
  for (int32_t i = 0; i < kUndoSlots; ++i) {
    EXPECT_EQ(Dest.UndoOrigin(i), Source.UndoOrigin(i));
    EXPECT_EQ(Dest.UndoBlock(i).Width(), Source.UndoBlock(i).Width());
    EXPECT_EQ(Dest.UndoBlock(i).Background(), Source.UndoBlock(i).Background());
    EXPECT_EQ(PixelsOf(Dest.UndoBlock(i)), PixelsOf(Source.UndoBlock(i)));
  }
  EXPECT_EQ(Dest.UndoMemory(), Source.UndoMemory());
  // Equal memory means that Assign keeps unallocated tiles unallocated; the pixel comparison alone
  // would not notice empty tiles being stored.
  EXPECT_EQ(Dest.PixelMemory(), Source.PixelMemory());

  // Undoing both step by step gives the same pixels each time.
  TBlockImage FlowS, FlowD;
  FlowS.SetSize(150, 100);
  FlowD.SetSize(150, 100);
  while (Source.UndoCount() > 0) {
    int32_t X, Y, W, H, X2, Y2, W2, H2;
    ASSERT_TRUE(Source.Undo(FlowS, X, Y, W, H));
    ASSERT_TRUE(Dest.Undo(FlowD, X2, Y2, W2, H2));
    EXPECT_EQ((std::vector<int32_t>{X, Y, W, H}), (std::vector<int32_t>{X2, Y2, W2, H2}));
    ASSERT_EQ(PixelsOf(Dest.Pixels()), PixelsOf(Source.Pixels()));
  }
  // The oldest snapshot was taken right after Clear, so undoing everything must end with no tiles.
  EXPECT_EQ(Dest.Pixels().TileCount(), 0);
  Dest.Assign(Dest);  // harmless
  EXPECT_EQ(Dest.Mode(), bmAdd);
}

// ---- pixel edits ----

TEST(LayerEdit, FillRectAndClearRectWriteOpaqueColours) {
  TLayer Layer(bmAdd);
  Layer.SetSize(100, 100);
  Layer.Clear();
  Layer.FillRect(10, 10, 20, 20, 0x00ABCDEF);
  EXPECT_EQ(Layer.Pixels().GetPixel(15, 15), 0xFFABCDEFu);
  // The top byte of the colour argument is ignored: 0x12ABCDEF is stored as 0xFFABCDEF.
  Layer.FillRect(40, 40, 5, 5, 0x12ABCDEF);
  EXPECT_EQ(Layer.Pixels().GetPixel(42, 42), 0xFFABCDEFu);
  Layer.ClearRect(12, 12, 5, 5);
  // ClearRect writes the empty colour with marker 0xFF rather than returning the pixel to
  // background, which would read as plain 0.
  EXPECT_EQ(Layer.Pixels().GetPixel(13, 13), 0xFF000000u);
  EXPECT_EQ(Layer.Pixels().GetPixel(11, 11), 0xFFABCDEFu);
  // Rectangles anywhere are cut, not followed.
  Layer.FillRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0x111111);
  Layer.FillRect(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0x111111);
  Layer.ClearRect(-100000, -100000, 200000, 200000);
  // The cleared pixels hold 0xFF000000 while the background is 0. Pruning compares colours without
  // the marker byte, so these tiles still count as empty and are released.
  Layer.Pixels().PruneUniform();
  EXPECT_EQ(Layer.Pixels().TileCount(), 0);
}

TEST(LayerEdit, ClearReleasesEveryTile) {
  TLayer Layer;
  Layer.SetSize(300, 200);
  DrawPattern(Layer);
  Layer.Clear();
  EXPECT_EQ(Layer.Pixels().TileCount(), 0);
  EXPECT_TRUE(AllColours(Layer.Pixels(), 0xFFFFFF));
}

TEST(LayerEdit, FillSelectedWithAnEmptySelectionFillsTheWholeLayer) {
  TSelectMng Select(130, 90);
  TLayer Layer;
  Layer.SetSize(130, 90);
  Layer.Clear();
  // A polygon fill first, then its entry is emptied again: the next fill covers everything.
  const std::vector<TPoint> Triangle = {{10, 10}, {60, 10}, {10, 60}};
  Select.SetPolygon(0, Triangle, 3);
  Layer.FillSelected(Select.CurrentEntry(), 0x00FF0000);
  Select.Clear(0);
  ASSERT_TRUE(Select.CurrentEntry().Empty);
  // An empty selection means no restriction, not no pixels: blue must reach the area outside the
  // former triangle as well as the red left inside it.
  Layer.FillSelected(Select.CurrentEntry(), 0x000000FF);
  for (uint32_t V : PixelsOf(Layer.Pixels())) ASSERT_EQ(V, 0xFF0000FFu);
  Layer.FillSelected(TSelectEntry{}, 0x12345678);  // no mask at all counts as empty
  for (uint32_t V : PixelsOf(Layer.Pixels())) ASSERT_EQ(V, 0xFF345678u);
}

TEST(LayerEdit, FillSelectedBlendsThroughTheMask) {
  TSelectMng Select(130, 90);
  const std::vector<TPoint> Triangle = {{10, 10}, {100, 15}, {20, 80}};
  Select.SetPolygon(0, Triangle, 3);
  const TSelectEntry E = Select.CurrentEntry();
  ASSERT_FALSE(E.Empty);
  ASSERT_NE(E.Mask, nullptr);

  TLayer Layer(bmAdd);
  Layer.SetSize(130, 90);
  Layer.Clear();
  Layer.FillRect(0, 0, 130, 90, 0x204060);
  const std::vector<uint32_t> Before = PixelsOf(Layer.Pixels());
  Layer.FillSelected(E, 0x00E0C0A0);
  int32_t Full = 0, Partial = 0;
  for (int32_t y = 0; y < 90; ++y)
    for (int32_t x = 0; x < 130; ++x) {
      const uint8_t m = E.Mask->GetPixel(x, y);
      const uint32_t Old = Before[size_t(y * 130 + x)];
      // A mask value of 0 must leave the old pixel exactly as it was, marker included, so it
      // bypasses the blend. Other values weight the new colour, with the marker already set to
      // 0xFF.
      const uint32_t Expected = m == 0 ? Old : BlendValue(Old, 0xFFE0C0A0, m);
      ASSERT_EQ(Layer.Pixels().GetPixel(x, y), Expected) << x << "," << y;
      Full += m == 255;
      Partial += m != 0 && m != 255;
    }
  // These counts guard against a vacuous pass. The triangle covers about 3125 pixels, so a mask
  // without a solid interior or without soft edges would fail here.
  EXPECT_GT(Full, 1000);
  EXPECT_GT(Partial, 50);
}

TEST(LayerEdit, FillSelectedThroughAPolygonThatFillsNothingChangesNothing) {
  TSelectMng Select(100, 100);
  // The three points lie on one line and enclose no area. Such an entry must not be mistaken for
  // an empty selection, which would paint the whole layer black and allocate tiles.
  const std::vector<TPoint> Line = {{10, 10}, {60, 60}, {10, 10}};
  Select.SetPolygon(0, Line, 3);
  TLayer Layer;
  Layer.SetSize(100, 100);
  Layer.Clear();
  Layer.FillSelected(Select.CurrentEntry(), 0);
  EXPECT_EQ(Layer.Pixels().TileCount(), 0);
}

// The parameter is the blend mode, so the same moves run with white and with 0 as the empty
// colour.
class LayerOffset : public testing::TestWithParam<TBlendMode> {};

TEST_P(LayerOffset, MovesThePixelsAndLeavesUncoveredAreaEmpty) {
  const int32_t PW = 150, PH = 100;
  const struct {
    int32_t DX, DY;
  } Moves[] = {{-3, 2}, {0, 0}, {64, -64}, {149, 99}, {-149, -99}};
  // The moves cover a shift inside a tile, no shift, a shift by whole tiles, and two that leave a
  // single pixel: with (149, 99) only source pixel (0, 0) remains, at the bottom right corner.
  for (const auto& M : Moves) {
    SCOPED_TRACE(testing::Message() << M.DX << ", " << M.DY);
    TLayer Layer(GetParam());
    Layer.SetSize(PW, PH);
    Layer.Clear();
    DrawPattern(Layer);
    // This block crosses the tile borders at column 128 and row 64, so the move has to join
    // content from several tiles. It also overwrites the bottom right corner pixel, which is why
    // the reference is taken afterwards.
    Layer.FillRect(100, 60, 50, 40, 0x445566);
    const std::vector<uint32_t> Before = PixelsOf(Layer.Pixels());
    Layer.Offset(M.DX, M.DY);
    for (int32_t y = 0; y < PH; ++y)
      for (int32_t x = 0; x < PW; ++x) {
        // Looks up where a destination pixel came from: with DX = -3, x = 147 would need source
        // column 150, which is outside and therefore reads empty.
        const int32_t SX = x - M.DX, SY = y - M.DY;
        const bool Covered = SX >= 0 && SX < PW && SY >= 0 && SY < PH;
        const uint32_t Got = Layer.Pixels().GetPixel(x, y);
        if (Covered) {
          ASSERT_EQ(Got, Before[size_t(SY * PW + SX)]) << x << "," << y;
        } else {
          ASSERT_EQ(Got & 0xFFFFFF, Layer.EmptyColor()) << x << "," << y;
        }
      }
  }
}

TEST_P(LayerOffset, MovingOutOfThePictureLeavesTheLayerEmpty) {
  for (auto [DX, DY] : {std::pair{150, 0}, {-150, 0}, {0, 100}, {INT32_MAX, INT32_MIN}, {INT32_MIN, 5}}) {
    TLayer Layer(GetParam());
    Layer.SetSize(150, 100);
    Layer.Clear();
    DrawPattern(Layer);
    Layer.Offset(DX, DY);
    EXPECT_TRUE(AllColours(Layer.Pixels(), Layer.EmptyColor())) << DX << ", " << DY;
    // Tiles reach to column 191 although the picture ends at 149. A shift by 150 would place old
    // pixels in that margin, invisible but still occupying tiles, so the move must drop them.
    EXPECT_EQ(Layer.Pixels().TileCount(), 0) << DX << ", " << DY;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, LayerOffset, testing::Values(bmMultiply, bmAdd));

TEST(LayerEdit, OffsetByTheWidthOfATileAlignedPicture) {
  TLayer Layer;
  Layer.SetSize(640, 128);
  Layer.Clear();
  Layer.FillRect(0, 0, 640, 128, 0x000000);
  // By the PictureSlots formula a width of 640 has an eleventh tile column beyond the picture. The
  // shift would land exactly there, so the black pixels must be dropped instead of kept.
  Layer.Offset(640, 0);
  EXPECT_EQ(Layer.Pixels().TileCount(), 0);
}

TEST(LayerEdit, FlipsRotationAndNegation) {
  const int32_t PW = 150, PH = 100;
  TLayer Layer(bmAdd);
  Layer.SetSize(PW, PH);
  Layer.Clear();
  DrawPattern(Layer);
  const std::vector<uint32_t> P = PixelsOf(Layer.Pixels());
  // The operations must mirror about the picture edges, not the tile edges: column 0 maps to 149,
  // not to 191. The negate case inverts all 32 bits, so an empty 0 becomes 0xFFFFFFFF and the
  // marker flips too.
  const auto At = [&](int32_t x, int32_t y) { return P[size_t(y * PW + x)]; };

  const struct {
    const char* Name;
    std::function<void(TLayer&)> Op;
    std::function<uint32_t(int32_t, int32_t)> Expect;
  } Cases[] = {
      {"vertical", [](TLayer& L) { L.FlipVertical(); }, [&](int32_t x, int32_t y) { return At(x, PH - 1 - y); }},
      {"horizontal", [](TLayer& L) { L.FlipHorizontal(); }, [&](int32_t x, int32_t y) { return At(PW - 1 - x, y); }},
      {"rotate", [](TLayer& L) { L.Rotate180(); },
       [&](int32_t x, int32_t y) { return At(PW - 1 - x, PH - 1 - y); }},
      {"negate", [](TLayer& L) { L.Negate(); }, [&](int32_t x, int32_t y) { return ~At(x, y); }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TLayer L(bmAdd);
    L.SetSize(PW, PH);
    // A fresh copy per case keeps the operations independent, so every expectation can refer to
    // the same original pixels.
    L.Assign(Layer);
    C.Op(L);
    for (int32_t y = 0; y < PH; ++y)
      for (int32_t x = 0; x < PW; ++x) ASSERT_EQ(L.Pixels().GetPixel(x, y), C.Expect(x, y)) << x << "," << y;
    // Tiles that came out empty are released.
    for (int32_t TY = 0; TY <= L.Pixels().LastTileY(); ++TY)
      for (int32_t TX = 0; TX <= L.Pixels().LastTileX(); ++TX)
        if (const TTC* Tile = L.Pixels().TileAt(TX, TY)) {
          ASSERT_FALSE(Tile->IsUniform(0)) << TX << "," << TY;
        }
  }

  // Negating an empty multiply layer twice ends empty.
  TLayer Empty;
  Empty.SetSize(PW, PH);
  // The first negation turns background white into black, which is content on a multiply layer.
  // The second brings white back, and those tiles must then be released.
  Empty.Negate();
  EXPECT_TRUE(AllColours(Empty.Pixels(), 0));
  Empty.Negate();
  EXPECT_EQ(Empty.Pixels().TileCount(), 0);
}

// ---- memory ----

TEST(LayerMemory, PixelMemoryCountsTilesAndTheThumbnail) {
  TLayer Layer;
  Layer.SetSize(640, 480);
  Layer.Clear();
  EXPECT_EQ(Layer.PixelMemory(), 46 * 35 * 4);
  Layer.Pixels().SetPixel(70, 5, 0xFF000000);
  EXPECT_EQ(Layer.PixelMemory(), kTileBytes + 46 * 35 * 4);
  Layer.FillRect(0, 0, 640, 480, 0);
  // 640 / 64 = 10 columns and 480 / 64 = 7.5 rounds up to 8 rows. The fill stops at the picture
  // edge, so the spare column counted by PictureSlots is not allocated; the thumbnail adds four
  // bytes per pixel.
  EXPECT_EQ(Layer.PixelMemory(), 10 * 8 * kTileBytes + 46 * 35 * 4);  // the slots the picture covers
  EXPECT_EQ(Layer.UndoMemory(), 0);
}

// ---- hostile sizes ----

TEST(LayerRobustness, DegenerateAndOversizedPicturesAreSafe) {
  for (auto [W, H] : {std::pair{0, 0}, {-7, 20}, {20, -7}, {INT32_MAX, INT32_MAX}, {INT32_MIN, 1}}) {
    SCOPED_TRACE(testing::Message() << W << " x " << H);
    TLayer Layer(bmAdd);
    Layer.SetSize(W, H);
    EXPECT_GE(Layer.Width(), 0);
    EXPECT_LE(Layer.Width(), kMaxTiledSide);
    EXPECT_LE(Layer.Height(), kMaxTiledSide);
    // The product is taken in 64 bits, and large pictures stop here because the fills below would
    // allocate tiles for the whole area.
    if (int64_t(Layer.Width()) * Layer.Height() > 1000000) continue;  // sizing alone is the test
    Layer.Clear();
    // Flow is deliberately left without a size, so Undo must also cope with a target that has no
    // room for the restored rectangle.
    TBlockImage Flow;
    Layer.SaveUndo();
    Layer.SaveUndoRect(-5, -5, 100, 100);
    Layer.FillRect(0, 0, 10, 10, 0xFFFFFF);
    Layer.Offset(3, 3);
    Layer.FlipVertical();
    Layer.FlipHorizontal();
    Layer.Rotate180();
    Layer.Negate();
    Layer.FillSelected(TSelectEntry{}, 0xFF);
    Layer.UpdateThumbnail();
    Layer.UpdateThumbnailRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    int32_t X, Y, RW, RH;
    // Two saves were made, so exactly two undos succeed, even when the layer has no pixels to
    // restore.
    EXPECT_TRUE(Layer.Undo(Flow, X, Y, RW, RH));
    EXPECT_TRUE(Layer.Undo(Flow, X, Y, RW, RH));
    EXPECT_FALSE(Layer.Undo(Flow, X, Y, RW, RH));
  }
}

}  // namespace
}  // namespace quillora
