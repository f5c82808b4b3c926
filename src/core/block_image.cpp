#include "core/block_image.h"

#include <algorithm>

namespace quillora {

namespace {

// Greatest valid slot index for a picture extent, kept inside the grid: a
// picture larger than the grid must not make slots beyond it valid.
int32_t LastSlotFor(int32_t Extent) { return std::min(Extent / kTileSize, kBlockGridSlots - 1); }

}  // namespace

// ---- TBlock ----

void TBlock::PutTile(int32_t TX, int32_t TY, std::unique_ptr<TRaster> Tile) {
  if (Tiles_.empty()) Tiles_.resize(kBlockSlotCount);
  Tiles_[size_t(SlotIndex(TX, TY))] = std::move(Tile);
}

void TBlock::SetSize(int32_t W, int32_t H) {
  Width_ = W;
  Height_ = H;
  LastTileX_ = LastSlotFor(W);
  LastTileY_ = LastSlotFor(H);
  FreeAllTiles();
}

void TBlock::FreeAllTiles() {
  // The grid goes too: unused undo snapshots and buffers keep nothing.
  std::vector<std::unique_ptr<TRaster>>().swap(Tiles_);
}

int32_t TBlock::TileCount() const {
  int32_t Count = 0;
  for (const auto& Tile : Tiles_) Count += Tile != nullptr;
  return Count;
}

void TBlock::UsedBounds(int32_t& X, int32_t& Y, int32_t& W, int32_t& H) const {
  int32_t MinX = kBlockGridSlots, MinY = kBlockGridSlots, MaxX = -1, MaxY = -1;
  for (int32_t TY = 0; TY < kBlockGridSlots; ++TY)
    for (int32_t TX = 0; TX < kBlockGridSlots; ++TX)
      if (Slot(TX, TY)) {
        MinX = std::min(MinX, TX);
        MaxX = std::max(MaxX, TX);
        MinY = std::min(MinY, TY);
        MaxY = std::max(MaxY, TY);
      }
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
  // One row and column past the valid ones, kept inside the grid.
  const int32_t LastX = std::min(Width_ / kTileSize + 1, kBlockGridSlots - 1);
  const int32_t LastY = std::min(Height_ / kTileSize + 1, kBlockGridSlots - 1);
  int64_t Bytes = 0;
  for (int32_t TY = 0; TY <= LastY; ++TY)
    for (int32_t TX = 0; TX <= LastX; ++TX)
      if (Slot(TX, TY)) Bytes += kTileBytes;
  return Bytes;
}

// ---- TBlockImage: tiles and pixels ----

TTC* TBlockImage::GetOrCreateTile(int32_t TX, int32_t TY) {
  if (!TileValid(TX, TY)) return nullptr;
  if (TRaster* Tile = Slot(TX, TY)) return static_cast<TTC*>(Tile);
  auto Tile = std::make_unique<TTC>(kTileSize, kTileSize, Background_);
  TTC* Raw = Tile.get();
  PutTile(TX, TY, std::move(Tile));
  return Raw;
}

void TBlockImage::AllocateAll() {
  for (int32_t TY = 0; TY <= LastTileY(); ++TY)
    for (int32_t TX = 0; TX <= LastTileX(); ++TX) EnsureTile(TX, TY);
}

void TBlockImage::PruneUniform() {
  for (int32_t TY = 0; TY < kBlockGridSlots; ++TY)
    for (int32_t TX = 0; TX < kBlockGridSlots; ++TX) {
      const TRaster* Tile = Slot(TX, TY);
      if (Tile && static_cast<const TTC*>(Tile)->IsUniform(Background_)) DropTile(TX, TY);
    }
}

void TBlockImage::PruneUniformRect(int32_t X, int32_t Y, int32_t W, int32_t H) {
  // One slot of margin on the leading sides; the spans are kept inside the valid slots.
  const int64_t TX0 = std::max<int64_t>(int64_t(TileOf(X)) - 1, 0);
  const int64_t TY0 = std::max<int64_t>(int64_t(TileOf(Y)) - 1, 0);
  const int64_t TX1 = std::min<int64_t>(int64_t(TileOf(X)) + W / kTileSize, LastTileX());
  const int64_t TY1 = std::min<int64_t>(int64_t(TileOf(Y)) + H / kTileSize, LastTileY());
  for (int64_t TY = TY0; TY <= TY1; ++TY)
    for (int64_t TX = TX0; TX <= TX1; ++TX) {
      const TTC* Tile = TileAt(int32_t(TX), int32_t(TY));
      if (Tile && Tile->IsUniform(Background_)) DropTile(int32_t(TX), int32_t(TY));
    }
}

uint32_t TBlockImage::GetPixel(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0) return Background_;
  const TTC* Tile = TileAt(TileOf(X), TileOf(Y));
  if (!Tile) return Background_;
  return Tile->Row(OffsetInTile(Y))[OffsetInTile(X)];
}

