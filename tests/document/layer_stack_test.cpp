/*
 * Drives TLayerMng as a whole and checks that layers, active index, undo history and the flow's
 * working copy still agree after an operation. Where nothing may change, two snapshots from
 * StateOf are compared. Tag marks a layer and Tags reads the marks back, so moved or deleted
 * layers can be followed. Edits change a layer's own pixels and the copy in the slot that holds
 * it, hence the checks of LayerPixels against FlowPixels. The second half merges layers and
 * compares the result with blend arithmetic done by hand or with the composite from before.
 */
#include "document/layer_stack.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "brush/dabs.h"

namespace quillora {
namespace {

// 130 is two tiles of 64 and 2 pixels more, so the last tile column reaches past the picture's
// edge.
constexpr int32_t kW = 130;
constexpr int32_t kH = 70;

// Everything an operation could change, in a comparable form.
struct TLayerState {
  // Plain values only, so that two snapshots compare by value. Tiles is kept beside PixelSum
  // because a dropped or added tile need not change what GetPixel returns.
  int Mode, Opacity, Visible, Tiles, UndoCount, UndoTop;
  uint64_t PixelSum, ThumbSum;
  friend bool operator==(const TLayerState&, const TLayerState&) = default;
};

struct TStackState {
  // Counter goes up with each slot assignment, so it gives away a slot that was taken and given
  // back, which SlotLayers alone would miss. The pixels of the working copies are not part of the
  // snapshot; tests that care compare FlowPixels themselves.
  int32_t LastIndex, ActiveIndex, Counter;
  uint32_t Paper;
  std::vector<int32_t> SlotLayers;
  std::vector<TLayerState> Layers;
  friend bool operator==(const TStackState&, const TStackState&) = default;
};

// Each step multiplies the sum so far, so the order of pixels counts: a then b gives a * P + b,
// not b * P + a. The sum wraps at 64 bits, which is defined for unsigned values. The top byte
// takes part too, so painted white 0xFFFFFFFF and a bare background 0xFFFFFF differ. Width and
// height are not mixed in.
uint64_t Checksum(const TBlockImage& Image) {
  uint64_t Sum = 0;
  for (int32_t y = 0; y < Image.Height(); ++y)
    for (int32_t x = 0; x < Image.Width(); ++x) Sum = Sum * 1099511628211ull + Image.GetPixel(x, y);
  return Sum;
}

uint64_t Checksum(const TTC& Canvas) {
  uint64_t Sum = 0;
  for (int32_t y = 0; y < Canvas.Height(); ++y)
    for (int32_t x = 0; x < Canvas.Width(); ++x) Sum = Sum * 1099511628211ull + Canvas.GetPixel(x, y);
  return Sum;
}

TStackState StateOf(const TLayerMng& Stack) {
  // The braces fill the members by position, and neighbours share a type, so reordering the struct
  // without this line would compile and mix the values up.
  TStackState S{Stack.LastIndex(), Stack.ActiveIndex(), Stack.Flow().Counter(), Stack.PaperColor(), {}, {}};
  for (int32_t i = 0; i < 4; ++i) S.SlotLayers.push_back(Stack.Flow().SlotLayer(i));
  for (int32_t i = 0; i <= Stack.LastIndex(); ++i) {
    const TLayer& L = *Stack.Layer(i);
    S.Layers.push_back({int(L.Mode()), int(L.Opacity()), int(L.Visible()), L.Pixels().TileCount(), L.UndoCount(),
                        L.UndoTop(), Checksum(L.Pixels()), Checksum(L.Thumbnail())});
  }
  return S;
}

// Layers told apart by opacity and by one pixel at (5, 5).
uint32_t TagColour(int32_t Tag) { return 0xFF000000u | uint32_t(Tag * 0x010203); }

// Writes straight into the layer, past the flow: a working copy made earlier lacks the pixel until
// its slot is assigned anew or refreshed. Tag 10 gives opacity 10 and colour 0xFF0A141E. Tags up
// to 85 keep the colour bytes from carrying into each other, as 85 * 3 is 255.
void Tag(TLayerMng& Stack, int32_t Index, int32_t Tag) {
  Stack.SetLayerOpacity(Index, uint8_t(Tag));
  Stack.Layer(Index)->Pixels().SetPixel(5, 5, TagColour(Tag));
}

int32_t TagOf(const TLayerMng& Stack, int32_t Index) { return Stack.LayerOpacity(Index); }

// Reads the layers from the bottom up and checks on the way that the opacity and the pixel still
// name the same tag, so a move that carried attributes but not pixels fails here. EXPECT is used
// because ASSERT needs a function returning void.
std::vector<int32_t> Tags(const TLayerMng& Stack) {
  std::vector<int32_t> T;
  for (int32_t i = 0; i <= Stack.LastIndex(); ++i) {
    T.push_back(TagOf(Stack, i));
    EXPECT_EQ(Stack.LayerPixels(i)->GetPixel(5, 5), TagColour(TagOf(Stack, i))) << "layer " << i;
  }
  return T;
}

// Layers 0..Count-1 tagged 10, 20, ... with the top one active.
void AddTagged(TLayerMng& Stack, int32_t Count) {
  // A new stack already has layer 0, so one call fewer than Count is needed. Each call makes its
  // layer active and gives it the slot; the tags come later, so the top layer's working copy is
  // made without its tag.
  for (int32_t i = 1; i < Count; ++i) Stack.AddLayer(bmMultiply);
  for (int32_t i = 0; i < Count; ++i) Tag(Stack, i, 10 * (i + 1));
}

class TCanvasSourceForTest : public TPixelSource {
 public:
  explicit TCanvasSourceForTest(const TTC& C) : C_(C) {}
  void ReadRow(int32_t Y, int32_t Count, uint32_t* Out) const override {
    // Fills exactly Count values and pads with 0 past the canvas, on the right or below, so a
    // caller may ask for more than there is.
    for (int32_t i = 0; i < Count; ++i) Out[i] = i < C_.Width() && Y < C_.Height() ? C_.GetPixel(i, Y) : 0;
  }

