#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/channel.h"
#include "core/raster.h"
#include "core/true_canvas.h"

namespace quillora {

// Tiled images: a fixed grid of kBlockGridSlots x kBlockGridSlots slots, each
// empty or holding one kTileSize x kTileSize tile. An empty slot reads as the
// image's background (0 for 8-bit images).
inline constexpr int32_t kTileSize = 64;
inline constexpr int32_t kTileShift = 6;
inline constexpr int32_t kBlockGridSlots = 100;
inline constexpr int32_t kBlockSlotCount = kBlockGridSlots * kBlockGridSlots;
// Every tile is accounted as a true-colour tile, whatever its kind.
inline constexpr int64_t kTileBytes = int64_t(kTileSize) * kTileSize * 4;

// floor(V / 64) and V mod 64 in 0..63, also for negative V.
constexpr int32_t TileOf(int32_t V) { return V >> kTileShift; }
constexpr int32_t OffsetInTile(int32_t V) { return V & (kTileSize - 1); }

// Coordinates further than this from the origin lie outside every raster and
// every grid; offsets that would go past it are dropped instead of overflowing.
inline constexpr int64_t kFarCoordinate = int64_t(1) << 30;

// Base + Rel into Out, false when the sum lies beyond kFarCoordinate.
constexpr bool OffsetCoord(int64_t Base, int64_t Rel, int32_t& Out) {
  const int64_t V = Base + Rel;
  if (V < -kFarCoordinate || V > kFarCoordinate) return false;
  Out = int32_t(V);
  return true;
}

// The intersection of a rectangle with one tile.
struct TTilePiece {
  int32_t TX = 0, TY = 0;          // slot
  int32_t OffX = 0, OffY = 0;      // first pixel inside the tile
  int32_t PieceW = 0, PieceH = 0;  // size, 1..64
  int32_t RelX = 0, RelY = 0;      // distance from the rectangle's top-left corner
};

// Visits the pieces of (X, Y, W, H) row-major: slot rows top to bottom, slot
// columns left to right. Only slots inside the grid are visited, since a slot
// outside it is invalid in every image; a rectangle with W <= 0 or H <= 0 has
// no pieces. Fn is called as Fn(const TTilePiece&).
template <class Fn>
void ForEachTilePiece(int32_t X, int32_t Y, int32_t W, int32_t H, Fn&& Visit) {
  if (W <= 0 || H <= 0) return;
  const int64_t X0 = X, Y0 = Y, X1 = int64_t(X) + W, Y1 = int64_t(Y) + H;  // exclusive ends
  const int64_t Grid = int64_t(kBlockGridSlots) * kTileSize;
  if (X1 <= 0 || Y1 <= 0 || X0 >= Grid || Y0 >= Grid) return;
  const int32_t TX0 = int32_t(std::max<int64_t>(X0, 0) >> kTileShift);
  const int32_t TY0 = int32_t(std::max<int64_t>(Y0, 0) >> kTileShift);
  const int32_t TX1 = int32_t((std::min<int64_t>(X1, Grid) - 1) >> kTileShift);
  const int32_t TY1 = int32_t((std::min<int64_t>(Y1, Grid) - 1) >> kTileShift);
  TTilePiece P;
  for (int32_t TY = TY0; TY <= TY1; ++TY) {
    const int64_t Top = std::max<int64_t>(Y0, int64_t(TY) * kTileSize);
    const int64_t Bottom = std::min<int64_t>(Y1, int64_t(TY) * kTileSize + kTileSize);
    const int64_t RelY = Top - Y0;
    if (RelY > INT32_MAX) return;  // only reachable with Y near INT32_MIN
    P.TY = TY;
    P.OffY = int32_t(Top - int64_t(TY) * kTileSize);
    P.PieceH = int32_t(Bottom - Top);
    P.RelY = int32_t(RelY);
    for (int32_t TX = TX0; TX <= TX1; ++TX) {
      const int64_t Left = std::max<int64_t>(X0, int64_t(TX) * kTileSize);
      const int64_t Right = std::min<int64_t>(X1, int64_t(TX) * kTileSize + kTileSize);
      const int64_t RelX = Left - X0;
      if (RelX > INT32_MAX) break;
      P.TX = TX;
      P.OffX = int32_t(Left - int64_t(TX) * kTileSize);
      P.PieceW = int32_t(Right - Left);
      P.RelX = int32_t(RelX);
      Visit(static_cast<const TTilePiece&>(P));
    }
  }
}

// The slots of another grid that a piece placed at (PX, PY) overlaps: one,
// two or four, each with the piece's position (QX, QY) inside that slot's
// tile (negative when the piece starts in the slot before). Slots the piece
// does not reach are not offered. Aligned (the piece keeps its place in the
// grid) offers only the first. Fn is called as Fn(TX, TY, QX, QY).
template <class Fn>
void ForEachLandingSlot(int32_t PX, int32_t PY, int32_t PieceW, int32_t PieceH, bool Aligned, Fn&& Visit) {
  const int32_t Tries = Aligned ? 1 : 2;
  for (int32_t b = 0; b < Tries; ++b) {
    const int32_t QY = OffsetInTile(PY) - kTileSize * b;
    if (QY + PieceH <= 0) continue;
    for (int32_t a = 0; a < Tries; ++a) {
      const int32_t QX = OffsetInTile(PX) - kTileSize * a;
      if (QX + PieceW <= 0) continue;
      Visit(TileOf(PX) + a, TileOf(PY) + b, QX, QY);
    }
  }
}

// The tiled image: slot grid, picture size and background. The tile kind is
// fixed by the subclass; tiles are owned here and destroyed with the image.
// A slot of a true-colour image may hold a one-colour tile: a tile in every
// respect (counted, read, copied) whose pixels are kept as one value until
// something else is written into it.
//
// Every change to a slot stamps it with the image's clock, so that work
// repeated over the whole picture (pruning, refreshing a working copy) can
// visit only what changed since it last ran.
class TBlock {
 public:
  TBlock() = default;
  TBlock(TBlock&&) noexcept = default;
  TBlock& operator=(TBlock&&) noexcept = default;
  TBlock(const TBlock&) = delete;
  TBlock& operator=(const TBlock&) = delete;
  ~TBlock() = default;

