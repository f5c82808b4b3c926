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
  RebuildAllPending();
  if (StrokeOpen(Brush)) {
    TNullPaperView Nowhere;
    int32_t RX, RY, RW, RH;
    EndStroke(Brush, Nowhere, RX, RY, RW, RH);
  }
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
  OpenStrokes_.push_back({&Brush, Layer, {}});
  return true;
}

void TPaper::StrokeTo(TStroke& Brush, TPaperView& View, float X, float Y, float Pressure) {
  RebuildAllPending(&Brush);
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
  // The working copy must be whole before it goes into the layer.
  RebuildAllPending();
  const int32_t Layer = Open->Layer;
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
    W = Right - Left;
    H = Bottom - Top;
  }
  TLayer& L = *Layers_->Layer(Layer);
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

void TPaper::DeferRebuild(TOpenStroke& Open, int32_t X, int32_t Y, int32_t W, int32_t H) {
  ForEachTilePiece(X, Y, W, H, [&](const TTilePiece& P) {
    const int32_t Left = P.TX * kTileSize + P.OffX, Top = P.TY * kTileSize + P.OffY;
    const TTileBox Piece{Left, Top, Left + P.PieceW, Top + P.PieceH};
    const auto [It, New] = Open.PendingRebuild.try_emplace(P.TY * kBlockGridSlots + P.TX, Piece);
    if (New) return;
    TTileBox& B = It->second;
    B = {std::min(B.Left, Piece.Left), std::min(B.Top, Piece.Top), std::max(B.Right, Piece.Right),
         std::max(B.Bottom, Piece.Bottom)};
  });
}

// A rebuild reads the layer's pixels and the stroke's coverage and writes
// the working copy: once all the segments are down, one rebuild of each
// changed pixel gives what a rebuild after every segment gave. Within a tile
// the box around the changed pieces is taken whole; its other pixels, which
// no segment reached, rebuild to what they already hold, and the tiles it
// touches are those the segments touched.
void TPaper::RebuildPending(TOpenStroke& Open) {
  if (Open.PendingRebuild.empty()) return;
  for (const auto& [Slot, B] : Open.PendingRebuild)
    FinishSegment(*Open.Brush, Open.Layer, B.Left, B.Top, B.Right - B.Left, B.Bottom - B.Top);
  Open.PendingRebuild.clear();
}

void TPaper::RebuildAllPending(const TStroke* Except) {
  for (TOpenStroke& Open : OpenStrokes_)
    if (Open.Brush != Except) RebuildPending(Open);
}

void TPaper::StrokeRefreshLayer(TPaperView& View, const TStroke& Brush, int32_t Layer, int32_t Left, int32_t Top,
                                int32_t Right, int32_t Bottom) {
  const int32_t L = std::max(Left, 0), T = std::max(Top, 0);
  const int32_t R = std::min(Right, Width()), B = std::min(Bottom, Height());
  if (R <= L || B <= T) return;
  const int32_t W = R - L, H = B - T;
  if (Headless_) {
    // Only the pen and blur2 rebuild, and only a stroke's own slot.
    TOpenStroke* Open = FindOpenStroke(Brush);
    if (Open && Open->Layer == Layer && (Brush.BrushTool == btPen || Brush.BrushTool == btBlur2) &&
        Layers_->Flow().Holds(Layer))
      DeferRebuild(*Open, L, T, W, H);
    else
      FinishSegment(Brush, Layer, L, T, W, H);
    return;
  }
  FinishSegment(Brush, Layer, L, T, W, H);
  // Fills the rectangle with the opaque paper colour before blending.
  Layers_->ComposeRect(Composite_, L, T, W, H, L, T, Layer);
  MarkPreview(L, T, W, H);
  ShowRect(View, L, T, W, H);
}

}  // namespace quillora
