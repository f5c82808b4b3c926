#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/workers.h"
#include "document/layer_stack.h"

// The stack is composed a tile at a time, every layer's tile into one
// buffer; the reference here is the plain walk it replaced: fill the
// rectangle with the paper, then blend whole layers one after another.

namespace quillora {
namespace {

constexpr int32_t kWidth = 300, kHeight = 200;  // neither a multiple of the tile side
constexpr uint8_t kOpacities[] = {0, 1, 128, 254, 255};
constexpr TBlendMode kModes[] = {bmMultiply, bmAdd, bmSubtract};

class TRandom {
 public:
  explicit TRandom(uint32_t Seed) : State_(Seed) {}
  uint32_t Next() {
    State_ ^= State_ << 13;
    State_ ^= State_ >> 17;
    State_ ^= State_ << 5;
    return State_;
  }

 private:
  uint32_t State_;
};

// Cuts [A, A + N) to [0, Limit), moving B with it; false when nothing is left.
bool Cut(int64_t& A, int64_t& N, int64_t& B, int64_t Limit) {
  if (A < 0) {
    N += A;
    B -= A;
    A = 0;
  }
  N = std::min(N, Limit - A);
  return N > 0;
}

// The layer-at-a-time composition, as the stack did it before.
void ReferenceCompose(const TLayerMng& Stack, TTC& Canvas, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t DX,
                      int32_t DY, int32_t FlowLayer, int32_t ShiftLayer, int32_t ShiftX, int32_t ShiftY) {
  int64_t PX = X, PY = Y, PW = W, PH = H, CX = DX, CY = DY;
  if (!Cut(PX, PW, CX, Stack.Width()) || !Cut(PY, PH, CY, Stack.Height())) return;
  Canvas.FillRect(int32_t(CX), int32_t(CY), int32_t(PW), int32_t(PH), (Stack.PaperColor() & 0xFFFFFFu) | 0xFF000000u);
  for (int32_t i = 0; i <= Stack.LastIndex(); ++i) {
    const TLayer& L = *Stack.Layer(i);
    if (!L.Visible()) continue;
    const TBlockImage& Source = i == FlowLayer && Stack.Flow().Holds(i) ? Stack.FlowPixels(i) : L.Pixels();
    int64_t SX = PX, SY = PY, SW = PW, SH = PH, TX = CX, TY = CY;
    if (i == ShiftLayer) {
      SX -= ShiftX;
      SY -= ShiftY;
      if (!Cut(SX, SW, TX, Source.Width()) || !Cut(SY, SH, TY, Source.Height())) continue;
    }
    BlendLayerToCanvas(Source, L.Mode(), L.Opacity(), Canvas, int32_t(SX), int32_t(SY), int32_t(SW), int32_t(SH),
                       int32_t(TX), int32_t(TY));
  }
}

// Random pixels, marker bytes included, in about two tiles of three; the
// rest of each layer empty.
void PaintSparse(TBlockImage& Pixels, TRandom& R) {
  for (int32_t TY = 0; TY <= Pixels.LastTileY(); ++TY)
    for (int32_t TX = 0; TX <= Pixels.LastTileX(); ++TX) {
      if (R.Next() % 3 == 0) continue;
      TTC* Tile = Pixels.GetOrCreateTile(TX, TY);
      for (int32_t y = 0; y < kTileSize; ++y)
        for (int32_t x = 0; x < kTileSize; ++x) Tile->Row(y)[x] = R.Next();
    }
}

// Every mode at every opacity of the table, one layer each in a shuffled
// order, with a hidden layer and a reserved one among them.
void BuildTableStack(TLayerMng& Stack) {
  TRandom R(0xC0FFEEu);
  Stack.SetPaperColor(0x00D0B090);
  Stack.SetLayerMode(0, bmMultiply);
  PaintSparse(*Stack.LayerPixels(0), R);
  int32_t Index = 0;
  for (const TBlendMode Mode : kModes)
    for (const uint8_t Opacity : kOpacities) {
      Stack.AddLayer(Mode);
      ++Index;
      Stack.SetLayerOpacity(Index, Opacity);
      PaintSparse(*Stack.LayerPixels(Index), R);
    }
  for (const TBlendMode Mode : {bmAdd, bmReserved}) {
    Stack.AddLayer(Mode);
    ++Index;
    PaintSparse(*Stack.LayerPixels(Index), R);
  }
  Stack.SetLayerVisible(Index - 1, false);
  for (int32_t i = 1; i < Index; i += 2) Stack.MoveLayer(i, Index - i);
}

// Runs of layers of one mode and opacity, as a tile's layers are blended
// together in one pass: each run broken by a layer at opacity 0, a hidden
// one, tiles of one colour and the slots each layer leaves empty.
void BuildRunStack(TLayerMng& Stack) {
  TRandom R(0xBEEF5u);
  Stack.SetPaperColor(0x00406080);
  PaintSparse(*Stack.LayerPixels(0), R);
  int32_t Index = 0;
  for (const TBlendMode Mode : kModes)
    for (const uint8_t Opacity : {uint8_t(255), uint8_t(128)})
      for (int32_t k = 0; k < 3; ++k) {
        Stack.AddLayer(Mode);
        ++Index;
        Stack.SetLayerOpacity(Index, k == 1 && Opacity == 128 ? 0 : Opacity);
        PaintSparse(*Stack.LayerPixels(Index), R);
        if (k == 2) Stack.LayerPixels(Index)->FillTile(1, 1, 0xFF336699);
        if (k == 1 && Opacity == 255) Stack.SetLayerVisible(Index, false);
      }
}

// Canvas contents the composition must leave alone where it does not write.
void Scribble(TTC& Canvas) {
  TRandom R(0x5CA1Eu);
  for (int32_t y = 0; y < Canvas.Height(); ++y)
    for (int32_t x = 0; x < Canvas.Width(); ++x) Canvas.Row(y)[x] = R.Next();
}

bool SameBytes(const TTC& A, const TTC& B) {
  return A.Width() == B.Width() && A.Height() == B.Height() &&
         std::memcmp(A.Data(), B.Data(), size_t(A.Width()) * size_t(A.Height()) * 4) == 0;
}

struct TRectCase {
  const char* Name;
  int32_t CanvasW, CanvasH;
  int32_t X, Y, W, H, DX, DY;
};

constexpr TRectCase kRects[] = {
    {"whole picture", kWidth, kHeight, 0, 0, kWidth, kHeight, 0, 0},
    {"inner rectangle off the tile grid", 220, 150, 37, 21, 150, 99, 5, 7},
    {"rectangle past the picture's edges", 180, 180, -20, 150, 400, 90, 3, 2},
    {"canvas smaller than the rectangle", 70, 50, 0, 0, kWidth, kHeight, -13, -9},
    {"single pixel", 10, 10, 129, 64, 1, 1, 4, 4},
    {"one tile row", kWidth, 64, 0, 128, kWidth, 64, 0, -64},
    {"nothing of the canvas", 50, 50, 0, 0, 40, 40, 60, 0},
};

class TileMajorCompose : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { SetWorkerThreads(GetParam()); }
  void TearDown() override { SetWorkerThreads(0); }
};

TEST_P(TileMajorCompose, RectanglesMatchTheLayerAtATimeWalk) {
  TLayerMng Stack(kWidth, kHeight);
  BuildTableStack(Stack);
  for (const TRectCase& C : kRects) {
    TTC Got, Want;
    Got.SetSize(C.CanvasW, C.CanvasH);
    Want.SetSize(C.CanvasW, C.CanvasH);
    Scribble(Got);
    Scribble(Want);
    Stack.ComposeRect(Got, C.X, C.Y, C.W, C.H, C.DX, C.DY);
    ReferenceCompose(Stack, Want, C.X, C.Y, C.W, C.H, C.DX, C.DY, -1, -1, 0, 0);
    EXPECT_TRUE(SameBytes(Got, Want)) << C.Name;
  }
}

TEST_P(TileMajorCompose, WorkingCopyOfAHeldLayerMatches) {
  TLayerMng Stack(kWidth, kHeight);
  BuildTableStack(Stack);
  for (const int32_t Layer : {0, 4, 13}) {
    Stack.SetActive(Layer);
    TRandom R(uint32_t(Layer) + 7);
    PaintSparse(Stack.FlowPixels(Layer), R);  // a stroke in flight
    TTC Got, Want;
    Got.SetSize(kWidth, kHeight);
    Want.SetSize(kWidth, kHeight);
    Stack.ComposeRect(Got, 10, 30, 250, 140, 10, 30, Layer);
    ReferenceCompose(Stack, Want, 10, 30, 250, 140, 10, 30, Layer, -1, 0, 0);
    EXPECT_TRUE(SameBytes(Got, Want)) << "flow layer " << Layer;
  }
}

TEST_P(TileMajorCompose, MovedLayerMatches) {
  TLayerMng Stack(kWidth, kHeight);
  BuildTableStack(Stack);
  struct TShift {
    int32_t Layer, DX, DY;
  };
  for (const TShift S : {TShift{2, -3, 2}, TShift{5, 70, -33}, TShift{9, kWidth, 0}, TShift{11, -1000, 5000},
                         TShift{14, 64, 64}}) {
    TTC Got, Want;
    Got.SetSize(kWidth, kHeight);
    Want.SetSize(kWidth, kHeight);
    Stack.ComposeShifted(Got, S.Layer, S.DX, S.DY);
    ReferenceCompose(Stack, Want, 0, 0, kWidth, kHeight, 0, 0, -1, S.Layer, S.DX, S.DY);
    EXPECT_TRUE(SameBytes(Got, Want)) << "layer " << S.Layer << " moved by " << S.DX << "," << S.DY;
  }
}

TEST_P(TileMajorCompose, RunsOfOneModeMatch) {
  TLayerMng Stack(kWidth, kHeight);
  BuildRunStack(Stack);
  for (const TRectCase& C : {kRects[0], kRects[1]}) {
    TTC Got, Want;
    Got.SetSize(C.CanvasW, C.CanvasH);
    Want.SetSize(C.CanvasW, C.CanvasH);
    Stack.ComposeRect(Got, C.X, C.Y, C.W, C.H, C.DX, C.DY);
    ReferenceCompose(Stack, Want, C.X, C.Y, C.W, C.H, C.DX, C.DY, -1, -1, 0, 0);
    EXPECT_TRUE(SameBytes(Got, Want)) << C.Name;
  }
  // A moved layer inside a run.
  TTC Got, Want;
  Got.SetSize(kWidth, kHeight);
  Want.SetSize(kWidth, kHeight);
  Stack.ComposeShifted(Got, 2, 64, 0);
  ReferenceCompose(Stack, Want, 0, 0, kWidth, kHeight, 0, 0, -1, 2, 64, 0);
  EXPECT_TRUE(SameBytes(Got, Want)) << "moved";
}

INSTANTIATE_TEST_SUITE_P(Workers, TileMajorCompose, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int32_t>& I) {
                           return std::to_string(I.param) + (I.param == 1 ? "Worker" : "Workers");
                         });

}  // namespace
}  // namespace quillora
