/*
 * Keeps a layer's tiled pixels, its thumbnail and a ring of undo snapshots in step while the layer
 * is sized, edited and restored. Pixels without a tile read as the empty colour of the mode, so a
 * change of mode also has to deal with the missing tiles. An edit takes no snapshot itself, so
 * SaveUndo or SaveUndoRect has to run before it. A snapshot is a block plus the origin it was cut
 * from, and Undo copies the newest one back to that place.
 */
#include "document/layer.h"

#include <algorithm>

#include "brush/dabs.h"

namespace quillora {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

int32_t HoldSide(int32_t V) { return std::clamp(V, 0, kMaxTiledSide); }

}  // namespace

TLayer::TLayer(TBlendMode Mode) : Mode_(Mode) {
  Pixels_.SetBackground(EmptyColor());
  for (TBlockImage& Block : UndoBlocks_) Block.SetBackground(EmptyColor());
  ResetUndo();
}

void TLayer::SetSize(int32_t Width, int32_t Height) {
  Pixels_.SetSize(HoldSide(Width), HoldSide(Height));
  // Reads the new sides back from Pixels_, so it has to follow the resize.
  SizeThumbnail();
  ResetUndo();
}

void TLayer::SizeThumbnail() {
  int32_t TW = 0, TH = 0;
  ThumbnailSize(kLayerThumbnailSide, Width(), Height(), TW, TH);
  Thumbnail_.SetSize(TW, TH);
  Thumbnail_.Fill(0xFFFFFFFF);
  ThumbnailStale_ = false;
}

void TLayer::SetMode(TBlendMode Mode) {
  // Only the low 24 bits decide below: 0xFFFFFFFF against 0x00FFFFFF leaves 0 under the mask and
  // makes no tiles, while 0xFFFFFFFF against 0xFF000000 leaves 0xFFFFFF and makes them all.
  const uint32_t NewEmpty = quillora::EmptyColor(Mode);
  // Missing tiles must be made while they still read as the old empty colour.
  // When both empty colours agree in the bytes pruning compares, every tile
  // made here would be pruned again at once, so none is made.
  if (((Pixels_.Background() ^ NewEmpty) & 0xFFFFFFu) != 0) Pixels_.AllocateAll();
  Mode_ = Mode;
  Pixels_.SetBackground(NewEmpty);
  Pixels_.PruneUniform();
}

// ---- undo ring ----

void TLayer::ResetUndo() {
  for (TBlockImage& Block : UndoBlocks_) {
    Block.SetSize(4, 4);
    Block.SetBackground(EmptyColor());
  }
  UndoCount_ = 0;
  UndoTop_ = 0;
}

// Steps the top forward before use, so the first snapshot after a reset lands in slot 1 and the
// eighth in slot 0. The ninth takes slot 1 again and replaces the oldest one, while the count
// stays at 8.
int32_t TLayer::PushUndoSlot() {
  UndoCount_ = std::min(UndoCount_ + 1, kUndoSlots);
  UndoTop_ = UndoTop_ + 1 > kUndoSlots - 1 ? 0 : UndoTop_ + 1;
  return UndoTop_;
}

void TLayer::SaveUndo() {
  const int32_t Slot = PushUndoSlot();
  TBlockImage& Block = UndoBlocks_[size_t(Slot)];
  Block.SetSize(Width(), Height());
  Block.SetBackground(EmptyColor());
  // A whole-layer snapshot is a rectangle at the origin, so Undo needs no separate case for it.
  UndoOrigins_[size_t(Slot)] = {0, 0};
  Pixels_.CopyAllTo(Block, 0, 0);
}

