#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "brush/coverage.h"
#include "core/block_image.h"
#include "core/true_canvas.h"
#include "core/true_canvas_dc.h"
#include "document/blend_mode.h"
#include "document/flow_image.h"
#include "document/layer.h"
#include "document/selection.h"

namespace quillora {

inline constexpr int32_t kMaxLayers = 24;

// The layers of one picture, bottom first, over the paper colour, with the
// active layer and the flow buffers that strokes paint into. Every change to
// a layer goes through here. A layer number that names no layer (events from
// files and peers can carry any byte) changes nothing; so does a blend mode
// above bmReserved.
class TLayerMng {
 public:
  // One empty multiply layer, active.
  TLayerMng(int32_t Width, int32_t Height);
  TLayerMng(const TLayerMng&) = delete;
  TLayerMng& operator=(const TLayerMng&) = delete;
  ~TLayerMng();

  // ---- size, paper, structure ----
  int32_t Width() const { return Width_; }
  int32_t Height() const { return Height_; }
  // Only the size given to new layers; the caller re-sizes existing ones.
  void SetPaperSize(int32_t Width, int32_t Height);
  uint32_t PaperColor() const { return PaperColor_; }
  void SetPaperColor(uint32_t Colour) { PaperColor_ = Colour; }

  int32_t LastIndex() const { return LastIndex_; }
  int32_t LayerCount() const { return LastIndex_ + 1; }
  int32_t ActiveIndex() const { return ActiveIndex_; }
  bool HasLayer(int32_t Index) const { return Index >= 0 && Index <= LastIndex_; }

  TFlowImage& Flow() { return Flow_; }
  const TFlowImage& Flow() const { return Flow_; }

  // Prepares the layer's flow slot, then makes it active.
  void SetActive(int32_t Index);
  // Only the preparing: selecting a layer in a session, where the active
  // layer is each participant's own.
  void PrepareLayerSlot(int32_t Index);
  // New empty layer on top, made active.
  void AddLayer(TBlendMode Mode);
  // A copy of the active layer (callers pass its index) on top, made active.
  void DuplicateLayer(int32_t Index);
  // The layer that takes the deleted one's place becomes active.
  void DeleteLayer(int32_t Index);
  // The moved layer becomes active.
  void MoveLayer(int32_t From, int32_t To);
  // Merges every visible layer into the lowest visible one; false and no
  // change unless at least two are visible and all share one drawable mode.
  bool CombineVisible();
  // Merges layer Index into the one below it, which becomes active; false
  // for layer 0 or no such layer.
  bool CombineLower(int32_t Index);

  bool CanAddLayer() const { return LastIndex_ <= kMaxLayers - 2; }
  bool CanDeleteLayer() const { return LastIndex_ > 0; }
  bool CanCombineLower(int32_t Index) const { return Index != 0 && HasLayer(Index); }
  bool CanUndo(int32_t Index) const;
  // Count of visible layers, and index and mode of the lowest one; true when
  // at least two are visible and all of them have that mode.
  bool VisibleLayerInfo(TBlendMode& Mode, int32_t& First, int32_t& Count) const;

  // ---- attributes ----
  void SetLayerVisible(int32_t Index, bool Visible);
  void SetLayerOpacity(int32_t Index, uint8_t Opacity);
  // A visible layer: all shown, then it hidden. A hidden one: all hidden, then it shown.
  void SoloLayer(int32_t Index);
  void SetLayerMode(int32_t Index, TBlendMode Mode);

  // ---- pixel edits of one layer; each keeps the layer's working copy in step ----
  void ClearLayer(int32_t Index);
  void FillLayer(const TSelectEntry& Entry, int32_t Index, uint32_t Colour);
  void ClearLayerRect(int32_t Index, int32_t X, int32_t Y, int32_t W, int32_t H);
  void FillLayerRect(int32_t Index, int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Colour);
  void OffsetLayer(int32_t Index, int32_t DX, int32_t DY);
  void FlipLayerVertical(int32_t Index);
  void FlipLayerHorizontal(int32_t Index);
  void NegateLayer(int32_t Index);
  void Rotate180Layer(int32_t Index);
  // The polygon goes into the current selection entry as a temporary mask;
  // entry 0 is empty again afterwards. Count is held to 0..Points.size().
  void ClearLayerPolygon(int32_t Index, TSelectMng& Selection, std::span<const TPoint> Points, int32_t Count);
  void FillLayerPolygon(int32_t Index, TSelectMng& Selection, std::span<const TPoint> Points, int32_t Count,
                        uint32_t Colour);
  // The layer becomes the W x H source at (0, 0); the rest of the picture
  // empty. Targets the active layer, whose slot is already prepared.
  void PasteBitmap(int32_t Index, const TPixelSource& Source, int32_t W, int32_t H);
  void PasteBitmap(int32_t Index, const TTC& Bitmap);