void TBlockImage::SetPixel(int32_t X, int32_t Y, uint32_t Colour) {
  if (X < 0 || Y < 0) return;
  if (TTC* Tile = GetOrCreateTile(TileOf(X), TileOf(Y))) Tile->Row(OffsetInTile(Y))[OffsetInTile(X)] = Colour;
}

void TBlockImage::BlendPixel(int32_t X, int32_t Y, uint32_t Colour, uint8_t Alpha) {
  if (X < 0 || Y < 0) return;
  if (TTC* Tile = GetOrCreateTile(TileOf(X), TileOf(Y)))
    Tile->BlendPixel(OffsetInTile(X), OffsetInTile(Y), Colour, Alpha);
}

void TBlockImage::ReadChannels(int32_t X, int32_t Y, bool Accumulate, uint32_t& Marker, uint32_t& Red,
                               uint32_t& Green, uint32_t& Blue) const {
  X = std::max(std::min(X, Width_ - 1), 0);
  Y = std::max(std::min(Y, Height_ - 1), 0);
  const uint32_t V = GetPixel(X, Y);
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
    const int64_t Stop = Y < 0 ? End : std::min<int64_t>(End, 0);
    for (; x < Stop; ++x) *Out++ = Background_;
  }
  const int32_t TY = TileOf(Y), OY = OffsetInTile(Y);
  while (x < End) {
    const int64_t ChunkEnd = std::min<int64_t>(End, (x | (kTileSize - 1)) + 1);
    const int32_t TX = x < int64_t(kBlockGridSlots) * kTileSize ? int32_t(x >> kTileShift) : kBlockGridSlots;
    const TTC* Tile = TileAt(TX, TY);
    const size_t Count = size_t(ChunkEnd - x);
    if (Tile)
      std::copy_n(Tile->Row(OY) + (x & (kTileSize - 1)), Count, Out);
    else
      std::fill_n(Out, Count, Background_);
    Out += Count;
    x = ChunkEnd;
  }
}

void TBlockImage::WriteSpan(int32_t X, int32_t Y, int32_t N, const uint32_t* In) {
  if (N <= 0 || Y < 0) return;
  const int64_t End = int64_t(X) + N;
  int64_t x = X;
  if (x < 0) {
    In += std::min<int64_t>(-x, N);
    x = 0;
  }
  const int32_t TY = TileOf(Y), OY = OffsetInTile(Y);
  const int64_t GridEnd = int64_t(kBlockGridSlots) * kTileSize;
  while (x < std::min(End, GridEnd)) {
    const int64_t ChunkEnd = std::min<int64_t>(End, (x | (kTileSize - 1)) + 1);
    if (TTC* Tile = GetOrCreateTile(int32_t(x >> kTileShift), TY))
      std::copy_n(In, ChunkEnd - x, Tile->Row(OY) + (x & (kTileSize - 1)));
    In += ChunkEnd - x;
    x = ChunkEnd;
  }
}

void TBlockImage::Fill(uint32_t Colour) { FillRect(0, 0, Width_, Height_, Colour); }

void TBlockImage::FillRect(int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Colour) {
  ForEachTilePiece(X, Y, W, H, [&](const TTilePiece& P) {
    if (TTC* Tile = GetOrCreateTile(P.TX, P.TY)) Tile->FillRect(P.OffX, P.OffY, P.PieceW, P.PieceH, Colour);
  });
}

