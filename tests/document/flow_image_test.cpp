/*
 * Pins down how TFlowImage lends its four slots to layers, where a slot holds a working copy of a
 * layer's pixels and a coverage channel beside it. PrepareSlot clones a layer into the slot in use
 * that is not busy and has the lowest stamp, and takes the new stamp from Counter. Calls by layer
 * number then find that slot. ImageFor falls back to slot 0 when no slot holds the layer, so Holds
 * is what tells a real copy from the fallback. SetBusy keeps a slot from being reassigned while a
 * stroke runs.
 */
#include "document/flow_image.h"

#include <gtest/gtest.h>

#include <array>

namespace quillora {
namespace {

// A layer-like image: picture-sized, with a background and a few tiles.
TBlockImage MakePixels(int32_t W, int32_t H, uint32_t Background, uint32_t Mark) {
  TBlockImage Image;
  Image.SetSize(W, H);
  Image.SetBackground(Background);
  Image.SetPixel(3, 4, Mark);
  // The far corner gets the mark with its colour bits flipped, 0xFF123456 giving 0xFFEDCBA9, so a
  // copy that misses the last tile or swaps the two corners is noticed.
  Image.SetPixel(W - 1, H - 1, Mark ^ 0x00FFFFFF);
  return Image;
}

std::array<int32_t, 4> Layers(const TFlowImage& Flow) {
  return {Flow.SlotLayer(0), Flow.SlotLayer(1), Flow.SlotLayer(2), Flow.SlotLayer(3)};
}

TEST(FlowImage, StartsWithOneFreeSlotAndNeverUsedStamps) {
  TFlowImage Flow;
  EXPECT_EQ(Flow.SlotCount(), 1);
  EXPECT_EQ(Flow.Counter(), 0);
  // Four slots exist and can be queried from the start although one is in use; -1 stands for no
  // layer and for a stamp never given.
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Flow.SlotLayer(i), -1);
    EXPECT_EQ(Flow.SlotStamp(i), -1);
    EXPECT_FALSE(Flow.SlotBusy(i));
  }
  EXPECT_EQ(Flow.PixelMemory(), 0);
}

TEST(FlowImage, PreparedSlotIsAnExactCloneWithClearCoverage) {
  TFlowImage Flow;
  const TBlockImage Pixels = MakePixels(130, 70, 0x000000, 0xFF123456);
  Flow.PrepareSlot(5, Pixels);
  const TBlockImage& Image = Flow.ImageFor(5);
  // One slot is in use, so layer 5 lands in slot 0: the layer number does not choose the slot.
  EXPECT_EQ(&Image, &Flow.SlotImage(0));
  EXPECT_EQ(Image.Width(), 130);
  EXPECT_EQ(Image.Height(), 70);
  EXPECT_EQ(Image.Background(), 0x000000u);
  EXPECT_EQ(Image.TileCount(), Pixels.TileCount());
  EXPECT_EQ(Image.GetPixel(3, 4), 0xFF123456u);
  EXPECT_EQ(Image.GetPixel(129, 69), 0xFFEDCBA9u);
  // Tiles are 64 pixels wide, so (64, 0) lies in a tile with neither mark and reads as the
  // background.
  EXPECT_EQ(Image.GetPixel(64, 0), 0x000000u);
  EXPECT_EQ(Flow.CoverageFor(5).Width(), 130);
  EXPECT_EQ(Flow.CoverageFor(5).TileCount(), 0);
  EXPECT_EQ(Flow.CoverageFor(5).GetPixel(3, 4), 0);
  // The stamp is the counter's value before it goes up: the first assignment gets 0 and leaves 1.
  EXPECT_EQ(Flow.SlotStamp(0), 0);
  EXPECT_EQ(Flow.Counter(), 1);
  EXPECT_EQ(Flow.PixelMemory(), 2 * kTileBytes);
}

TEST(FlowImage, OneSlotMovesToTheNewLayerAndKeepsAnExistingCopy) {
  TFlowImage Flow;
  const TBlockImage Layer0 = MakePixels(100, 100, 0xFFFFFF, 0xFF000001);
  const TBlockImage Layer1 = MakePixels(100, 100, 0xFFFFFF, 0xFF000002);
  Flow.PrepareSlot(0, Layer0);
  Flow.PrepareSlot(1, Layer1);
  EXPECT_EQ(Flow.SlotLayer(0), 1);
  EXPECT_EQ(Flow.ImageFor(1).GetPixel(3, 4), 0xFF000002u);
  EXPECT_EQ(Flow.Counter(), 2);

  // A stroke's work in the copy survives selecting the layer again.
  Flow.ImageFor(1).SetPixel(50, 50, 0xFF777777);
  Flow.CoverageFor(1).BlendPixel(50, 50, 200, 255);
  Flow.PrepareSlot(1, Layer1);
  // An unchanged counter shows that the second call found layer 1 already held and returned
  // without cloning over the stroke.
  EXPECT_EQ(Flow.Counter(), 2);
  EXPECT_EQ(Flow.ImageFor(1).GetPixel(50, 50), 0xFF777777u);
  EXPECT_EQ(Flow.CoverageFor(1).GetPixel(50, 50), 200);
}

