/*
 * Reads, writes and merges 8-bit tiled images one tile at a time. Pixel and rectangle writes
 * obtain their tiles from GetOrCreateTile, so a slot gets storage on its first write, while reads
 * leave empty slots empty. A merge passes from CombineAllTo through CombineTo, which rejects
 * unknown modes and handles self-merges, to CombineToImpl, which cuts the source rectangle into
 * tile pieces and lands each on the destination slots it overlaps.
 */
#include "core/block_image.h"

namespace quillora {

// An existing tile comes back through TouchTile, which stamps the slot as changed, so call this
// only when about to write. Null means the slot is invalid.
TChannel* TBlockChannel::GetOrCreateTile(int32_t TX, int32_t TY) {
  if (!TileValid(TX, TY)) return nullptr;
  if (TRaster* Tile = TouchTile(TX, TY)) return static_cast<TChannel*>(Tile);
  auto Tile = std::make_shared<TChannel>();
  Tile->SetSize(kTileSize, kTileSize);
  Tile->Fill(0);
  // Taken before the move below, which leaves the local pointer null; the slot then owns the tile.
  TChannel* Raw = Tile.get();
  PutTile(TX, TY, std::move(Tile));
  return Raw;
}

uint8_t TBlockChannel::GetPixel(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0) return 0;
  const TChannel* Tile = TileAt(TileOf(X), TileOf(Y));
  if (!Tile) return 0;
  return Tile->Row(OffsetInTile(Y))[OffsetInTile(X)];
}

void TBlockChannel::BlendPixel(int32_t X, int32_t Y, uint8_t Value, uint8_t Alpha) {
  if (X < 0 || Y < 0) return;
  if (TChannel* Tile = GetOrCreateTile(TileOf(X), TileOf(Y)))
    Tile->BlendPixel(OffsetInTile(X), OffsetInTile(Y), Value, Alpha);
}

void TBlockChannel::Fill(uint8_t Value) { FillRect(0, 0, Width_, Height_, Value); }

// Creates missing tiles even when Value is 0.
void TBlockChannel::FillRect(int32_t X, int32_t Y, int32_t W, int32_t H, uint8_t Value) {
  ForEachTilePiece(X, Y, W, H, [&](const TTilePiece& P) {
    if (TChannel* Tile = GetOrCreateTile(P.TX, P.TY)) Tile->FillRect(P.OffX, P.OffY, P.PieceW, P.PieceH, Value);
  });
}

void TBlockChannel::CombineAllTo(TBlockChannel& Dst, int32_t DX, int32_t DY, int32_t Mode) const {
  CombineTo(Dst, 0, 0, Width_, Height_, DX, DY, Mode);
}

void TBlockChannel::CombineTo(TBlockChannel& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX,
                              int32_t DY, int32_t Mode) const {
  if (Mode < cmCopy || Mode > cmSubtract) return;
  if (&Dst == this) {
    // Merging an image into itself must read the pixels as they were.
    TBlockChannel Snapshot;
    // The same size gives the snapshot the same valid slots, so no source tile is dropped.
    Snapshot.SetSize(Width_, Height_);
    // Whole tiles, so that pixels past the picture read as they were too.
    CombineToImpl(Snapshot, 0, 0, (LastTileX() + 1) * kTileSize, (LastTileY() + 1) * kTileSize, 0, 0, cmCopy);
    Snapshot.CombineToImpl(Dst, SX, SY, W, H, DX, DY, Mode);
    return;
  }
  CombineToImpl(Dst, SX, SY, W, H, DX, DY, Mode);
}

void TBlockChannel::CombineToImpl(TBlockChannel& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX,
                                  int32_t DY, int32_t Mode) const {
  const bool Aligned = DX == SX && DY == SY;
  ForEachTilePiece(SX, SY, W, H, [&](const TTilePiece& P) {
    if (!TileValid(P.TX, P.TY)) return;
    int32_t PX, PY;
    if (!OffsetCoord(DX, P.RelX, PX) || !OffsetCoord(DY, P.RelY, PY)) return;
    const TChannel* Src = TileAt(P.TX, P.TY);
    // 0 is the identity of every mode but copy.
    if (!Src && Mode != cmCopy) return;
    // Unaligned, a 64-wide piece at PX = 100 lands in column 1 at QX = 36 and in column 2 at QX =
    // -28. The full piece size is passed both times, so the tile operations must do the cutting.
    ForEachLandingSlot(PX, PY, P.PieceW, P.PieceH, Aligned, [&](int32_t TX, int32_t TY, int32_t QX, int32_t QY) {
      if (!Dst.TileValid(TX, TY)) return;
      if (!Src) {
        // An empty destination tile already reads 0.
        if (TChannel* Tile = Dst.TileAt(TX, TY)) Tile->FillRect(QX, QY, P.PieceW, P.PieceH, 0);
        return;
      }
      // Never null here, because the slot was checked as valid above.
      TChannel& Tile = *Dst.GetOrCreateTile(TX, TY);
      switch (Mode) {
        case cmCopy: Src->CopyTo(Tile, P.OffX, P.OffY, P.PieceW, P.PieceH, QX, QY); break;
        case cmAdd: Src->AddTo(Tile, P.OffX, P.OffY, P.PieceW, P.PieceH, QX, QY, 255); break;
        case cmAnd: Src->AndTo(Tile, P.OffX, P.OffY, P.PieceW, P.PieceH, QX, QY); break;
        case cmSubtract: Src->SubtractTo(Tile, P.OffX, P.OffY, P.PieceW, P.PieceH, QX, QY, 255); break;
      }
    });
  });
}

}  // namespace quillora
