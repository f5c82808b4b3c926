#include "core/block_image.h"

#include <algorithm>
#include <vector>

#include "core/workers.h"

namespace quillora {

void TBlockImage::CopyAllTo(TBlockImage& Dst, int32_t DX, int32_t DY) const {
  CopyRectTo(Dst, 0, 0, Width_, Height_, DX, DY);
}

void TBlockImage::CopyRectTo(TBlockImage& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX,
                             int32_t DY) const {
  if (&Dst == this) {
    // Copying within one image would read pixels it has already overwritten;
    // copy from a snapshot instead.
    TBlockImage Snapshot;
    Snapshot.SetSize(Width_, Height_);
    CloneTo(Snapshot);
    Snapshot.CopyRectToImpl(Dst, SX, SY, W, H, DX, DY);
    return;
  }
  CopyRectToImpl(Dst, SX, SY, W, H, DX, DY);
}

void TBlockImage::CopyRectToImpl(TBlockImage& Dst, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX,
                                 int32_t DY) const {
  const bool Aligned = DX == SX && DY == SY;
  ForEachTilePiece(SX, SY, W, H, [&](const TTilePiece& P) {
    if (!TileValid(P.TX, P.TY)) return;
    int32_t PX, PY;
    if (!OffsetCoord(DX, P.RelX, PX) || !OffsetCoord(DY, P.RelY, PY)) return;
    const TTC* Src = TileAt(P.TX, P.TY);
    uint32_t Colour = Background_;
    const bool Solid = SolidAt(P.TX, P.TY, Colour);
    ForEachLandingSlot(PX, PY, P.PieceW, P.PieceH, Aligned, [&](int32_t TX, int32_t TY, int32_t QX, int32_t QY) {
      if (!Dst.TileValid(TX, TY)) return;
      if (Src) {
        Src->CopyTo(*Dst.GetOrCreateTile(TX, TY), P.OffX, P.OffY, P.PieceW, P.PieceH, QX, QY);
        return;
      }
      if (!Solid && !Dst.HasTile(TX, TY) && Dst.Background_ == Background_) return;
      Dst.FillPiece(TX, TY, QX, QY, P.PieceW, P.PieceH, Colour);
    });
  });
}

void TBlockImage::CloneSlot(TBlockImage& Dst, int32_t TX, int32_t TY, uint64_t Stamp) const {
  const bool Valid = TileValid(TX, TY) && HasGrid();
  if (Valid && Entry(TX, TY).Tile) {
    Dst.PutTile(TX, TY, Entry(TX, TY).Tile);
  } else if (uint32_t Colour = 0; Valid && SolidAt(TX, TY, Colour)) {
    Dst.PutSolid(TX, TY, Colour);
  } else {
    Dst.DropTile(TX, TY);
  }
  if (Dst.HasGrid()) Dst.StampWith(TX, TY, Stamp);
}

void TBlockImage::CloneWhole(TBlockImage& Dst) const {
  Dst.FreeAllTiles();
  Dst.SetBackground(Background_);
  // What this image's last prune kept needs no new prune in the copy: those
  // slots are stamped before the copy's prune mark, the others after it.
  const bool Pruned = MarkStillHolds(PrunedAt_);
  const uint64_t Kept = Dst.TakeMark(), Later = Kept + 1;
  Dst.PrunedAt_ = Pruned ? Kept : 0;
  if (TileCount() == 0) return;
  // A reference per tile: quicker on this thread than handed to the workers.
  Dst.MakeGrid();
  const int32_t Columns = std::min(LastTileX(), Dst.LastTileX());
  for (int32_t TY = 0; TY <= std::min(LastTileY(), Dst.LastTileY()); ++TY) {
    for (int32_t TX = 0; TX <= Columns; ++TX)
      if (Entry(TX, TY).Present())
        CloneSlot(Dst, TX, TY, Pruned && !SlotChangedSince(TX, TY, PrunedAt_) ? Kept : Later);
    Dst.RestampRow(TY);
  }
}

void TBlockImage::CloneTo(TBlockImage& Dst) const {
  if (&Dst == this) return;  // already a copy of itself; freeing first would lose every tile
  const TCloneSource& Last = Dst.ClonedFrom_;
  const bool SameShape = Dst.LastTileX() == LastTileX() && Dst.LastTileY() == LastTileY();
  const bool Follows = Last.Image == this && Token_ && Last.Token.lock() == Token_ &&
                       MarkStillHolds(Last.SourceMark) && Dst.MarkStillHolds(Last.OwnMark) &&
                       Dst.Background_ == Background_ && SameShape;
  if (!Follows) {
    CloneWhole(Dst);
  } else if (HasGrid() || Dst.HasGrid()) {
    // Slots neither image changed since the last clone still agree.
    Dst.MakeGrid();
    for (int32_t TY = 0; TY <= LastTileY(); ++TY) {
      if (!RowChangedSince(TY, Last.SourceMark) && !Dst.RowChangedSince(TY, Last.OwnMark)) continue;
      for (int32_t TX = 0; TX <= LastTileX(); ++TX)
        if (SlotChangedSince(TX, TY, Last.SourceMark) || Dst.SlotChangedSince(TX, TY, Last.OwnMark))
          CloneSlot(Dst, TX, TY, Dst.Now());
    }
  }
  Dst.ClonedFrom_ = {this, Token_, TakeMark(), Dst.TakeMark()};
}

// ---- whole-picture transforms ----
// Each reads whole rows before writing them, which gives the same pixels as
// the column buffers of the pixel-by-pixel form while walking tiles row-wise.

void TBlockImage::FlipVertical() {
  if (Width_ <= 0 || Height_ <= 0) return;
  std::vector<uint32_t> Top(static_cast<size_t>(Width_)), Bottom(static_cast<size_t>(Width_));
  for (int32_t y = 0; y < Height_ - 1 - y; ++y) {
    ReadSpan(0, y, Width_, Top.data());
    ReadSpan(0, Height_ - 1 - y, Width_, Bottom.data());
    WriteSpan(0, y, Width_, Bottom.data());
    WriteSpan(0, Height_ - 1 - y, Width_, Top.data());
  }
  if (Height_ % 2 == 1) {
    // The middle row keeps its pixels but, as every row, ends up in tiles.
    const int32_t y = Height_ / 2;
    ReadSpan(0, y, Width_, Top.data());
    WriteSpan(0, y, Width_, Top.data());
  }
}

void TBlockImage::FlipHorizontal() {
  if (Width_ <= 0 || Height_ <= 0) return;
  std::vector<uint32_t> Row(static_cast<size_t>(Width_));
  for (int32_t y = 0; y < Height_; ++y) {
    ReadSpan(0, y, Width_, Row.data());
    std::reverse(Row.begin(), Row.end());
    WriteSpan(0, y, Width_, Row.data());
  }
}

void TBlockImage::Negate() {
  if (Width_ <= 0 || Height_ <= 0) return;
  std::vector<uint32_t> Row(static_cast<size_t>(Width_));
  for (int32_t y = 0; y < Height_; ++y) {
    ReadSpan(0, y, Width_, Row.data());
    for (uint32_t& V : Row) V = ~V;
    WriteSpan(0, y, Width_, Row.data());
  }
}

void TBlockImage::Rotate180To(TBlockImage& Dst) const {
  if (Width_ <= 0 || Height_ <= 0) return;
  if (&Dst == this) {
    TBlockImage Snapshot;
    Snapshot.SetSize(Width_, Height_);
    CloneTo(Snapshot);
    Snapshot.Rotate180To(Dst);
    return;
  }
  // Dst(x, y) := this(Dst.Width - 1 - x, Dst.Height - 1 - y) for x < Width, y < Height.
  std::vector<uint32_t> Row(static_cast<size_t>(Width_));
  const int64_t FirstX = int64_t(Dst.Width_) - Width_;
  for (int32_t y = 0; y < Height_; ++y) {
    const int64_t SrcY = int64_t(Dst.Height_) - 1 - y;
    if (SrcY < INT32_MIN || FirstX < INT32_MIN) {
      std::fill(Row.begin(), Row.end(), Background_);
    } else {
      ReadSpan(int32_t(FirstX), int32_t(SrcY), Width_, Row.data());
    }
    std::reverse(Row.begin(), Row.end());
    Dst.WriteSpan(0, y, Width_, Row.data());
  }
}

// ---- thumbnails ----

void TBlockImage::ScaleToCanvas(TTC& Canvas) const {
  ScaleRectToCanvas(Canvas, 0, 0, Canvas.Width(), Canvas.Height());
}

void TBlockImage::ScaleRectToCanvas(TTC& Canvas, int32_t X, int32_t Y, int32_t W, int32_t H) const {
  const int32_t CW = Canvas.Width(), CH = Canvas.Height();
  if (CW <= 0 || CH <= 0) return;  // no ratio to scale by
  const double RX = double(Width_) / double(CW), RY = double(Height_) / double(CH);
  // A negative picture size would give a negative sample count; it reads as an empty one.
  const uint32_t KX = uint32_t(std::max<int64_t>(int64_t(RX * 1024.0), 0));
  const uint32_t KY = uint32_t(std::max<int64_t>(int64_t(RY * 1024.0), 0));
  const int32_t NX = std::max<int32_t>(int32_t(RX), 0), NY = std::max<int32_t>(int32_t(RY), 0);
  const uint32_t Count = uint32_t(NX + 1) * uint32_t(NY + 1);
  // Columns and rows outside the canvas would be dropped by the write; skip them.
  const int64_t X0 = std::max<int64_t>(X, 0), X1 = std::min<int64_t>(int64_t(X) + W, CW - 1);
  const int64_t Y0 = std::max<int64_t>(Y, 0), Y1 = std::min<int64_t>(int64_t(Y) + H, CH - 1);
  if (X0 > X1 || Y0 > Y1) return;

  // Each canvas pixel averages the box of (NX + 1) x (NY + 1) picture pixels
  // at its base; reads past the picture's edge repeat its last column or row.
  // The boxes of one canvas row share their picture rows, so those are read
  // a span at a time and summed per column first, then per box.
  const int32_t MaxX = std::max(Width_ - 1, 0), MaxY = std::max(Height_ - 1, 0);
  const auto BaseX = [KX](int64_t x) { return int64_t((KX * uint32_t(x)) >> 10); };
  const int32_t First = int32_t(std::min<int64_t>(BaseX(X0), MaxX));
  const int32_t Last = int32_t(std::min<int64_t>(BaseX(X1) + NX, MaxX));
  const size_t Span = size_t(Last - First + 1);
  // Canvas rows are independent, so they are shared out among the workers,
  // a quarter megapixel of reads or more at a time.
  const int64_t Grain = std::max<int64_t>(1, (int64_t(1) << 18) / (int64_t(Span) * (NY + 1)));
  ParallelFor(Y0, Y1 + 1, Grain, [&](int64_t FirstRow, int64_t EndRow) {
    std::vector<uint32_t> Row(Span);
    std::vector<uint32_t> SumM(Span), SumR(Span), SumG(Span), SumB(Span);
    for (int64_t y = FirstRow; y < EndRow; ++y) {
      const int64_t BaseY = int64_t((KY * uint32_t(y)) >> 10);
      std::fill(SumM.begin(), SumM.end(), 0);
      std::fill(SumR.begin(), SumR.end(), 0);
      std::fill(SumG.begin(), SumG.end(), 0);
      std::fill(SumB.begin(), SumB.end(), 0);
      for (int32_t j = 0; j <= NY; ++j) {
        ReadSpan(First, int32_t(std::min<int64_t>(BaseY + j, MaxY)), int32_t(Span), Row.data());
        for (size_t c = 0; c < Span; ++c) {
          const uint32_t V = Row[c];
          SumM[c] += V >> 24;
          SumR[c] += (V >> 16) & 0xFF;
          SumG[c] += (V >> 8) & 0xFF;
          SumB[c] += V & 0xFF;
        }
      }
      for (int64_t x = X0; x <= X1; ++x) {
        const int64_t Base = BaseX(x);
        const int64_t InsideEnd = std::min<int64_t>(Base + NX, MaxX);  // last box column inside the picture
        uint32_t M = 0, R = 0, G = 0, B = 0;
        for (int64_t c = Base; c <= InsideEnd; ++c) {
          M += SumM[size_t(c - First)];
          R += SumR[size_t(c - First)];
          G += SumG[size_t(c - First)];
          B += SumB[size_t(c - First)];
        }
        // Box columns past the edge each read the last column; sums wrap as repeated adds would.
        if (const int64_t Outside = Base + NX - std::max<int64_t>(InsideEnd, Base - 1); Outside > 0) {
          const size_t Edge = size_t(MaxX - First);
          M += uint32_t(Outside) * SumM[Edge];
          R += uint32_t(Outside) * SumR[Edge];
          G += uint32_t(Outside) * SumG[Edge];
          B += uint32_t(Outside) * SumB[Edge];
        }
        Canvas.SetPixel(int32_t(x), int32_t(y),
                        ((M / Count) << 24) + ((R / Count) << 16) + ((G / Count) << 8) + B / Count);
      }
    }
  });
}

}  // namespace quillora
