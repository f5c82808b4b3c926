/*
 * Manages the ordered layers of a picture, the active one among them, and keeps the working copies
 * in Flow_ matched to the layers they mirror. An edit of one layer runs in a fixed order: a slot
 * is prepared, the layer's own pixels change, the slot is refreshed from them, then both are
 * pruned and the thumbnail is marked stale. Working copies are found by layer number, so
 * operations that renumber layers reset Flow_ and activate a layer again. No edit here saves an
 * undo snapshot; the caller does that beforehand.
 */
#include "document/layer_stack.h"

#include <algorithm>

namespace quillora {

namespace {

// Accepts the values from 0 up to and including bmReserved.
bool KnownMode(TBlendMode Mode) { return uint8_t(Mode) <= uint8_t(bmReserved); }

// A canvas read as a pixel source: rows top-down, black beyond its edges.
class TCanvasSource final : public TPixelSource {
 public:
  explicit TCanvasSource(const TTC& Canvas) : Canvas_(Canvas) {}
  // Fills all Count pixels whatever the canvas holds: with Count 10 and a canvas 6 wide, 6 pixels
  // are copied and 4 set to 0. A row outside the canvas gives 10 zeros.
  void ReadRow(int32_t Y, int32_t Count, uint32_t* Out) const override {
    const bool HasRow = Canvas_.HasPixels() && Y >= 0 && Y < Canvas_.Height();
    const int32_t Have = HasRow ? std::min(Count, Canvas_.Width()) : 0;
    if (Have > 0) std::copy_n(Canvas_.Row(Y), Have, Out);
    for (int32_t i = std::max(Have, 0); i < Count; ++i) Out[i] = 0;
  }

