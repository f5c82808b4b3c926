/*
 * Keeps a picture as a grid of square slots, where a slot is absent and reads as the background,
 * holds one solid colour, or holds a raster tile. Writes go through PutTile, PutSolid and
 * GetOrCreateTile, which build the grid on first need, turn solids into rasters only when pixels
 * must differ, and copy a shared tile before handing it out. Changes are stamped per slot and row,
 * or through WholeChangeAt_ when everything may read differently, and pruning uses those stamps to
 * skip untouched slots. Spans, fills and canvas transfers are cut at tile borders and rest on the
 * same slot operations.
 */
#include "core/block_image.h"

#include <algorithm>

namespace quillora {

namespace {

// Greatest valid slot index for a picture extent, kept inside the grid: a
// picture larger than the grid must not make slots beyond it valid.
int32_t LastSlotFor(int32_t Extent) { return std::min(Extent / kTileSize, kBlockGridSlots - 1); }

}  // namespace

// ---- TBlock ----

void TBlock::MakeGrid() {
  // An existing grid is kept, so callers may call this before every store. A negative last slot
  // means there is nothing to index and the grid stays empty.
  if (!Slots_.empty() || LastTileX_ < 0 || LastTileY_ < 0) return;
  Slots_.resize(size_t(Columns_) * size_t(LastTileY_ + 1));
  RowStamps_.assign(size_t(LastTileY_ + 1), 0);
}

// Does no range check, so the slot must be valid. The grid has to exist before Entry is used, and
// HasSolid is cleared because a slot holds either a raster or a solid, not both.
void TBlock::PutTile(int32_t TX, int32_t TY, std::shared_ptr<TRaster> Tile) {
  MakeGrid();
  TSlot& S = Entry(TX, TY);
  S.Tile = std::move(Tile);
  S.HasSolid = false;
  Stamp(TX, TY);
}

void TBlock::PutSolid(int32_t TX, int32_t TY, uint32_t Colour) {
  MakeGrid();
  TSlot& S = Entry(TX, TY);
  S.Tile.reset();
  S.Solid = Colour;
  S.HasSolid = true;
  Stamp(TX, TY);
}

// Dropping an already absent slot leaves no stamp, so it does not count as a change for later
// pruning.
void TBlock::DropTile(int32_t TX, int32_t TY) {
  if (!TileValid(TX, TY) || Slots_.empty()) return;
  TSlot& S = Entry(TX, TY);
  if (!S.Present()) return;
  S.Tile.reset();
  S.HasSolid = false;
  Stamp(TX, TY);
}

void TBlock::SetSize(int32_t W, int32_t H) {
  Width_ = W;
  Height_ = H;
  // An extent that is an exact multiple of the tile size gets one slot more: a width of 2 *
  // kTileSize gives last slot 2, so three columns, the third wholly beyond the picture.
  LastTileX_ = LastSlotFor(W);
  LastTileY_ = LastSlotFor(H);
  Columns_ = std::max(LastTileX_ + 1, 0);
  // Tiles are discarded even if the size is unchanged. The old grid was laid out with the old
  // column count, so it cannot be indexed with the new one.
  FreeAllTiles();
}

void TBlock::FreeAllTiles() {
  // The grid goes too: unused undo snapshots and buffers keep nothing.
  std::vector<TSlot>().swap(Slots_);
  std::vector<uint64_t>().swap(RowStamps_);
  // The stamps have just gone with the grid, so the loss of the tiles is recorded for the block as
  // a whole.
  WholeChangeAt_ = Clock_;
}

void TBlock::SetBackground(uint32_t Colour) {
  // Absent slots read as the background, so a new colour changes what they show without stamping
  // them. That is why the whole block is marked.
  if (Colour != Background_) WholeChangeAt_ = Clock_;
  Background_ = Colour;
}

int32_t TBlock::TileCount() const {
  int32_t Count = 0;
  for (const TSlot& S : Slots_) Count += S.Present();
  return Count;
}

// Gives pixel bounds in whole tiles, so they can reach past the picture's edge. Present slots in
// columns 2 and 4 give X = 2 * kTileSize and W = 3 * kTileSize.
void TBlock::UsedBounds(int32_t& X, int32_t& Y, int32_t& W, int32_t& H) const {
  int32_t MinX = kBlockGridSlots, MinY = kBlockGridSlots, MaxX = -1, MaxY = -1;
  if (!Slots_.empty())
    for (int32_t TY = 0; TY <= LastTileY_; ++TY)
      for (int32_t TX = 0; TX <= LastTileX_; ++TX)
        if (Entry(TX, TY).Present()) {
          MinX = std::min(MinX, TX);
          MaxX = std::max(MaxX, TX);
          MinY = std::min(MinY, TY);
          MaxY = std::max(MaxY, TY);
        }
  // MaxX still at -1 means no slot was present; the result is then one tile at the origin rather
  // than an empty rectangle.
  if (MaxX < 0) {
    X = 0;
    Y = 0;
    W = kTileSize;
    H = kTileSize;
    return;
  }
  X = MinX * kTileSize;
  Y = MinY * kTileSize;
  W = (MaxX - MinX + 1) * kTileSize;
  H = (MaxY - MinY + 1) * kTileSize;
}

int64_t TBlock::MemoryBytes() const {
  // Tiles exist only in valid slots, which all lie inside the counted rows
  // and columns (one past the valid ones).
  return int64_t(TileCount()) * kTileBytes;
}

// ---- TBlockImage: tiles and pixels ----

bool TBlockImage::EnsureTile(int32_t TX, int32_t TY) {
  if (!TileValid(TX, TY)) return false;
  // A new tile reads as the background everywhere: one colour.
  if (!HasTile(TX, TY)) PutSolid(TX, TY, Background_);
  return true;
}

// Returns the slot's raster for writing, or null outside the valid slots. The image keeps
// ownership through the slot, so the pointer should not outlive the next operation that replaces
// or drops the tile.
TTC* TBlockImage::GetOrCreateTile(int32_t TX, int32_t TY) {
  if (!TileValid(TX, TY)) return nullptr;
  if (HasGrid()) {
    TSlot& S = Entry(TX, TY);
    if (S.Tile) {
      // A tile another image shares is copied before it is written.
      if (S.Tile.use_count() > 1) S.Tile = std::make_shared<TTC>(static_cast<const TTC&>(*S.Tile));
      // The stamp is made when the tile is handed out; the writes that follow through the pointer
      // leave none of their own.
      Stamp(TX, TY);
      return static_cast<TTC*>(S.Tile.get());
    }
  }
  // Starts from the background and lets SolidAt replace it, so the new raster shows what the slot
  // showed before.
  uint32_t Colour = Background_;
  SolidAt(TX, TY, Colour);
  auto Tile = std::make_shared<TTC>(kTileSize, kTileSize, Colour);
  // Taken before the move, which leaves Tile empty.
  TTC* Raw = Tile.get();
  PutTile(TX, TY, std::move(Tile));
  return Raw;
}

void TBlockImage::FillTile(int32_t TX, int32_t TY, uint32_t Colour) {
  if (TileValid(TX, TY)) PutSolid(TX, TY, Colour);
}

// QX and QY are relative to the tile, and the piece is clipped to it: QX = -5 with W = 20 leaves
// columns 0 to 14.
void TBlockImage::FillPiece(int32_t TX, int32_t TY, int32_t QX, int32_t QY, int32_t W, int32_t H,
                            uint32_t Colour) {
  if (!TileValid(TX, TY)) return;
  const int32_t X0 = std::max(QX, 0), Y0 = std::max(QY, 0);
  const int32_t X1 = std::min(QX + W, kTileSize), Y1 = std::min(QY + H, kTileSize);
  if (X1 <= X0 || Y1 <= Y0) return;
  // Covering the whole tile needs no raster; an existing one is released.
  if (X0 == 0 && Y0 == 0 && X1 == kTileSize && Y1 == kTileSize) return PutSolid(TX, TY, Colour);
  uint32_t Solid = 0;
  if (SolidAt(TX, TY, Solid) && Solid == Colour) return;  // already reads Colour there
  // The slot already reads as this colour throughout, so a solid for the full tile changes no
  // pixel even though only a part was asked for.
  if (!HasTile(TX, TY) && Colour == Background_) return PutSolid(TX, TY, Colour);
  GetOrCreateTile(TX, TY)->FillRect(X0, Y0, X1 - X0, Y1 - Y0, Colour);
}

void TBlockImage::AllocateAll() {
  for (int32_t TY = 0; TY <= LastTileY(); ++TY)
    for (int32_t TX = 0; TX <= LastTileX(); ++TX) EnsureTile(TX, TY);
}

// Reads Entry directly, so the grid must exist.
void TBlockImage::PruneSlot(int32_t TX, int32_t TY) {
  const TSlot& S = Entry(TX, TY);
  if (S.HasSolid) {
    // The marker byte is ignored: solid 0x01FFFFFF on background 0x00FFFFFF is dropped, and its
    // pixels then read with the background's marker.
    if (((S.Solid ^ Background_) & 0xFFFFFFu) == 0) DropTile(TX, TY);
    return;
  }
  const TTC* Tile = static_cast<const TTC*>(S.Tile.get());
  if (!Tile) return;
  if (Tile->IsUniform(Background_)) return DropTile(TX, TY);
  const uint32_t First = *Tile->Data();
  const uint32_t* P = Tile->Data();
  // Here all four bytes must match, so replacing the raster with a solid loses nothing.
  if (std::all_of(P, P + kTileSize * kTileSize, [First](uint32_t V) { return V == First; }))
    PutSolid(TX, TY, First);
}

void TBlockImage::PruneUniform() {
  if (!HasGrid()) {
    PrunedAt_ = TakeMark();
    return;
  }
  // Tiles left alone since the last prune were kept by it and still are.
  const bool Changes = MarkStillHolds(PrunedAt_);
  for (int32_t TY = 0; TY <= LastTileY(); ++TY) {
    // The row stamp spares looking at the slots of an untouched row. If the old mark no longer
    // holds, every valid slot is examined.
    if (Changes && !RowChangedSince(TY, PrunedAt_)) continue;
    for (int32_t TX = 0; TX <= LastTileX(); ++TX)
      if (!Changes || SlotChangedSince(TX, TY, PrunedAt_)) PruneSlot(TX, TY);
  }
  // Taken after the loop, since PruneSlot itself stamps the slots it drops or turns solid.
  PrunedAt_ = TakeMark();
}

// Leaves PrunedAt_ alone, because slots outside the rectangle have not been examined.
void TBlockImage::PruneUniformRect(int32_t X, int32_t Y, int32_t W, int32_t H) {
  // One slot of margin on the leading sides; the spans are kept inside the valid slots.
  const int64_t TX0 = std::max<int64_t>(int64_t(TileOf(X)) - 1, 0);
  const int64_t TY0 = std::max<int64_t>(int64_t(TileOf(Y)) - 1, 0);
  const int64_t TX1 = std::min<int64_t>(int64_t(TileOf(X)) + W / kTileSize, LastTileX());
  const int64_t TY1 = std::min<int64_t>(int64_t(TileOf(Y)) + H / kTileSize, LastTileY());
  if (!HasGrid()) return;
  for (int64_t TY = TY0; TY <= TY1; ++TY)
    for (int64_t TX = TX0; TX <= TX1; ++TX) PruneSlot(int32_t(TX), int32_t(TY));
}

uint32_t TBlockImage::GetPixel(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0) return Background_;
  const int32_t TX = TileOf(X), TY = TileOf(Y);
  if (!TileValid(TX, TY) || !HasGrid()) return Background_;
  const TSlot& S = Entry(TX, TY);
  if (S.HasSolid) return S.Solid;
  if (!S.Tile) return Background_;
  return static_cast<const TTC*>(S.Tile.get())->Row(OffsetInTile(Y))[OffsetInTile(X)];
}

