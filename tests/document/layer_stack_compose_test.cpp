#include "document/layer_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace quillora {
namespace {

constexpr int32_t kSide = 256;

// One byte of the composite by the mode table, worked out from scratch.
int Expected(TBlendMode Mode, int D, int S, int A) {
  if (A == 0) return D;
  switch (Mode) {
    case bmMultiply: {
      const int Whitened = A == 255 ? S : 255 - A * (255 - S) / 255;
      return D * Whitened / 255;
    }
    case bmAdd:
      return std::min(255, D + (A == 255 ? S : A * S / 255));
    case bmSubtract:
      return std::max(0, D - (A == 255 ? S : A * S / 255));
    default:
      return D;
  }
}

int Byte(uint32_t Pixel, int Shift) { return int(Pixel >> Shift) & 0xFF; }

template <class Fn>
void Paint(TBlockImage& Pixels, Fn&& Colour) {
  for (int32_t y = 0; y < Pixels.Height(); ++y)
    for (int32_t x = 0; x < Pixels.Width(); ++x) Pixels.SetPixel(x, y, 0xFF000000u | Colour(x, y));
}

// Over black paper an opaque add layer lays down d exactly; the layer above
// is the one under test with s. Blue sees every (d, s) = (x, y), green every
// (y, x); red a third mix.
uint32_t Under(int32_t x, int32_t y) { return uint32_t(x) | uint32_t(y) << 8 | uint32_t((x * 5 + y) & 255) << 16; }
uint32_t Over(int32_t x, int32_t y) { return uint32_t(y) | uint32_t(x) << 8 | uint32_t((x + y * 3) & 255) << 16; }

TEST(LayerCompose, EveryModeMatchesItsFormulaForAllBytePairs) {
  for (const TBlendMode Mode : {bmMultiply, bmAdd, bmSubtract}) {
    TLayerMng Stack(kSide, kSide);
    Stack.SetPaperColor(0);
    Stack.SetLayerMode(0, bmAdd);
    Paint(*Stack.LayerPixels(0), Under);
    Stack.AddLayer(Mode);
    Paint(*Stack.LayerPixels(1), Over);
    for (const int A : {0, 1, 128, 254, 255}) {
      Stack.SetLayerOpacity(1, uint8_t(A));
      TTC Canvas;
      Canvas.SetSize(kSide, kSide);
      Stack.ComposeAll(Canvas);
      for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
          const uint32_t Got = Canvas.GetPixel(x, y), D = Under(x, y), S = Over(x, y);
          ASSERT_EQ(Got >> 24, 0xFFu);
          for (const int Shift : {0, 8, 16})
            ASSERT_EQ(Byte(Got, Shift), Expected(Mode, Byte(D, Shift), Byte(S, Shift), A))
                << "mode " << int(Mode) << " opacity " << A << " at " << x << "," << y << " byte " << Shift / 8;
        }
    }
  }
}

TEST(LayerCompose, PaperShowsThroughEmptyHiddenAndReservedLayers) {
  TLayerMng Stack(100, 80);
  Stack.SetPaperColor(0x00123456);
  Stack.AddLayer(bmAdd);
  Stack.AddLayer(bmSubtract);
  Stack.AddLayer(bmReserved);
  Stack.AddLayer(bmMultiply);
  for (int32_t i = 0; i <= 4; ++i) Stack.SetLayerOpacity(i, 128);
  Paint(*Stack.LayerPixels(3), [](int32_t, int32_t) { return 0x00FF00FFu; });
  Paint(*Stack.LayerPixels(4), [](int32_t, int32_t) { return 0x000000u; });
  Stack.SetLayerVisible(4, false);
  TTC Canvas;
  Canvas.SetSize(100, 80);
  Canvas.Fill(0);
  Stack.ComposeAll(Canvas);
  EXPECT_TRUE(Canvas.IsUniform(0x123456));
  EXPECT_EQ(Canvas.GetPixel(50, 50), 0xFF123456u);
}