 private:
  const TTC& C_;
};

TEST(LayerStack, StartsWithOneEmptyActiveMultiplyLayerHeldByTheFlow) {
  TLayerMng Stack(kW, kH);
  EXPECT_EQ(Stack.Width(), kW);
  EXPECT_EQ(Stack.Height(), kH);
  EXPECT_EQ(Stack.PaperColor(), 0xFFFFFFu);
  EXPECT_EQ(Stack.LastIndex(), 0);
  EXPECT_EQ(Stack.ActiveIndex(), 0);
  const TLayer& L = *Stack.Layer(0);
  EXPECT_EQ(L.Mode(), bmMultiply);
  EXPECT_EQ(L.Opacity(), 255);
  EXPECT_EQ(L.Visible(), 1);
  EXPECT_EQ(L.Width(), kW);
  EXPECT_EQ(L.Pixels().TileCount(), 0);
  EXPECT_EQ(Stack.Flow().SlotLayer(0), 0);
  EXPECT_EQ(Stack.FlowPixels(0).Width(), kW);
  EXPECT_EQ(Stack.UndoMemory(), 0);
  EXPECT_EQ(Stack.PixelMemory(), L.PixelMemory());
}

TEST(LayerStack, AddLayerGoesOnTopUpToTwentyFourLayers) {
  TLayerMng Stack(kW, kH);
  Stack.AddLayer(bmAdd);
  Stack.AddLayer(bmSubtract);
  Stack.SetActive(0);
  Stack.AddLayer(bmReserved);
  EXPECT_EQ(Stack.LastIndex(), 3);
  EXPECT_EQ(Stack.ActiveIndex(), 3);
  EXPECT_EQ(Stack.LayerMode(1), bmAdd);
  EXPECT_EQ(Stack.LayerMode(2), bmSubtract);
  EXPECT_EQ(Stack.LayerMode(3), bmReserved);
  EXPECT_EQ(Stack.Layer(3)->Pixels().Background(), 0u);
  EXPECT_EQ(Stack.Layer(3)->Pixels().TileCount(), 0);
  EXPECT_TRUE(Stack.Flow().Holds(3));
  EXPECT_FALSE(Stack.Flow().Holds(0));

  while (Stack.CanAddLayer()) Stack.AddLayer(bmMultiply);
  EXPECT_EQ(Stack.LastIndex(), 23);
  EXPECT_EQ(Stack.LayerCount(), kMaxLayers);
  const TStackState Full = StateOf(Stack);
  // With 24 layers, adding and duplicating must both leave the active index and the slots
  // untouched.
  Stack.AddLayer(bmMultiply);
  Stack.DuplicateLayer(Stack.ActiveIndex());
  EXPECT_EQ(StateOf(Stack), Full);
  // The top one of a full stack is a layer like any other.
  Stack.FillLayerRect(23, 0, 0, 10, 10, 0x123456);
  EXPECT_EQ(Stack.LayerPixels(23)->GetPixel(1, 1), 0xFF123456u);
  Stack.DeleteLayer(23);
  EXPECT_EQ(Stack.LastIndex(), 22);
  EXPECT_TRUE(Stack.CanAddLayer());
}

TEST(LayerStack, AnUnknownBlendModeChangesNothing) {
  TLayerMng Stack(kW, kH);
  const TStackState Before = StateOf(Stack);
  Stack.AddLayer(TBlendMode(4));
  Stack.SetLayerMode(0, TBlendMode(255));
  EXPECT_EQ(StateOf(Stack), Before);
}

TEST(LayerStack, DuplicateCopiesTheActiveLayerOntoTheTop) {
  TLayerMng Stack(kW, kH);
  AddTagged(Stack, 3);
  Stack.SetActive(1);
  Stack.SetLayerMode(1, bmAdd);
  Stack.SetLayerVisible(1, false);
  Stack.SaveUndoRect(1, 0, 0, 8, 8);
  Stack.FillLayerRect(1, 0, 0, 8, 8, 0x00FF00);
  Stack.DuplicateLayer(1);
  ASSERT_EQ(Stack.LastIndex(), 3);
  EXPECT_EQ(Stack.ActiveIndex(), 3);
  const TLayer& Source = *Stack.Layer(1);
  const TLayer& Copy = *Stack.Layer(3);
  EXPECT_EQ(Copy.Mode(), bmAdd);
  EXPECT_EQ(Copy.Opacity(), 20);
  EXPECT_EQ(Copy.Visible(), 0);
  EXPECT_EQ(Checksum(Copy.Pixels()), Checksum(Source.Pixels()));
  EXPECT_EQ(Checksum(Copy.Thumbnail()), Checksum(Source.Thumbnail()));
  // The undo history is copied with the layer, and the two are independent from then on: undoing
  // layer 3 leaves the green fill in layer 1.
  EXPECT_EQ(Copy.UndoCount(), 1);
  int32_t X, Y, W, H;
  Stack.Undo(3, X, Y, W, H);
  EXPECT_EQ(W, 8);
  EXPECT_EQ(Stack.LayerPixels(3)->GetPixel(1, 1), 0xFFFFFFu);  // white since the switch to add
  EXPECT_EQ(Stack.LayerPixels(1)->GetPixel(1, 1), 0xFF00FF00u);
}

TEST(LayerStack, DeleteMakesTheLayerInTheDeletedPlaceActive) {
  TLayerMng Stack(kW, kH);
  AddTagged(Stack, 4);
  ASSERT_EQ(Stack.ActiveIndex(), 3);
  Stack.SaveUndo(2);
  // Layers 2 and 3 move down to 1 and 2, so a layer number kept in a slot from before would name
  // the wrong layer. The tag in FlowPixels(1) shows that the copy was made anew for the layer with
  // tag 30.
  Stack.DeleteLayer(1);
  EXPECT_EQ(Tags(Stack), (std::vector<int32_t>{10, 30, 40}));
  EXPECT_EQ(Stack.ActiveIndex(), 1);
  EXPECT_EQ(Stack.Layer(1)->UndoCount(), 1);  // the history moved with the layer
  EXPECT_TRUE(Stack.Flow().Holds(1));
  EXPECT_EQ(Stack.FlowPixels(1).GetPixel(5, 5), TagColour(30));

  Stack.DeleteLayer(2);  // the top one: the one below it becomes active
  EXPECT_EQ(Tags(Stack), (std::vector<int32_t>{10, 30}));
  EXPECT_EQ(Stack.ActiveIndex(), 1);
  EXPECT_EQ(Stack.Layer(2), nullptr);

  Stack.DeleteLayer(0);
  EXPECT_EQ(Tags(Stack), (std::vector<int32_t>{30}));
  EXPECT_EQ(Stack.ActiveIndex(), 0);
  const TStackState One = StateOf(Stack);
  Stack.DeleteLayer(0);
  EXPECT_EQ(StateOf(Stack), One);
}

TEST(LayerStack, MoveLayerShiftsTheLayersBetweenAndActivatesTheMovedOne) {
  struct TCase {
    int32_t From, To;
    std::vector<int32_t> Order;
  };
  // From 0 to 2 takes 10 out of 10, 20, 30, lets 20 and 30 drop by one and puts 10 on top. The
  // four cases cover both directions, over one step and over two.
  for (const TCase& C : std::vector<TCase>{{0, 2, {20, 30, 10}},
                                           {2, 0, {30, 10, 20}},
                                           {1, 2, {10, 30, 20}},
                                           {1, 0, {20, 10, 30}}}) {
    TLayerMng Stack(kW, kH);
    AddTagged(Stack, 3);
    Stack.SaveUndo(C.From);
    Stack.MoveLayer(C.From, C.To);
    EXPECT_EQ(Tags(Stack), C.Order) << C.From << " -> " << C.To;
    EXPECT_EQ(Stack.ActiveIndex(), C.To);
    EXPECT_EQ(Stack.Layer(C.To)->UndoCount(), 1);
    EXPECT_TRUE(Stack.Flow().Holds(C.To));
    EXPECT_EQ(Stack.FlowPixels(C.To).GetPixel(5, 5), TagColour(C.Order[size_t(C.To)]));
  }
  TLayerMng Stack(kW, kH);
  AddTagged(Stack, 3);
  // Layer 1 is active, not the one being moved, so this also shows that a move onto itself does
  // not activate the layer.
  Stack.SetActive(1);
  const TStackState Before = StateOf(Stack);
  Stack.MoveLayer(2, 2);
  EXPECT_EQ(StateOf(Stack), Before);
}

TEST(LayerStack, SetActivePreparesTheSlotAndPrepareLayerSlotOnlyThat) {
  TLayerMng Stack(kW, kH);
  AddTagged(Stack, 3);
  Stack.SetActive(0);
  EXPECT_EQ(Stack.ActiveIndex(), 0);
  EXPECT_EQ(Stack.Flow().SlotLayer(0), 0);
  EXPECT_EQ(Stack.FlowPixels(0).GetPixel(5, 5), TagColour(10));
  Stack.PrepareLayerSlot(2);
  EXPECT_EQ(Stack.ActiveIndex(), 0);
  EXPECT_EQ(Stack.Flow().SlotLayer(0), 2);
  EXPECT_EQ(Stack.FlowPixels(2).GetPixel(5, 5), TagColour(30));
  // Four slots, as in a session: each participant's layer keeps its copy.
  Stack.Flow().SetSlotCount(4);
  // Slot 0 still holds layer 2, and the newly opened slots have never been used, so layers 1 and 0
  // go there and evict nothing.
  Stack.SetActive(1);
  Stack.PrepareLayerSlot(0);
  EXPECT_TRUE(Stack.Flow().Holds(0));
  EXPECT_TRUE(Stack.Flow().Holds(1));
  EXPECT_TRUE(Stack.Flow().Holds(2));
}

TEST(LayerStack, SoloTwiceHidesTheLayerThenShowsOnlyIt) {
  TLayerMng Stack(kW, kH);
  AddTagged(Stack, 4);
  // Solo depends on the layer's own state: a visible layer is hidden and all others shown, a
  // hidden one becomes the only visible layer.
  Stack.SoloLayer(2);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Stack.LayerVisible(i), i != 2) << i;
  Stack.SoloLayer(2);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Stack.LayerVisible(i), i == 2) << i;
  // From mixed visibility, a visible layer's solo shows all others.
  Stack.SetLayerVisible(0, true);
  Stack.SoloLayer(0);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Stack.LayerVisible(i), i != 0) << i;
}