  // ---- whole-picture edits of the visible layers ----
  void FlipVisibleVertical();
  void FlipVisibleHorizontal();
  void NegateVisible();
  void Rotate180Visible();

  // ---- undo ----
  void SaveUndo(int32_t Index);
  void SaveUndoRect(int32_t Index, int32_t X, int32_t Y, int32_t W, int32_t H);
  // The restored rectangle; all zero when there was nothing to undo.
  void Undo(int32_t Index, int32_t& X, int32_t& Y, int32_t& W, int32_t& H);
  void ResetUndo(int32_t Index);
  void ResetAllUndo();

  // ---- accessors; null, or the neutral value, for a number that names no layer ----
  TLayer* Layer(int32_t Index) { return HasLayer(Index) ? Layers_[size_t(Index)].get() : nullptr; }
  const TLayer* Layer(int32_t Index) const { return HasLayer(Index) ? Layers_[size_t(Index)].get() : nullptr; }
  TBlockImage* LayerPixels(int32_t Index);
  const TBlockImage* LayerPixels(int32_t Index) const;
  TBlendMode LayerMode(int32_t Index) const;
  uint8_t LayerOpacity(int32_t Index) const;
  bool LayerVisible(int32_t Index) const;
  const TTC* LayerThumbnail(int32_t Index) const;
  // The layer's working copy and coverage; slot 0's when no slot holds it.
  TBlockImage& FlowPixels(int32_t Index) { return Flow_.ImageFor(Index); }
  const TBlockImage& FlowPixels(int32_t Index) const { return Flow_.ImageFor(Index); }
  TBlockChannel& FlowCoverage(int32_t Index) { return Flow_.CoverageFor(Index); }
  const TBlockChannel& FlowCoverage(int32_t Index) const { return Flow_.CoverageFor(Index); }

  // Flow buffers plus every layer's pixels and thumbnail; every layer's undo.
  int64_t PixelMemory() const;
  int64_t UndoMemory() const;

  // ---- composition ----
  // Picture rectangle (X, Y, W, H), cut to the picture, into Canvas at
  // (DX, DY): the opaque paper colour, then every visible layer bottom to
  // top by its mode and opacity. FlowLayer, when a slot holds it, is drawn
  // from its working copy instead of its pixels (a stroke in flight).
  void ComposeRect(TTC& Canvas, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t DX, int32_t DY,
                   int32_t FlowLayer = -1) const;
  // The whole picture into Canvas at (0, 0), from the layers' pixels.
  void ComposeAll(TTC& Canvas) const;
  // The whole picture with layer ShiftLayer drawn moved by (ShiftX, ShiftY).
  void ComposeShifted(TTC& Canvas, int32_t ShiftLayer, int32_t ShiftX, int32_t ShiftY) const;

 private:
  void CreateLayerAt(int32_t Slot, TBlendMode Mode);
  void FreeLayerAt(int32_t Slot);
  // Moves the layer at From to To, the layers between closing up; the same
  // layers as copying each one a place along, without the copies.
  void RotateLayers(int32_t From, int32_t To);
  // Empty tiles of the layer's working copy and pixels go; thumbnail re-rendered.
  void LayerChanged(int32_t Index);
  void Prepare(int32_t Index);
  void Refresh(int32_t Index);
  // Prepare, Edit(layer), refresh, finish.
  template <class Fn>
  void EditLayer(int32_t Index, Fn&& Edit);
  template <class Fn>
  void EditVisible(Fn&& Edit);
  void PolygonFill(int32_t Index, TSelectMng& Selection, std::span<const TPoint> Points, int32_t Count,
                   bool Clear, uint32_t Colour);
  void ComposeImpl(TTC& Canvas, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t DX, int32_t DY,
                   int32_t FlowLayer, int32_t ShiftLayer, int32_t ShiftX, int32_t ShiftY) const;

  uint32_t PaperColor_ = 0xFFFFFF;
  int32_t Width_ = 0;
  int32_t Height_ = 0;
  int32_t LastIndex_ = 0;
  int32_t ActiveIndex_ = 0;
  TFlowImage Flow_;
  std::array<std::unique_ptr<TLayer>, kMaxLayers> Layers_;
};

// One layer blended into a canvas by its mode: source rectangle (SX, SY, W, H)
// of Pixels to (DX, DY). bmReserved and opacity 0 draw nothing.
void BlendLayerToCanvas(const TBlockImage& Pixels, TBlendMode Mode, uint8_t Opacity, TTC& Canvas, int32_t SX,
                        int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY);

}  // namespace quillora
