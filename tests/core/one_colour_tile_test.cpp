// Tiles kept as one colour, and the work that visits only changed slots:
// both must be invisible through every read, copy and composition.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/blend_rows.h"
#include "core/block_image.h"
#include "core/tile_compose.h"

namespace quillora {
namespace {

// Neither side is a multiple of the 64-pixel tile, so the 5 by 4 tiles cover 320 x 256 and
// overhang the image on the right and at the bottom.
constexpr int32_t kW = 300, kH = 200;

enum class TKind { Empty, Solid, Pixels };

// SolidAt has to be asked first: a slot it accepts is Solid, and only after it refuses does a
// non-null TileAt mean that the slot holds pixels of its own.
TKind KindOf(const TBlockImage& Img, int32_t TX, int32_t TY) {
  uint32_t Colour = 0;
  if (Img.SolidAt(TX, TY, Colour)) return TKind::Solid;
  return Img.TileAt(TX, TY) ? TKind::Pixels : TKind::Empty;
}

int32_t CountOf(const TBlockImage& Img, TKind Kind) {
  int32_t N = 0;
  for (int32_t TY = 0; TY <= Img.LastTileY(); ++TY)
    for (int32_t TX = 0; TX <= Img.LastTileX(); ++TX) N += KindOf(Img, TX, TY) == Kind;
  return N;
}

// Same kind of tile in every slot and the same pixels over whole tiles.
::testing::AssertionResult SameStore(const TBlockImage& A, const TBlockImage& B) {
  // Checked first because empty slots read as the background, so a difference here would otherwise
  // show up as many differing pixels.
  if (A.Background() != B.Background()) return ::testing::AssertionFailure() << "backgrounds differ";
  // Goes over the whole slot grid rather than the image's own tiles, so a tile left outside the
  // image is noticed too.
  for (int32_t TY = 0; TY < kBlockGridSlots; ++TY)
    for (int32_t TX = 0; TX < kBlockGridSlots; ++TX)
      if (KindOf(A, TX, TY) != KindOf(B, TX, TY))
        return ::testing::AssertionFailure() << "slot " << TX << "," << TY << " differs in kind";
  for (int32_t y = 0; y < (A.LastTileY() + 1) * kTileSize; ++y)
    for (int32_t x = 0; x < (A.LastTileX() + 1) * kTileSize; ++x)
      if (A.GetPixel(x, y) != B.GetPixel(x, y)) return ::testing::AssertionFailure() << "pixel " << x << "," << y;
  return ::testing::AssertionSuccess();
}

// Fills of whole tiles, of parts of tiles, and single pixels, at random.
void Paint(TBlockImage& Img, std::mt19937& Rng, int32_t Count) {
  // The second and third colours differ only in the top byte, and the third equals a background
  // used below, so fills can produce tiles that match the background fully or in all but the
  // marker.
  const uint32_t Colours[] = {0xFF102030u, 0xFFC0C0C0u, 0x00C0C0C0u, 0xFF00FF00u};
  for (int32_t i = 0; i < Count; ++i) {
    const uint32_t C = Colours[Rng() % 4];
    // One draw a line: the order of a call's arguments differs between
    // compilers, and the picture must be the same under each.
    const uint32_t Kind = Rng() % 3;
    // Declarators in one declaration are evaluated left to right, so these four draws have a fixed
    // order, unlike call arguments.
    const int32_t A = int32_t(Rng()), B = int32_t(Rng()), W = int32_t(Rng() % 90), H = int32_t(Rng() % 90);
    switch (Kind) {
      case 0:
        // Whole tiles, one to three wide. The cast to unsigned keeps the remainder from going
        // negative; a remainder of 5 starts at x = 320, beyond the last tile column.
        Img.FillRect(int32_t(uint32_t(A) % 6) * 64, int32_t(uint32_t(B) % 4) * 64, 64 * (1 + W % 3), 64, C);
        break;
      case 1:
        // Starts between -20 and 279 across and -20 and 179 down, with sides of 0 to 89, so fills
        // may be empty, cross tile borders or run over an image edge.
        Img.FillRect(int32_t(uint32_t(A) % kW) - 20, int32_t(uint32_t(B) % kH) - 20, W, H, C);
        break;
      default:
        Img.SetPixel(int32_t(uint32_t(A) % kW), int32_t(uint32_t(B) % kH), uint32_t(Rng()));
        break;
    }
  }
}

// The same image with every tile given its own pixels, as tiles were kept before.
void Materialise(const TBlockImage& Src, TBlockImage& Dst) {
  Dst.SetSize(Src.Width(), Src.Height());
  Src.CloneTo(Dst);
  // The returned tile is ignored on purpose: asking for a writable tile is what turns a one-colour
  // slot into one with pixels. Empty slots are skipped, otherwise the tile counts of the two
  // images would differ.
  for (int32_t TY = 0; TY <= Dst.LastTileY(); ++TY)
    for (int32_t TX = 0; TX <= Dst.LastTileX(); ++TX)
      if (Dst.HasTile(TX, TY)) Dst.GetOrCreateTile(TX, TY);
}

TEST(OneColourTiles, ReadCopyAndComposeExactlyAsPixelTiles) {
  std::mt19937 Rng(77);
  TBlockImage Img;
  Img.SetSize(kW, kH);
  Img.SetBackground(0x00C0C0C0u);
  Paint(Img, Rng, 120);
  TBlockImage Plain;
  Materialise(Img, Plain);
  // Guards the comparison itself: without solid tiles on one side and none on the other, the
  // checks below would compare like with like and prove nothing.
  ASSERT_GT(CountOf(Img, TKind::Solid), 3);
  ASSERT_EQ(CountOf(Plain, TKind::Solid), 0);
  // A one-colour tile is counted, and its bytes are reported, as if it held pixels, so these
  // totals do not reveal how a tile is kept.
  EXPECT_EQ(Img.TileCount(), Plain.TileCount());
  EXPECT_EQ(Img.MemoryBytes(), Plain.MemoryBytes());

  std::vector<uint32_t> SpanA(500), SpanB(500);
  // Rows run from -3 to 263 and columns from -40 to 459, so the spans also cross the area outside
  // the 320 x 256 tiles on every side.
  for (int32_t y = -3; y < kH + 70; y += 7) {
    Img.ReadSpan(-40, y, 500, SpanA.data());
    Plain.ReadSpan(-40, y, 500, SpanB.data());
    ASSERT_EQ(SpanA, SpanB) << "row " << y;
  }

  // Every way a layer reaches a canvas, whole and in odd rectangles.
  const std::vector<std::pair<std::string, std::function<void(const TBlockImage&, TTC&)>>> Ways = {
      {"render", [](const TBlockImage& L, TTC& C) { L.RenderRectToCanvas(C, -10, 5, 290, 170, 3, -4); }},
      {"multiply", [](const TBlockImage& L, TTC& C) { L.MultiplyToCanvas(C, 7, 9, 250, 150, 0, 0, 200); }},
      {"add", [](const TBlockImage& L, TTC& C) { L.AddToCanvas(C, 0, 0, 255); }},
      {"subtract", [](const TBlockImage& L, TTC& C) { L.SubtractToCanvas(C, 30, 0, 100, 200, 31, 2, 99); }},
      {"thumbnail", [](const TBlockImage& L, TTC& C) { L.ScaleToCanvas(C); }},
      {"compose", [](const TBlockImage& L, TTC& C) {
         // The same image feeds three operations in one call, so each of them works on the same
         // mix of tile kinds.
         const TComposeLayer Layers[] = {{&L, TBlendOp::Multiply, 255}, {&L, TBlendOp::Add, 40},
                                         {&L, TBlendOp::Subtract, 255, true, 37, -21}};
         ComposeLayers(BlendKernels(), Layers, 0xFF808080u, C, 5, 3, 280, 190, 0, 0);
       }}};
  for (const auto& [Name, Draw] : Ways) {
    // Both canvases start from one identical mid-tone, which leaves room for a blend to lighten or
    // darken it.
    TTC A(kW, kH, 0xFF604020u), B(kW, kH, 0xFF604020u);
    Draw(Img, A);
    Draw(Plain, B);
    // Compares raw bytes, four per pixel, so a difference in the marker byte fails as well as one
    // in colour.
    EXPECT_EQ(std::memcmp(A.Data(), B.Data(), size_t(kW) * kH * 4), 0) << Name;
  }

  // Copies into another image read the same, aligned or not.
  for (const auto& [DX, DY] : {std::pair{0, 0}, {64, 128}, {-13, 29}}) {
    // The first two offsets are multiples of 64 and keep tiles aligned. With -13, 29 the tile
    // borders no longer meet, and the 13 leftmost columns fall off the target.
    TBlockImage ToA, ToB;
    for (TBlockImage* To : {&ToA, &ToB}) To->SetSize(kW, kH);
    Img.CopyRectTo(ToA, 0, 0, kW, kH, DX, DY);
    Plain.CopyRectTo(ToB, 0, 0, kW, kH, DX, DY);
    EXPECT_EQ(ToA.TileCount(), ToB.TileCount()) << DX << "," << DY;
    // Reads all 320 x 256 tile pixels, so anything written into the overhang beyond 300 x 200 is
    // compared too.
    for (int32_t y = 0; y < 256; ++y)
      for (int32_t x = 0; x < 320; ++x) ASSERT_EQ(ToA.GetPixel(x, y), ToB.GetPixel(x, y)) << x << "," << y;
  }
}

TEST(OneColourTiles, MadeByWholeTileWritesAndGivenPixelsByOthers) {
  constexpr uint32_t kBack = 0x00FFFFFFu, kRed = 0xFFFF0000u;
  struct TCase {
    const char* Name;
    std::function<void(TBlockImage&)> Do;
    TKind Want;            // the kind of slot (1, 1) afterwards
    uint32_t Pixel;        // pixel (64, 64) afterwards
  };
  TTC Red(256, 256, kRed), Mixed(256, 256, kRed);
  // Pixel (100, 100) lies in slot (1, 1), which covers 64 to 127 both ways, so this canvas cannot
  // load as one colour there.
  Mixed.SetPixel(100, 100, 0xFF000000u);
  const std::vector<TCase> Cases = {
      {"whole tile fill", [](TBlockImage& I) { I.FillRect(64, 64, 64, 64, kRed); }, TKind::Solid, kRed},
      {"part of an empty tile", [](TBlockImage& I) { I.FillRect(64, 64, 10, 10, kRed); }, TKind::Pixels, kRed},
      {"part of a tile in its own colour",
       [](TBlockImage& I) {
         I.FillRect(0, 0, 256, 256, kRed);
         // Writing the colour a solid tile already has changes nothing, so the tile need not be
         // given pixels.
         I.FillRect(70, 70, 10, 10, kRed);
       },
       TKind::Solid, kRed},
      {"a pixel of another colour",
       [](TBlockImage& I) {
         I.FillRect(0, 0, 256, 256, kRed);
         I.SetPixel(100, 100, 0xFF000000u);
       },
       TKind::Pixels, kRed},
      {"a blended pixel",
       [](TBlockImage& I) {
         I.FillRect(0, 0, 256, 256, kRed);
         // Blends the neighbour of the checked pixel (64, 64), which therefore must still read as
         // plain red.
         I.BlendPixel(65, 64, 0xFF0000FFu, 128);
       },
       TKind::Pixels, kRed},
      {"load of one colour", [&](TBlockImage& I) { I.LoadFromCanvas(Red); }, TKind::Solid, kRed},
      {"load of a pixel that differs", [&](TBlockImage& I) { I.LoadFromCanvasPruned(Mixed); }, TKind::Pixels, kRed},
      {"prune of a tile of one other colour",
       [](TBlockImage& I) {
         // Filling through the tile pointer leaves a slot that holds 4096 equal pixels; it takes
         // the prune to turn it back into one colour.
         I.GetOrCreateTile(1, 1)->Fill(kRed);
         I.PruneUniform();
       },
       TKind::Solid, kRed},
      {"prune of background with another marker",
       [](TBlockImage& I) {
         // This white differs from the background only in its marker byte. The prune treats the
         // two as equal and empties the slot, so the pixel reads 0x00FFFFFF afterwards and the FF
         // marker is gone.
         I.FillRect(64, 64, 64, 64, 0xFFFFFFFFu);
         I.PruneUniform();
       },
       TKind::Empty, kBack},
      {"a new tile", [](TBlockImage& I) { I.EnsureTile(1, 1); }, TKind::Solid, kBack},
  };
  for (const TCase& C : Cases) {
    TBlockImage Img;
    Img.SetSize(256, 256);
    Img.SetBackground(kBack);
    C.Do(Img);
    // Cast to int so that a failure prints the kinds as plain numbers.
    EXPECT_EQ(int(KindOf(Img, 1, 1)), int(C.Want)) << C.Name;
    EXPECT_EQ(Img.GetPixel(64, 64), C.Pixel) << C.Name;
    // Solid slots count as present. The last case depends on this: its new tile reads exactly like
    // the background, yet the slot is not empty.
    EXPECT_EQ(Img.HasTile(1, 1), C.Want != TKind::Empty) << C.Name;
  }
  // A tile given pixels keeps its colour everywhere it was not written.
  TBlockImage Img;
  Img.SetSize(256, 256);
  Img.FillRect(64, 64, 64, 64, kRed);
  // One pixel forces the slot from one colour to pixels; the other 4095 must be filled with the
  // old red, not with the background.
  Img.SetPixel(70, 71, 5);
  for (int32_t y = 64; y < 128; ++y)
    for (int32_t x = 64; x < 128; ++x) ASSERT_EQ(Img.GetPixel(x, y), x == 70 && y == 71 ? 5u : kRed);
}

TEST(SharedTiles, AWriteIntoEitherCopyLeavesTheOtherAsItWas) {
  std::mt19937 Rng(9);
  TBlockImage Src;
  Src.SetSize(kW, kH);
  Paint(Src, Rng, 80);
  // Touches each tile once with a random colour so that slots hold pixels rather than one colour.
  // The furthest point is (4 * 64 + 3, 3 * 64 + 5) = (259, 197), still inside the image.
  for (int32_t TY = 0; TY <= Src.LastTileY(); ++TY)
    for (int32_t TX = 0; TX <= Src.LastTileX(); ++TX) Src.SetPixel(TX * 64 + 3, TY * 64 + 5, uint32_t(Rng()));
  // Read out, not cloned: a clone would share the tiles under test.
  std::vector<uint32_t> Before;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) Before.push_back(Src.GetPixel(x, y));
  // The order matters: the first round writes into the copy and must leave Src intact, because the
  // second round clones Src again and compares against the same Before.
  for (const bool WriteTheCopy : {true, false}) {
    TBlockImage Copy;
    Copy.SetSize(kW, kH);
    Src.CloneTo(Copy);
    TBlockImage& Written = WriteTheCopy ? Copy : Src;
    const TBlockImage& Other = WriteTheCopy ? Src : Copy;
    for (int32_t TY = 0; TY <= Src.LastTileY(); ++TY)
      for (int32_t TX = 0; TX <= Src.LastTileX(); ++TX) {
        // The pointer handed out is writable, so the tile must have stopped being shared by the
        // time it is returned. Each slot gets its own colour, for instance 403 for slot (4, 3).
        Written.GetOrCreateTile(TX, TY)->Fill(0xFF000000u | uint32_t(TX * 100 + TY));
        Written.BlendPixel(TX * 64 + 1, TY * 64 + 1, 0xFFFFFFFFu, 100);
      }
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x)
        ASSERT_EQ(Other.GetPixel(x, y), Before[size_t(y * kW + x)]) << WriteTheCopy << " " << x << "," << y;
  }
}