TEST(FlowImage, FourStrokesTakeSlotsInAssignmentOrderAndAFifthWaits) {
  TFlowImage Flow;
  Flow.SetSlotCount(4);
  const TBlockImage Pixels = MakePixels(64, 64, 0xFFFFFF, 0xFF101010);
  for (int32_t L = 0; L < 4; ++L) {
    Flow.PrepareSlot(L, Pixels);
    Flow.SetBusy(L, true);
  }
  EXPECT_EQ(Layers(Flow), (std::array<int32_t, 4>{0, 1, 2, 3}));
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Flow.SlotStamp(i), i);

  // All four slots are busy, so the call assigns nothing and uses up no stamp; ImageFor(4) then
  // gives slot 0, which is layer 0's copy.
  Flow.PrepareSlot(4, Pixels);
  EXPECT_FALSE(Flow.Holds(4));
  EXPECT_EQ(Flow.Counter(), 4);
  EXPECT_EQ(&Flow.ImageFor(4), &Flow.SlotImage(0));

  // Slots 1 and 2 end; 1 was assigned earlier, so it goes first.
  Flow.SetBusy(2, false);
  Flow.SetBusy(1, false);
  Flow.PrepareSlot(4, Pixels);
  EXPECT_EQ(Flow.SlotOf(4), 1);
  EXPECT_EQ(Flow.SlotStamp(1), 4);
  Flow.PrepareSlot(5, Pixels);
  EXPECT_EQ(Flow.SlotOf(5), 2);
  // Now slot 1 (stamp 4) is older than slot 2 (stamp 5).
  Flow.PrepareSlot(6, Pixels);
  EXPECT_EQ(Flow.SlotOf(6), 1);
  // Slots 0 and 3 stayed busy throughout, so the three later layers had to share slots 1 and 2.
  EXPECT_EQ(Layers(Flow), (std::array<int32_t, 4>{0, 6, 5, 3}));
}

TEST(FlowImage, NeverUsedSlotsComeBeforeUsedOnesWhateverTheirNumber) {
  TFlowImage Flow;
  const TBlockImage Pixels = MakePixels(64, 64, 0xFFFFFF, 0xFF101010);
  Flow.PrepareSlot(0, Pixels);  // slot 0, stamp 0
  // Slots 1 to 3 still have stamp -1, below slot 0's stamp 0, so they are filled before layer 0's
  // copy is given up.
  Flow.SetSlotCount(4);
  Flow.PrepareSlot(1, Pixels);
  Flow.PrepareSlot(2, Pixels);
  Flow.PrepareSlot(3, Pixels);
  EXPECT_EQ(Layers(Flow), (std::array<int32_t, 4>{0, 1, 2, 3}));
  Flow.PrepareSlot(4, Pixels);
  EXPECT_EQ(Layers(Flow), (std::array<int32_t, 4>{4, 1, 2, 3}));
}

TEST(FlowImage, OnlySlotsInUseAreSearchedAndCounted) {
  TFlowImage Flow;
  Flow.SetSlotCount(4);
  const TBlockImage Pixels = MakePixels(64, 64, 0xFFFFFF, 0xFF101010);
  Flow.PrepareSlot(0, Pixels);
  Flow.PrepareSlot(3, Pixels);
  EXPECT_EQ(Flow.SlotOf(3), 1);
  EXPECT_EQ(Flow.PixelMemory(), 2 * kTileBytes);
  // Slot 1 keeps its layer number when it goes out of use; it merely stops being searched and
  // counted.
  Flow.SetSlotCount(1);
  EXPECT_EQ(Flow.PixelMemory(), kTileBytes);
  EXPECT_FALSE(Flow.Holds(3));
  EXPECT_EQ(&Flow.ImageFor(3), &Flow.SlotImage(0));
  // With one slot in use, layer 3 gets slot 0; back at four slots the
  // highest-numbered holder answers.
  Flow.PrepareSlot(3, Pixels);
  EXPECT_EQ(Flow.SlotLayer(0), 3);
  Flow.SetSlotCount(4);
  EXPECT_EQ(Flow.SlotOf(3), 1);
  // Both slots now carry layer 3, and SetBusy must mark the same one that SlotOf names.
  Flow.SetBusy(3, true);
  EXPECT_TRUE(Flow.SlotBusy(1));
  EXPECT_FALSE(Flow.SlotBusy(0));
}

