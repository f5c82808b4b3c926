#include "events/replay_snapshot.h"

#include "core/workers.h"
#include "document/layer_stack.h"

namespace quillora {

namespace {

// A grid slot holds a tile pointer, a stamp, a colour and its flag; each
// row of slots has a stamp too.
constexpr int64_t kSlotBytes = sizeof(std::shared_ptr<void>) + 2 * sizeof(uint64_t);
constexpr int64_t kSlotRowBytes = sizeof(uint64_t);

// Calls Visit with each image of the layer that holds tiles: its pixels and
// its undo snapshots.
template <class Fn>
void ForEachImage(const TLayer& Layer, Fn&& Visit) {
  Visit(Layer.Pixels());
  for (int32_t Slot = 0; Slot < kUndoSlots; ++Slot) Visit(Layer.UndoBlock(Slot));
}

// Calls Visit with every pixel tile of Image; returns whether any slot holds a tile.
template <class Fn>
bool ForEachPixelTile(const TBlockImage& Image, Fn&& Visit) {
  bool Any = false;
  for (int32_t TY = 0; TY <= Image.LastTileY(); ++TY)
    for (int32_t TX = 0; TX <= Image.LastTileX(); ++TX) {
      if (const TTC* Tile = Image.TileAt(TX, TY)) {
        Visit(static_cast<const void*>(Tile));
        Any = true;
      } else if (uint32_t Colour = 0; Image.SolidAt(TX, TY, Colour)) {
        Any = true;
      }
    }
  return Any;
}

}  // namespace

void TSnapshotTiles::THold::Add(const TLayer& Layer) {
  const uint64_t Walk = ++Tiles_->Walks_;
  int64_t Bytes = int64_t(Layer.Thumbnail().Width()) * Layer.Thumbnail().Height() * 4;
  ForEachImage(Layer, [&](const TBlockImage& Image) {
    const bool Grid = ForEachPixelTile(Image, [&](const void* Tile) {
      // A tile met twice in one layer (pixels and an undo snapshot) counts once.
      TEntry& Entry = Tiles_->Entries_[Tile];
      if (Entry.SeenIn == Walk) return;
      Entry.SeenIn = Walk;
      ++Entry.Holders;
      Held_.push_back(Tile);
    });
    if (Grid) Bytes += (int64_t(Image.LastTileX() + 1) * kSlotBytes + kSlotRowBytes) * (Image.LastTileY() + 1);
  });
  Bookkeeping_ += Bytes;
  Tiles_->Bookkeeping_ += Bytes;
}

TSnapshotTiles::THold::~THold() {
  for (const void* Tile : Held_) {
    const auto It = Tiles_->Entries_.find(Tile);
    if (--It->second.Holders == 0) Tiles_->Entries_.erase(It);
  }
  Tiles_->Bookkeeping_ -= Bookkeeping_;
}

int64_t TSnapshotTiles::BytesBeyond(const TPaper& Paper) const {
  int64_t Shared = 0;
  if (const TLayerMng* Stack = Paper.Layers()) {
    const uint64_t Walk = ++Walks_;
    for (int32_t L = 0; L < Stack->LayerCount(); ++L)
      ForEachImage(*Stack->Layer(L), [&](const TBlockImage& Image) {
        ForEachPixelTile(Image, [&](const void* Tile) {
          const auto It = Entries_.find(Tile);
          if (It == Entries_.end() || It->second.SeenIn == Walk) return;
          It->second.SeenIn = Walk;
          ++Shared;
        });
      });
  }
  return (int64_t(Entries_.size()) - Shared) * kTileBytes + Bookkeeping_;
}

TLayerCopy::TLayerCopy(const TLayer& Source, const std::shared_ptr<TSnapshotTiles>& Tiles)
    : Layer(Source.Mode()), Hold(Tiles) {
  // In the layer's mode and without pixels, taking the mode prunes nothing;
  // then the copy shares the layer's tiles.
  Layer.SetSize(Source.Width(), Source.Height());
  Layer.AssignAllButPixels(Source);
  Source.Pixels().CloneTo(Layer.Pixels());
  Hold.Add(Layer);
}

std::shared_ptr<const TDocumentSnapshot> CaptureSnapshot(const TPaper& Paper, const TStroke& Brush, int32_t Event,
                                                         const TDocumentSnapshot* Previous, const TTouched& Touched,
                                                         const std::shared_ptr<TSnapshotTiles>& Tiles) {
  auto Snapshot = std::make_shared<TDocumentSnapshot>();
  const TLayerMng& Stack = *Paper.Layers();
  Snapshot->Event = Event;
  Snapshot->Width = Paper.Width();
  Snapshot->Height = Paper.Height();
  Snapshot->PaperColor = Stack.PaperColor();
  Snapshot->Active = Stack.ActiveIndex();
  Snapshot->Brush = Brush;
  for (int32_t L = 0; L < Stack.LayerCount(); ++L)
    if (Stack.Flow().Holds(L)) Snapshot->FlowLayer = L;
  // What Touched says holds only while the layers stand as in Previous.
  const bool Same = Previous && Previous->Width == Snapshot->Width && Previous->Height == Snapshot->Height &&
                    Previous->Layers.size() == size_t(Stack.LayerCount());
  for (int32_t L = 0; L < Stack.LayerCount(); ++L) {
    if (Same && Touched.Untouched(L))
      Snapshot->Layers.push_back(Previous->Layers[size_t(L)]);
    else
      Snapshot->Layers.push_back(std::make_shared<const TLayerCopy>(*Stack.Layer(L), Tiles));
  }
  return Snapshot;
}

void RestoreSnapshot(TPaper& Paper, TStroke& Brush, const TDocumentSnapshot& Target, const TDocumentSnapshot* Base,
                     const TTouched& Touched) {
  if (!Paper.HasDocument() || Paper.Width() != Target.Width || Paper.Height() != Target.Height) {
    const std::string Name = Paper.Name();
    Paper.NewDocument(Name, Target.Width, Target.Height);
    Base = nullptr;
  }
  TLayerMng& Stack = *Paper.Layers();
  const int32_t Count = int32_t(Target.Layers.size());
  if (Stack.LayerCount() != Count || (Base && Base->Layers.size() != Target.Layers.size())) {
    while (Stack.LayerCount() > Count) Stack.DeleteLayer(Stack.LastIndex());
    while (Stack.LayerCount() < Count) Stack.AddLayer(bmMultiply);
    // Which layer now stands where is unknown: every one is restored.
    Base = nullptr;
  }
  if (Stack.PaperColor() != Target.PaperColor) Stack.SetPaperColor(Target.PaperColor);

  // Each layer is a clone of the snapshot's, sharing its tiles; side by side,
  // as the tiles' counts are the only thing the layers have in common.
  ParallelFor(0, Count, 1, [&](int64_t First, int64_t Last) {
    for (int32_t L = int32_t(First); L < int32_t(Last); ++L) {
      const TLayer& Want = Target.Layers[size_t(L)]->Layer;
      if (Base && Base->Layers[size_t(L)] == Target.Layers[size_t(L)] && Touched.Untouched(L)) continue;
      TLayer& Live = *Stack.Layer(L);
      // Emptied and in the new mode's background first, so that taking the
      // mode neither fills nor prunes tiles the clone then replaces.
      Live.Pixels().FreeAllTiles();
      Live.Pixels().SetBackground(Want.EmptyColor());
      Live.AssignAllButPixels(Want);
      Want.Pixels().CloneTo(Live.Pixels());
    }
  });

  // The working copy is a copy of its layer between strokes.
  Stack.Flow().Reset();
  Stack.SetActive(Target.Active);
  if (Target.FlowLayer >= 0 && Target.FlowLayer != Target.Active) {
    Stack.Flow().Reset();
    Stack.PrepareLayerSlot(Target.FlowLayer);
  }
  Brush = Target.Brush;
}

}  // namespace quillora