TEST(LayerStack, AttributeSettersStoreTheirValues) {
  TLayerMng Stack(kW, kH);
  AddTagged(Stack, 2);
  Stack.SetLayerVisible(0, false);
  Stack.SetLayerOpacity(0, 0);
  EXPECT_FALSE(Stack.LayerVisible(0));
  EXPECT_EQ(Stack.LayerOpacity(0), 0);
  Stack.SetLayerVisible(0, true);
  EXPECT_EQ(Stack.Layer(0)->Visible(), 1);
  Stack.SetPaperColor(0x123456);
  EXPECT_EQ(Stack.PaperColor(), 0x123456u);
}

TEST(LayerStack, SetLayerModeKeepsPixelsAndRefreshesOnlyTheActiveWorkingCopy) {
  TLayerMng Stack(kW, kH);
  AddTagged(Stack, 2);  // layer 1 active, held by the one slot
  // The switch changes the background from white to 0, so areas without a tile would turn black;
  // they get white tiles to keep each pixel's value. The layer is active and in the slot, so its
  // copy is refreshed, which also brings in the tag written past it.
  Stack.SetLayerMode(1, bmAdd);
  const TBlockImage& Pixels = *Stack.LayerPixels(1);
  EXPECT_EQ(Pixels.Background(), 0u);
  EXPECT_EQ(Pixels.GetPixel(5, 5), TagColour(20));
  EXPECT_EQ(Pixels.GetPixel(100, 60), 0xFFFFFFu);  // former empty tiles now hold white
  EXPECT_EQ(Stack.FlowPixels(1).Background(), 0u);
  EXPECT_EQ(Checksum(Stack.FlowPixels(1)), Checksum(Pixels));

  // Not active: its own pixels change meaning, the slot is left alone.
  Stack.SetLayerMode(0, bmSubtract);
  EXPECT_EQ(Stack.LayerPixels(0)->GetPixel(100, 60), 0xFFFFFFu);
  EXPECT_EQ(Stack.Flow().SlotLayer(0), 1);
  EXPECT_EQ(Checksum(Stack.FlowPixels(1)), Checksum(Pixels));
}

TEST(LayerStack, ModeChangeOfTheActiveLayerLeavesAnotherLayersWorkingCopyAlone) {
  // A replayed stroke on layer 1 took the only slot while layer 0 is active.
  TLayerMng Stack(kW, kH);
  AddTagged(Stack, 2);
  Stack.SetActive(0);
  Stack.Flow().PrepareSlot(1, *Stack.LayerPixels(1));
  Stack.Flow().SetBusy(1, true);
  Stack.FlowPixels(1).SetPixel(20, 20, 0xFF0000FF);
  Stack.Flow().SetBusy(1, false);
  ASSERT_EQ(Stack.Flow().SlotLayer(0), 1);
  const uint64_t Working = Checksum(Stack.FlowPixels(1));

  // No slot holds layer 0, so there is no copy to refresh. Asking the flow for layer 0's image
  // here would give slot 0 by fallback, and writing to it would destroy layer 1's stroke.
  Stack.SetLayerMode(0, bmAdd);
  EXPECT_EQ(Stack.Flow().SlotLayer(0), 1);
  EXPECT_EQ(Checksum(Stack.FlowPixels(1)), Working);
  EXPECT_EQ(Stack.FlowPixels(1).GetPixel(5, 5), TagColour(20));
  EXPECT_EQ(Stack.FlowPixels(1).Background(), 0xFFFFFFu);
}

