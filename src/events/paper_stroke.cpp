/*
 * Carries brush strokes from their first point to the finished layer. BeginStroke claims the
 * working copy of the target layer, StrokeTo and DrawStraightStroke paint into that copy, and
 * EndStroke moves the result into the layer and gives the copy back. Several strokes can be open
 * at once; OpenStrokes_ ties each brush to the layer it began on. Each painted rectangle goes
 * through StrokeRefreshLayer, which recomposes and shows just that part.
 */
#include <algorithm>

#include "brush/dabs.h"
#include "events/paper.h"

namespace quillora {

// Brushes are told apart by address, not by content. The pointer leads into OpenStrokes_, so it
// must be used before an entry is added or erased.
TPaper::TOpenStroke* TPaper::FindOpenStroke(const TStroke& Brush) {
  for (TOpenStroke& S : OpenStrokes_)
    if (S.Brush == &Brush) return &S;
  return nullptr;
}

const TPaper::TOpenStroke* TPaper::FindOpenStroke(const TStroke& Brush) const {
  for (const TOpenStroke& S : OpenStrokes_)
    if (S.Brush == &Brush) return &S;
  return nullptr;
}

bool TPaper::StrokeOpen(const TStroke& Brush) const { return FindOpenStroke(Brush) != nullptr; }

bool TPaper::BeginStroke(TStroke& Brush, float X, float Y, float Pressure) {
  (void)Pressure;  // every stroke starts from zero pressure in the history
  if (!Layers_) return false;
  // A brush begun again without an end has its earlier stroke finished first, so a brush never has
  // two entries. Nobody waits for that rectangle, hence the null view and the unused results.
  if (StrokeOpen(Brush)) {
    TNullPaperView Nowhere;
    int32_t RX, RY, RW, RH;
    EndStroke(Brush, Nowhere, RX, RY, RW, RH);
  }
  // The layer is fixed here and kept in the open stroke; changing Brush.TargetLayer later does not
  // move a stroke under way.
  const int32_t Layer = Brush.TargetLayer;
  if (!Layers_->HasLayer(Layer)) return false;
  TFlowImage& Flow = Layers_->Flow();
  Layers_->PrepareLayerSlot(Layer);
  // With every slot busy there is no working copy of this layer; painting
  // into another layer's copy would corrupt that one.
  if (!Flow.Holds(Layer)) return false;
  Flow.SetBusy(Layer, true);
  const TLayer& L = *Layers_->Layer(Layer);
  Brush.StartStroke(L.Pixels(), int32_t(L.Mode()), X, Y);
  OpenStrokes_.push_back({&Brush, Layer});
  return true;
}

void TPaper::StrokeTo(TStroke& Brush, TPaperView& View, float X, float Y, float Pressure) {
  const TOpenStroke* Open = FindOpenStroke(Brush);
  if (!Open || !Layers_) return;
  const int32_t Layer = Open->Layer;
  if (!Layers_->HasLayer(Layer) || !Layers_->Flow().Holds(Layer)) return;
  Brush.AddPoint(X, Y, Pressure);
  Brush.RenderSegment(Layers_->FlowPixels(Layer), Layers_->FlowCoverage(Layer), *Layers_->LayerPixels(Layer));
  int32_t Left, Top, Right, Bottom;
  Brush.SegmentDirtyRect(Left, Top, Right, Bottom);
  StrokeRefreshLayer(View, Brush, Layer, Left, Top, Right, Bottom);
}

bool TPaper::EndStroke(TStroke& Brush, TPaperView& View, int32_t& X, int32_t& Y, int32_t& W, int32_t& H) {
  X = Y = W = H = 0;
  const auto Open = std::find_if(OpenStrokes_.begin(), OpenStrokes_.end(),
                                 [&](const TOpenStroke& S) { return S.Brush == &Brush; });
  if (Open == OpenStrokes_.end()) return false;
  const int32_t Layer = Open->Layer;
  // The entry goes before the checks below, so a stroke whose layer or working copy has vanished
  // is still closed. Layer had to be copied first, because erasing ends the iterator.
  OpenStrokes_.erase(Open);
  if (!Layers_ || !Layers_->HasLayer(Layer) || !Layers_->Flow().Holds(Layer)) return false;

  // A stroke whose points all fell where nothing is drawn touched nothing;
  // the region's stale bounds belong to an earlier stroke and may cover
  // another participant's stroke in the same working copy.
  if (!Brush.StrokeRect.Empty) {
    int32_t Left, Top, Right, Bottom;
    Brush.StrokeDirtyRect(Left, Top, Right, Bottom);
    X = Left;
    Y = Top;
    // Right and bottom are exclusive: bounds 10, 20, 30, 50 give X 10, Y 20, W 20, H 30. An
    // untouched stroke keeps the four zeros set at the top.
    W = Right - Left;
    H = Bottom - Top;
  }
  TLayer& L = *Layers_->Layer(Layer);
  // The undo copy must be taken before the next line overwrites the layer's old pixels.
  L.SaveUndoRect(X, Y, W, H);
  Layers_->FlowPixels(Layer).CopyRectTo(L.Pixels(), X, Y, W, H, X, Y);
  Layers_->FlowCoverage(Layer).FillRect(X, Y, W, H, 0);
  Layers_->Flow().SetBusy(Layer, false);
  L.UpdateThumbnailRect(X, Y, W, H);
  if (Session_ == 1) StrokeRefreshLayer(View, Brush, Layer, X, Y, X + W, Y + H);
  return true;
}

void TPaper::DrawStraightStroke(TStroke& Brush, TPaperView& View, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (!BeginStroke(Brush, float(X1), float(Y1), 1.0f)) return;
  // BeginStroke has just succeeded, so the lookup cannot return null.
  const int32_t Layer = FindOpenStroke(Brush)->Layer;
  Brush.DrawSegment(Layers_->FlowPixels(Layer), Layers_->FlowCoverage(Layer), float(X1), float(Y1), 1.0f, float(X2),
                    float(Y2), 1.0f, *Layers_->LayerPixels(Layer));
  int32_t Left, Top, Right, Bottom;
  Brush.SegmentDirtyRect(Left, Top, Right, Bottom);
  StrokeRefreshLayer(View, Brush, Layer, Left, Top, Right, Bottom);
  int32_t X, Y, W, H;
  EndStroke(Brush, View, X, Y, W, H);
}

void TPaper::StrokeRefresh(TPaperView& View, const TStroke& Brush, int32_t Left, int32_t Top, int32_t Right,
                           int32_t Bottom) {
  if (!Layers_) return;
  const TOpenStroke* Open = FindOpenStroke(Brush);
  // A brush with no open stroke is refreshed on the layer it is aimed at now.
  const int32_t Layer = Open ? Open->Layer : Brush.TargetLayer;
  if (!Layers_->HasLayer(Layer)) return;
  StrokeRefreshLayer(View, Brush, Layer, Left, Top, Right, Bottom);
}

void TPaper::FinishSegment(const TStroke& Brush, int32_t Layer, int32_t X, int32_t Y, int32_t W, int32_t H) {
  // Only a slot of the layer's own may be rebuilt; the fallback slot belongs
  // to some other layer.
  if (!Layers_->Flow().Holds(Layer)) return;
  const TBlockImage& Pixels = *Layers_->LayerPixels(Layer);
  TBlockImage& Flow = Layers_->FlowPixels(Layer);
  const TBlockChannel& Coverage = Layers_->FlowCoverage(Layer);
  // The pen rectangle is rebuilt from the layer's untouched pixels and tinted once through the
  // whole coverage, so refreshing the same place again does not tint it twice. The blur also reads
  // the layer and writes the working copy. Other tools keep what the segment drew.
  if (Brush.BrushTool == btPen) {
    Pixels.CopyRectTo(Flow, X, Y, W, H, X, Y);
    TintThroughMask(Flow, Coverage, X, Y, W, H, Brush.Colour);
  } else if (Brush.BrushTool == btBlur2) {
    BlurThroughMask(Pixels, Flow, Coverage, X, Y, W, H);
  }
}

void TPaper::StrokeRefreshLayer(TPaperView& View, const TStroke& Brush, int32_t Layer, int32_t Left, int32_t Top,
                                int32_t Right, int32_t Bottom) {
  // Dabs may reach over the canvas edge: on a canvas 100 wide, a range of -5 to 120 becomes 0 to
  // 100. A rectangle wholly outside ends here, before any composing.
  const int32_t L = std::max(Left, 0), T = std::max(Top, 0);
  const int32_t R = std::min(Right, Width()), B = std::min(Bottom, Height());
  if (R <= L || B <= T) return;
  const int32_t W = R - L, H = B - T;
  FinishSegment(Brush, Layer, L, T, W, H);
  // Fills the rectangle with the opaque paper colour before blending.
  Layers_->ComposeRect(Composite_, L, T, W, H, L, T, Layer);
  UpdatePreviewRect(L, T, W, H);
  ShowRect(View, L, T, W, H);
}

}  // namespace quillora
