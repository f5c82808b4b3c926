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
  // Rest starts in the layer's mode: a change of mode would fill it with tiles.
  TLayerCopy(const TSnapshotBytes& Bytes, int64_t RestBytes, TBlendMode Mode)
      : Rest(Mode), Hold(Bytes.Hold(RestBytes)) {}
  TLayer Rest;
  int32_t Columns = 0, Rows = 0;
  std::vector<TSharedTile> Tiles;
  TSnapshotBytes::THold Hold;
};
using TSharedLayer = std::shared_ptr<const TLayerCopy>;

// What events applied since a snapshot may have changed, per layer: its
// attributes and undo ring, and its pixels in marked tiles or anywhere.
struct TTouchedLayer {
  bool Any = false;     // attributes, undo ring or pixels
  bool Whole = false;   // pixels anywhere
  std::vector<bool> Tiles;  // row-major over Columns, when not Whole
};
struct TTouched {
  int32_t Columns = 0, Rows = 0;  // the tile grid of the marks
  std::vector<TTouchedLayer> Layers;

  TTouched(int32_t Columns, int32_t Rows, int32_t LayerCount);
  // Every layer, whole.
  void TouchAll();
  bool Untouched(int32_t Layer) const { return size_t(Layer) < Layers.size() && !Layers[size_t(Layer)].Any; }
  // Pixels of Layer in the tiles that (X0, Y0)-(X1, Y1), right and bottom
  // inclusive, reaches; nothing for a layer out of range.
  void TouchRect(int32_t Layer, int64_t X0, int64_t Y0, int64_t X1, int64_t Y1);
  bool TileTouched(int32_t Layer, int32_t TX, int32_t TY) const;
};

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

// Copies the paper's document, between strokes. Previous, when given, is a
// snapshot the document equals but for what Touched marks: untouched layers
// and tiles are shared with it, and touched tiles that still hold the same
// pixels too.
std::shared_ptr<const TDocumentSnapshot> CaptureSnapshot(const TPaper& Paper, const TStroke& Brush, int32_t Event,
                                                         const TDocumentSnapshot* Previous, const TTouched& Touched,
                                                         const TSnapshotBytes& Bytes);

// Makes the paper's document Target's. Base, when given, is a snapshot the
// document equals but for what Touched marks: elsewhere only what differs
// between Base and Target is brought over. With Recomposite, what changed
// is recomposited; nothing is shown.
void RestoreSnapshot(TPaper& Paper, TStroke& Brush, const TDocumentSnapshot& Target, const TDocumentSnapshot* Base,
                     const TTouched& Touched, bool Recomposite);

}  // namespace quillora