// Thumbnails are rendered when looked at; whatever ran before, a look must
// show the thumbnail of the layer's pixels as they are.
TEST(LayerStack, ALookAtAThumbnailShowsThePixelsAsTheyAre) {
  TLayerMng Stack(300, 200);
  Stack.AddLayer(bmMultiply);
  // Later edits build on earlier ones: the second saves the area that the third fills and the
  // fourth brings back. The last updates a thumbnail that the look after the step before has
  // already made current.
  const std::vector<std::function<void()>> Edits = {
      [&] { Stack.FillLayerRect(0, 10, 20, 150, 90, 0x203040); },
      [&] { Stack.SaveUndoRect(1, 100, 0, 64, 64); },
      [&] { Stack.FillLayerRect(1, 100, 0, 64, 64, 0xA0B0C0); },
      [&] {
        int32_t X, Y, W, H;
        Stack.Undo(1, X, Y, W, H);
      },
      [&] { Stack.ClearLayerRect(0, 0, 0, 40, 200); },
      [&] { Stack.Layer(0)->UpdateThumbnailRect(0, 0, 300, 200); },
  };
  // 18 steps for six edits. Step * 7 leaves the same remainder by 6 as Step does, so they run in
  // list order, three times over; another list length can give another order.
  for (size_t Step = 0; Step < Edits.size() * 3; ++Step) {
    Edits[(Step * 7) % Edits.size()]();
    for (int32_t i = 0; i <= Stack.LastIndex(); ++i) {
      TLayer Fresh(Stack.Layer(i)->Mode());
      Fresh.SetSize(300, 200);
      Stack.Layer(i)->Pixels().CloneTo(Fresh.Pixels());
      Fresh.UpdateThumbnail();
      const TTC& Shown = *Stack.LayerThumbnail(i);
      ASSERT_EQ(Checksum(Shown), Checksum(Fresh.Thumbnail())) << "step " << Step << " layer " << i;
    }
  }
}

TEST(LayerStack, PixelEditsKeepTheWorkingCopyAndThumbnailInStep) {
  TLayerMng Stack(kW, kH);
  AddTagged(Stack, 2);
  Stack.FillLayerRect(0, 0, 0, kW, kH, 0x0000FF);  // not active: its slot is taken over
  EXPECT_EQ(Stack.Flow().SlotLayer(0), 0);
  EXPECT_EQ(Stack.ActiveIndex(), 1);
  const TLayer& L = *Stack.Layer(0);
  EXPECT_EQ(L.Pixels().GetPixel(10, 10), 0xFF0000FFu);
  EXPECT_EQ(Checksum(Stack.FlowPixels(0)), Checksum(L.Pixels()));
  EXPECT_EQ(L.Thumbnail().GetPixel(3, 3) & 0xFFFFFFu, 0x0000FFu);

  Stack.ClearLayerRect(0, 0, 0, kW, kH);
  EXPECT_EQ(L.Pixels().TileCount(), 0);
  EXPECT_EQ(Stack.FlowPixels(0).TileCount(), 0);  // pruned as well
  EXPECT_EQ(L.Thumbnail().GetPixel(3, 3) & 0xFFFFFFu, 0xFFFFFFu);

  Stack.FillLayerRect(0, 0, 0, 10, 10, 0x00FF00);
  // Moves the green square by (20, 30): its pixel (5, 5) is then at (25, 35), and the area it left
  // is background again.
  Stack.OffsetLayer(0, 20, 30);
  EXPECT_EQ(L.Pixels().GetPixel(25, 35), 0xFF00FF00u);
  EXPECT_EQ(L.Pixels().GetPixel(5, 5), 0xFFFFFFu);
  Stack.FlipLayerHorizontal(0);
  // A flip sends x to 129 - x, here 25 to 104; the next one sends y from 35 to 34, and the half
  // turn undoes both.
  EXPECT_EQ(L.Pixels().GetPixel(kW - 1 - 25, 35), 0xFF00FF00u);
  Stack.FlipLayerVertical(0);
  EXPECT_EQ(L.Pixels().GetPixel(kW - 1 - 25, kH - 1 - 35), 0xFF00FF00u);
  Stack.Rotate180Layer(0);
  EXPECT_EQ(L.Pixels().GetPixel(25, 35), 0xFF00FF00u);
  Stack.NegateLayer(0);
  EXPECT_EQ(L.Pixels().GetPixel(25, 35) & 0xFFFFFFu, 0xFF00FFu);
  EXPECT_EQ(Checksum(Stack.FlowPixels(0)), Checksum(L.Pixels()));
  Stack.ClearLayer(0);
  EXPECT_EQ(L.Pixels().TileCount(), 0);
  EXPECT_EQ(Stack.FlowPixels(0).GetPixel(25, 35), 0xFFFFFFu);
}