 private:
  // Only a reference, so the canvas has to outlive the source.
  const TTC& Canvas_;
};

}  // namespace

TLayerMng::TLayerMng(int32_t Width, int32_t Height) {
  // Comes first because CreateLayerAt sizes the layer from these sides.
  SetPaperSize(Width, Height);
  CreateLayerAt(0, bmMultiply);
  Layers_[0]->Clear();
  SetActive(0);
}

TLayerMng::~TLayerMng() = default;

// Layers that already exist keep their sides; only those created afterwards take the new ones.
void TLayerMng::SetPaperSize(int32_t Width, int32_t Height) {
  // The layers hold their sides to the same range.
  Width_ = std::clamp(Width, 0, kMaxTiledSide);
  Height_ = std::clamp(Height, 0, kMaxTiledSide);
}

// ---- structure ----

void TLayerMng::CreateLayerAt(int32_t Slot, TBlendMode Mode) {
  auto Layer = std::make_unique<TLayer>(Mode);
  Layer->SetSize(Width_, Height_);
  // Destroys a layer that was still in this place.
  Layers_[size_t(Slot)] = std::move(Layer);
}

// Leaves a null entry; adjusting LastIndex_ is up to the caller.
void TLayerMng::FreeLayerAt(int32_t Slot) { Layers_[size_t(Slot)].reset(); }

// Moves one layer from From to To and shifts those between by one. With layers A B C D, From 1 and
// To 3 give A C D B, while From 3 and To 1 give A D B C. Only the owning pointers move, so the
// undo rings and thumbnails travel with their layers.
void TLayerMng::RotateLayers(int32_t From, int32_t To) {
  const auto First = Layers_.begin();
  if (From < To)
    std::rotate(First + From, First + From + 1, First + To + 1);
  else if (From > To)
    std::rotate(First + To, First + From, First + From + 1);
  // A layer copied into its new place would also have been pruned.
  for (int32_t i = std::min(From, To); i <= std::max(From, To); ++i)
    if (Layers_[size_t(i)]) Layers_[size_t(i)]->Pixels().PruneUniform();
}

// Needs an existing layer. Does nothing if a slot already holds it, and leaves it without a slot
// when all of them are busy.
void TLayerMng::Prepare(int32_t Index) { Flow_.PrepareSlot(Index, Layers_[size_t(Index)]->Pixels()); }

void TLayerMng::Refresh(int32_t Index) { Flow_.Refresh(Index, Layers_[size_t(Index)]->Pixels()); }

void TLayerMng::LayerChanged(int32_t Index) {
  TLayer& L = *Layers_[size_t(Index)];
  // Without this check ImageFor would fall back to slot 0, which may belong to another layer.
  if (Flow_.Holds(Index)) Flow_.ImageFor(Index).PruneUniform();
  L.Pixels().PruneUniform();
  L.MarkThumbnailStale();
}

void TLayerMng::SetActive(int32_t Index) {
  if (!HasLayer(Index)) return;
  // With all slots busy the layer still becomes active, just without a working copy.
  Prepare(Index);
  ActiveIndex_ = Index;
}

// Gives a layer a working copy without making it the active one.
void TLayerMng::PrepareLayerSlot(int32_t Index) {
  if (HasLayer(Index)) Prepare(Index);
}

void TLayerMng::AddLayer(TBlendMode Mode) {
  if (!KnownMode(Mode) || !CanAddLayer()) return;
  ++LastIndex_;
  CreateLayerAt(LastIndex_, Mode);
  // Sizing left the thumbnail white; clearing gives it the empty colour of the mode.
  Layers_[size_t(LastIndex_)]->Clear();
  Flow_.Reset();
  SetActive(LastIndex_);
}

void TLayerMng::DuplicateLayer(int32_t Index) {
  if (!HasLayer(Index) || !CanAddLayer()) return;
  ++LastIndex_;
  const TLayer& Source = *Layers_[size_t(ActiveIndex_)];
  CreateLayerAt(LastIndex_, Source.Mode());
  TLayer& Copy = *Layers_[size_t(LastIndex_)];
  // Brings the undo history along, so the copy can step back on its own.
  Copy.Assign(Source);
  Copy.Pixels().PruneUniform();
  Layers_[size_t(Index)]->UpdateThumbnail();
  Flow_.Reset();
  SetActive(LastIndex_);
}

// The layer that takes over is activated before the old one is freed and LastIndex_ drops.
// Deleting the top layer activates the one below it. With layers 0 to 3, deleting 1 moves it to
// place 3, activates the former layer 2 at place 1, and then frees place 3.
void TLayerMng::DeleteLayer(int32_t Index) {
  if (!HasLayer(Index) || !CanDeleteLayer()) return;
  if (Index == LastIndex_) {
    Flow_.Reset();
    SetActive(LastIndex_ - 1);
    FreeLayerAt(Index);
  } else {
    // Everything above moves down one place; the deleted layer ends on top.
    RotateLayers(Index, LastIndex_);
    Flow_.Reset();
    SetActive(Index);
    FreeLayerAt(LastIndex_);
  }
  --LastIndex_;
}

void TLayerMng::MoveLayer(int32_t From, int32_t To) {
  if (!HasLayer(From) || !HasLayer(To) || From == To) return;
  RotateLayers(From, To);
  // The numbers now name other layers. Without the reset a slot would count as holding its old
  // number, and PrepareSlot would keep the wrong pixels.
  Flow_.Reset();
  SetActive(To);
}

bool TLayerMng::CanUndo(int32_t Index) const { return HasLayer(Index) && Layers_[size_t(Index)]->UndoCount() >= 1; }

// True only when at least two layers are visible and all visible ones share a mode. Mode and First
// describe the lowest visible layer; with none visible they stay bmMultiply and -1. Visible layers
// 1 and 3 in one mode give First 1, Count 2 and true.
bool TLayerMng::VisibleLayerInfo(TBlendMode& Mode, int32_t& First, int32_t& Count) const {
  Mode = bmMultiply;
  First = -1;
  Count = 0;
  bool SameMode = true;
  for (int32_t i = 0; i <= LastIndex_; ++i) {
    const TLayer& L = *Layers_[size_t(i)];
    if (!L.Visible()) continue;
    if (Count == 0) {
      Mode = L.Mode();
      First = i;
    } else if (L.Mode() != Mode) {
      SameMode = false;
    }
    ++Count;
  }
  return Count >= 2 && SameMode;
}

// ---- attributes ----

void TLayerMng::SetLayerVisible(int32_t Index, bool Visible) {
  if (!HasLayer(Index)) return;
  TLayer& L = *Layers_[size_t(Index)];
  const uint8_t Value = Visible ? 1 : 0;
  if (L.Visible() != Value) L.SetVisible(Value);
}

void TLayerMng::SetLayerOpacity(int32_t Index, uint8_t Opacity) {
  if (!HasLayer(Index)) return;
  TLayer& L = *Layers_[size_t(Index)];
  if (L.Opacity() != Opacity) L.SetOpacity(Opacity);
}

// Gives the layer the opposite of its present visibility and all others the value it had. With
// three layers and layer 1 visible, the result is 1, 0, 1; a second call gives 0, 1, 0.
void TLayerMng::SoloLayer(int32_t Index) {
  if (!HasLayer(Index)) return;
  const uint8_t Others = Layers_[size_t(Index)]->Visible() ? 1 : 0;
  for (int32_t i = 0; i <= LastIndex_; ++i) Layers_[size_t(i)]->SetVisible(Others);
  Layers_[size_t(Index)]->SetVisible(Others ? 0 : 1);
}

void TLayerMng::SetLayerMode(int32_t Index, TBlendMode Mode) {
  if (!HasLayer(Index) || !KnownMode(Mode)) return;
  TLayer& L = *Layers_[size_t(Index)];
  // Saves the pass over the tiles that SetMode would make for nothing.
  if (L.Mode() == Mode) return;
  L.SetMode(Mode);
  if (Index == ActiveIndex_) {
    // SetMode can add or drop tiles and changes what a missing one reads as, so the working copy
    // is cloned again.
    Refresh(Index);
    LayerChanged(Index);
  }
}

// ---- pixel edits of one layer ----

template <class Fn>
void TLayerMng::EditLayer(int32_t Index, Fn&& Edit) {
  if (!HasLayer(Index)) return;
  // The edit goes to the layer, not to the working copy, so Refresh has to follow it. If no slot
  // was free, the layer is edited all the same and Refresh does nothing.
  Prepare(Index);
  Edit(*Layers_[size_t(Index)]);
  Refresh(Index);
  LayerChanged(Index);
}

void TLayerMng::ClearLayer(int32_t Index) {
  EditLayer(Index, [](TLayer& L) { L.Clear(); });
}

void TLayerMng::FillLayer(const TSelectEntry& Entry, int32_t Index, uint32_t Colour) {
  EditLayer(Index, [&](TLayer& L) { L.FillSelected(Entry, Colour); });
}

void TLayerMng::ClearLayerRect(int32_t Index, int32_t X, int32_t Y, int32_t W, int32_t H) {
  EditLayer(Index, [&](TLayer& L) { L.ClearRect(X, Y, W, H); });
}

void TLayerMng::FillLayerRect(int32_t Index, int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Colour) {
  EditLayer(Index, [&](TLayer& L) { L.FillRect(X, Y, W, H, Colour); });
}

void TLayerMng::OffsetLayer(int32_t Index, int32_t DX, int32_t DY) {
  EditLayer(Index, [&](TLayer& L) { L.Offset(DX, DY); });
}

void TLayerMng::FlipLayerVertical(int32_t Index) {
  EditLayer(Index, [](TLayer& L) { L.FlipVertical(); });
}

void TLayerMng::FlipLayerHorizontal(int32_t Index) {
  EditLayer(Index, [](TLayer& L) { L.FlipHorizontal(); });
}

void TLayerMng::NegateLayer(int32_t Index) {
  EditLayer(Index, [](TLayer& L) { L.Negate(); });
}

void TLayerMng::Rotate180Layer(int32_t Index) {
  EditLayer(Index, [](TLayer& L) { L.Rotate180(); });
}

void TLayerMng::PolygonFill(int32_t Index, TSelectMng& Selection, std::span<const TPoint> Points, int32_t Count,
                            bool Clear, uint32_t Colour) {
  if (!HasLayer(Index)) return;
  Selection.SetPolygon(Selection.Current(), Points, Count);
  // The mask limits the fill to the polygon; an entry that is Empty or has no mask makes
  // FillSelected colour the whole layer. When clearing, Colour is ignored in favour of the empty
  // colour of the layer's mode.
  FillLayer(Selection.CurrentEntry(), Index, Clear ? Layers_[size_t(Index)]->EmptyColor() : Colour);
  Selection.Clear(0);
}

void TLayerMng::ClearLayerPolygon(int32_t Index, TSelectMng& Selection, std::span<const TPoint> Points,
                                  int32_t Count) {
  PolygonFill(Index, Selection, Points, Count, true, 0);
}

void TLayerMng::FillLayerPolygon(int32_t Index, TSelectMng& Selection, std::span<const TPoint> Points,
                                 int32_t Count, uint32_t Colour) {
  PolygonFill(Index, Selection, Points, Count, false, Colour);
}

void TLayerMng::PasteBitmap(int32_t Index, const TPixelSource& Source, int32_t W, int32_t H) {
  if (!HasLayer(Index)) return;
  TBlockImage& Pixels = Layers_[size_t(Index)]->Pixels();
  if (W > 0 && H > 0) {
    // What lies beyond the layer's tiles is never loaded, so it is not captured.
    TTCDC Captured;
    Captured.CaptureFrom(Source, std::min(W, (Pixels.LastTileX() + 1) * kTileSize),
                         std::min(H, (Pixels.LastTileY() + 1) * kTileSize));
    Pixels.LoadFromCanvasPruned(Captured);
  } else {
    // A source without area empties the layer.
    Pixels.FreeAllTiles();
  }
  // No slot is prepared for a paste, so this reaches a working copy only if the layer already has
  // one.
  Refresh(Index);
  LayerChanged(Index);
}

void TLayerMng::PasteBitmap(int32_t Index, const TTC& Bitmap) {
  PasteBitmap(Index, TCanvasSource(Bitmap), Bitmap.Width(), Bitmap.Height());
}

// ---- whole-picture edits of the visible layers ----

template <class Fn>
void TLayerMng::EditVisible(Fn&& Edit) {
  // Hidden layers are skipped. The thumbnails are rendered at once instead of being marked stale.
  for (int32_t i = 0; i <= LastIndex_; ++i) {
    TLayer& L = *Layers_[size_t(i)];
    if (!L.Visible()) continue;
    Edit(L);
    L.Pixels().ScaleToCanvas(L.Thumbnail());
  }
  // Any of the slots may mirror a layer that was just edited, and PrepareSlot would not copy again
  // while a slot still holds its number.
  Flow_.Reset();
  // Pruned before SetActive clones it, so the new working copy starts from the pruned tiles.
  Layers_[size_t(ActiveIndex_)]->Pixels().PruneUniform();
  SetActive(ActiveIndex_);
}

void TLayerMng::FlipVisibleVertical() {
  EditVisible([](TLayer& L) { L.FlipVertical(); });
}

void TLayerMng::FlipVisibleHorizontal() {
  EditVisible([](TLayer& L) { L.FlipHorizontal(); });
}

void TLayerMng::NegateVisible() {
  EditVisible([](TLayer& L) { L.Negate(); });
}

void TLayerMng::Rotate180Visible() {
  EditVisible([](TLayer& L) { L.Rotate180(); });
}

// ---- undo ----

void TLayerMng::SaveUndo(int32_t Index) {
  if (HasLayer(Index)) Layers_[size_t(Index)]->SaveUndo();
}

void TLayerMng::SaveUndoRect(int32_t Index, int32_t X, int32_t Y, int32_t W, int32_t H) {
  if (HasLayer(Index)) Layers_[size_t(Index)]->SaveUndoRect(X, Y, W, H);
}

// Restores the newest snapshot into the layer and its working copy together. TLayer::Undo prunes
// both inside the restored rectangle, and only that part of the thumbnail is redrawn, so
// LayerChanged is not needed. The rectangle stays all zero when there is nothing to undo.
void TLayerMng::Undo(int32_t Index, int32_t& X, int32_t& Y, int32_t& W, int32_t& H) {
  X = Y = W = H = 0;
  if (!CanUndo(Index)) return;
  Prepare(Index);
  TLayer& L = *Layers_[size_t(Index)];
  // Without a slot of its own (all of them busy) the snapshot must not land
  // in the working copy of the layer that holds slot 0.
  TBlockImage Unheld;
  TBlockImage& Working = Flow_.Holds(Index) ? Flow_.ImageFor(Index) : Unheld;
  L.Undo(Working, X, Y, W, H);
  L.UpdateThumbnailRect(X, Y, W, H);
}

void TLayerMng::ResetUndo(int32_t Index) {
  if (HasLayer(Index)) Layers_[size_t(Index)]->ResetUndo();
}

void TLayerMng::ResetAllUndo() {
  for (int32_t i = 0; i <= LastIndex_; ++i) Layers_[size_t(i)]->ResetUndo();
}

// ---- accessors ----

TBlockImage* TLayerMng::LayerPixels(int32_t Index) {
  TLayer* L = Layer(Index);
  return L ? &L->Pixels() : nullptr;
}

const TBlockImage* TLayerMng::LayerPixels(int32_t Index) const {
  const TLayer* L = Layer(Index);
  return L ? &L->Pixels() : nullptr;
}

TBlendMode TLayerMng::LayerMode(int32_t Index) const {
  const TLayer* L = Layer(Index);
  // A missing layer reads as bmMultiply, and in the two accessors below as fully transparent and
  // hidden.
  return L ? L->Mode() : bmMultiply;
}

uint8_t TLayerMng::LayerOpacity(int32_t Index) const {
  const TLayer* L = Layer(Index);
  return L ? L->Opacity() : 0;
}

bool TLayerMng::LayerVisible(int32_t Index) const {
  const TLayer* L = Layer(Index);
  return L && L->Visible();
}

const TTC* TLayerMng::LayerThumbnail(int32_t Index) const {
  const TLayer* L = Layer(Index);
  // May render first, if the thumbnail was marked stale.
  return L ? &L->Thumbnail() : nullptr;
}

int64_t TLayerMng::PixelMemory() const {
  // Counts the working copies in the slots in use, but not those Flow_ has set aside.
  int64_t Bytes = Flow_.PixelMemory();
  for (int32_t i = 0; i <= LastIndex_; ++i) Bytes += Layers_[size_t(i)]->PixelMemory();
  return Bytes;
}

int64_t TLayerMng::UndoMemory() const {
  int64_t Bytes = 0;
  for (int32_t i = 0; i <= LastIndex_; ++i) Bytes += Layers_[size_t(i)]->UndoMemory();
  return Bytes;
}

}  // namespace quillora
