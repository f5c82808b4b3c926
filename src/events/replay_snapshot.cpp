#include "events/replay_snapshot.h"

#include <algorithm>
#include <cstring>

#include "core/workers.h"
#include "document/layer_stack.h"

namespace quillora {

TTouched::TTouched(int32_t Columns, int32_t Rows, int32_t LayerCount)
    : Columns(std::max(0, Columns)), Rows(std::max(0, Rows)), Layers(size_t(std::max(0, LayerCount))) {}

void TTouched::TouchAll() {
  for (TTouchedLayer& L : Layers) L.Any = L.Whole = true;
}

void TTouched::TouchRect(int32_t Layer, int64_t X0, int64_t Y0, int64_t X1, int64_t Y1) {
  if (Layer < 0 || size_t(Layer) >= Layers.size()) return;
  TTouchedLayer& L = Layers[size_t(Layer)];
  L.Any = true;
  if (L.Whole) return;
  const int64_t TX0 = std::max<int64_t>(0, X0 >> kTileShift), TY0 = std::max<int64_t>(0, Y0 >> kTileShift);
  const int64_t TX1 = std::min<int64_t>(Columns - 1, X1 >> kTileShift);
  const int64_t TY1 = std::min<int64_t>(Rows - 1, Y1 >> kTileShift);
  if (L.Tiles.empty()) L.Tiles.assign(size_t(Columns) * size_t(Rows), false);
  for (int64_t TY = TY0; TY <= TY1; ++TY)
    for (int64_t TX = TX0; TX <= TX1; ++TX) L.Tiles[size_t(TY * Columns + TX)] = true;
}

bool TTouched::TileTouched(int32_t Layer, int32_t TX, int32_t TY) const {
  if (Layer < 0 || size_t(Layer) >= Layers.size()) return true;
  const TTouchedLayer& L = Layers[size_t(Layer)];
  if (L.Whole) return true;
  if (L.Tiles.empty() || TX >= Columns || TY >= Rows) return false;
  return L.Tiles[size_t(TY * Columns + TX)];
}

namespace {

constexpr size_t kTileRowBytes = sizeof(uint32_t) * kTileSize;

bool SameAsTile(const TTC& Tile, const TTileCopy& Copy) {
  for (int32_t Y = 0; Y < kTileSize; ++Y)
    if (std::memcmp(Tile.Row(Y), Copy.Pixels.data() + size_t(Y) * kTileSize, kTileRowBytes) != 0) return false;
  return true;
}

void CopyIntoTile(const TTileCopy& Copy, TTC& Tile) {
  for (int32_t Y = 0; Y < kTileSize; ++Y)
    std::memcpy(Tile.Row(Y), Copy.Pixels.data() + size_t(Y) * kTileSize, kTileRowBytes);
}

TSharedLayer CaptureLayer(const TLayer& Layer, int32_t Index, const TLayerCopy* Previous, const TTouched* Touched,
                          const TSnapshotBytes& Bytes) {
  const TBlockImage& Pixels = Layer.Pixels();
  const int64_t Thumbnail = int64_t(Layer.Thumbnail().Width()) * Layer.Thumbnail().Height() * 4;
  auto Copy = std::make_shared<TLayerCopy>(Bytes, Layer.UndoMemory() + Thumbnail, Layer.Mode());
  Copy->Rest.SetSize(Layer.Width(), Layer.Height());
  Copy->Rest.AssignAllButPixels(Layer);
  Copy->Columns = Pixels.LastTileX() + 1;
  Copy->Rows = Pixels.LastTileY() + 1;
  Copy->Tiles.resize(size_t(std::max(0, Copy->Columns * Copy->Rows)));
  const bool SameGrid = Previous && Previous->Columns == Copy->Columns && Previous->Rows == Copy->Rows;
  for (int32_t TY = 0; TY < Copy->Rows; ++TY) {
    for (int32_t TX = 0; TX < Copy->Columns; ++TX) {
      const size_t Slot = size_t(TY * Copy->Columns + TX);
      // Untouched since Previous: the same tile, or still none.
      if (SameGrid && Touched && !Touched->TileTouched(Index, TX, TY)) {
        Copy->Tiles[Slot] = Previous->Tiles[Slot];
        continue;
      }
      const TTC* Tile = Pixels.TileAt(TX, TY);
      if (!Tile) continue;
      if (SameGrid && Previous->Tiles[Slot] && SameAsTile(*Tile, *Previous->Tiles[Slot])) {
        Copy->Tiles[Slot] = Previous->Tiles[Slot];
        continue;
      }
      auto Fresh = std::make_shared<TTileCopy>(Bytes);
      for (int32_t Y = 0; Y < kTileSize; ++Y)
        std::memcpy(Fresh->Pixels.data() + size_t(Y) * kTileSize, Tile->Row(Y), kTileRowBytes);
      Copy->Tiles[Slot] = std::move(Fresh);
    }
  }
  return Copy;
}

// Where Known (a copy the layer's pixels still equal) is given, only the
// tiles it does not share with Target are looked at; otherwise every tile is
// compared. Marks the slots whose pixels changed.
void RestoreLayerPixels(TBlockImage& Pixels, int32_t Index, const TLayerCopy& Target, const TLayerCopy* Known,
                        const TTouched& Touched, std::vector<bool>& Changed, int32_t Columns) {
  const bool Diff = Known && Known->Columns == Target.Columns && Known->Rows == Target.Rows;
  std::vector<std::pair<int32_t, int32_t>> Dropped;
  for (int32_t TY = 0; TY < Target.Rows; ++TY) {
    for (int32_t TX = 0; TX < Target.Columns; ++TX) {
      const size_t Slot = size_t(TY * Target.Columns + TX);
      const TSharedTile& Want = Target.Tiles[Slot];
      const TTC* Tile = Pixels.TileAt(TX, TY);
      // A new mode prunes the layer's plain tiles, which the snapshot may keep.
      if (Diff && Known->Tiles[Slot] == Want && !Touched.TileTouched(Index, TX, TY) && (!Want || Tile)) continue;
      if (!Tile && !Want) continue;
      if (Tile && Want && SameAsTile(*Tile, *Want)) continue;
      if (Want) {
        CopyIntoTile(*Want, *Pixels.GetOrCreateTile(TX, TY));
      } else {
        // No tile in the snapshot: one holding only the background goes.
        Pixels.FillRect(TX * kTileSize, TY * kTileSize, kTileSize, kTileSize, Pixels.Background());
        Pixels.PruneUniformRect(TX * kTileSize, TY * kTileSize, kTileSize, kTileSize);
        Dropped.emplace_back(TX, TY);
      }
      if (TX < Columns) Changed[size_t(TY * Columns + TX)] = true;
    }
  }
  // Dropping a tile also drops plain neighbours, which the snapshot may keep.
  for (const auto& [DX, DY] : Dropped)
    for (int32_t TY = std::max(0, DY - 1); TY <= std::min(Target.Rows - 1, DY + 1); ++TY)
      for (int32_t TX = std::max(0, DX - 1); TX <= std::min(Target.Columns - 1, DX + 1); ++TX) {
        const TSharedTile& Want = Target.Tiles[size_t(TY * Target.Columns + TX)];
        if (Want && !Pixels.TileAt(TX, TY)) CopyIntoTile(*Want, *Pixels.GetOrCreateTile(TX, TY));
      }
}

bool SameLook(const TLayer& A, const TLayer& B) {
  return A.Mode() == B.Mode() && A.Opacity() == B.Opacity() && A.Visible() == B.Visible();
}

}  // namespace

std::shared_ptr<const TDocumentSnapshot> CaptureSnapshot(const TPaper& Paper, const TStroke& Brush, int32_t Event,
                                                         const TDocumentSnapshot* Previous, const TTouched& Touched,
                                                         const TSnapshotBytes& Bytes) {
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
    const TLayerCopy* Before = Same ? Previous->Layers[size_t(L)].get() : nullptr;
    if (Before && Touched.Untouched(L)) {
      Snapshot->Layers.push_back(Previous->Layers[size_t(L)]);
      continue;
    }
    Snapshot->Layers.push_back(CaptureLayer(*Stack.Layer(L), L, Before, Same ? &Touched : nullptr, Bytes));
  }
  return Snapshot;
}

