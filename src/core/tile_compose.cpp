#include "core/tile_compose.h"

#include <algorithm>
#include <cstring>

#include "core/block_image.h"
#include "core/workers.h"

namespace quillora {

namespace {

constexpr int32_t kTilePixels = kTileSize * kTileSize;
// Tiles a worker takes at a time; a stroke's rectangle of a few tiles stays
// on the caller's thread.
constexpr int64_t kTilesPerTask = 4;

// One tile's worth of the picture, laid out as a tile is (rows bottom-up), so
// that a whole tile blends into it as one run of pixels.
struct alignas(64) TTileBuffer {
  uint32_t Pixels[kTilePixels];
  uint32_t* Row(int32_t y) { return Pixels + (kTileSize - 1 - y) * kTileSize; }
};

// The part of one slot that the rectangle covers: the slot (-1 when it lies
// outside every grid), the picture point where the piece starts, and its
// offset inside the tile and size.
struct TSlotPiece {
  int32_t TX, TY;
  int64_t PX, PY;
  int32_t OffX, OffY, W, H;
};

// Rows of a tile the blend of a whole tile takes at a time; before each
// part the same part of the next layer's tile is requested, so that the
// memory reads run while the arithmetic does.
constexpr int32_t kRowsPerPart = 8;
constexpr int32_t kPartBytes = kRowsPerPart * kTileSize * 4;

// Into the second-level cache: the first holds the buffer and the tile being blended.
__attribute__((always_inline)) inline void RequestPart(const TTC* Next, int32_t Part) {
  if (Next == nullptr) return;
  const char* P = reinterpret_cast<const char*>(Next->Data()) + size_t(Part) * kPartBytes;
  for (int32_t Off = 0; Off < kPartBytes; Off += 64) __builtin_prefetch(P + Off, 0, 2);
}

// A layer tile that lines up with the buffer, over the piece; Next is the
// tile blended after it, or null.
void BlendAligned(TBlendRowsFn Blend, uint8_t Alpha, const TTC& Tile, const TTC* Next, TTileBuffer& Buffer,
                  const TSlotPiece& P) {
  if (P.W == kTileSize) {
    // Whole rows of a tile follow each other in memory: runs of kRowsPerPart rows.
    for (int32_t Part = 0, Bottom = P.OffY + P.H - 1; Bottom >= P.OffY; ++Part, Bottom -= kRowsPerPart) {
      RequestPart(Next, Part);
      const int32_t Rows = std::min(kRowsPerPart, Bottom - P.OffY + 1);
      const TBlendRow Run{Buffer.Row(Bottom), Tile.Row(Bottom), kTileSize * Rows};
      Blend(&Run, 1, Alpha);
    }
    return;
  }
  TBlendRow Rows[kTileSize];
  for (int32_t i = 0; i < P.H; ++i) {
    const int32_t y = P.OffY + P.H - 1 - i;  // ascending addresses
    Rows[i] = {Buffer.Row(y) + P.OffX, Tile.Row(y) + P.OffX, P.W};
  }
  Blend(Rows, size_t(P.H), Alpha);
}

// A one-colour layer tile over the piece: the same row of its colour blends
// into every row of the buffer.
void BlendSolid(TBlendRowsFn Blend, uint8_t Alpha, uint32_t Colour, TTileBuffer& Buffer, const TSlotPiece& P) {
  uint32_t Row[kTileSize];
  std::fill_n(Row, kTileSize, Colour);
  TBlendRow Rows[kTileSize];
  for (int32_t i = 0; i < P.H; ++i) Rows[i] = {Buffer.Row(P.OffY + P.H - 1 - i) + P.OffX, Row + P.OffX, P.W};
  Blend(Rows, size_t(P.H), Alpha);
}

// A moved layer over the piece: its pixels come from up to four of its tiles.
void BlendMoved(TBlendRowsFn Blend, const TComposeLayer& L, TTileBuffer& Buffer, const TSlotPiece& P) {
  const TBlockImage& Src = *L.Pixels;
  // The layer's own area behind the piece, cut to its size.
  const int64_t PX = P.PX, PY = P.PY;
  const int64_t SX0 = std::max<int64_t>(PX - L.ShiftX, 0), SY0 = std::max<int64_t>(PY - L.ShiftY, 0);
  const int64_t SX1 = std::min<int64_t>(PX + P.W - L.ShiftX, Src.Width());
  const int64_t SY1 = std::min<int64_t>(PY + P.H - L.ShiftY, Src.Height());
  if (SX1 <= SX0 || SY1 <= SY0) return;
  TBlendRow Rows[2 * kTileSize];
  uint32_t SolidRows[4][kTileSize];  // a piece covers at most four slots
  size_t Count = 0, Solids = 0;
  ForEachTilePiece(int32_t(SX0), int32_t(SY0), int32_t(SX1 - SX0), int32_t(SY1 - SY0), [&](const TTilePiece& S) {
    const TTC* Tile = Src.TileAt(S.TX, S.TY);
    uint32_t* SolidRow = nullptr;
    if (uint32_t Colour = 0; !Tile && Src.SolidAt(S.TX, S.TY, Colour)) {
      SolidRow = SolidRows[Solids++ % 4];
      std::fill_n(SolidRow, kTileSize, Colour);
    }
    if (!Tile && !SolidRow) return;
    // Where the source piece lands inside the buffer.
    const int32_t BX = int32_t(SX0 + S.RelX + L.ShiftX - (PX - P.OffX));
    const int32_t BY = int32_t(SY0 + S.RelY + L.ShiftY - (PY - P.OffY));
    for (int32_t j = S.PieceH - 1; j >= 0; --j) {
      const uint32_t* From = Tile ? Tile->Row(S.OffY + j) : SolidRow;
      Rows[Count++] = {Buffer.Row(BY + j) + BX, From + S.OffX, S.PieceW};
      if (Count == std::size(Rows)) {
        Blend(Rows, Count, L.Alpha);
        Count = 0;
      }
    }
  });
  Blend(Rows, Count, L.Alpha);
}

// The layer's own tile in the piece's slot; null for a moved layer, one
// that draws nothing, or an empty or invalid slot.
const TTC* AlignedTile(const TComposeLayer& L, const TSlotPiece& P) {
  if (L.Moved || L.Alpha == 0 || P.TX < 0) return nullptr;
  return L.Pixels->TileAt(P.TX, P.TY);
}

const TTC* NextAlignedTile(std::span<const TComposeLayer> Layers, size_t From, const TSlotPiece& P) {
  for (size_t i = From; i < Layers.size(); ++i)
    if (const TTC* Tile = AlignedTile(Layers[i], P)) return Tile;
  return nullptr;
}

// Layers a stack call takes at most; a longer run takes several.
constexpr size_t kStackSources = 32;

// Whether layer L adds nothing to the piece: drawn at Alpha 0, or an aligned
// layer whose slot is empty.
bool DrawsNothing(const TComposeLayer& L, const TSlotPiece& P) {
  if (L.Alpha == 0) return true;
  if (L.Moved) return false;
  if (P.TX < 0) return true;
  uint32_t Colour = 0;
  return !L.Pixels->TileAt(P.TX, P.TY) && !L.Pixels->SolidAt(P.TX, P.TY, Colour);
}

// Source tiles a stack pass blends: fewer passes over the buffer, against
// more streams of memory read at once.
constexpr size_t kPassSources = 4;

// From layer First, which has a pixel tile in the whole-tile piece, the
// layers that blend with its operation and Alpha from pixel tiles, skipping
// those that draw nothing there, blended kPassSources at a time, the next
// group requested while one blends. Returns the index of the first layer
// not taken.
size_t BlendTileRun(const TBlendKernels& Kernels, std::span<const TComposeLayer> Layers, size_t First,
                    TTileBuffer& Buffer, const TSlotPiece& P) {
  const TComposeLayer& Head = Layers[First];
  const uint32_t* Sources[kStackSources];
  size_t Count = 0, i = First;
  for (; i < Layers.size() && Count < kStackSources; ++i) {
    const TComposeLayer& L = Layers[i];
    if (DrawsNothing(L, P)) continue;
    const TTC* Tile = AlignedTile(L, P);
    if (!Tile || L.Op != Head.Op || L.Alpha != Head.Alpha) break;
    Sources[Count++] = Tile->Row(kTileSize - 1);  // the tile's lowest address
  }
  const TBlendStackFn Blend = Kernels.StackOf(Head.Op);
  for (size_t g = 0; g < Count; g += kPassSources) {
    const size_t N = std::min(kPassSources, Count - g), Next = g + N;
    const TBlendStack Stack{Sources + g, N, Sources + Next, std::min(kPassSources, Count - Next)};
    Blend(Buffer.Row(kTileSize - 1), Stack, kTilePixels, Head.Alpha);
  }
  return i;
}

}  // namespace

void ComposeLayers(const TBlendKernels& Kernels, std::span<const TComposeLayer> Layers, uint32_t Base, TTC& Canvas,
                   int32_t X, int32_t Y, int32_t W, int32_t H, int32_t DX, int32_t DY) {
  if (W <= 0 || H <= 0 || !Canvas.HasPixels()) return;
  // Cut to the canvas: picture point (X0 + i, Y0 + j) goes to canvas (CX + i, CY + j).
  int64_t X0 = X, Y0 = Y, CX = DX, CY = DY, CW = W, CH = H;
  if (CX < 0) X0 -= CX, CW += CX, CX = 0;
  if (CY < 0) Y0 -= CY, CH += CY, CY = 0;
  CW = std::min<int64_t>(CW, Canvas.Width() - CX);
  CH = std::min<int64_t>(CH, Canvas.Height() - CY);
  if (CW <= 0 || CH <= 0) return;
  const int64_t X1 = X0 + CW, Y1 = Y0 + CH;

  const int64_t TX0 = X0 >> kTileShift, TY0 = Y0 >> kTileShift;
  const int64_t Columns = ((X1 - 1) >> kTileShift) - TX0 + 1, Rows = ((Y1 - 1) >> kTileShift) - TY0 + 1;
  ParallelFor(0, Columns * Rows, kTilesPerTask, [&](int64_t First, int64_t Last) {
    TTileBuffer Buffer;
    for (int64_t k = First; k < Last; ++k) {
      const int64_t TX = TX0 + k % Columns, TY = TY0 + k / Columns;
      const int64_t Left = std::max(X0, TX * kTileSize), Right = std::min(X1, TX * kTileSize + kTileSize);
      const int64_t Top = std::max(Y0, TY * kTileSize), Bottom = std::min(Y1, TY * kTileSize + kTileSize);
      // Slots outside the grid hold no tile of any image.
      const bool InGrid = TX >= 0 && TY >= 0 && TX < kBlockGridSlots && TY < kBlockGridSlots;
      const TSlotPiece P{int32_t(InGrid ? TX : -1), int32_t(InGrid ? TY : -1),  Left, Top,
                         int32_t(Left - TX * kTileSize),   int32_t(Top - TY * kTileSize),
                         int32_t(Right - Left),            int32_t(Bottom - Top)};
      for (int32_t j = 0; j < P.H; ++j) std::fill_n(Buffer.Row(P.OffY + j) + P.OffX, P.W, Base);
      const bool WholeTile = P.W == kTileSize && P.H == kTileSize;
      for (size_t i = 0; i < Layers.size();) {
        const TComposeLayer& L = Layers[i];
        if (L.Alpha == 0) {
          ++i;
          continue;
        }
        const TBlendRowsFn Blend = Kernels.Of(L.Op);
        uint32_t Colour = 0;
        const TTC* Tile = AlignedTile(L, P);
        if (Tile && WholeTile) {
          i = BlendTileRun(Kernels, Layers, i, Buffer, P);
          continue;
        }
        if (L.Moved) {
          BlendMoved(Blend, L, Buffer, P);
        } else if (Tile) {
          BlendAligned(Blend, L.Alpha, *Tile, NextAlignedTile(Layers, i + 1, P), Buffer, P);
        } else if (P.TX >= 0 && L.Pixels->SolidAt(P.TX, P.TY, Colour)) {
          BlendSolid(Blend, L.Alpha, Colour, Buffer, P);
        }
        ++i;
      }
      for (int32_t j = 0; j < P.H; ++j)
        std::memcpy(Canvas.Row(int32_t(CY + (Top - Y0) + j)) + (CX + (Left - X0)), Buffer.Row(P.OffY + j) + P.OffX,
                    size_t(P.W) * 4);
    }
  });
}

}  // namespace quillora