TEST(LayerStack, PolygonFillAndClearGoThroughATemporarySelection) {
  TLayerMng Stack(kW, kH);
  TSelectMng Selection(kW, kH);
  const std::vector<TPoint> Triangle{{10, 10}, {60, 10}, {10, 60}};
  // The same fill made by hand: the polygon's coverage as alpha.
  TBlockChannel Mask;
  Mask.SetSize(kW, kH);
  FillPolygon(Mask, std::span<const TPoint>(Triangle));
  TBlockImage Expected;
  Expected.SetSize(kW, kH);
  TintThroughMask(Expected, Mask, 0, 0, kW, kH, 0xFF00FF00);

  Stack.FillLayerPolygon(0, Selection, Triangle, 3, 0x00FF00);
  const TBlockImage& Pixels = *Stack.LayerPixels(0);
  EXPECT_EQ(Checksum(Pixels), Checksum(Expected));
  // The slanted edge runs along x + y = 70, so (20, 20) is inside and (55, 55) outside.
  EXPECT_NE(Pixels.GetPixel(20, 20) & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(Pixels.GetPixel(55, 55), 0xFFFFFFu);
  EXPECT_TRUE(Selection.IsEmpty(0));
  EXPECT_EQ(Checksum(Stack.FlowPixels(0)), Checksum(Pixels));

  // Clearing is tinting with white through the same mask. On a partly covered edge pixel some
  // green can remain, so the expected image goes on from the filled one instead of starting
  // afresh.
  TintThroughMask(Expected, Mask, 0, 0, kW, kH, 0xFFFFFFFF);
  Stack.ClearLayerPolygon(0, Selection, Triangle, 3);
  EXPECT_EQ(Checksum(Pixels), Checksum(Expected));
  EXPECT_EQ(Pixels.GetPixel(20, 20) & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_TRUE(Selection.IsEmpty(0));

  // The next whole fill, through the emptied entry, covers everything.
  Stack.FillLayer(Selection.CurrentEntry(), 0, 0x0000FF);
  EXPECT_EQ(Pixels.GetPixel(kW - 1, kH - 1), 0xFF0000FFu);
}

TEST(LayerStack, PasteReplacesTheLayerFromTheTopLeftCorner) {
  TLayerMng Stack(kW, kH);
  Stack.FillLayerRect(0, 0, 0, kW, kH, 0x0000FF);
  TTC Bitmap;
  Bitmap.SetSize(200, 20);  // wider than the picture
  Bitmap.Fill(0x00FF0000);
  Bitmap.SetPixel(199, 0, 0x00000000);
  Stack.PasteBitmap(0, Bitmap);
  const TBlockImage& Pixels = *Stack.LayerPixels(0);
  EXPECT_EQ(Pixels.GetPixel(0, 0), 0xFFFF0000u);  // marker bytes set
  EXPECT_EQ(Pixels.GetPixel(kW - 1, 19), 0xFFFF0000u);
  // Rows below the bitmap lose the earlier blue: a paste replaces the layer, it does not draw over
  // it.
  EXPECT_EQ(Pixels.GetPixel(0, 20), 0xFFFFFFu);
  EXPECT_EQ(Pixels.GetPixel(kW - 1, kH - 1), 0xFFFFFFu);
  EXPECT_EQ(Checksum(Stack.FlowPixels(0)), Checksum(Pixels));
  EXPECT_EQ(Stack.Layer(0)->Thumbnail().GetPixel(0, 0) & 0xFFFFFFu, 0xFF0000u);

  TTC Empty;
  Empty.SetSize(5, 5);
  Empty.Fill(0);
  Stack.PasteBitmap(0, TCanvasSourceForTest(Empty), 0, 5);
  EXPECT_EQ(Pixels.TileCount(), 0);
}

TEST(LayerStack, WholePictureEditsTouchOnlyVisibleLayers) {
  TLayerMng Stack(kW, kH);
  AddTagged(Stack, 3);
  Stack.SetLayerVisible(1, false);
  Stack.FlipVisibleHorizontal();
  EXPECT_EQ(Stack.LayerPixels(0)->GetPixel(kW - 1 - 5, 5), TagColour(10));
  EXPECT_EQ(Stack.LayerPixels(1)->GetPixel(5, 5), TagColour(20));
  EXPECT_EQ(Stack.LayerPixels(2)->GetPixel(kW - 1 - 5, 5), TagColour(30));
  EXPECT_EQ(Stack.ActiveIndex(), 2);
  EXPECT_TRUE(Stack.Flow().Holds(2));
  EXPECT_EQ(Checksum(Stack.FlowPixels(2)), Checksum(*Stack.LayerPixels(2)));
  Stack.FlipVisibleVertical();
  // Both flips together are a half turn, so this second half turn brings the tags back to (5, 5).
  Stack.Rotate180Visible();
  EXPECT_EQ(Stack.LayerPixels(0)->GetPixel(5, 5), TagColour(10));
  EXPECT_EQ(Stack.LayerPixels(1)->GetPixel(5, 5), TagColour(20));
  Stack.NegateVisible();
  // Negation inverts all 32 bits, the top byte included: 0xFF0A141E becomes 0x00F5EBE1, and white
  // 0x00FFFFFF becomes 0xFF000000.
  EXPECT_EQ(Stack.LayerPixels(0)->GetPixel(5, 5), ~TagColour(10));
  EXPECT_EQ(Stack.LayerPixels(0)->GetPixel(50, 50), 0xFF000000u);  // white negated, all tiles
  EXPECT_EQ(Stack.LayerPixels(1)->GetPixel(50, 50), 0xFFFFFFu);
  EXPECT_EQ(Stack.Layer(0)->Thumbnail().GetPixel(20, 10) & 0xFFFFFFu, 0u);
}

TEST(LayerStack, UndoRestoresPixelsAndTheWorkingCopy) {
  TLayerMng Stack(kW, kH);
  // Set to 1 so that the zeros after an undo with empty history prove that the call wrote them.
  int32_t X = 1, Y = 1, W = 1, H = 1;
  const TStackState Fresh = StateOf(Stack);
  Stack.Undo(0, X, Y, W, H);
  EXPECT_EQ((std::vector<int32_t>{X, Y, W, H}), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(StateOf(Stack), Fresh);

  Stack.SaveUndoRect(0, 10, 20, 30, 40);
  // The fill reaches past the saved rectangle, and undo restores just what was saved: (15, 25)
  // turns white again, (5, 5) stays blue. An edit has to save the whole area it is going to
  // change.
  Stack.FillLayerRect(0, 0, 0, kW, kH, 0x0000FF);
  EXPECT_TRUE(Stack.CanUndo(0));
  Stack.Undo(0, X, Y, W, H);
  EXPECT_EQ((std::vector<int32_t>{X, Y, W, H}), (std::vector<int32_t>{10, 20, 30, 40}));
  EXPECT_EQ(Stack.LayerPixels(0)->GetPixel(15, 25), 0xFFFFFFu);
  EXPECT_EQ(Stack.LayerPixels(0)->GetPixel(5, 5), 0xFF0000FFu);
  EXPECT_EQ(Checksum(Stack.FlowPixels(0)), Checksum(*Stack.LayerPixels(0)));
  EXPECT_FALSE(Stack.CanUndo(0));
  EXPECT_EQ(Stack.UndoMemory(), 0);

  Stack.SaveUndo(0);
  Stack.AddLayer(bmAdd);
  Stack.SaveUndo(1);
  Stack.ResetUndo(0);
  EXPECT_FALSE(Stack.CanUndo(0));
  EXPECT_TRUE(Stack.CanUndo(1));
  Stack.ResetAllUndo();
  EXPECT_FALSE(Stack.CanUndo(1));
}

TEST(LayerStack, UndoWithEverySlotBusyLeavesOtherWorkingCopiesAlone) {
  TLayerMng Stack(kW, kH);
  AddTagged(Stack, 2);  // slot 0 holds layer 1
  // The only slot is now out of reach, so layer 0's edits and undo work on its own pixels with no
  // copy to update.
  Stack.Flow().SetBusy(1, true);
  const uint64_t Working = Checksum(Stack.FlowPixels(1));
  Stack.SaveUndo(0);
  Stack.FillLayerRect(0, 0, 0, kW, kH, 0x0000FF);
  int32_t X, Y, W, H;
  Stack.Undo(0, X, Y, W, H);
  EXPECT_EQ(W, kW);
  EXPECT_EQ(Stack.LayerPixels(0)->GetPixel(50, 50), 0xFFFFFFu);
  EXPECT_EQ(Stack.Flow().SlotLayer(0), 1);
  EXPECT_EQ(Checksum(Stack.FlowPixels(1)), Working);
}

TEST(LayerStack, MemoryCountsFlowLayersAndUndo) {
  TLayerMng Stack(kW, kH);
  Stack.FillLayerRect(0, 0, 0, 64, 64, 0x0000FF);  // one tile in the layer and one in its copy
  Stack.AddLayer(bmAdd);
  Stack.FillLayerRect(1, 0, 0, 65, 1, 0x0000FF);  // two more, and the slot moved to layer 1
  Stack.SaveUndo(1);
  const int64_t Thumbs = Stack.Layer(0)->PixelMemory() - kTileBytes;
  // Three tiles in the layers, 1 + 2, and two in the working copy, which now belongs to layer 1;
  // undo memory is reported apart.
  EXPECT_EQ(Stack.PixelMemory(), 3 * kTileBytes + 2 * Thumbs + 2 * kTileBytes);
  EXPECT_EQ(Stack.UndoMemory(), 2 * kTileBytes);
}

// Every operation that takes a layer number, given one that names no layer.
TEST(LayerStack, LayerNumbersThatNameNoLayerChangeNothing) {
  // Each entry passes the bad number with otherwise valid arguments, so a refusal can only come
  // from the number. The name goes into the failure message.
  const std::vector<std::pair<std::string, std::function<void(TLayerMng&, TSelectMng&, int32_t)>>> Ops = {
      {"SetActive", [](TLayerMng& S, TSelectMng&, int32_t i) { S.SetActive(i); }},
      {"PrepareLayerSlot", [](TLayerMng& S, TSelectMng&, int32_t i) { S.PrepareLayerSlot(i); }},
      {"DuplicateLayer", [](TLayerMng& S, TSelectMng&, int32_t i) { S.DuplicateLayer(i); }},
      {"DeleteLayer", [](TLayerMng& S, TSelectMng&, int32_t i) { S.DeleteLayer(i); }},
      {"MoveLayer from", [](TLayerMng& S, TSelectMng&, int32_t i) { S.MoveLayer(i, 0); }},
      {"MoveLayer to", [](TLayerMng& S, TSelectMng&, int32_t i) { S.MoveLayer(1, i); }},
      {"CombineLower", [](TLayerMng& S, TSelectMng&, int32_t i) { EXPECT_FALSE(S.CombineLower(i)); }},
      {"SetLayerVisible", [](TLayerMng& S, TSelectMng&, int32_t i) { S.SetLayerVisible(i, false); }},
      {"SetLayerOpacity", [](TLayerMng& S, TSelectMng&, int32_t i) { S.SetLayerOpacity(i, 7); }},
      {"SoloLayer", [](TLayerMng& S, TSelectMng&, int32_t i) { S.SoloLayer(i); }},
      {"SetLayerMode", [](TLayerMng& S, TSelectMng&, int32_t i) { S.SetLayerMode(i, bmSubtract); }},
      {"ClearLayer", [](TLayerMng& S, TSelectMng&, int32_t i) { S.ClearLayer(i); }},
      {"FillLayer", [](TLayerMng& S, TSelectMng& Sel, int32_t i) { S.FillLayer(Sel.CurrentEntry(), i, 0x10); }},
      {"ClearLayerRect", [](TLayerMng& S, TSelectMng&, int32_t i) { S.ClearLayerRect(i, 0, 0, 50, 50); }},
      {"FillLayerRect", [](TLayerMng& S, TSelectMng&, int32_t i) { S.FillLayerRect(i, 0, 0, 50, 50, 0x10); }},
      {"OffsetLayer", [](TLayerMng& S, TSelectMng&, int32_t i) { S.OffsetLayer(i, 3, 4); }},
      {"FlipLayerVertical", [](TLayerMng& S, TSelectMng&, int32_t i) { S.FlipLayerVertical(i); }},
      {"FlipLayerHorizontal", [](TLayerMng& S, TSelectMng&, int32_t i) { S.FlipLayerHorizontal(i); }},
      {"NegateLayer", [](TLayerMng& S, TSelectMng&, int32_t i) { S.NegateLayer(i); }},
      {"Rotate180Layer", [](TLayerMng& S, TSelectMng&, int32_t i) { S.Rotate180Layer(i); }},
      {"ClearLayerPolygon",
       [](TLayerMng& S, TSelectMng& Sel, int32_t i) {
         const std::vector<TPoint> P{{0, 0}, {50, 0}, {0, 50}};
         S.ClearLayerPolygon(i, Sel, P, 3);
       }},
      {"FillLayerPolygon",
       [](TLayerMng& S, TSelectMng& Sel, int32_t i) {
         const std::vector<TPoint> P{{0, 0}, {50, 0}, {0, 50}};
         S.FillLayerPolygon(i, Sel, P, 3, 0x10);
       }},
      {"PasteBitmap",
       [](TLayerMng& S, TSelectMng&, int32_t i) {
         TTC B;
         B.SetSize(10, 10);
         B.Fill(0x20);
         S.PasteBitmap(i, B);
       }},
      {"SaveUndo", [](TLayerMng& S, TSelectMng&, int32_t i) { S.SaveUndo(i); }},
      {"SaveUndoRect", [](TLayerMng& S, TSelectMng&, int32_t i) { S.SaveUndoRect(i, 0, 0, 9, 9); }},
      {"Undo",
       [](TLayerMng& S, TSelectMng&, int32_t i) {
         int32_t X = 1, Y = 1, W = 1, H = 1;
         S.Undo(i, X, Y, W, H);
         EXPECT_EQ(X | Y | W | H, 0);
       }},
      {"ResetUndo", [](TLayerMng& S, TSelectMng&, int32_t i) { S.ResetUndo(i); }},
      {"Accessors",
       [](TLayerMng& S, TSelectMng&, int32_t i) {
         EXPECT_EQ(S.Layer(i), nullptr);
         EXPECT_EQ(S.LayerPixels(i), nullptr);
         EXPECT_EQ(S.LayerThumbnail(i), nullptr);
         EXPECT_FALSE(S.LayerVisible(i));
         EXPECT_EQ(S.LayerOpacity(i), 0);
         EXPECT_EQ(S.LayerMode(i), bmMultiply);
         EXPECT_FALSE(S.CanUndo(i));
         EXPECT_FALSE(S.CanCombineLower(i));
       }},
  };
  // With three layers, 3 is the first free number, 23 the last a full stack could have and 24 the
  // first beyond that; -1 and 255 lie further out on either side.
  for (const int32_t Bad : {-1, 3, 23, 24, 255}) {
    for (const auto& [Name, Op] : Ops) {
      TLayerMng Stack(kW, kH);
      AddTagged(Stack, 3);
      TSelectMng Selection(kW, kH);
      for (int32_t i = 0; i < 3; ++i) Stack.SaveUndo(i);
      // The middle layer is active, so a number clamped to 0 or 2 would show up as a change.
      Stack.SetActive(1);
      const TStackState Before = StateOf(Stack);
      Op(Stack, Selection, Bad);
      EXPECT_EQ(StateOf(Stack), Before) << Name << " " << Bad;
      EXPECT_TRUE(Selection.IsEmpty(0)) << Name << " " << Bad;
    }
  }
}

}  // namespace
}  // namespace quillora

// ---- merging ----

namespace quillora {
namespace {

// At 256 by 256, x and y run through all byte values, so one picture holds each of the 65536 pairs
// once.
constexpr int32_t kSide = 256;

// Every pixel of the layer from Fn(x, y), opaque.
template <class Fn>
void Paint(TLayerMng& Stack, int32_t Index, Fn&& Colour) {
  // Writes past the flow, as Tag does, so a merge sees these pixels while a working copy made
  // earlier does not have them. The mask drops what a colour function puts above 24 bits, such as
  // x + y shifted by 16.
  TBlockImage& Pixels = *Stack.LayerPixels(Index);
  for (int32_t y = 0; y < Pixels.Height(); ++y)
    for (int32_t x = 0; x < Pixels.Width(); ++x) Pixels.SetPixel(x, y, 0xFF000000u | (Colour(x, y) & 0xFFFFFFu));
  Pixels.PruneUniform();
}

uint32_t Grey(int32_t V) { return uint32_t(V) * 0x010101u; }

TTC Composite(const TLayerMng& Stack) {
  TTC Canvas;
  Canvas.SetSize(Stack.Width(), Stack.Height());
  Stack.ComposeAll(Canvas);
  return Canvas;
}

// Integer division rounds down, so the order of steps matters in the expected values: Fade(100,
// 20) is 2000 / 255 = 7.
int Fade(int A, int S) { return A == 255 ? S : A * S / 255; }

TEST(LayerStackCombine, VisibleMultiplyLayersMergeIntoTheLowestWithHiddenLayersKept) {
  TLayerMng Stack(kSide, kSide);
  Stack.AddLayer(bmAdd);  // hidden: does not count for the mode
  Stack.AddLayer(bmMultiply);
  Stack.AddLayer(bmMultiply);
  Stack.SetLayerVisible(1, false);
  Stack.SetLayerVisible(3, false);
  Tag(Stack, 1, 41);
  Tag(Stack, 3, 43);
  Stack.SetLayerOpacity(0, 128);
  Stack.SetLayerOpacity(2, 255);
  Paint(Stack, 0, [](int32_t x, int32_t) { return Grey(x); });
  Paint(Stack, 2, [](int32_t, int32_t y) { return Grey(y); });
  // Layers 0 and 2 are the visible ones and both multiply, so they merge into 0 and 2 disappears;
  // hidden 1 and 3 stay as 1 and 2.
  ASSERT_TRUE(Stack.CombineVisible());
  ASSERT_EQ(Stack.LastIndex(), 2);
  EXPECT_EQ(TagOf(Stack, 1), 41);
  EXPECT_EQ(TagOf(Stack, 2), 43);
  EXPECT_EQ(Stack.LayerMode(1), bmAdd);
  // Opacity 128 is now worked into the pixels; left on the layer it would fade them twice.
  EXPECT_EQ(Stack.LayerOpacity(0), 255);
  EXPECT_EQ(Stack.ActiveIndex(), 0);
  EXPECT_TRUE(Stack.Flow().Holds(0));
  const TBlockImage& Merged = *Stack.LayerPixels(0);
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x) {
      // For x = 55: 128 * 200 / 255 = 100, so the faded value is 155; with y = 100 the pixel is
      // 155 * 100 / 255 = 60.
      const int Faded = 255 - 128 * (255 - x) / 255;
      const int Want = Faded * y / 255;  // white x faded first, x second
      ASSERT_EQ(Merged.GetPixel(x, y) & 0xFFFFFFu, Grey(Want)) << x << "," << y;
    }
}

TEST(LayerStackCombine, AddAndSubtractMergesKeepThePictureExactly) {
  for (const TBlendMode Mode : {bmAdd, bmSubtract}) {
    TLayerMng Stack(kSide, kSide);
    Stack.SetPaperColor(Mode == bmAdd ? 0x102030 : 0xF0E0D0);
    Stack.SetLayerMode(0, Mode);
    Stack.AddLayer(bmMultiply);
    Stack.AddLayer(Mode);
    Stack.AddLayer(Mode);
    Stack.SetLayerVisible(1, false);
    Paint(Stack, 0, [](int32_t x, int32_t y) { return uint32_t(x) | uint32_t(y) << 8 | uint32_t(x ^ y) << 16; });
    Paint(Stack, 2, [](int32_t x, int32_t y) { return uint32_t(y) | uint32_t(x) << 8 | uint32_t(x + y) << 16; });
    Paint(Stack, 3, [](int32_t x, int32_t y) { return Grey((x * 7 + y) & 255); });
    Stack.SetLayerOpacity(0, 77);
    Stack.SetLayerOpacity(2, 128);
    Stack.SetLayerOpacity(3, 254);
    // The picture can stay exact because clamping twice equals clamping once: for paper D,
    // min(255, D + min(255, a + b)) is min(255, D + a + b), and likewise for subtract at 0. The
    // amounts have been faded before they are added up.
    const uint64_t Before = Checksum(Composite(Stack));
    ASSERT_TRUE(Stack.CombineVisible()) << int(Mode);
    EXPECT_EQ(Stack.LastIndex(), 1);
    EXPECT_EQ(Stack.LayerMode(0), Mode);
    EXPECT_GT(Stack.LayerPixels(0)->TileCount(), 0);
    EXPECT_EQ(Checksum(Composite(Stack)), Before) << int(Mode);
  }
}

TEST(LayerStackCombine, RefusedCombinationsChangeNothing) {
  struct TCase {
    const char* Name;
    std::vector<TBlendMode> Modes;
    std::vector<bool> Visible;
  };
  // A merge needs at least two visible layers, all of one mode, and a mode other than reserved. In
  // the reserved case the hidden add layer is not what stops it: mixed modes count for visible
  // layers only.
  for (const TCase& C : std::vector<TCase>{{"mixed", {bmAdd, bmMultiply}, {true, true}},
                                           {"one visible", {bmMultiply, bmMultiply}, {true, false}},
                                           {"none visible", {bmMultiply, bmMultiply}, {false, false}},
                                           {"reserved", {bmReserved, bmReserved, bmAdd}, {true, true, false}},
                                           {"single layer", {bmMultiply}, {true}}}) {
    TLayerMng Stack(kW, kH);
    Stack.SetLayerMode(0, C.Modes[0]);
    for (size_t i = 1; i < C.Modes.size(); ++i) Stack.AddLayer(C.Modes[i]);
    for (size_t i = 0; i < C.Modes.size(); ++i) {
      Tag(Stack, int32_t(i), 10 + int32_t(i));
      Stack.SetLayerVisible(int32_t(i), C.Visible[i]);
    }
    Stack.SetActive(0);
    const TStackState Before = StateOf(Stack);
    EXPECT_FALSE(Stack.CombineVisible()) << C.Name;
    EXPECT_EQ(StateOf(Stack), Before) << C.Name;
  }
}

TEST(LayerStackCombine, CombineLowerMergesTheUpperLayerEvenWhenHidden) {
  TLayerMng Stack(kSide, kSide);
  Stack.AddLayer(bmAdd);
  Stack.AddLayer(bmMultiply);
  Tag(Stack, 2, 77);
  Stack.SetLayerOpacity(0, 90);
  Stack.SetLayerVisible(0, false);
  Stack.SetLayerOpacity(1, 100);
  Stack.SetLayerVisible(1, false);
  Paint(Stack, 0, [](int32_t x, int32_t) { return Grey(x); });
  Paint(Stack, 1, [](int32_t, int32_t y) { return Grey(y); });
  // The upper layer goes in with its own mode and opacity, hidden or not. The lower one keeps its
  // mode, opacity 90 and hidden state, for they still apply when the stack is drawn.
  ASSERT_TRUE(Stack.CombineLower(1));
  ASSERT_EQ(Stack.LastIndex(), 1);
  EXPECT_EQ(Stack.ActiveIndex(), 0);
  EXPECT_EQ(TagOf(Stack, 1), 77);  // the layer above moved down
  const TLayer& Lower = *Stack.Layer(0);
  EXPECT_EQ(Lower.Opacity(), 90);
  EXPECT_EQ(Lower.Visible(), 0);
  EXPECT_EQ(Lower.Mode(), bmMultiply);
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x)
      ASSERT_EQ(Lower.Pixels().GetPixel(x, y) & 0xFFFFFFu, Grey(std::min(255, x + Fade(100, y)))) << x << "," << y;

  // The lower layer's own opacity still applies to the merged pixels.
  Stack.SetLayerVisible(0, true);
  Stack.SetPaperColor(0x808080);
  const TTC Canvas = Composite(Stack);
  // S is 200 + 1000 / 255 = 203. Multiplied onto the paper's 128 at opacity 90: 90 * 52 / 255 =
  // 18, 255 - 18 = 237, and 128 * 237 / 255 = 118. The tagged layer above is white here and
  // changes nothing.
  const int S = std::min(255, 200 + Fade(100, 10));
  EXPECT_EQ(Canvas.GetPixel(200, 10) & 0xFFu, uint32_t(128 * (255 - 90 * (255 - S) / 255) / 255));

  ASSERT_TRUE(Stack.CombineLower(1));  // the top layer
  EXPECT_EQ(Stack.LastIndex(), 0);
  EXPECT_EQ(Stack.ActiveIndex(), 0);
  const TStackState One = StateOf(Stack);
  // Layer 0 has nothing below it to merge into.
  EXPECT_FALSE(Stack.CombineLower(0));
  EXPECT_EQ(StateOf(Stack), One);
}

TEST(LayerStackCombine, CombineLowerOfSubtractLayersKeepsThePicture) {
  TLayerMng Stack(kSide, kSide);
  Stack.SetLayerMode(0, bmSubtract);
  Stack.AddLayer(bmSubtract);
  Paint(Stack, 0, [](int32_t x, int32_t y) { return uint32_t(x) | uint32_t(y) << 8; });
  Paint(Stack, 1, [](int32_t x, int32_t y) { return uint32_t(y) | uint32_t(x) << 8 | 0x400000u; });
  // Only the upper layer is faded. The lower one has opacity 255, which the exact match needs,
  // since its opacity is applied to the merged sum afterwards.
  Stack.SetLayerOpacity(1, 100);
  const uint64_t Before = Checksum(Composite(Stack));
  ASSERT_TRUE(Stack.CombineLower(1));
  EXPECT_EQ(Stack.LayerMode(0), bmSubtract);
  EXPECT_EQ(Checksum(Composite(Stack)), Before);
  // The upper layer has 20, 10 and 0x40 there, faded to 7, 3 and 25, so the merged bytes are 17,
  // 23 and 25: 0x191711.
  EXPECT_EQ(Stack.LayerPixels(0)->GetPixel(10, 20) & 0xFFFFFFu,
            uint32_t(std::min(255, 10 + Fade(100, 20)) | std::min(255, 20 + Fade(100, 10)) << 8 |
                     Fade(100, 0x40) << 16));
}

}  // namespace
}  // namespace quillora