void TLayer::SaveUndoRect(int32_t X, int32_t Y, int32_t W, int32_t H) {
  // Only pixels inside the valid slots exist; what lies beyond them can
  // neither be saved nor written back, and a snapshot reaching far past them
  // would lose the part that does exist off its own grid.
  const int64_t AreaW = int64_t(Pixels_.LastTileX() + 1) * kTileSize;
  const int64_t AreaH = int64_t(Pixels_.LastTileY() + 1) * kTileSize;
  const int64_t X0 = std::clamp<int64_t>(X, 0, AreaW), Y0 = std::clamp<int64_t>(Y, 0, AreaH);
  // The sums are 64-bit, so X + W cannot overflow. With X = -10 and W = 30 in an area at least 20
  // wide, the span runs from 0 to 20 and 20 columns are saved. A span wholly to one side ends with
  // X1 equal to X0, a width of 0.
  const int64_t X1 = std::clamp<int64_t>(int64_t(X) + std::max(W, 0), X0, AreaW);
  const int64_t Y1 = std::clamp<int64_t>(int64_t(Y) + std::max(H, 0), Y0, AreaH);

  const int32_t Slot = PushUndoSlot();
  TBlockImage& Block = UndoBlocks_[size_t(Slot)];
  Block.SetSize(int32_t(X1 - X0), int32_t(Y1 - Y0));
  Block.SetBackground(EmptyColor());
  UndoOrigins_[size_t(Slot)] = {int32_t(X0), int32_t(Y0)};
  Pixels_.CopyRectTo(Block, int32_t(X0), int32_t(Y0), int32_t(X1 - X0), int32_t(Y1 - Y0), 0, 0);
}

bool TLayer::Undo(TBlockImage& Flow, int32_t& X, int32_t& Y, int32_t& W, int32_t& H) {
  X = Y = W = H = 0;
  if (UndoCount_ < 1) return false;
  --UndoCount_;
  TBlockImage& Block = UndoBlocks_[size_t(UndoTop_)];
  const TUndoOrigin O = UndoOrigins_[size_t(UndoTop_)];
  Block.CopyAllTo(Pixels_, O.X, O.Y);
  // Flow may be the layer's own pixels, and then the first copy has already done the work.
  if (&Flow != &Pixels_) Block.CopyAllTo(Flow, O.X, O.Y);
  X = O.X;
  Y = O.Y;
  W = Block.Width();
  H = Block.Height();
  Pixels_.PruneUniformRect(X, Y, W, H);
  if (&Flow != &Pixels_) Flow.PruneUniformRect(X, Y, W, H);
  // The block may shrink only now that both images are written and its sides have been reported.
  Block.SetSize(4, 4);
  // The reverse of PushUndoSlot: from slot 0 the top wraps back to slot 7.
  UndoTop_ = UndoTop_ - 1 < 0 ? kUndoSlots - 1 : UndoTop_ - 1;
  return true;
}

void TLayer::Assign(const TLayer& Source) {
  if (&Source == this) return;
  Source.Pixels_.CloneTo(Pixels_);
  AssignAllButPixels(Source);
}

void TLayer::AssignAllButPixels(const TLayer& Source) {
  if (&Source == this) return;
  // Asking Source for its thumbnail renders a stale one first, so the copy is current and the flag
  // can be cleared.
  Source.Thumbnail().CopyAllTo(Thumbnail_, 0, 0);
  ThumbnailStale_ = false;
  Opacity_ = Source.Opacity_;
  Visible_ = Source.Visible_;
  SetMode(Source.Mode_);
  // Blocks keep their slot numbers, which is what lets the top and the count be taken over
  // unchanged.
  for (size_t i = 0; i < UndoBlocks_.size(); ++i) {
    const TBlockImage& From = Source.UndoBlocks_[i];
    UndoBlocks_[i].SetSize(From.Width(), From.Height());
    From.CloneTo(UndoBlocks_[i]);
    UndoOrigins_[i] = Source.UndoOrigins_[i];
  }
  UndoTop_ = Source.UndoTop_;
  UndoCount_ = Source.UndoCount_;
}

// ---- pixel edits ----

void TLayer::Clear() {
  Pixels_.FreeAllTiles();
  // The thumbnail of an empty layer is a single colour, so it is filled directly and a pending
  // render is dropped.
  Thumbnail_.Fill(EmptyColor());
  ThumbnailStale_ = false;
}

void TLayer::FillSelected(const TSelectEntry& Entry, uint32_t Colour) {
  // Forces the top byte: 0x00123456 becomes 0xFF123456.
  Colour |= kOpaque;
  if (Entry.Empty || !Entry.Mask)
    Pixels_.Fill(Colour);
  else
    TintThroughMask(Pixels_, *Entry.Mask, 0, 0, Width(), Height(), Colour);
}