// Repeated clones into one working copy and repeated prunes visit only what
// changed; after any mix of changes on either side they must leave exactly
// what a clone into a fresh image and a prune of every tile leave.
TEST(ChangedSlots, RepeatedClonesAndPrunesEqualFreshOnes) {
  std::mt19937 Rng(4242);
  TBlockImage Layer, Working;
  Layer.SetSize(kW, kH);
  Working.SetSize(kW, kH);
  // Gives Working a first full copy, so that each clone in the loop is a repeated one.
  Layer.CloneTo(Working);
  // The actions capture the images and the generator by reference, and each acts on the state the
  // earlier steps left.
  const std::vector<std::function<void()>> Changes = {
      [&] { Paint(Layer, Rng, 6); },
      [&] { Paint(Working, Rng, 4); },  // a stroke in the working copy
      [&] { Layer.PruneUniform(); },
      [&] { Working.PruneUniform(); },
      [&] { Layer.SetBackground(Rng() % 2 ? 0x00C0C0C0u : 0x00FFFFFFu); },
      [&] { Layer.CopyRectTo(Layer, 10, 10, 100, 100, 64 + int32_t(Rng() % 3), 5); },
      [&] { Working.FillRect(0, 0, kW, kH, 0xFF123456u); },
      [&] {
        // Drawn as one of eight actions and then let through one time in four, this empties the
        // layer in about 12 of the 400 steps, so tiles have time to build up between.
        if (Rng() % 4 == 0) Layer.FreeAllTiles();
      },
  };
  for (int32_t Step = 0; Step < 400; ++Step) {
    Changes[Rng() % Changes.size()]();
    if (Rng() % 3 == 0) {
      TBlockImage Pruned;
      Pruned.SetSize(kW, kH);
      // The clone must be taken before Layer prunes itself; afterwards it would copy the finished
      // result and the comparison would hold by itself.
      Layer.CloneTo(Pruned);
      Pruned.PruneUniform();
      Layer.PruneUniform();
      ASSERT_TRUE(SameStore(Layer, Pruned)) << "prune at step " << Step;
    }
    // Also has to undo whatever was painted, pruned or filled in Working, although Layer did not
    // change in those slots.
    Layer.CloneTo(Working);
    TBlockImage Fresh;
    Fresh.SetSize(kW, kH);
    Layer.CloneTo(Fresh);
    // The seed is fixed, so a reported step number can be reached again by running the same
    // sequence.
    ASSERT_TRUE(SameStore(Working, Fresh)) << "clone at step " << Step;
  }
}

}  // namespace
}  // namespace quillora