  int32_t Width() const { return Width_; }
  int32_t Height() const { return Height_; }
  uint32_t Background() const { return Background_; }

  // Stores the size and frees every tile.
  void SetSize(int32_t W, int32_t H);
  void FreeAllTiles();
  // Existing tiles are untouched.
  void SetBackground(uint32_t Colour);

  // 0 <= TX <= Width div 64 and 0 <= TY <= Height div 64, and inside the grid.
  bool TileValid(int32_t TX, int32_t TY) const {
    return TX >= 0 && TY >= 0 && TX <= LastTileX_ && TY <= LastTileY_;
  }
  // Greatest valid slot column and row; -1 when no column (row) is valid.
  int32_t LastTileX() const { return LastTileX_; }
  int32_t LastTileY() const { return LastTileY_; }
  // True for pixel tiles and one-colour tiles alike.
  bool HasTile(int32_t TX, int32_t TY) const {
    return TileValid(TX, TY) && !Slots_.empty() && Entry(TX, TY).Present();
  }
  bool HasTileAt(int32_t X, int32_t Y) const { return X >= 0 && Y >= 0 && HasTile(TileOf(X), TileOf(Y)); }
  // Number of tiles that exist.
  int32_t TileCount() const;

  // Smallest tile-aligned rectangle holding every tile; (0, 0, 64, 64) without tiles.
  void UsedBounds(int32_t& X, int32_t& Y, int32_t& W, int32_t& H) const;
  // 16384 bytes per tile in slot rows 0..Height div 64 + 1, columns 0..Width div 64 + 1,
  // one-colour tiles included: the figure counts tiles, not what they allocate.
  int64_t MemoryBytes() const;

 protected:
  struct TSlot {
    // The pixels, or null; shared between the images cloned from one
    // another until one of them writes into it.
    std::shared_ptr<TRaster> Tile;
    uint64_t Stamp = 0;             // clock of the last change
    uint32_t Solid = 0;             // the colour of a one-colour tile
    bool HasSolid = false;
    bool Present() const { return Tile != nullptr || HasSolid; }
  };

