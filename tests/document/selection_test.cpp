/*
 * Drives TSelectMng through its public calls and checks the mask, the thumbnail and the empty flag
 * that each call leaves behind. Most expected masks come from running FillPolygon on a plain
 * TBlockChannel of the same size, so the tests compare the manager with the rasteriser rather than
 * with stored pixels. An entry being in use is tracked apart from its mask: a shape that selects
 * nothing still counts as a selection, while Clear returns the entry to empty.
 * TLayer::FillSelected depends on that difference, which the layer test near the end shows.
 */
#include "document/selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "core/blend_tables.h"
#include "document/layer.h"

namespace quillora {
namespace {

// Flattens the mask row by row, so two masks compare by pixel value and not by which tiles they
// hold.
std::vector<uint8_t> MaskPixels(const TBlockChannel& Mask) {
  std::vector<uint8_t> Out;
  for (int32_t y = 0; y < Mask.Height(); ++y)
    for (int32_t x = 0; x < Mask.Width(); ++x) Out.push_back(Mask.GetPixel(x, y));
  return Out;
}

// A canvas with no pixels passes for every colour, so the thumbnail's size has to be checked
// separately.
bool CanvasIs(const TTC& Canvas, uint32_t Colour) {
  for (int32_t y = 0; y < Canvas.Height(); ++y)
    for (int32_t x = 0; x < Canvas.Width(); ++x)
      if (Canvas.GetPixel(x, y) != Colour) return false;
  return true;
}

TEST(Selection, CreationMakesOnlyEntryZeroEmptyAndPictureSized) {
  TSelectMng Select(600, 300);
  EXPECT_EQ(Select.Width(), 600);
  EXPECT_EQ(Select.Height(), 300);
  EXPECT_EQ(Select.LastEntry(), 0);
  EXPECT_EQ(Select.Current(), 0);
  // E is taken before the calls on other indexes and read again after them; its pointers lead to
  // the manager's own mask and thumbnail.
  const TSelectEntry E = Select.CurrentEntry();
  EXPECT_TRUE(E.Empty);
  ASSERT_NE(E.Mask, nullptr);
  EXPECT_EQ(E.Mask->Width(), 600);
  EXPECT_EQ(E.Mask->Height(), 300);
  EXPECT_EQ(E.Mask->TileCount(), 0);
  ASSERT_EQ(E.Thumbnail, Select.Thumbnail(0));
  // 300 x single(48 / 600) is just below 24.
  EXPECT_EQ(E.Thumbnail->Width(), 48);
  EXPECT_EQ(E.Thumbnail->Height(), 24);
  EXPECT_TRUE(CanvasIs(*E.Thumbnail, 0xFFFFFFFF));

  // The other entries do not exist: empty, no thumbnail, and changes are ignored.
  for (int32_t i : {1, 23, 24, -1, INT32_MAX}) {
    // The indexes include the one straight after the last entry, a negative one and the largest
    // int32_t.
    EXPECT_TRUE(Select.IsEmpty(i));
    EXPECT_EQ(Select.Thumbnail(i), nullptr);
    Select.SelectAll(i);
    Select.SetPolygon(i, std::vector<TPoint>{{0, 0}, {50, 0}, {0, 50}}, 3);
    Select.Clear(i);
    EXPECT_TRUE(Select.IsEmpty(i));
    EXPECT_EQ(Select.Entry(i).Mask, nullptr);
  }
  // A change aimed at an absent index must not land on entry 0 instead.
  EXPECT_TRUE(Select.IsEmpty(0));
  EXPECT_EQ(E.Mask->TileCount(), 0);
}

// The longer side becomes 48 and the shorter one is scaled with it. For 640 x 480 the result is
// 37, not 36: 48 / 640 in single precision is slightly above 0.075, so its exact product with 480
// lies just over 36, and the expected size is the next whole number.
TEST(Selection, ThumbnailSizes) {
  const struct {
    int32_t W, H, TW, TH;
  } Cases[] = {{600, 300, 48, 24}, {300, 600, 24, 48}, {600, 600, 48, 48}, {640, 480, 48, 37}};
  for (const auto& C : Cases) {
    TSelectMng Select(C.W, C.H);
    EXPECT_EQ(Select.Thumbnail(0)->Width(), C.TW) << C.W << " x " << C.H;
    EXPECT_EQ(Select.Thumbnail(0)->Height(), C.TH) << C.W << " x " << C.H;
  }
}

TEST(Selection, SetCurrentAcceptsOnlyEntriesInUse) {
  TSelectMng Select(100, 100);
  for (int32_t i : {1, -1, 23, 24}) {
    Select.SetCurrent(i);
    EXPECT_EQ(Select.Current(), 0);
  }
  // Entry 0 is accepted although nothing is selected in it.
  Select.SetCurrent(0);
  EXPECT_EQ(Select.Current(), 0);
}

TEST(Selection, SetPolygonWritesThePolygonMask) {
  TSelectMng Select(200, 150);
  const std::vector<TPoint> Points = {{20, 10}, {180, 30}, {150, 140}, {30, 100}};
  Select.SetPolygon(0, Points, 4);
  EXPECT_FALSE(Select.IsEmpty(0));

  TBlockChannel Expected;
  Expected.SetSize(200, 150);
  FillPolygon(Expected, Points);
  const TBlockChannel& Mask = *Select.CurrentEntry().Mask;
  EXPECT_EQ(MaskPixels(Mask), MaskPixels(Expected));
  // Fixed pixels inside and outside the shape, since the comparison above would also pass if both
  // masks were blank.
  EXPECT_EQ(Mask.GetPixel(100, 70), 255);
  EXPECT_EQ(Mask.GetPixel(5, 5), 0);
  EXPECT_EQ(Mask.GetPixel(190, 140), 0);

  // The same polygon with a repeated corner and a repeated closing point.
  TSelectMng Again(200, 150);
  const std::vector<TPoint> Repeats = {{20, 10}, {20, 10}, {180, 30}, {150, 140}, {150, 140},
                                       {150, 140}, {30, 100}, {20, 10}};
  // The count passed is all eight points; dropping the repeats is left to SetPolygon.
  Again.SetPolygon(0, Repeats, int32_t(Repeats.size()));
  EXPECT_EQ(MaskPixels(*Again.CurrentEntry().Mask), MaskPixels(Expected));
}

TEST(Selection, PolygonReplacesThePreviousSelection) {
  TSelectMng Select(200, 150);
  Select.SelectAll(0);
  EXPECT_FALSE(Select.IsEmpty(0));
  // The last pixel of the picture, to show that SelectAll reaches the far corner.
  EXPECT_EQ(Select.CurrentEntry().Mask->GetPixel(199, 149), 255);
  EXPECT_TRUE(CanvasIs(*Select.Thumbnail(0), 0xFFFFFFFF));

  const std::vector<TPoint> Triangle = {{10, 10}, {60, 10}, {10, 60}};
  Select.SetPolygon(0, Triangle, 3);
  TBlockChannel Expected;
  Expected.SetSize(200, 150);
  FillPolygon(Expected, Triangle);
  // Any 255 left over from SelectAll outside the triangle would make the two masks differ.
  EXPECT_EQ(MaskPixels(*Select.CurrentEntry().Mask), MaskPixels(Expected));
}

// Distinct corners are what matter, not the count: {5,5}, {50,50}, {5,5} is three points but only
// two corners.
TEST(Selection, FewerThanThreeDistinctCornersSelectNothingButMarkTheEntryInUse) {
  const std::vector<std::vector<TPoint>> Cases = {
      {}, {{5, 5}}, {{5, 5}, {50, 50}}, {{5, 5}, {50, 50}, {5, 5}}, {{7, 7}, {7, 7}, {7, 7}}};
  for (const auto& Points : Cases) {
    TSelectMng Select(100, 100);
    Select.SetPolygon(0, Points, int32_t(Points.size()));
    EXPECT_FALSE(Select.IsEmpty(0)) << Points.size();
    // The manager is new in each round, so no tile may have been allocated for a shape without
    // area.
    EXPECT_EQ(Select.CurrentEntry().Mask->TileCount(), 0) << Points.size();
  }
}

TEST(Selection, CountIsHeldToThePoints) {
  TSelectMng Select(100, 100);
  const std::vector<TPoint> Triangle = {{10, 10}, {60, 10}, {10, 60}};
  // A count of 1000 is cut to the three points in the vector; below, -5 acts as zero.
  Select.SetPolygon(0, Triangle, 1000);
  TBlockChannel Expected;
  Expected.SetSize(100, 100);
  FillPolygon(Expected, Triangle);
  EXPECT_EQ(MaskPixels(*Select.CurrentEntry().Mask), MaskPixels(Expected));
  // The entry is in use, so its tiles stay, cleared by the empty shape.
  Select.SetPolygon(0, Triangle, -5);
  for (uint8_t V : MaskPixels(*Select.CurrentEntry().Mask)) ASSERT_EQ(V, 0);
  // Fills the mask again, so the zeros checked next come from the two-point call.
  Select.SetPolygon(0, Triangle, 1000);
  // Only the first two points count: nothing.
  Select.SetPolygon(0, Triangle, 2);
  for (uint8_t V : MaskPixels(*Select.CurrentEntry().Mask)) ASSERT_EQ(V, 0);
}

// At 48 / 600 the 64-pixel square is 5.12 thumbnail pixels wide. Columns 0 to 4 are fully covered,
// and column 5 only by its first 0.12.
TEST(Selection, ThumbnailShowsTheMaskInGreyOnBlack) {
  TSelectMng Select(600, 300);
  // Inside the top-left tile only.
  const std::vector<TPoint> Square = {{0, 0}, {64, 0}, {64, 64}, {0, 64}};
  Select.SetPolygon(0, Square, 4);
  const TTC& T = *Select.Thumbnail(0);
  // Used bounds (0, 0, 64, 64) map to columns and rows 0..6 of the 48 x 24 thumbnail;
  // past column 5 the mask is empty.
  for (int32_t y = 0; y < T.Height(); ++y)
    for (int32_t x = 0; x < T.Width(); ++x)
      if (x > 5 || y > 5) {
        // Unselected parts are opaque black once the entry is in use, unlike the white thumbnail
        // of an empty entry.
        ASSERT_EQ(T.GetPixel(x, y), 0xFF000000u) << x << "," << y;
      }
  EXPECT_EQ(T.GetPixel(2, 2), 0xFFFFFFFFu);
  // Column 5 is only partly covered, so its exact level is left open; it just has to be opaque
  // with three equal colour bytes.
  const uint32_t Edge = T.GetPixel(5, 2);
  EXPECT_EQ(Edge >> 24, 0xFFu);
  EXPECT_EQ(Edge & 0xFF, (Edge >> 8) & 0xFF);  // grey
  EXPECT_EQ(Edge & 0xFF, (Edge >> 16) & 0xFF);
}

TEST(Selection, ClearEmptiesTheEntry) {
  TSelectMng Select(200, 150);
  Select.SetPolygon(0, std::vector<TPoint>{{10, 10}, {60, 10}, {10, 60}}, 3);
  Select.Clear(0);
  EXPECT_TRUE(Select.IsEmpty(0));
  // Clear drops the tiles, whereas an empty polygon on an entry in use keeps them and zeroes them.
  EXPECT_EQ(Select.CurrentEntry().Mask->TileCount(), 0);
  EXPECT_TRUE(CanvasIs(*Select.Thumbnail(0), 0xFFFFFFFF));
}

// Resizing discards the selection instead of scaling it, and rebuilds the thumbnail for the new
// shape: 480 x 640 gives 37 x 48.
TEST(Selection, SetSizeLeavesTheCurrentEntryEmptyAtTheNewSize) {
  TSelectMng Select(200, 150);
  Select.SetPolygon(0, std::vector<TPoint>{{10, 10}, {160, 10}, {10, 140}}, 3);
  Select.SetSize(480, 640);
  const TSelectEntry E = Select.CurrentEntry();
  EXPECT_TRUE(E.Empty);
  EXPECT_EQ(E.Mask->Width(), 480);
  EXPECT_EQ(E.Mask->Height(), 640);
  EXPECT_EQ(E.Mask->TileCount(), 0);
  EXPECT_EQ(E.Thumbnail->Width(), 37);
  EXPECT_EQ(E.Thumbnail->Height(), 48);
  EXPECT_TRUE(CanvasIs(*E.Thumbnail, 0xFFFFFFFF));
}

TEST(Selection, PolygonFillThenTheNextFillCoversTheWholeLayer) {
  // The polygon tools: mask, fill through it, empty it again.
  TSelectMng Select(100, 80);
  TLayer Layer(bmAdd);
  Layer.SetSize(100, 80);
  Layer.Clear();
  Select.SetPolygon(0, std::vector<TPoint>{{10, 10}, {50, 10}, {10, 50}}, 3);
  Layer.FillSelected(Select.CurrentEntry(), 0xFFFFFF);
  Select.Clear(0);
  // Full coverage blends by the canvas rule, which stops one short of white from black.
  EXPECT_EQ(Layer.Pixels().GetPixel(15, 15), BlendValue(0, 0xFFFFFFFF, 255));
  // Outside the triangle the first fill must leave the cleared layer alone.
  EXPECT_EQ(Layer.Pixels().GetPixel(90, 70) & 0xFFFFFF, 0u);
  // An empty entry means no restriction, so this fill covers everything and stores the exact
  // colour with full alpha, without the blend used through the mask.
  Layer.FillSelected(Select.CurrentEntry(), 0x00FF00);
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 100; ++x) ASSERT_EQ(Layer.Pixels().GetPixel(x, y), 0xFF00FF00u);
}

TEST(SelectionRobustness, HostilePolygonsAndSizes) {
  TSelectMng Select(300, 200);
  // The fixed seed makes every run use the same points.
  std::mt19937 Rng(12345);
  std::uniform_int_distribution<int32_t> Any(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int32_t> Near(-400, 700);

  std::vector<TPoint> Wild(65535);
  // With corners over the whole int32_t range, the distance between two of them may not fit in 32
  // bits.
  for (TPoint& P : Wild) P = {Any(Rng), Any(Rng)};
  Select.SetPolygon(0, Wild, 65535);
  for (TPoint& P : Wild) P = {Near(Rng), Near(Rng)};
  Select.SetPolygon(0, Wild, 65535);
  EXPECT_FALSE(Select.IsEmpty(0));
  // All points the same, and a long run of repeats around a triangle.
  std::vector<TPoint> Same(65535, TPoint{INT32_MIN, INT32_MAX});
  Select.SetPolygon(0, Same, 65535);
  for (uint8_t V : MaskPixels(*Select.CurrentEntry().Mask)) ASSERT_EQ(V, 0);
  std::vector<TPoint> Runs(65535, TPoint{10, 10});
  std::fill(Runs.begin() + 30000, Runs.begin() + 40000, TPoint{100, 10});
  std::fill(Runs.begin() + 40000, Runs.end(), TPoint{10, 100});
  Select.SetPolygon(0, Runs, 65535);
  // The three runs reduce to the triangle (10,10), (100,10), (10,100), and (30,30) lies inside
  // because 30 + 30 is below 110.
  EXPECT_EQ(Select.CurrentEntry().Mask->GetPixel(30, 30), 255);

  for (auto [W, H] : {std::pair{0, 0}, {-3, -3}, {INT32_MAX, 1}, {1, INT32_MIN}}) {
    Select.SetSize(W, H);
    EXPECT_GE(Select.Width(), 0);
    // An oversized side is limited to kMaxTiledSide rather than refused, and negative sides must
    // not give a negative width.
    EXPECT_LE(Select.Width(), kMaxTiledSide);
    EXPECT_LE(Select.Height(), kMaxTiledSide);
    Select.SetPolygon(0, std::vector<TPoint>{{0, 0}, {10, 0}, {0, 10}}, 3);
    Select.SelectAll(0);
    Select.Clear(0);
    EXPECT_TRUE(Select.IsEmpty(0));
  }
  TSelectMng Zero(0, 0);
  Zero.SetPolygon(0, std::vector<TPoint>{{0, 0}, {10, 0}, {0, 10}}, 3);
  // The entry counts as in use even though a 0 x 0 picture has no pixel to select.
  EXPECT_FALSE(Zero.IsEmpty(0));
}

}  // namespace
}  // namespace quillora