void RestoreSnapshot(TPaper& Paper, TStroke& Brush, const TDocumentSnapshot& Target, const TDocumentSnapshot* Base,
                     const TTouched& Touched, bool Recomposite) {
  bool RefreshAll = false;
  if (!Paper.HasDocument() || Paper.Width() != Target.Width || Paper.Height() != Target.Height) {
    const std::string Name = Paper.Name();
    Paper.NewDocument(Name, Target.Width, Target.Height);
    Base = nullptr;
    RefreshAll = true;
  }
  TLayerMng& Stack = *Paper.Layers();
  const int32_t Count = int32_t(Target.Layers.size());
  if (Stack.LayerCount() != Count || (Base && Base->Layers.size() != Target.Layers.size())) {
    while (Stack.LayerCount() > Count) Stack.DeleteLayer(Stack.LastIndex());
    while (Stack.LayerCount() < Count) Stack.AddLayer(bmMultiply);
    // Which layer now stands where is unknown: every one is compared.
    Base = nullptr;
    RefreshAll = true;
  }
  if (Stack.PaperColor() != Target.PaperColor) {
    Stack.SetPaperColor(Target.PaperColor);
    RefreshAll = true;
  }

  const int32_t Columns = Paper.Width() / kTileSize + 1;
  std::vector<bool> Changed(size_t(Columns) * size_t(Paper.Height() / kTileSize + 1), false);
  for (int32_t L = 0; L < Count; ++L)
    if (!SameLook(*Stack.Layer(L), Target.Layers[size_t(L)]->Rest)) RefreshAll = true;
  // Layers are restored side by side, each marking its own changed tiles.
  const TTouched None(0, 0, 0);
  std::vector<std::vector<bool>> Marked(static_cast<size_t>(Count));
  ParallelFor(0, Count, 1, [&](int64_t First, int64_t Last) {
    for (int32_t L = int32_t(First); L < int32_t(Last); ++L) {
      const TLayerCopy& Want = *Target.Layers[size_t(L)];
      const TLayerCopy* Was = Base ? Base->Layers[size_t(L)].get() : nullptr;
      if (Was == &Want && Touched.Untouched(L)) continue;
      TLayer& Live = *Stack.Layer(L);
      Live.AssignAllButPixels(Want.Rest);
      Marked[size_t(L)].assign(Changed.size(), false);
      RestoreLayerPixels(Live.Pixels(), L, Want, Was, Base ? Touched : None, Marked[size_t(L)], Columns);
    }
  });
  for (const std::vector<bool>& Marks : Marked)
    for (size_t Slot = 0; Slot < Marks.size(); ++Slot)
      if (Marks[Slot]) Changed[Slot] = true;

  // The working copy is a copy of its layer between strokes.
  Stack.Flow().Reset();
  Stack.SetActive(Target.Active);
  if (Target.FlowLayer >= 0 && Target.FlowLayer != Target.Active) {
    Stack.Flow().Reset();
    Stack.PrepareLayerSlot(Target.FlowLayer);
  }
  Brush = Target.Brush;

  if (!Recomposite) return;
  // Many tiles at once compose faster as one picture, spread over the workers.
  const size_t ChangedCount = size_t(std::count(Changed.begin(), Changed.end(), true));
  if (RefreshAll || ChangedCount * 8 > Changed.size()) {
    Paper.RecompositeAll();
    return;
  }
  // Otherwise each run of changed tiles along a tile row at once.
  const int32_t Rows = int32_t(Changed.size() / size_t(Columns));
  for (int32_t TY = 0; TY < Rows; ++TY)
    for (int32_t TX = 0; TX < Columns;) {
      if (!Changed[size_t(TY * Columns + TX)]) {
        ++TX;
        continue;
      }
      const int32_t First = TX;
      while (TX < Columns && Changed[size_t(TY * Columns + TX)]) ++TX;
      Paper.RecompositeRect(First * kTileSize, TY * kTileSize, (TX - First) * kTileSize, kTileSize);
    }
}

}  // namespace quillora