void TBlockImage::SetPixel(int32_t X, int32_t Y, uint32_t Colour) {
  if (X < 0 || Y < 0) return;
  // Writing the colour a solid already has must not expand it into a raster.
  if (uint32_t Solid = 0; SolidAt(TileOf(X), TileOf(Y), Solid) && Solid == Colour) return;
  if (TTC* Tile = GetOrCreateTile(TileOf(X), TileOf(Y))) Tile->Row(OffsetInTile(Y))[OffsetInTile(X)] = Colour;
}

// Expands a solid or absent slot into a raster whatever Alpha is, even 0; pruning can undo that
// later.
void TBlockImage::BlendPixel(int32_t X, int32_t Y, uint32_t Colour, uint8_t Alpha) {
  if (X < 0 || Y < 0) return;
  if (TTC* Tile = GetOrCreateTile(TileOf(X), TileOf(Y)))
    Tile->BlendPixel(OffsetInTile(X), OffsetInTile(Y), Colour, Alpha);
}

void TBlockImage::ReadChannels(int32_t X, int32_t Y, bool Accumulate, uint32_t& Marker, uint32_t& Red,
                               uint32_t& Green, uint32_t& Blue) const {
  // Outside coordinates take the nearest edge pixel. The lower bound is applied last, so a width
  // of 0 yields column 0 and not -1.
  X = std::max(std::min(X, Width_ - 1), 0);
  Y = std::max(std::min(Y, Height_ - 1), 0);
  const uint32_t V = GetPixel(X, Y);
  // When accumulating, the caller must have set the sums beforehand. A pixel 0x01204060 adds 1,
  // 32, 64 and 96 to Marker, Red, Green and Blue.
  if (Accumulate) {
    Marker += V >> 24;
    Red += (V >> 16) & 0xFF;
    Green += (V >> 8) & 0xFF;
    Blue += V & 0xFF;
  } else {
    Marker = V >> 24;
    Red = (V >> 16) & 0xFF;
    Green = (V >> 8) & 0xFF;
    Blue = V & 0xFF;
  }
}