  // TX and TY valid and the grid made.
  TSlot& Entry(int32_t TX, int32_t TY) { return Slots_[size_t(TY * Columns_ + TX)]; }
  const TSlot& Entry(int32_t TX, int32_t TY) const { return Slots_[size_t(TY * Columns_ + TX)]; }
  // The pixel tile, or null for an invalid, empty or one-colour slot.
  TRaster* Slot(int32_t TX, int32_t TY) const {
    return TileValid(TX, TY) && !Slots_.empty() ? Entry(TX, TY).Tile.get() : nullptr;
  }
  // TX and TY valid.
  void PutTile(int32_t TX, int32_t TY, std::shared_ptr<TRaster> Tile);
  void PutSolid(int32_t TX, int32_t TY, uint32_t Colour);
  // The slot's pixel tile, to be written: stamps the slot. For tiles never
  // shared (8-bit images are not cloned).
  TRaster* TouchTile(int32_t TX, int32_t TY) {
    if (!TileValid(TX, TY) || Slots_.empty()) return nullptr;
    TSlot& S = Entry(TX, TY);
    if (S.Tile) Stamp(TX, TY);
    return S.Tile.get();
  }
  // The slot grid, made now rather than with the first tile.
  void MakeGrid();
  void DropTile(int32_t TX, int32_t TY);
  void Stamp(int32_t TX, int32_t TY) { StampWith(TX, TY, Clock_); }
  void StampWith(int32_t TX, int32_t TY, uint64_t Value) {
    Entry(TX, TY).Stamp = Value;
    RowStamps_[size_t(TY)] = std::max(RowStamps_[size_t(TY)], Value);
  }
  // Row TY's stamp made the greatest of its slots' again.
  void RestampRow(int32_t TY) {
    uint64_t Most = 0;
    for (int32_t TX = 0; TX < Columns_; ++TX) Most = std::max(Most, Entry(TX, TY).Stamp);
    RowStamps_[size_t(TY)] = Most;
  }
  uint64_t Now() const { return Clock_; }
  // A point in the image's history: every later change stamps a greater value.
  uint64_t TakeMark() const { return Clock_++; }
  // Whether Mark was taken after the last change of the whole image
  // (freeing, resizing, a new background), so changed slots can be told apart.
  bool MarkStillHolds(uint64_t Mark) const { return Mark != 0 && Mark >= WholeChangeAt_; }
  bool RowChangedSince(int32_t TY, uint64_t Mark) const {
    return !Slots_.empty() && RowStamps_[size_t(TY)] > Mark;
  }
  bool SlotChangedSince(int32_t TX, int32_t TY, uint64_t Mark) const {
    return !Slots_.empty() && Entry(TX, TY).Stamp > Mark;
  }
  bool HasGrid() const { return !Slots_.empty(); }

  uint32_t Background_ = 0xFFFFFF;
  int32_t Width_ = 0;
  int32_t Height_ = 0;

 private:
  // Row-major over the valid slots, made with the first tile; empty until
  // then, so an image that was never written (or was moved from) holds no
  // grid at all.
  std::vector<TSlot> Slots_;
  std::vector<uint64_t> RowStamps_;  // greatest stamp in each slot row
  int32_t Columns_ = 1;
  int32_t LastTileX_ = 0;
  int32_t LastTileY_ = 0;
  mutable uint64_t Clock_ = 1;
  uint64_t WholeChangeAt_ = 1;
};

// Tiled true-colour image; tiles are 64 x 64 TTC canvases.
class TBlockImage : public TBlock {
 public:
  // The pixel tile for reading, or null when the slot is invalid, empty or
  // holds a one-colour tile (SolidAt).
  const TTC* TileAt(int32_t TX, int32_t TY) const { return static_cast<const TTC*>(Slot(TX, TY)); }
  // True with its colour when the slot holds a one-colour tile.
  bool SolidAt(int32_t TX, int32_t TY, uint32_t& Colour) const {
    if (!TileValid(TX, TY) || !HasGrid() || !Entry(TX, TY).HasSolid) return false;
    Colour = Entry(TX, TY).Solid;
    return true;
  }
  // False for an invalid slot; otherwise creates the tile (filled with the
  // background) when the slot is empty.
  bool EnsureTile(int32_t TX, int32_t TY);
  bool EnsureTileAt(int32_t X, int32_t Y) { return X >= 0 && Y >= 0 && EnsureTile(TileOf(X), TileOf(Y)); }
  // The slot's pixels to write into, made when the slot is empty and given
  // their own buffer when it holds one colour; null for an invalid slot.
  TTC* GetOrCreateTile(int32_t TX, int32_t TY);
  // Makes the slot a tile of one colour (all four bytes); an invalid slot is left.
  void FillTile(int32_t TX, int32_t TY, uint32_t Colour);
  void AllocateAll();