// Two overlapping squares in each mode: enough to see which pixels a form reads.
void Scene(TLayerMng& Stack) {
  Stack.SetPaperColor(0x406080);
  Stack.FillLayerRect(0, 10, 10, 60, 40, 0x80C0FF);
  Stack.AddLayer(bmAdd);
  Stack.FillLayerRect(1, 30, 20, 50, 50, 0x204060);
  Stack.SetLayerOpacity(1, 200);
  Stack.AddLayer(bmSubtract);
  Stack.FillLayerRect(2, 0, 40, 90, 20, 0x302010);
}

TEST(LayerCompose, RectangleFormMatchesTheWholePictureAndStaysInsideIt) {
  TLayerMng Stack(100, 80);
  Scene(Stack);
  TTC Whole;
  Whole.SetSize(100, 80);
  Stack.ComposeAll(Whole);

  TTC Part;
  Part.SetSize(60, 60);
  Part.Fill(0x00ABCDEF);
  // Picture rectangle (70, 50, 40, 40) reaches past the picture: only
  // (70..99, 50..79) is written, at canvas (5, 7).
  Stack.ComposeRect(Part, 70, 50, 40, 40, 5, 7);
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 60; ++x) {
      const int32_t PX = x - 5 + 70, PY = y - 7 + 50;
      const bool Inside = x >= 5 && y >= 7 && PX < 100 && PY < 80;
      ASSERT_EQ(Part.GetPixel(x, y), Inside ? Whole.GetPixel(PX, PY) : 0x00ABCDEFu) << x << "," << y;
    }

  // Nothing of the picture: nothing written.
  Part.Fill(0x00ABCDEF);
  Stack.ComposeRect(Part, -50, 0, 50, 80, 0, 0);
  Stack.ComposeRect(Part, 0, 0, 0, 10, 0, 0);
  EXPECT_TRUE(Part.IsUniform(0xABCDEF));
}

TEST(LayerCompose, FlowFormDrawsTheWorkingCopyOfAHeldLayer) {
  TLayerMng Stack(100, 80);
  Scene(Stack);
  Stack.SetActive(1);
  Stack.FlowPixels(1).FillRect(0, 0, 20, 20, 0xFFFFFFFF);  // a stroke in flight
  TTC Plain, WithFlow;
  Plain.SetSize(100, 80);
  WithFlow.SetSize(100, 80);
  Stack.ComposeRect(Plain, 0, 0, 100, 80, 0, 0);
  Stack.ComposeRect(WithFlow, 0, 0, 100, 80, 0, 0, 1);
  EXPECT_EQ(Plain.GetPixel(5, 5), 0xFF406080u);
  // Paper plus white added at opacity 200 (each byte + 200) saturates every byte.
  EXPECT_EQ(WithFlow.GetPixel(5, 5), 0xFFFFFFFFu);
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 20; x < 100; ++x) ASSERT_EQ(WithFlow.GetPixel(x, y), Plain.GetPixel(x, y));

  // A layer no slot holds is drawn from its pixels, not from slot 0's image.
  TTC Unheld;
  Unheld.SetSize(100, 80);
  Stack.ComposeRect(Unheld, 0, 0, 100, 80, 0, 0, 0);
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 100; ++x) ASSERT_EQ(Unheld.GetPixel(x, y), Plain.GetPixel(x, y));
}

TEST(LayerCompose, ShiftedFormMatchesTheLayerMovedByOffset) {
  for (const auto& [DX, DY] : std::initializer_list<std::pair<int32_t, int32_t>>{{-3, 2}, {25, -30}, {100, 0}}) {
    TLayerMng Shown(100, 80), Moved(100, 80);
    Scene(Shown);
    Scene(Moved);
    Moved.OffsetLayer(1, DX, DY);
    TTC A, B;
    A.SetSize(100, 80);
    B.SetSize(100, 80);
    Shown.ComposeShifted(A, 1, DX, DY);
    Moved.ComposeAll(B);
    for (int32_t y = 0; y < 80; ++y)
      for (int32_t x = 0; x < 100; ++x) ASSERT_EQ(A.GetPixel(x, y), B.GetPixel(x, y)) << DX << "," << DY;
  }
}

}  // namespace
}  // namespace quillora