TEST(FlowImage, SetSlotCountIgnoresValuesOutsideOneToFour) {
  TFlowImage Flow;
  for (int32_t N : {0, 5, -1, 255}) {
    Flow.SetSlotCount(N);
    EXPECT_EQ(Flow.SlotCount(), 1) << N;
  }
  Flow.SetSlotCount(4);
  EXPECT_EQ(Flow.SlotCount(), 4);
  // An invalid count is ignored, not clamped: 0 leaves 4 in use here, while 5 left 1 above.
  Flow.SetSlotCount(0);
  EXPECT_EQ(Flow.SlotCount(), 4);
}

TEST(FlowImage, ResetFreesSlotsButKeepsBusyFlagsAndStamps) {
  TFlowImage Flow;
  Flow.SetSlotCount(2);
  const TBlockImage Pixels = MakePixels(200, 200, 0xFFFFFF, 0xFF101010);
  Flow.PrepareSlot(7, Pixels);
  Flow.SetBusy(7, true);
  Flow.PrepareSlot(8, Pixels);
  Flow.CoverageFor(8).BlendPixel(1, 1, 9, 255);
  Flow.Reset();
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Flow.SlotLayer(i), -1);
    EXPECT_EQ(Flow.SlotImage(i).Width(), 4);
    EXPECT_EQ(Flow.SlotImage(i).Height(), 4);
    EXPECT_EQ(Flow.SlotImage(i).TileCount(), 0);
    EXPECT_EQ(Flow.SlotCoverage(i).TileCount(), 0);
  }
  EXPECT_TRUE(Flow.SlotBusy(0));
  EXPECT_FALSE(Flow.SlotBusy(1));
  EXPECT_EQ(Flow.SlotStamp(0), 0);
  EXPECT_EQ(Flow.SlotStamp(1), 1);
  EXPECT_EQ(Flow.PixelMemory(), 0);
  EXPECT_EQ(&Flow.ImageFor(7), &Flow.SlotImage(0));
  EXPECT_EQ(Flow.ImageFor(7).Width(), 4);

  // The busy slot stays out of reach until its stroke ends.
  Flow.PrepareSlot(7, Pixels);
  // Slot 0 has the older stamp, 0 against 1, but is busy, so layer 7 goes to slot 1.
  EXPECT_EQ(Flow.SlotOf(7), 1);
  Flow.SetBusy(7, true);
  Flow.PrepareSlot(9, Pixels);
  EXPECT_FALSE(Flow.Holds(9));
}

TEST(FlowImage, ALayerOfAnotherSizeGetsItsBuffersResized) {
  TFlowImage Flow;
  const TBlockImage Small = MakePixels(100, 100, 0xFFFFFF, 0xFF101010);
  const TBlockImage Wide = MakePixels(300, 40, 0x000000, 0xFF202020);
  Flow.PrepareSlot(0, Small);
  Flow.CoverageFor(0).BlendPixel(10, 10, 50, 255);
  Flow.PrepareSlot(0, Wide);  // still held: nothing happens
  EXPECT_EQ(Flow.ImageFor(0).Width(), 100);
  Flow.PrepareSlot(1, Wide);
  const TBlockImage& Image = Flow.ImageFor(1);
  EXPECT_EQ(Image.Width(), 300);
  EXPECT_EQ(Image.Height(), 40);
  EXPECT_EQ(Image.Background(), 0x000000u);
  EXPECT_EQ(Image.GetPixel(299, 39), 0xFFDFDFDFu);
  // (99, 99) held the corner mark 0xFFEFEFEF of Small; it is outside the 300 by 40 picture and
  // must read as 0x000000.
  EXPECT_EQ(Image.GetPixel(99, 99), 0x000000u);
  EXPECT_EQ(Flow.CoverageFor(1).Width(), 300);
  EXPECT_EQ(Flow.CoverageFor(1).Height(), 40);
  EXPECT_EQ(Flow.CoverageFor(1).GetPixel(10, 10), 0);
}

TEST(FlowImage, RefreshWritesOnlyIntoTheSlotHoldingTheLayer) {
  TFlowImage Flow;
  const TBlockImage Layer0 = MakePixels(100, 100, 0xFFFFFF, 0xFF000001);
  const TBlockImage Layer1 = MakePixels(100, 100, 0x000000, 0xFF000002);
  Flow.PrepareSlot(0, Layer0);
  Flow.ImageFor(0).SetPixel(20, 20, 0xFF555555);

  Flow.Refresh(1, Layer1);  // layer 1 has no slot: slot 0 must keep layer 0's copy
  EXPECT_EQ(Flow.ImageFor(0).GetPixel(20, 20), 0xFF555555u);
  EXPECT_EQ(Flow.ImageFor(0).Background(), 0xFFFFFFu);
  EXPECT_EQ(Flow.ImageFor(0).GetPixel(3, 4), 0xFF000001u);

  // Refresh replaces everything in the copy, stroke work included, with the image it is given,
  // even one from another layer.
  Flow.Refresh(0, Layer1);
  EXPECT_EQ(Flow.ImageFor(0).GetPixel(20, 20), 0x000000u);
  EXPECT_EQ(Flow.ImageFor(0).GetPixel(3, 4), 0xFF000002u);
  EXPECT_EQ(Flow.ImageFor(0).Background(), 0x000000u);
}