void TBlockImage::ReadSpan(int32_t X, int32_t Y, int32_t N, uint32_t* Out) const {
  if (N <= 0) return;
  const int64_t End = int64_t(X) + N;
  int64_t x = X;
  // Negative columns and rows hold no tile.
  if (Y < 0 || x < 0) {
    // For X = -3 and N = 10 this writes three background pixels and goes on at column 0. A
    // negative row fills the whole span, so the loop below does not run.
    const int64_t Stop = Y < 0 ? End : std::min<int64_t>(End, 0);
    for (; x < Stop; ++x) *Out++ = Background_;
  }
  const int32_t TY = TileOf(Y), OY = OffsetInTile(Y);
  while (x < End) {
    // Setting the low bits and adding one gives the next tile border, which relies on kTileSize
    // being a power of two. With 64, x = 70 would give 128.
    const int64_t ChunkEnd = std::min<int64_t>(End, (x | (kTileSize - 1)) + 1);
    // Columns beyond the grid are pinned to one invalid slot index, so they read as background and
    // the cast cannot overflow.
    const int32_t TX = x < int64_t(kBlockGridSlots) * kTileSize ? int32_t(x >> kTileShift) : kBlockGridSlots;
    const TTC* Tile = TileAt(TX, TY);
    const size_t Count = size_t(ChunkEnd - x);
    uint32_t Solid = Background_;
    if (Tile) {
      std::copy_n(Tile->Row(OY) + (x & (kTileSize - 1)), Count, Out);
    } else {
      SolidAt(TX, TY, Solid);
      std::fill_n(Out, Count, Solid);
    }
    Out += Count;
    x = ChunkEnd;
  }
}