  // Destroy tiles whose colour bytes all equal the background's; tiles of
  // one other colour keep only that colour.
  void PruneUniform();
  void PruneUniformRect(int32_t X, int32_t Y, int32_t W, int32_t H);

  // Background where (X, Y) has no tile; no clamping.
  uint32_t GetPixel(int32_t X, int32_t Y) const;
  void SetPixel(int32_t X, int32_t Y, uint32_t Colour);
  void BlendPixel(int32_t X, int32_t Y, uint32_t Colour, uint8_t Alpha);
  // X clamped to 0..Width-1 and Y to 0..Height-1, then GetPixel.
  void ReadChannels(int32_t X, int32_t Y, bool Accumulate, uint32_t& Marker, uint32_t& Red, uint32_t& Green,
                    uint32_t& Blue) const;
  // GetPixel of (X + i, Y) into Out[i] for i in 0..N-1.
  void ReadSpan(int32_t X, int32_t Y, int32_t N, uint32_t* Out) const;
  // SetPixel of (X + i, Y, In[i]) for i in 0..N-1.
  void WriteSpan(int32_t X, int32_t Y, int32_t N, const uint32_t* In);

  void Fill(uint32_t Colour);
  void FillRect(int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Colour);

  // Replaces every tile of the picture area with the canvas area at the same place.
  void LoadFromCanvas(const TTC& Canvas);
  // LoadFromCanvas then PruneUniform, without creating the tiles the prune
  // would drop: loading a sparse layer touches only its painted tiles.
  void LoadFromCanvasPruned(const TTC& Canvas);
  // The same for slot row TY alone, from Band, whose rows 0, 1, ... hold
  // picture rows 64 TY, 64 TY + 1, ...: the row's tiles are replaced, those
  // left all background are not made. Loads a picture a band at a time.
  void LoadTileRowPruned(int32_t TY, const TTC& Band);
  // SetPixel(DX + i, DY + j, Canvas.GetPixel(SX + i, SY + j)); the canvas read clamps.
  void CopyFromCanvas(const TTC& Canvas, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY);

  void RenderToCanvas(TTC& Canvas, int32_t DX, int32_t DY) const;
  void RenderRectToCanvas(TTC& Canvas, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX,
                          int32_t DY) const;

  // Layer modes applied onto a canvas; empty slots change nothing.
  void MultiplyToCanvas(TTC& Canvas, int32_t DX, int32_t DY, uint8_t Alpha) const;
  void MultiplyToCanvas(TTC& Canvas, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY,
                        uint8_t Alpha) const;
  void AddToCanvas(TTC& Canvas, int32_t DX, int32_t DY, uint8_t Alpha) const;
  void AddToCanvas(TTC& Canvas, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY,
                   uint8_t Alpha) const;
  void SubtractToCanvas(TTC& Canvas, int32_t DX, int32_t DY, uint8_t Alpha) const;
  void SubtractToCanvas(TTC& Canvas, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY,
                        uint8_t Alpha) const;

  // Copy into another tiled image; an empty source slot is copied as the
  // source's background unless the destination would read the same anyway.
  void CopyAllTo(TBlockImage& Dst, int32_t DX, int32_t DY) const;
  void CopyRectTo(TBlockImage& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY) const;
  // Dst becomes a tile-for-tile copy with this background; Dst keeps its size.
  // The two share their pixel tiles until either writes into one, so a
  // clone costs a reference per tile; cloning again into the same Dst visits
  // only the slots either image changed in between.
  void CloneTo(TBlockImage& Dst) const;

