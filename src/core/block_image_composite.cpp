// The three layer modes onto a canvas. Compositing a picture is bound by
// memory traffic, so the walk is shaped for it: slot rows are taken bottom
// first and rows inside them from the last to the first, which reads tiles
// and canvas in ascending address order (both store rows bottom-up), and the
// tiles of a slot row are taken a few at a time row by row, so each canvas
// row is written in runs longer than one tile. Each rectangle is clipped once
// per piece, exactly as the tile blits clip it; the rows of a run then go to
// the row kernels in the order they are walked, so the kernels can prefetch
// the tile and canvas rows that come next.

#include <algorithm>

#include "core/blend_rows.h"
#include "core/block_image.h"

namespace quillora {

namespace {

// A piece of one tile, clipped against the canvas; a one-colour tile blends
// a row of its colour into every row.
struct TClippedPiece {
  const TTC* Tile;
  uint32_t Solid;
  BlitRect Rect;
};

// Tiles of a slot row blended together, row by row.
constexpr int32_t kTilesPerRun = 8;

void CompositeBand(const TClippedPiece* Pieces, int32_t Count, TTC& Canvas, TBlendRowsFn Blend, uint8_t Alpha) {
  TBlendRow Rows[kTilesPerRun * kTileSize];
  uint32_t SolidRows[kTilesPerRun][kTileSize];
  for (int32_t First = 0; First < Count;) {
    // Pieces of one slot row clip to the same rows; group only those that do.
    const BlitRect& R0 = Pieces[First].Rect;
    int32_t Last = First + 1;
    while (Last < Count && Last - First < kTilesPerRun && Pieces[Last].Rect.SY == R0.SY &&
           Pieces[Last].Rect.H == R0.H && Pieces[Last].Rect.DY == R0.DY)
      ++Last;
    for (int32_t k = First; k < Last; ++k)
      if (!Pieces[k].Tile) std::fill_n(SolidRows[k - First], kTileSize, Pieces[k].Solid);
    size_t N = 0;
    for (int32_t i = R0.H - 1; i >= 0; --i) {
      uint32_t* CanvasRow = Canvas.Row(R0.DY + i);
      for (int32_t k = First; k < Last; ++k) {
        const BlitRect& R = Pieces[k].Rect;
        const uint32_t* From = Pieces[k].Tile ? Pieces[k].Tile->Row(R.SY + i) : SolidRows[k - First];
        Rows[N++] = {CanvasRow + R.DX, From + R.SX, R.W};
      }
    }
    Blend(Rows, N, Alpha);
    First = Last;
  }
}

}  // namespace

void BlendLayerRect(const TBlendKernels& Kernels, TBlendOp Op, const TBlockImage& Layer, TTC& Canvas, int32_t SX,
                    int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY, uint8_t Alpha) {
  if (Alpha == 0 || W <= 0 || H <= 0 || !Canvas.HasPixels()) return;
  const TBlendRowsFn Blend = Kernels.Of(Op);
  const int64_t Grid = int64_t(kBlockGridSlots) * kTileSize;
  const int64_t Y0 = SY, Y1 = int64_t(SY) + H;
  if (Y1 <= 0 || Y0 >= Grid) return;
  const int32_t TY0 = int32_t(std::max<int64_t>(Y0, 0) >> kTileShift);
  const int32_t TY1 = int32_t((std::min<int64_t>(Y1, Grid) - 1) >> kTileShift);
  TClippedPiece Pieces[kBlockGridSlots];
  for (int32_t TY = TY1; TY >= TY0; --TY) {
    const int64_t Top = std::max<int64_t>(Y0, int64_t(TY) * kTileSize);
    const int64_t Bottom = std::min<int64_t>(Y1, int64_t(TY) * kTileSize + kTileSize);
    int32_t CanvasY;
    if (!OffsetCoord(DY, Top - Y0, CanvasY)) continue;
    int32_t Count = 0;
    ForEachTilePiece(SX, int32_t(Top), W, int32_t(Bottom - Top), [&](const TTilePiece& P) {
      const TTC* Tile = Layer.TileAt(P.TX, P.TY);
      uint32_t Solid = 0;
      int32_t CanvasX;
      if ((!Tile && !Layer.SolidAt(P.TX, P.TY, Solid)) || !OffsetCoord(DX, P.RelX, CanvasX)) return;
      BlitRect R{P.PieceW, P.PieceH, P.OffX, P.OffY, CanvasX, CanvasY};
      // A one-colour tile clips as a pixel tile of the same size would.
      if (TRaster::ClipBlitSizes(kTileSize, kTileSize, Canvas.Width(), Canvas.Height(), R))
        Pieces[Count++] = {Tile, Solid, R};
    });
    CompositeBand(Pieces, Count, Canvas, Blend, Alpha);
  }
}

void TBlockImage::ModeToCanvas(TCanvasMode Mode, TTC& Canvas, int32_t SX, int32_t SY, int32_t W, int32_t H,
                               int32_t DX, int32_t DY, uint8_t Alpha) const {
  const TBlendOp Op = Mode == TCanvasMode::Multiply ? TBlendOp::Multiply
                      : Mode == TCanvasMode::Add    ? TBlendOp::Add
                                                    : TBlendOp::Subtract;
  BlendLayerRect(BlendKernels(), Op, *this, Canvas, SX, SY, W, H, DX, DY, Alpha);
}

void TBlockImage::MultiplyToCanvas(TTC& Canvas, int32_t DX, int32_t DY, uint8_t Alpha) const {
  ModeToCanvas(TCanvasMode::Multiply, Canvas, 0, 0, Width_, Height_, DX, DY, Alpha);
}
void TBlockImage::MultiplyToCanvas(TTC& Canvas, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX,
                                   int32_t DY, uint8_t Alpha) const {
  ModeToCanvas(TCanvasMode::Multiply, Canvas, SX, SY, W, H, DX, DY, Alpha);
}
void TBlockImage::AddToCanvas(TTC& Canvas, int32_t DX, int32_t DY, uint8_t Alpha) const {
  ModeToCanvas(TCanvasMode::Add, Canvas, 0, 0, Width_, Height_, DX, DY, Alpha);
}
void TBlockImage::AddToCanvas(TTC& Canvas, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX, int32_t DY,
                              uint8_t Alpha) const {
  ModeToCanvas(TCanvasMode::Add, Canvas, SX, SY, W, H, DX, DY, Alpha);
}
void TBlockImage::SubtractToCanvas(TTC& Canvas, int32_t DX, int32_t DY, uint8_t Alpha) const {
  ModeToCanvas(TCanvasMode::Subtract, Canvas, 0, 0, Width_, Height_, DX, DY, Alpha);
}
void TBlockImage::SubtractToCanvas(TTC& Canvas, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX,
                                   int32_t DY, uint8_t Alpha) const {
  ModeToCanvas(TCanvasMode::Subtract, Canvas, SX, SY, W, H, DX, DY, Alpha);
}

}  // namespace quillora