void TBlockImage::WriteSpan(int32_t X, int32_t Y, int32_t N, const uint32_t* In) {
  if (N <= 0 || Y < 0) return;
  const int64_t End = int64_t(X) + N;
  int64_t x = X;
  if (x < 0) {
    // Skips the input for columns left of 0: X = -3 and N = 10 moves In by 3 and writes columns 0
    // to 6.
    In += std::min<int64_t>(-x, N);
    x = 0;
  }
  const int32_t TY = TileOf(Y), OY = OffsetInTile(Y);
  const int64_t GridEnd = int64_t(kBlockGridSlots) * kTileSize;
  while (x < std::min(End, GridEnd)) {
    const int64_t ChunkEnd = std::min<int64_t>(End, (x | (kTileSize - 1)) + 1);
    if (TTC* Tile = GetOrCreateTile(int32_t(x >> kTileShift), TY))
      std::copy_n(In, ChunkEnd - x, Tile->Row(OY) + (x & (kTileSize - 1)));
    // Advances even if there was no tile to write, keeping In in step with x.
    In += ChunkEnd - x;
    x = ChunkEnd;
  }
}

void TBlockImage::Fill(uint32_t Colour) { FillRect(0, 0, Width_, Height_, Colour); }

void TBlockImage::FillRect(int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Colour) {
  ForEachTilePiece(X, Y, W, H,
                   [&](const TTilePiece& P) { FillPiece(P.TX, P.TY, P.OffX, P.OffY, P.PieceW, P.PieceH, Colour); });
}