// Every pixel, every slot's presence and the background agree.
void ExpectSameImage(const TBlockImage& Got, const TBlockImage& Want) {
  ASSERT_EQ(Got.Width(), Want.Width());
  ASSERT_EQ(Got.Height(), Want.Height());
  EXPECT_EQ(Got.Background(), Want.Background());
  // A tile full of background colour and a missing tile can look alike by colour, so presence is
  // compared separately.
  for (int32_t TY = 0; TY <= Want.LastTileY(); ++TY)
    for (int32_t TX = 0; TX <= Want.LastTileX(); ++TX) EXPECT_EQ(Got.HasTile(TX, TY), Want.HasTile(TX, TY));
  for (int32_t Y = 0; Y < Want.Height(); ++Y)
    for (int32_t X = 0; X < Want.Width(); ++X)
      if (Got.GetPixel(X, Y) != Want.GetPixel(X, Y)) {
        ADD_FAILURE() << "pixel " << X << ", " << Y;
        return;
      }
}

// A slot that goes back to a layer it held before is again an exact copy,
// whatever changed meanwhile in the layer, in the copy, or in which image
// goes by that layer number.
TEST(FlowImage, ComingBackToALayerGivesAnExactCopy) {
  TFlowImage Flow;
  TBlockImage Layer0 = MakePixels(300, 200, 0xFFFFFF, 0xFF000001);
  TBlockImage Layer1 = MakePixels(300, 200, 0xFFFFFF, 0xFF000002);
  Layer0.FillRect(0, 0, 128, 64, 0xFF0000FF);
  Flow.PrepareSlot(0, Layer0);
  // Work left in the copy, as a stroke that was never put into the layer.
  Flow.ImageFor(0).SetPixel(150, 150, 0xFF444444);
  // This tile, like the one at (150, 150), does not exist in Layer0, so the copy has tiles that
  // must be gone when layer 0 returns.
  Flow.ImageFor(0).FillRect(0, 64, 64, 64, 0xFF00FF00);
  Flow.PrepareSlot(1, Layer1);
  // The layer changes while another holds the slot.
  Layer0.SetPixel(250, 10, 0xFF999999);
  // White is the background colour, so pruning can drop this tile: the layer then lacks a tile
  // that the old copy had.
  Layer0.FillRect(64, 0, 64, 64, 0xFFFFFFFF);
  Layer0.PruneUniform();
  Flow.PrepareSlot(0, Layer0);
  ExpectSameImage(Flow.ImageFor(0), Layer0);

  Flow.PrepareSlot(1, Layer1);
  ExpectSameImage(Flow.ImageFor(1), Layer1);
  // No pixel of a tile changes here, only what missing tiles read as.
  Layer0.SetBackground(0x000000);
  Flow.PrepareSlot(0, Layer0);
  ExpectSameImage(Flow.ImageFor(0), Layer0);

  // Another image under a number already held: nothing of the old one stays.
  Flow.PrepareSlot(1, Layer1);
  const TBlockImage Other = MakePixels(300, 200, 0xFFFFFF, 0xFF000003);
  Flow.PrepareSlot(0, Other);
  ExpectSameImage(Flow.ImageFor(0), Other);

  // Nor after a reset.
  Flow.Reset();
  Flow.PrepareSlot(0, Layer0);
  ExpectSameImage(Flow.ImageFor(0), Layer0);
}

TEST(FlowImage, NegativeLayerNumbersNameNoSlot) {
  TFlowImage Flow;
  Flow.SetSlotCount(2);
  const TBlockImage Pixels = MakePixels(64, 64, 0xFFFFFF, 0xFF101010);
  // -1 is also the mark of a free slot, so a search by number alone would wrongly find one.
  Flow.PrepareSlot(-1, Pixels);
  EXPECT_EQ(Flow.Counter(), 0);
  // Free slots hold -1 but are not "holding layer -1".
  EXPECT_FALSE(Flow.Holds(-1));
  EXPECT_EQ(&Flow.ImageFor(-1), &Flow.SlotImage(0));
}

}  // namespace
}  // namespace quillora
