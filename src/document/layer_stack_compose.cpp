#include <algorithm>
#include <array>
#include <span>

#include "core/tile_compose.h"
#include "document/layer_stack.h"

namespace quillora {

void BlendLayerToCanvas(const TBlockImage& Pixels, TBlendMode Mode, uint8_t Opacity, TTC& Canvas, int32_t SX,
                        int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY) {
  if (Opacity == 0) return;
  switch (Mode) {
    case bmMultiply:
      Pixels.MultiplyToCanvas(Canvas, SX, SY, W, H, DX, DY, Opacity);
      break;
    case bmAdd:
      Pixels.AddToCanvas(Canvas, SX, SY, W, H, DX, DY, Opacity);
      break;
    case bmSubtract:
      Pixels.SubtractToCanvas(Canvas, SX, SY, W, H, DX, DY, Opacity);
      break;
    default:
      break;  // bmReserved and unknown modes are never drawn
  }
}

namespace {

// The whole layer onto a picture-sized canvas.
void BlendWhole(const TLayer& L, TTC& Canvas) {
  BlendLayerToCanvas(L.Pixels(), L.Mode(), L.Opacity(), Canvas, 0, 0, L.Width(), L.Height(), 0, 0);
}

// Subtract layers are merged as the sum of what they take away, so the
// merged layer still takes it away; subtracting them from black would leave
// nothing.
void SumWhole(const TLayer& L, TTC& Canvas) {
  if (L.Opacity() != 0) L.Pixels().AddToCanvas(Canvas, 0, 0, L.Width(), L.Height(), 0, 0, L.Opacity());
}

// Cuts the span [A, A + N) to [0, Limit) and moves B with it; false when nothing is left.
bool CutSpan(int64_t& A, int64_t& N, int64_t& B, int64_t Limit) {
  if (A < 0) {
    N += A;
    B -= A;
    A = 0;
  }
  N = std::min(N, Limit - A);
  return N > 0;
}

}  // namespace

// ---- merging ----

bool TLayerMng::CombineVisible() {
  TBlendMode Mode;
  int32_t First, Count;
  if (!VisibleLayerInfo(Mode, First, Count)) return false;
  // A mode that is never drawn has no neutral colour to merge from.
  if (Mode == bmReserved) return false;
  const int32_t F = First;
  TTC Work;
  Work.SetSize(Width_, Height_);
  while (Count >= 2) {
    int32_t N = F + 1;
    while (!Layers_[size_t(N)]->Visible()) ++N;
    TLayer& Lower = *Layers_[size_t(F)];
    const TLayer& Upper = *Layers_[size_t(N)];
    Work.Fill(Mode == bmMultiply ? 0xFFFFFFFFu : 0xFF000000u);
    if (Mode == bmSubtract) {
      SumWhole(Lower, Work);
      SumWhole(Upper, Work);
    } else {
      BlendWhole(Lower, Work);
      BlendWhole(Upper, Work);
    }
    Lower.Pixels().LoadFromCanvas(Work);
    Lower.SetOpacity(255);
    DeleteLayer(N);
    VisibleLayerInfo(Mode, First, Count);
  }
  for (int32_t i = 0; i <= LastIndex_; ++i) Layers_[size_t(i)]->Pixels().PruneUniform();
  Layers_[size_t(F)]->UpdateThumbnail();
  Flow_.Reset();
  SetActive(0);
  return true;
}

bool TLayerMng::CombineLower(int32_t Index) {
  if (Index == 0 || !HasLayer(Index)) return false;
  {
    const TLayer& Upper = *Layers_[size_t(Index)];
    TLayer& Lower = *Layers_[size_t(Index - 1)];
    TTC Work;
    Work.SetSize(Upper.Width(), Upper.Height());
    Work.Fill(Lower.EmptyColor());
    Lower.Pixels().RenderToCanvas(Work, 0, 0);
    // The upper layer merges whether shown or not.
    if (Lower.Mode() == bmSubtract && Upper.Mode() == bmSubtract)
      SumWhole(Upper, Work);
    else
      BlendWhole(Upper, Work);
    Lower.Pixels().LoadFromCanvasPruned(Work);
  }
  if (Index != LastIndex_) RotateLayers(Index, LastIndex_);
  DeleteLayer(LastIndex_);
  Layers_[size_t(Index - 1)]->UpdateThumbnail();
  Flow_.Reset();
  SetActive(Index - 1);
  return true;
}

// ---- composition ----

void TLayerMng::ComposeImpl(TTC& Canvas, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t DX, int32_t DY,
                            int32_t FlowLayer, int32_t ShiftLayer, int32_t ShiftX, int32_t ShiftY) const {
  int64_t PX = X, PY = Y, PW = W, PH = H, CX = DX, CY = DY;
  if (!CutSpan(PX, PW, CX, Width_) || !CutSpan(PY, PH, CY, Height_)) return;
  // Canvas positions beyond 32 bits fall outside every canvas.
  if (CX < INT32_MIN || CX > INT32_MAX || CY < INT32_MIN || CY > INT32_MAX) return;
  std::array<TComposeLayer, kMaxLayers> Drawn;
  size_t Count = 0;
  for (int32_t i = 0; i <= LastIndex_; ++i) {
    const TLayer& L = *Layers_[size_t(i)];
    if (!L.Visible() || L.Opacity() == 0) continue;
    TComposeLayer& C = Drawn[Count];
    switch (L.Mode()) {
      case bmMultiply: C.Op = TBlendOp::Multiply; break;
      case bmAdd: C.Op = TBlendOp::Add; break;
      case bmSubtract: C.Op = TBlendOp::Subtract; break;
      default: continue;  // bmReserved and unknown modes are never drawn
    }
    C.Pixels = i == FlowLayer && Flow_.Holds(i) ? &Flow_.ImageFor(i) : &L.Pixels();
    C.Alpha = L.Opacity();
    C.Moved = i == ShiftLayer;
    C.ShiftX = C.Moved ? ShiftX : 0;
    C.ShiftY = C.Moved ? ShiftY : 0;
    ++Count;
  }
  ComposeLayers(BlendKernels(), std::span(Drawn.data(), Count), (PaperColor_ & 0xFFFFFFu) | 0xFF000000u, Canvas,
                int32_t(PX), int32_t(PY), int32_t(PW), int32_t(PH), int32_t(CX), int32_t(CY));
}

void TLayerMng::ComposeRect(TTC& Canvas, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t DX, int32_t DY,
                            int32_t FlowLayer) const {
  ComposeImpl(Canvas, X, Y, W, H, DX, DY, FlowLayer, -1, 0, 0);
}

void TLayerMng::ComposeAll(TTC& Canvas) const { ComposeImpl(Canvas, 0, 0, Width_, Height_, 0, 0, -1, -1, 0, 0); }

void TLayerMng::ComposeShifted(TTC& Canvas, int32_t ShiftLayer, int32_t ShiftX, int32_t ShiftY) const {
  ComposeImpl(Canvas, 0, 0, Width_, Height_, 0, 0, -1, ShiftLayer, ShiftX, ShiftY);
}

}  // namespace quillora