// ---- TBlockImage: canvases ----

void TBlockImage::LoadFromCanvas(const TTC& Canvas) {
  // Needed first: LoadTile writes into an existing raster, so where the canvas covers only part of
  // a tile, old pixels would remain.
  FreeAllTiles();
  for (int32_t TY = 0; TY <= LastTileY(); ++TY)
    for (int32_t TX = 0; TX <= LastTileX(); ++TX) LoadTile(TX, TY, Canvas, TX * kTileSize, TY * kTileSize);
}

// X and Y are the source position of the tile's top left corner, not a position in this image.
void TBlockImage::LoadTile(int32_t TX, int32_t TY, const TTC& Source, int32_t X, int32_t Y) {
  // Only a tile that lies wholly on the source can be one colour for certain:
  // the part off it keeps the background.
  if (Source.HasPixels() && X >= 0 && Y >= 0 && X + kTileSize <= Source.Width() &&
      Y + kTileSize <= Source.Height()) {
    const uint32_t First = Source.Row(Y)[X];
    bool One = true;
    for (int32_t y = Y; y < Y + kTileSize && One; ++y) {
      const uint32_t* Row = Source.Row(y) + X;
      for (int32_t x = 0; x < kTileSize; ++x) One &= Row[x] == First;
    }
    if (One) return PutSolid(TX, TY, First);
  }
  if (TTC* Tile = GetOrCreateTile(TX, TY)) Source.CopyTo(*Tile, X, Y, kTileSize, kTileSize, 0, 0);
}

void TBlockImage::LoadFromCanvasPruned(const TTC& Canvas) {
  FreeAllTiles();
  // Comes after the tiles are freed, so a canvas without pixels leaves the image empty.
  if (!Canvas.HasPixels()) return;
  for (int32_t TY = 0; TY <= LastTileY(); ++TY) LoadBandPruned(TY, Canvas, 0);
}

// Band holds just this tile row, its row 0 being the tiles' top row. Without pixels in it, the
// current tiles stay.
void TBlockImage::LoadTileRowPruned(int32_t TY, const TTC& Band) {
  if (TY < 0 || TY > LastTileY() || !Band.HasPixels()) return;
  for (int32_t TX = 0; TX <= LastTileX(); ++TX) DropTile(TX, TY);
  LoadBandPruned(TY, Band, TY * kTileSize);
}