  // Whole-picture transforms; every slot of the picture ends up with a tile.
  void FlipVertical();
  void FlipHorizontal();
  void Negate();
  void Rotate180To(TBlockImage& Dst) const;

  // Box-average reduction for thumbnails and previews.
  void ScaleToCanvas(TTC& Canvas) const;
  void ScaleRectToCanvas(TTC& Canvas, int32_t X, int32_t Y, int32_t W, int32_t H) const;

 private:
  enum class TCanvasMode { Multiply, Add, Subtract };
  void ModeToCanvas(TCanvasMode Mode, TTC& Canvas, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX,
                    int32_t DY, uint8_t Alpha) const;
  void CopyRectToImpl(TBlockImage& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX,
                      int32_t DY) const;
  // Slot row TY from Source, whose row 0 is picture row SourceTop; the row's slots are empty.
  void LoadBandPruned(int32_t TY, const TTC& Source, int32_t SourceTop);
  // (QX, QY, W, H) of slot (TX, TY) set to Colour, cut to the tile.
  void FillPiece(int32_t TX, int32_t TY, int32_t QX, int32_t QY, int32_t W, int32_t H, uint32_t Colour);
  // The tile area (X, Y) of Source into the valid slot, as one colour when it is one.
  void LoadTile(int32_t TX, int32_t TY, const TTC& Source, int32_t X, int32_t Y);
  void PruneSlot(int32_t TX, int32_t TY);
  // Stamps Dst's slot with Stamp.
  void CloneSlot(TBlockImage& Dst, int32_t TX, int32_t TY, uint64_t Stamp) const;
  void CloneWhole(TBlockImage& Dst) const;

  // What Dst's last clone came from, so the next one can copy only changes.
  struct TCloneSource {
    const TBlockImage* Image = nullptr;
    std::weak_ptr<const int> Token;  // tells a later image at the same address apart
    uint64_t SourceMark = 0, OwnMark = 0;
  };
  std::shared_ptr<const int> Token_ = std::make_shared<const int>(0);
  TCloneSource ClonedFrom_;
  uint64_t PrunedAt_ = 0;
};

// Tiled 8-bit image (coverage and selection masks); tiles are 64 x 64 TChannel
// planes and empty slots read 0 whatever the background.
class TBlockChannel : public TBlock {
 public:
  TChannel* TileAt(int32_t TX, int32_t TY) { return static_cast<TChannel*>(TouchTile(TX, TY)); }
  const TChannel* TileAt(int32_t TX, int32_t TY) const { return static_cast<const TChannel*>(Slot(TX, TY)); }
  // False for an invalid slot; otherwise creates the tile (filled with 0) when empty.
  bool EnsureTile(int32_t TX, int32_t TY) { return GetOrCreateTile(TX, TY) != nullptr; }
  bool EnsureTileAt(int32_t X, int32_t Y) { return X >= 0 && Y >= 0 && EnsureTile(TileOf(X), TileOf(Y)); }
  TChannel* GetOrCreateTile(int32_t TX, int32_t TY);

  // 0 where (X, Y) has no tile.
  uint8_t GetPixel(int32_t X, int32_t Y) const;
  // Alpha 255 stores Value.
  void BlendPixel(int32_t X, int32_t Y, uint8_t Value, uint8_t Alpha);

  void Fill(uint8_t Value);
  void FillRect(int32_t X, int32_t Y, int32_t W, int32_t H, uint8_t Value);

  enum : int32_t { cmCopy = 0, cmAdd = 1, cmAnd = 2, cmSubtract = 3 };
  // Merge into another 8-bit image: Mode 0 copy, 1 saturating add, 2 bitwise
  // and, 3 saturating subtract; any other Mode does nothing.
  void CombineAllTo(TBlockChannel& Dst, int32_t DX, int32_t DY, int32_t Mode) const;
  void CombineTo(TBlockChannel& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY,
                 int32_t Mode) const;

 private:
  void CombineToImpl(TBlockChannel& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY,
                     int32_t Mode) const;
};

}  // namespace quillora