// ---- TBlockImage: canvases ----

void TBlockImage::LoadFromCanvas(const TTC& Canvas) {
  FreeAllTiles();
  for (int32_t TY = 0; TY <= LastTileY(); ++TY)
    for (int32_t TX = 0; TX <= LastTileX(); ++TX)
      if (TTC* Tile = GetOrCreateTile(TX, TY))
        Canvas.CopyTo(*Tile, TX * kTileSize, TY * kTileSize, kTileSize, kTileSize, 0, 0);
}

void TBlockImage::LoadFromCanvasPruned(const TTC& Canvas) {
  FreeAllTiles();
  if (!Canvas.HasPixels()) return;
  for (int32_t TY = 0; TY <= LastTileY(); ++TY) LoadBandPruned(TY, Canvas, 0);
}

void TBlockImage::LoadTileRowPruned(int32_t TY, const TTC& Band) {
  if (TY < 0 || TY > LastTileY() || !Band.HasPixels()) return;
  for (int32_t TX = 0; TX <= LastTileX(); ++TX) DropTile(TX, TY);
  LoadBandPruned(TY, Band, TY * kTileSize);
}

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
      const int32_t X0 = TX * kTileSize, X1 = std::min(X0 + kTileSize, Source.Width());
      uint32_t Differs = 0;
      for (int32_t x = X0; x < X1; ++x) Differs |= Row[x] ^ Want;
      Painted[size_t(TX)] = (Differs & 0x00FFFFFFu) != 0;
    }
  }
  for (int32_t TX = 0; TX < Columns; ++TX)
    if (Painted[size_t(TX)])
      if (TTC* Tile = GetOrCreateTile(TX, TY)) Source.CopyTo(*Tile, TX * kTileSize, Y0, kTileSize, kTileSize, 0, 0);
}

void TBlockImage::CopyFromCanvas(const TTC& Canvas, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX,
                                 int32_t DY) {
  if (W <= 0 || H <= 0) return;
  // Only destination pixels inside valid slots can change; the rest of the
  // rectangle is skipped rather than walked.
  const int64_t I0 = std::max<int64_t>(0, -int64_t(DX));
  const int64_t J0 = std::max<int64_t>(0, -int64_t(DY));
  const int64_t I1 = std::min<int64_t>(W, int64_t(LastTileX() + 1) * kTileSize - DX);
  const int64_t J1 = std::min<int64_t>(H, int64_t(LastTileY() + 1) * kTileSize - DY);
  if (I1 <= I0 || J1 <= J0) return;
  std::vector<uint32_t> Row(size_t(I1 - I0));
  for (int64_t j = J0; j < J1; ++j) {
    const int32_t SYj = int32_t(std::clamp<int64_t>(int64_t(SY) + j, INT32_MIN, INT32_MAX));
    for (int64_t i = I0; i < I1; ++i)
      Row[size_t(i - I0)] = Canvas.GetPixel(int32_t(std::clamp<int64_t>(int64_t(SX) + i, INT32_MIN, INT32_MAX)), SYj);
    WriteSpan(int32_t(DX + I0), int32_t(DY + j), int32_t(I1 - I0), Row.data());
  }
}

void TBlockImage::RenderToCanvas(TTC& Canvas, int32_t DX, int32_t DY) const {
  RenderRectToCanvas(Canvas, 0, 0, Width_, Height_, DX, DY);
}

void TBlockImage::RenderRectToCanvas(TTC& Canvas, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX,
                                     int32_t DY) const {
  ForEachTilePiece(SX, SY, W, H, [&](const TTilePiece& P) {
    if (!TileValid(P.TX, P.TY)) return;
    int32_t X, Y;
    if (!OffsetCoord(DX, P.RelX, X) || !OffsetCoord(DY, P.RelY, Y)) return;
    if (const TTC* Tile = TileAt(P.TX, P.TY))
      Tile->CopyTo(Canvas, P.OffX, P.OffY, P.PieceW, P.PieceH, X, Y);
    else
      Canvas.FillRect(X, Y, P.PieceW, P.PieceH, Background_);
  });
}

}  // namespace quillora
