/*
 * Checks where the old pixels go when the canvas is resized, rescaled or turned, and which state
 * is rebuilt or kept around them. Small documents get single marked pixels, one geometry call
 * runs, and the marks are looked up again at positions worked out by hand. The rescale test
 * instead compares every pixel with a resample made separately from the same layers. Refused sizes
 * are checked by comparing descriptions of the document taken before and after the calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "events/paper.h"

namespace quillora {
namespace {

// Both marks differ from white and black, the colours that unpainted areas of layer 0 and layer 1
// read as here, so a lookup cannot match by accident.
constexpr uint32_t kMark = 0x123456;
constexpr uint32_t kCorner = 0xABCDEF;

// The top byte is masked off, so only the 24-bit colour takes part in a comparison.
uint32_t Pixel(const TPaper& Paper, int32_t Layer, int32_t X, int32_t Y) {
  return Paper.Layers()->LayerPixels(Layer)->GetPixel(X, Y) & 0xFFFFFF;
}

// 100 x 100: layer 0 (multiply) with a mark at (0, 0) and (99, 99), layer 1
// (add, active) with one at (10, 20); both with undo steps.
void MakeMarked(TPaper& Paper) {
  ASSERT_TRUE(Paper.NewDocument("G", 100, 100));
  TLayerMng& S = *Paper.Layers();
  // Each layer saves one undo step before it is marked, so the later tests can tell a count reset
  // to 0 from a kept count of 1.
  S.SaveUndo(0);
  S.FillLayerRect(0, 0, 0, 1, 1, kMark);
  S.FillLayerRect(0, 99, 99, 1, 1, kCorner);
  S.AddLayer(bmAdd);
  S.SaveUndo(1);
  S.FillLayerRect(1, 10, 20, 1, 1, kMark);
}

TEST(PaperGeometry, CanvasSizeAnchorsPlaceTheOldPicture) {
  struct TCase {
    // Anchors 0 to 8 run row by row through a 3 x 3 grid: anchor 5 is the right column of the
    // middle row, which gives (201, 100). The values 9 and 255 lie outside the grid and must place
    // the picture as 0 does.
    int32_t Anchor, X, Y;
  };
  // 100 -> 301: W/2 - w/2 = 150 - 50, W - w = 201.
  const TCase Cases[] = {{0, 0, 0},     {1, 100, 0},   {2, 201, 0},   {3, 0, 100},   {4, 100, 100}, {5, 201, 100},
                         {6, 0, 201},   {7, 100, 201}, {8, 201, 201}, {9, 0, 0},     {255, 0, 0}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Anchor);
    TPaper Paper;
    MakeMarked(Paper);
    ASSERT_TRUE(Paper.ChangeCanvasSize(301, 301, C.Anchor));
    EXPECT_EQ(Paper.Width(), 301);
    EXPECT_EQ(Paper.Height(), 301);
    EXPECT_EQ(Paper.Composite().Width(), 301);
    EXPECT_EQ(Pixel(Paper, 0, C.X, C.Y), kMark);
    EXPECT_EQ(Pixel(Paper, 0, C.X + 99, C.Y + 99), kCorner);
    EXPECT_EQ(Pixel(Paper, 0, C.X + 1, C.Y), 0xFFFFFFu);
    EXPECT_EQ(Pixel(Paper, 1, C.X + 10, C.Y + 20), kMark);
    // The added area reads as each layer's empty colour.
    const int32_t OutX = C.X == 0 ? 300 : 0;
    // OutX must miss the old picture for every anchor. With X = 0 the picture covers columns 0 to
    // 99, so column 300 is free; with X = 100 or 201 column 0 is free. Row 150 alone would not do,
    // as the middle anchors cover rows 100 to 199.
    EXPECT_EQ(Pixel(Paper, 0, OutX, 150), 0xFFFFFFu);
    EXPECT_EQ(Pixel(Paper, 1, OutX, 150), 0x000000u);
    EXPECT_EQ(Paper.Layers()->Layer(1)->Pixels().TileCount(), 1) << "empty tiles pruned";
  }
}

TEST(PaperGeometry, ShrinkingCutsWhatFallsOutside) {
  TPaper Paper;
  MakeMarked(Paper);
  ASSERT_TRUE(Paper.ChangeCanvasSize(50, 40, 8));  // offsets -50, -60
  // The corner mark moves from (99, 99) to (49, 39), the last pixel that is kept. The mark of
  // layer 1 moves from (10, 20) to (-40, -40) and is lost.
  EXPECT_EQ(Pixel(Paper, 0, 49, 39), kCorner);
  EXPECT_EQ(Pixel(Paper, 0, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(Paper.Layers()->LayerPixels(1)->TileCount(), 0) << "the mark of layer 1 was cut off";
}

TEST(PaperGeometry, GeometryChangesEmptyUndoResetFlowAndKeepTheActiveLayer) {
  const char* Names[] = {"size", "resolution", "right", "left"};
  for (int Kind = 0; Kind < 4; ++Kind) {
    SCOPED_TRACE(Names[Kind]);
    TPaper Paper;
    MakeMarked(Paper);
    // MakeMarked leaves layer 1 active, so choosing layer 0 shows whether the change keeps the
    // choice or falls back to the newest layer.
    Paper.Layers()->SetActive(0);
    bool Done = false;
    switch (Kind) {
      case 0: Done = Paper.ChangeCanvasSize(120, 80, 4); break;
      case 1: Done = Paper.Rescale(50, 70); break;
      case 2: Done = Paper.RotateCanvas(true); break;
      default: Done = Paper.RotateCanvas(false); break;
    }
    ASSERT_TRUE(Done);
    const TLayerMng& S = *Paper.Layers();
    for (int32_t L = 0; L <= S.LastIndex(); ++L) {
      EXPECT_EQ(S.Layer(L)->UndoCount(), 0);
      EXPECT_EQ(S.Layer(L)->Width(), Paper.Width());
      EXPECT_EQ(S.Layer(L)->Height(), Paper.Height());
    }
    EXPECT_EQ(S.ActiveIndex(), 0);
    EXPECT_TRUE(S.Flow().Holds(0));
    // The flow pixels and the selection have the size of the canvas but are kept apart from the
    // layers, so their sizes are checked separately.
    EXPECT_EQ(S.FlowPixels(0).Width(), Paper.Width());
    EXPECT_EQ(Paper.Selection()->Width(), Paper.Width());
    EXPECT_EQ(Paper.Selection()->Height(), Paper.Height());
    EXPECT_EQ(Paper.Composite().Width(), Paper.Width());
    EXPECT_EQ(Paper.Composite().Height(), Paper.Height());
    // The composite is left for the caller's full refresh, filled white.
    EXPECT_EQ(Paper.Composite().GetPixel(0, 0), 0xFFFFFFu);
  }
}

TEST(PaperGeometry, RotationSwapsTheSidesAndTurnsEveryLayer) {
  for (const bool Clockwise : {true, false}) {
    SCOPED_TRACE(Clockwise);
    TPaper Paper;
    // Unequal sides are needed here: on a square canvas a missing swap of width and height would
    // not show.
    ASSERT_TRUE(Paper.NewDocument("R", 640, 480));
    TLayerMng& S = *Paper.Layers();
    S.FillLayerRect(0, 0, 0, 1, 1, kMark);
    S.FillLayerRect(0, 639, 10, 1, 1, kCorner);
    S.AddLayer(bmSubtract);
    S.FillLayerRect(1, 5, 479, 1, 1, kMark);
    ASSERT_TRUE(Paper.RotateCanvas(Clockwise));
    EXPECT_EQ(Paper.Width(), 480);
    EXPECT_EQ(Paper.Height(), 640);
    // Clockwise (x, y) -> (H - 1 - y, x); counter-clockwise (x, y) -> (y, W - 1 - x).
    auto Turned = [&](int32_t X, int32_t Y) {
      return Clockwise ? std::pair{479 - Y, X} : std::pair{Y, 639 - X};
    };
    // The marks sit on edges, where an offset wrong by one would lose them. Clockwise, (639, 10)
    // goes to (469, 639) and (5, 479) to (0, 5); counter-clockwise they go to (10, 0) and (479,
    // 634).
    auto [AX, AY] = Turned(0, 0);
    auto [BX, BY] = Turned(639, 10);
    auto [CX, CY] = Turned(5, 479);
    EXPECT_EQ(Pixel(Paper, 0, AX, AY), kMark);
    EXPECT_EQ(Pixel(Paper, 0, BX, BY), kCorner);
    EXPECT_EQ(Pixel(Paper, 1, CX, CY), kMark);
    EXPECT_EQ(Paper.Layers()->LayerPixels(0)->TileCount(), 2);
  }
}

TEST(PaperGeometry, RotationThereAndBackIsTheIdentity) {
  TPaper Paper;
  ASSERT_TRUE(Paper.NewDocument("R", 70, 30));
  Paper.Layers()->FillLayerRect(0, 3, 4, 20, 7, kMark);
  Paper.Layers()->FillLayerRect(0, 50, 20, 9, 9, kCorner);
  // The text is taken before the first turn; the sides pass through 30 x 70 and must be 70 x 30
  // again when it is compared.
  const std::string Before = DescribeDocument(Paper);
  ASSERT_TRUE(Paper.RotateCanvas(true));
  ASSERT_TRUE(Paper.RotateCanvas(false));
  EXPECT_EQ(DescribeDocument(Paper), Before);
}

TEST(PaperGeometry, RescaleIsThePointSampleOfEachLayer) {
  TPaper Paper;
  ASSERT_TRUE(Paper.NewDocument("S", 90, 70));
  TLayerMng& S = *Paper.Layers();
  // The rectangles overlap, and the last one starts at x = 80 and is 13 wide, so it also runs past
  // the right edge at 90. Its colour carries into the top byte, which the comparison masks off.
  for (int32_t i = 0; i < 9; ++i) S.FillLayerRect(0, i * 10, i * 7, 13, 11, 0x1F0000u * uint32_t(i + 1) + 0x33);
  S.AddLayer(bmAdd);
  S.FillLayerRect(1, 20, 10, 30, 30, 0x404040);
  // The expected pixels straight from the canvas resample.
  TTC Old[2], New[2];
  for (int32_t L = 0; L < 2; ++L) {
    Old[L].SetSize(90, 70);
    // Starting from the layer's empty colour gives unpainted places the value that the layer
    // itself reads as there.
    Old[L].Fill(S.Layer(L)->EmptyColor());
    S.LayerPixels(L)->RenderToCanvas(Old[L], 0, 0);
    // The width shrinks from 90 to 37 while the height grows from 70 to 111, so one call covers
    // both directions. The samples must be taken before Rescale changes the layers.
    New[L].SetSize(37, 111);
    Old[L].ScaleSampledTo(New[L]);
  }
  ASSERT_TRUE(Paper.Rescale(37, 111));
  for (int32_t L = 0; L < 2; ++L)
    for (int32_t y = 0; y < 111; ++y)
      for (int32_t x = 0; x < 37; ++x)
        ASSERT_EQ(Pixel(Paper, L, x, y), New[L].GetPixel(x, y) & 0xFFFFFF) << L << ":" << x << "," << y;
}

TEST(PaperGeometry, SidesOutsideOneToFiveThousandAreRefusedUnchanged) {
  TPaper Paper;
  MakeMarked(Paper);
  const std::string Before = DescribeDocument(Paper);
  EXPECT_FALSE(Paper.ChangeCanvasSize(0, 100, 0));
  // One side out of range is enough for a refusal, even when the other is valid.
  EXPECT_FALSE(Paper.ChangeCanvasSize(100, 5001, 4));
  EXPECT_FALSE(Paper.ChangeCanvasSize(-5, 100, 0));
  EXPECT_FALSE(Paper.Rescale(5001, 5001));
  EXPECT_FALSE(Paper.Rescale(10, 0));
  EXPECT_EQ(DescribeDocument(Paper), Before);
  EXPECT_EQ(Paper.Layers()->Layer(0)->UndoCount(), 1) << "a refused change keeps the undo steps";
  EXPECT_EQ(Paper.Composite().Width(), 100);

  // Both limits are accepted, here in a single call.
  ASSERT_TRUE(Paper.Rescale(5000, 1));
  EXPECT_EQ(Paper.Width(), 5000);
  EXPECT_EQ(Paper.Height(), 1);

  TPaper Empty;
  // These sizes are valid, so the refusal can only come from the lack of a document.
  EXPECT_FALSE(Empty.ChangeCanvasSize(10, 10, 0));
  EXPECT_FALSE(Empty.Rescale(10, 10));
  EXPECT_FALSE(Empty.RotateCanvas(true));
  EXPECT_FALSE(Empty.HasDocument());
}

}  // namespace
}  // namespace quillora
