#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "brush/stroke.h"
#include "core/block_image.h"
#include "document/layer.h"
#include "events/paper.h"

namespace quillora {

// Bytes held by a replay's snapshots, counted once however many snapshots
// share them.
class TSnapshotBytes {
 public:
  int64_t Total() const { return *Total_; }

  // Adds Bytes for as long as the returned holder lives.
  class THold {
   public:
    THold(std::shared_ptr<int64_t> Total, int64_t Bytes) : Total_(std::move(Total)), Bytes_(Bytes) {
      *Total_ += Bytes_;
    }
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;
    ~THold() { *Total_ -= Bytes_; }

   private:
    std::shared_ptr<int64_t> Total_;
    int64_t Bytes_;
  };
  THold Hold(int64_t Bytes) const { return THold(Total_, Bytes); }

 private:
  std::shared_ptr<int64_t> Total_ = std::make_shared<int64_t>(0);
};

// One tile's pixels, shared by every snapshot that holds the tile unchanged.
struct TTileCopy {
  TTileCopy(const TSnapshotBytes& Bytes) : Hold(Bytes.Hold(sizeof(Pixels))) {}
  std::array<uint32_t, size_t(kTileSize) * kTileSize> Pixels;
  TSnapshotBytes::THold Hold;
};
using TSharedTile = std::shared_ptr<const TTileCopy>;

// A layer in a snapshot: its pixels tile by tile (null for an empty slot,
// row-major over the layer's valid slots), and the rest of it (attributes,
// thumbnail, undo ring) in a layer without pixels.
struct TLayerCopy {
  TLayerCopy(const TSnapshotBytes& Bytes, int64_t RestBytes) : Hold(Bytes.Hold(RestBytes)) {}
  TLayer Rest;
  int32_t Columns = 0, Rows = 0;
  std::vector<TSharedTile> Tiles;
  TSnapshotBytes::THold Hold;
};
using TSharedLayer = std::shared_ptr<const TLayerCopy>;

// The document of a replay between two events: everything a later event
// reads. Layers and tiles that did not change since the snapshot before are
// that snapshot's own, shared.
struct TDocumentSnapshot {
  int32_t Event = 0;  // the next event to apply
  int32_t Width = 0, Height = 0;
  uint32_t PaperColor = 0;
  int32_t Active = 0;
  int32_t FlowLayer = -1;  // the layer the working copy holds, -1 for none
  TStroke Brush;
  std::vector<TSharedLayer> Layers;
};

// Copies the paper's document, between strokes. With Previous, layer i is
// taken over whole where Unchanged[i] says it was not touched since, and
// tiles of other layers that still hold the same pixels are shared.
std::shared_ptr<const TDocumentSnapshot> CaptureSnapshot(const TPaper& Paper, const TStroke& Brush, int32_t Event,
                                                         const TDocumentSnapshot* Previous,
                                                         const std::vector<bool>& Unchanged,
                                                         const TSnapshotBytes& Bytes);

// Makes the paper's document Target's. Base, when given, is a snapshot the
// document still equals in every layer that Touched does not mark: those
// layers are brought over by what differs between Base and Target alone.
// Only what changed is recomposited; nothing is shown.
void RestoreSnapshot(TPaper& Paper, TStroke& Brush, const TDocumentSnapshot& Target, const TDocumentSnapshot* Base,
                     const std::vector<bool>& Touched);

}  // namespace quillora