// Loads only tiles with a pixel whose lower three bytes differ from the background. Other slots
// are not touched, so callers empty the row first. SourceTop is the picture row that the source's
// row 0 stands for.
void TBlockImage::LoadBandPruned(int32_t TY, const TTC& Source, int32_t SourceTop) {
  const uint32_t Want = Background_ & 0x00FFFFFFu;
  const int32_t Columns = LastTileX() + 1;
  std::vector<uint8_t> Painted(static_cast<size_t>(Columns));
  // A band of tiles is checked row by row, so the source is read in order;
  // pixels of a tile off the source stay background and do not count.
  const int32_t Y0 = TY * kTileSize - SourceTop, Y1 = std::min(Y0 + kTileSize, Source.Height());
  for (int32_t y = std::max(Y0, 0); y < Y1; ++y) {
    const uint32_t* Row = Source.Row(y);
    for (int32_t TX = 0; TX < Columns; ++TX) {
      if (Painted[size_t(TX)]) continue;
      // For a column wholly off the source X1 is not above X0, so nothing is compared and the tile
      // stays unpainted.
      const int32_t X0 = TX * kTileSize, X1 = std::min(X0 + kTileSize, Source.Width());
      uint32_t Differs = 0;
      for (int32_t x = X0; x < X1; ++x) Differs |= Row[x] ^ Want;
      Painted[size_t(TX)] = (Differs & 0x00FFFFFFu) != 0;
    }
  }
  for (int32_t TX = 0; TX < Columns; ++TX)
    if (Painted[size_t(TX)]) LoadTile(TX, TY, Source, TX * kTileSize, Y0);
}

void TBlockImage::CopyFromCanvas(const TTC& Canvas, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX,
                                 int32_t DY) {
  if (W <= 0 || H <= 0) return;
  // Only destination pixels inside valid slots can change; the rest of the
  // rectangle is skipped rather than walked.
  const int64_t I0 = std::max<int64_t>(0, -int64_t(DX));
  const int64_t J0 = std::max<int64_t>(0, -int64_t(DY));
  // I0 to I1 are the offsets within the rectangle that land in valid slots. With DX = -10 and W =
  // 50, I0 is 10, so source column SX + 10 goes to column 0.
  const int64_t I1 = std::min<int64_t>(W, int64_t(LastTileX() + 1) * kTileSize - DX);
  const int64_t J1 = std::min<int64_t>(H, int64_t(LastTileY() + 1) * kTileSize - DY);
  if (I1 <= I0 || J1 <= J0) return;
  std::vector<uint32_t> Row(size_t(I1 - I0));
  for (int64_t j = J0; j < J1; ++j) {
    // Source coordinates beyond the 32-bit range are pinned to its ends instead of wrapping round.
    const int32_t SYj = int32_t(std::clamp<int64_t>(int64_t(SY) + j, INT32_MIN, INT32_MAX));
    for (int64_t i = I0; i < I1; ++i)
      Row[size_t(i - I0)] = Canvas.GetPixel(int32_t(std::clamp<int64_t>(int64_t(SX) + i, INT32_MIN, INT32_MAX)), SYj);
    // The clipping above keeps these sums between 0 and the end of the valid slots, so the
    // narrowing loses nothing.
    WriteSpan(int32_t(DX + I0), int32_t(DY + j), int32_t(I1 - I0), Row.data());
  }
}

void TBlockImage::RenderToCanvas(TTC& Canvas, int32_t DX, int32_t DY) const {
  RenderRectToCanvas(Canvas, 0, 0, Width_, Height_, DX, DY);
}

void TBlockImage::RenderRectToCanvas(TTC& Canvas, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX,
                                     int32_t DY) const {
  ForEachTilePiece(SX, SY, W, H, [&](const TTilePiece& P) {
    // Pieces outside the valid slots leave the canvas as it was, whereas absent slots inside them
    // are painted with the background.
    if (!TileValid(P.TX, P.TY)) return;
    int32_t X, Y;
    if (!OffsetCoord(DX, P.RelX, X) || !OffsetCoord(DY, P.RelY, Y)) return;
    uint32_t Colour = Background_;
    if (const TTC* Tile = TileAt(P.TX, P.TY)) {
      Tile->CopyTo(Canvas, P.OffX, P.OffY, P.PieceW, P.PieceH, X, Y);
    } else {
      SolidAt(P.TX, P.TY, Colour);
      Canvas.FillRect(X, Y, P.PieceW, P.PieceH, Colour);
    }
  });
}

}  // namespace quillora
