#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "brush/stroke.h"
#include "document/layer.h"
#include "events/paper.h"

namespace quillora {

// The pixel tiles a replay's snapshots hold, each counted once however many
// snapshots share it.
class TSnapshotTiles {
 public:
  // Bytes the snapshots hold that Paper's document does not share with
  // them: their own pixel tiles, and the bookkeeping of their layer copies.
  int64_t BytesBeyond(const TPaper& Paper) const;

  // Counts the tiles of the layers added to it for as long as it lives.
  class THold {
   public:
    explicit THold(std::shared_ptr<TSnapshotTiles> Tiles) : Tiles_(std::move(Tiles)) {}
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;
    ~THold();
    void Add(const TLayer& Layer);

   private:
    std::shared_ptr<TSnapshotTiles> Tiles_;
    std::vector<const void*> Held_;
    int64_t Bookkeeping_ = 0;
  };

 private:
  struct TEntry {
    int32_t Holders = 0;
    mutable uint64_t SeenIn = 0;  // the last walk that met it
  };
  std::unordered_map<const void*, TEntry> Entries_;
  int64_t Bookkeeping_ = 0;
  mutable uint64_t Walks_ = 0;
};

// A layer as a snapshot keeps it: a copy sharing the pixel tiles of the
// layer it was taken from, undo ring included.
struct TLayerCopy {
  TLayerCopy(const TLayer& Layer, const std::shared_ptr<TSnapshotTiles>& Tiles);
  TLayer Layer;
  TSnapshotTiles::THold Hold;
};
using TSharedLayer = std::shared_ptr<const TLayerCopy>;

// The layers events applied since a snapshot may have changed.
struct TTouched {
  std::vector<bool> Layers;

  explicit TTouched(int32_t LayerCount) : Layers(size_t(std::max(0, LayerCount)), false) {}
  void TouchAll() { Layers.assign(Layers.size(), true); }
  // Nothing for a layer out of range.
  void Touch(int32_t Layer) {
    if (Layer >= 0 && size_t(Layer) < Layers.size()) Layers[size_t(Layer)] = true;
  }
  bool Untouched(int32_t Layer) const { return size_t(Layer) < Layers.size() && !Layers[size_t(Layer)]; }
};

// The document of a replay between two events: everything a later event
// reads. Layers that did not change since the snapshot before are that
// snapshot's own, shared.
struct TDocumentSnapshot {
  int32_t Event = 0;  // the next event to apply
  int32_t Width = 0, Height = 0;
  uint32_t PaperColor = 0;
  int32_t Active = 0;
  int32_t FlowLayer = -1;  // the layer the working copy holds, -1 for none
  TStroke Brush;
  std::vector<TSharedLayer> Layers;
};

// Copies the paper's document, between strokes. Previous, when given, is a
// snapshot the document equals but for the layers Touched marks: the others
// are shared with it.
std::shared_ptr<const TDocumentSnapshot> CaptureSnapshot(const TPaper& Paper, const TStroke& Brush, int32_t Event,
                                                         const TDocumentSnapshot* Previous, const TTouched& Touched,
                                                         const std::shared_ptr<TSnapshotTiles>& Tiles);

// Makes the paper's document Target's. Base, when given, is a snapshot the
// document equals but for the layers Touched marks: layers it shares with
// Target are left as they are. Nothing is composited.
void RestoreSnapshot(TPaper& Paper, TStroke& Brush, const TDocumentSnapshot& Target, const TDocumentSnapshot* Base,
                     const TTouched& Touched);

}  // namespace quillora