void TLayer::FillRect(int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Colour) {
  Pixels_.FillRect(X, Y, W, H, (Colour & 0xFFFFFFu) | kOpaque);
}

// Writes the empty colour as opaque pixels; releasing uniform tiles is left to a later prune.
void TLayer::ClearRect(int32_t X, int32_t Y, int32_t W, int32_t H) { FillRect(X, Y, W, H, EmptyColor()); }

void TLayer::Offset(int32_t DX, int32_t DY) {
  const int32_t PW = Width(), PH = Height();
  TBlockImage Moved;
  Moved.SetSize(PW, PH);
  Moved.SetBackground(EmptyColor());
  Pixels_.CopyAllTo(Moved, 0, 0);
  Pixels_.SetBackground(EmptyColor());
  // Moved holds the old pixels by now. Whatever is not written back below reads as the empty
  // colour.
  Pixels_.FreeAllTiles();
  // Only the part that lands inside the picture is written back: what leaves
  // it is lost, so it must not linger in the edge tiles past the picture.
  const int64_t X0 = std::max<int64_t>(DX, 0), X1 = std::min<int64_t>(int64_t(DX) + PW, PW);
  // With a width of 100, DX = 30 copies source columns 0 to 69 to 30 to 99, and DX = -30 copies
  // columns 30 to 99 to 0 to 69. A shift by the full width or more leaves an empty span and thus
  // an empty layer.
  const int64_t Y0 = std::max<int64_t>(DY, 0), Y1 = std::min<int64_t>(int64_t(DY) + PH, PH);
  if (X1 > X0 && Y1 > Y0)
    Moved.CopyRectTo(Pixels_, int32_t(X0 - DX), int32_t(Y0 - DY), int32_t(X1 - X0), int32_t(Y1 - Y0), int32_t(X0),
                     int32_t(Y0));
  Pixels_.PruneUniform();
}

void TLayer::FlipVertical() {
  Pixels_.FlipVertical();
  Pixels_.PruneUniform();
}

void TLayer::FlipHorizontal() {
  Pixels_.FlipHorizontal();
  Pixels_.PruneUniform();
}

void TLayer::Negate() {
  Pixels_.Negate();
  Pixels_.PruneUniform();
}

void TLayer::Rotate180() {
  TBlockImage Copy;
  Copy.SetSize(Width(), Height());
  Copy.SetBackground(Pixels_.Background());
  Pixels_.CopyAllTo(Copy, 0, 0);
  // The rotation writes into Pixels_ while reading its source, hence the separate copy.
  Copy.Rotate180To(Pixels_);
  Pixels_.PruneUniform();
}

// ---- thumbnail ----

void TLayer::UpdateThumbnail() {
  ThumbnailStale_ = false;
  RenderThumbnailRect(0, 0, Width(), Height());
}

// Called from the const accessor as well, which is why the thumbnail and its flag are mutable.
void TLayer::FlushThumbnail() const {
  if (!ThumbnailStale_) return;
  ThumbnailStale_ = false;
  RenderThumbnailRect(0, 0, Width(), Height());
}

void TLayer::UpdateThumbnailRect(int32_t X, int32_t Y, int32_t W, int32_t H) {
  // A pending whole update covers the rectangle too.
  if (!ThumbnailStale_) RenderThumbnailRect(X, Y, W, H);
}

void TLayer::RenderThumbnailRect(int32_t X, int32_t Y, int32_t W, int32_t H) const {
  if (Width() <= 0 || Height() <= 0) return;
  // Turns the rectangle from layer pixels into thumbnail pixels, so a small edit redraws only its
  // part.
  const TThumbnailRect R =
      ThumbnailRectFor(X, Y, W, H, Width(), Height(), Thumbnail_.Width(), Thumbnail_.Height());
  Pixels_.ScaleRectToCanvas(Thumbnail_, R.X, R.Y, R.W, R.H);
}

// ---- memory ----

int64_t TLayer::PixelMemory() const {
  return Pixels_.MemoryBytes() + int64_t(Thumbnail_.Width()) * Thumbnail_.Height() * 4;
}

int64_t TLayer::UndoMemory() const {
  int64_t Bytes = 0;
  for (const TBlockImage& Block : UndoBlocks_) Bytes += Block.MemoryBytes();
  return Bytes;
}

}  // namespace quillora
