#pragma once

#include <array>
#include <cstdint>

#include "core/block_image.h"
#include "core/true_canvas.h"
#include "document/blend_mode.h"
#include "document/selection.h"

namespace quillora {

inline constexpr int32_t kUndoSlots = 8;

struct TUndoOrigin {
  int32_t X = 0, Y = 0;
  friend bool operator==(const TUndoOrigin&, const TUndoOrigin&) = default;
};

// One layer of a picture: tiled pixels whose absent tiles read as the mode's
// empty colour, a thumbnail, the display attributes and a ring of eight undo
// snapshots. Only the layer stack calls the operations; every pixel edit
// other than the thumbnail ones leaves the thumbnail to the caller.
class TLayer {
 public:
  explicit TLayer(TBlendMode Mode = bmMultiply);
  TLayer(const TLayer&) = delete;
  TLayer& operator=(const TLayer&) = delete;

  // Sides are held to 0..kMaxTiledSide.
  void SetSize(int32_t Width, int32_t Height);
  int32_t Width() const { return Pixels_.Width(); }
  int32_t Height() const { return Pixels_.Height(); }

  uint32_t EmptyColor() const { return quillora::EmptyColor(Mode_); }

  TBlockImage& Pixels() { return Pixels_; }
  const TBlockImage& Pixels() const { return Pixels_; }
  // A thumbnail marked stale is rendered here, when it is first looked at.
  TTC& Thumbnail() {
    FlushThumbnail();
    return Thumbnail_;
  }
  const TTC& Thumbnail() const {
    FlushThumbnail();
    return Thumbnail_;
  }

  uint8_t Visible() const { return Visible_; }
  uint8_t Opacity() const { return Opacity_; }
  TBlendMode Mode() const { return Mode_; }
  void SetVisible(uint8_t Value) { Visible_ = Value; }
  void SetOpacity(uint8_t Value) { Opacity_ = Value; }
  // Pixel values are kept; only the meaning of an absent tile changes.
  void SetMode(TBlendMode Mode);

  // ---- undo ring ----
  int32_t UndoTop() const { return UndoTop_; }
  int32_t UndoCount() const { return UndoCount_; }
  const TBlockImage& UndoBlock(int32_t Slot) const { return UndoBlocks_[size_t(Slot & (kUndoSlots - 1))]; }
  TUndoOrigin UndoOrigin(int32_t Slot) const { return UndoOrigins_[size_t(Slot & (kUndoSlots - 1))]; }

  void ResetUndo();
  void SaveUndo();
  // The rectangle is cut to the pixels the layer's tiles can hold; one
  // wholly outside still takes a slot, as an empty snapshot.
  void SaveUndoRect(int32_t X, int32_t Y, int32_t W, int32_t H);
  // Restores the newest snapshot into the pixels and into Flow and reports
  // the restored rectangle. With no snapshot left: false and a zero rectangle.
  bool Undo(TBlockImage& Flow, int32_t& X, int32_t& Y, int32_t& W, int32_t& H);

  // An exact copy of Source, undo history included.
  void Assign(const TLayer& Source);
  // The same but for the pixels, which are left as they are: a replay's
  // snapshots clone them on their own, after the mode is set, so that the
  // mode's pruning does not touch the cloned tiles.
  void AssignAllButPixels(const TLayer& Source);

  // ---- pixel edits ----
  void Clear();
  // Colour through the entry's mask, or everywhere when it is empty.
  void FillSelected(const TSelectEntry& Entry, uint32_t Colour);
  void FillRect(int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Colour);
  void ClearRect(int32_t X, int32_t Y, int32_t W, int32_t H);
  void Offset(int32_t DX, int32_t DY);
  void FlipVertical();
  void FlipHorizontal();
  void Negate();
  void Rotate180();

  void UpdateThumbnail();
  void UpdateThumbnailRect(int32_t X, int32_t Y, int32_t W, int32_t H);
  // UpdateThumbnail deferred to the first look at the thumbnail: a replay
  // that never shows it does not pay a whole-picture pass per edit.
  void MarkThumbnailStale() { ThumbnailStale_ = true; }

  // Bytes of the pixel tiles and the thumbnail, and of the undo tiles.
  int64_t PixelMemory() const;
  int64_t UndoMemory() const;

 private:
  int32_t PushUndoSlot();
  void SizeThumbnail();
  void FlushThumbnail() const;
  void RenderThumbnailRect(int32_t X, int32_t Y, int32_t W, int32_t H) const;

  TBlockImage Pixels_;
  uint8_t Visible_ = 1;
  uint8_t Opacity_ = 255;
  TBlendMode Mode_ = bmMultiply;
  mutable TTC Thumbnail_;
  mutable bool ThumbnailStale_ = false;
  int32_t UndoTop_ = 0;
  int32_t UndoCount_ = 0;
  std::array<TBlockImage, kUndoSlots> UndoBlocks_;
  std::array<TUndoOrigin, kUndoSlots> UndoOrigins_;
};

}  // namespace quillora
