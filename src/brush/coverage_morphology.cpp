/*
 * Filters a tiled image of one byte per pixel and draws it in grey. Dilate and Erode share Morph,
 * which counts full pixels around each position, while SmoothEdges finds one-pixel steps in the
 * outline and lays fading ramps along them. These filters read source rows through ReadRow and,
 * when source and destination are one object, work from a Snapshot so that results never feed
 * later reads. ToCanvasGrey stands apart and averages small boxes of the image into canvas pixels.
 */
#include <algorithm>
#include <array>

#include "brush/coverage.h"

namespace quillora {

namespace {

// A tile-for-tile copy, pixels past Width and Height included, so that reads
// of the copy give exactly what reads of the original gave.
void Snapshot(const TBlockChannel& Src, TBlockChannel& Copy) {
  Copy.SetSize(Src.Width(), Src.Height());
  for (int32_t TY = 0; TY <= Src.LastTileY(); ++TY)
    for (int32_t TX = 0; TX <= Src.LastTileX(); ++TX)
      if (const TChannel* Tile = Src.TileAt(TX, TY))
        if (TChannel* To = Copy.GetOrCreateTile(TX, TY)) Tile->CopyTo(*To, 0, 0, kTileSize, kTileSize, 0, 0);
}

// GetPixel of (X + i, Y) into Out[i] for i in 0..N-1.
void ReadRow(const TBlockChannel& Image, int32_t X, int32_t Y, int32_t N, uint8_t* Out) {
  // Kept in 64 bits so that X + N cannot overflow near the top of the int32_t range.
  int64_t x = X;
  const int64_t End = int64_t(X) + N;
  if (Y < 0) {
    std::fill(Out, Out + N, uint8_t(0));
    return;
  }
  const int32_t TY = TileOf(Y), OY = OffsetInTile(Y);
  for (; x < 0 && x < End; ++x) *Out++ = 0;
  while (x < End) {
    // Setting the low bits and adding 1 gives the next tile boundary, which relies on kTileSize
    // being a power of two; x is already non-negative here.
    const int64_t ChunkEnd = std::min<int64_t>(End, (x | (kTileSize - 1)) + 1);
    const int32_t TX = x < int64_t(kBlockGridSlots) * kTileSize ? int32_t(x >> kTileShift) : kBlockGridSlots;
    if (const TChannel* Tile = Image.TileAt(TX, TY)) {
      const uint8_t* Row = Tile->Row(OY);
      for (; x < ChunkEnd; ++x) *Out++ = Row[x & (kTileSize - 1)];
    } else {
      for (; x < ChunkEnd; ++x) *Out++ = 0;
    }
  }
}

// Dst := 255 where the 3 x 3 neighbourhood holds at least Need pixels equal
// to 255 (1 for dilation, 9 for erosion), else 0.
void Morph(const TBlockChannel& Src, TBlockChannel& Dst, int32_t Need) {
  if (&Src == &Dst) {
    TBlockChannel Copy;
    Snapshot(Src, Copy);
    Morph(Copy, Dst, Need);
    return;
  }
  // One tile width plus a one-pixel margin on either side, the widest piece a pass can need.
  std::array<std::array<uint8_t, kTileSize + 2>, 3> Rows;
  std::array<uint8_t, kTileSize + 2> Column;  // full pixels per column of the three rows
  ForEachTilePiece(0, 0, Src.Width(), Src.Height(), [&](const TTilePiece& P) {
    TChannel* Tile = Dst.GetOrCreateTile(P.TX, P.TY);
    if (!Tile) return;
    const int32_t X0 = P.TX * kTileSize + P.OffX;
    for (int32_t r = 0; r < P.PieceH; ++r) {
      const int32_t y = P.TY * kTileSize + P.OffY + r;
      // Starting at X0 - 1 and y - 1 puts output pixel i under buffer index i + 1. Positions left
      // of or above the picture read as 0, so erosion clears row 0 and column 0.
      for (int32_t k = 0; k < 3; ++k) ReadRow(Src, X0 - 1, y - 1 + k, P.PieceW + 2, Rows[size_t(k)].data());
      for (int32_t i = 0; i < P.PieceW + 2; ++i)
        Column[size_t(i)] = uint8_t((Rows[0][size_t(i)] == 255) + (Rows[1][size_t(i)] == 255) +
                                    (Rows[2][size_t(i)] == 255));
      uint8_t* Out = Tile->Row(P.OffY + r) + P.OffX;
      for (int32_t i = 0; i < P.PieceW; ++i) {
        // Three column counts of 0..3 add up to 0..9. With 3 + 3 + 2 = 8 full pixels, dilation
        // (Need 1) writes 255 and erosion (Need 9) writes 0.
        const int32_t Full = Column[size_t(i)] + Column[size_t(i) + 1] + Column[size_t(i) + 2];
        Out[i] = Full >= Need ? 255 : 0;
      }
    }
  });
}

// The 255 - s, 255 - 2s, ... ramp of SmoothEdges, one pixel at a time.
class TRamp {
 public:
  // The division truncates: N = 4 gives step 63 and the values 192, 129, 66, 3. For N above 255
  // the step is 0 and the level stays at 255.
  explicit TRamp(int64_t N) : Step_(N > 0 ? 255 / N : 0) {}
  uint8_t Next() {
    Level_ -= Step_;
    return uint8_t(std::max<int64_t>(Level_, 0));
  }

 private:
  int64_t Step_;
  int64_t Level_ = 255;
};

}  // namespace

void Dilate(const TBlockChannel& Src, TBlockChannel& Dst) { Morph(Src, Dst, 1); }

void Erode(const TBlockChannel& Src, TBlockChannel& Dst) { Morph(Src, Dst, 9); }

void SmoothEdges(const TBlockChannel& Src, TBlockChannel& Dst) {
  if (&Src == &Dst) {
    TBlockChannel Copy;
    Snapshot(Src, Copy);
    SmoothEdges(Copy, Dst);
    return;
  }
  // Dst starts as the source picture; the walks below look for steps in Src only, so ramps already
  // written cannot create or hide a step.
  Src.CombineAllTo(Dst, 0, 0, TBlockChannel::cmCopy);

  const int32_t Width = Src.Width(), Height = Src.Height();
  int32_t MinX = INT32_MAX, MinY = INT32_MAX, MaxX = -1, MaxY = -1;
  std::vector<uint8_t> Line(size_t(std::max(Width, 0)));
  for (int32_t y = 0; y < Height; ++y) {
    ReadRow(Src, 0, y, Width, Line.data());
    for (int32_t x = 0; x < Width; ++x)
      if (Line[size_t(x)] != 0) {
        MinX = std::min(MinX, x);
        MaxX = std::max(MaxX, x);
        MinY = std::min(MinY, y);
        MaxY = std::max(MaxY, y);
      }
  }
  // With no non-zero pixel there is no outline, and the copy is already the result.
  if (MaxX < 0) return;

  const auto Put = [&](int32_t x, int32_t y, uint8_t v) { Dst.BlendPixel(x, y, v, 255); };

  // The walks read two neighbouring rows (columns) of the source from one
  // pixel before the picture to one past it; they are read once into buffers.
  std::vector<uint8_t> Top(size_t(Width) + 2), Bottom(size_t(Width) + 2);
  ReadRow(Src, -1, MinY, Width + 2, Top.data());
  // A step needs 255 in both rows of the pair, so the pair above MinY, whose upper row is empty,
  // can be left out.
  for (int32_t r = MinY; r <= MaxY; ++r) {
    ReadRow(Src, -1, r + 1, Width + 2, Bottom.data());
    const auto T = [&](int32_t x) { return Top[size_t(x + 1)]; };
    const auto B = [&](int32_t x) { return Bottom[size_t(x + 1)]; };
    // Walking right.
    for (int32_t i = 0; i < Width;) {
      const uint8_t TL = T(i - 1), TR = T(i), BL = B(i - 1), BR = B(i);
      // A step is a 2 x 2 window with three full pixels and one empty one on the side being walked
      // towards.
      const bool Hit = (TL == 255 && TR == 0 && BL == 255 && BR == 255) ||
                       (TL == 255 && TR == 255 && BL == 255 && BR == 0);
      if (!Hit) {
        ++i;
        continue;
      }
      int32_t k = i;
      while (k < Width && T(k) == TR && B(k) == BR) ++k;
      // The ramp covers i..k inclusive, k being where the run ended. A run from 5 that ends at k =
      // 8 has length 4 and writes 192, 129, 66, 3.
      TRamp Ramp(int64_t(k) - i + 1);
      // The ramp goes into whichever row holds the empty pixel.
      const int32_t Row = BR == 255 ? r : r + 1;
      for (int32_t j = i; j <= k; ++j) Put(j, Row, Ramp.Next());
      // The run test holds at i itself, so k > i and the loop moves on.
      i = k;
    }
    // Walking left.
    for (int32_t i = Width - 2; i > 0;) {
      const uint8_t TL = T(i), TR = T(i + 1), BL = B(i), BR = B(i + 1);
      const bool Hit = (TL == 0 && TR == 255 && BL == 255 && BR == 255) ||
                       (TL == 255 && TR == 255 && BL == 0 && BR == 255);
      if (!Hit) {
        --i;
        continue;
      }
      int32_t k = i;
      while (k > 0 && T(k) == TL && B(k) == BL) --k;
      TRamp Ramp(int64_t(i) - k + 1);
      const int32_t Row = BL == 255 ? r : r + 1;
      for (int32_t j = i; j >= k; --j) Put(j, Row, Ramp.Next());
      i = k;
    }
    // The lower row becomes the upper row of the next pair, so only one new row is read per step.
    std::swap(Top, Bottom);
  }

  std::vector<uint8_t> Left(size_t(Height) + 2), Right(size_t(Height) + 2);
  const auto ReadColumn = [&](int32_t c, std::vector<uint8_t>& Out) {
    for (int32_t y = -1; y <= Height; ++y) Out[size_t(y + 1)] = Src.GetPixel(c, y);
  };
  ReadColumn(MinX, Left);
  for (int32_t c = MinX; c <= MaxX; ++c) {
    ReadColumn(c + 1, Right);
    const auto L = [&](int32_t y) { return Left[size_t(y + 1)]; };
    const auto R = [&](int32_t y) { return Right[size_t(y + 1)]; };
    // Walking down.
    for (int32_t j = 0; j < Height;) {
      // The same search turned by a quarter: the window spans columns c and c + 1, and the ramp
      // runs down the column with the empty pixel.
      const uint8_t TL = L(j - 1), TR = R(j - 1), BL = L(j), BR = R(j);
      const bool Hit = (TL == 255 && TR == 255 && BL == 0 && BR == 255) ||
                       (TL == 255 && TR == 255 && BL == 255 && BR == 0);
      if (!Hit) {
        ++j;
        continue;
      }
      int32_t k = j;
      while (k < Height && L(k) == BL && R(k) == BR) ++k;
      TRamp Ramp(int64_t(k) - j + 1);
      const int32_t Column = BR == 255 ? c : c + 1;
      for (int32_t m = j; m <= k; ++m) Put(Column, m, Ramp.Next());
      j = k;
    }
    // Walking up.
    for (int32_t j = Height - 2; j > 0;) {
      const uint8_t TL = L(j), TR = R(j), BL = L(j + 1), BR = R(j + 1);
      const bool Hit = (TL == 0 && TR == 255 && BL == 255 && BR == 255) ||
                       (TL == 255 && TR == 0 && BL == 255 && BR == 255);
      if (!Hit) {
        --j;
        continue;
      }
      int32_t k = j;
      while (k > 0 && L(k) == TL && R(k) == TR) --k;
      TRamp Ramp(int64_t(j) - k + 1);
      const int32_t Column = TR == 255 ? c : c + 1;
      for (int32_t m = j; m >= k; --m) Put(Column, m, Ramp.Next());
      j = k;
    }
    std::swap(Left, Right);
  }
}

void ToCanvasGrey(const TBlockChannel& Image, TTC& Canvas, int32_t X, int32_t Y, int32_t W, int32_t H) {
  const int32_t CW = Canvas.Width(), CH = Canvas.Height();
  if (CW <= 0 || CH <= 0) return;
  const double SW = double(Image.Width()) / CW, SH = double(Image.Height()) / CH;
  // Source pixels per canvas pixel in 1/1024 units, taken from the whole canvas and not from W and
  // H. An image 1000 wide on a canvas of 400 gives kx = 2560 and nx = 2, so canvas column 3
  // averages source columns 7..9.
  const int64_t kx = int64_t(SW * 1024), ky = int64_t(SH * 1024);
  const int64_t nx = int64_t(SW), ny = int64_t(SH);
  const int64_t Samples = (nx + 1) * (ny + 1);
  // Writes outside the canvas are dropped, so only its pixels are visited.
  const int64_t xa = std::max<int64_t>(X, 0), xb = std::min<int64_t>(int64_t(X) + W, CW - 1);
  const int64_t ya = std::max<int64_t>(Y, 0), yb = std::min<int64_t>(int64_t(Y) + H, CH - 1);
  // Both ends are included: X..X + W is W + 1 columns before the cut to the canvas.
  for (int64_t y = ya; y <= yb; ++y) {
    const int64_t By = ky * y / 1024;
    for (int64_t x = xa; x <= xb; ++x) {
      const int64_t Bx = kx * x / 1024;
      int64_t Sum = 0;
      for (int64_t j = 0; j <= ny; ++j)
        for (int64_t i = 0; i <= nx; ++i) Sum += Image.GetPixel(int32_t(i + Bx), int32_t(j + By));
      const uint32_t m = uint32_t(Sum / Samples);
      // The multiplication repeats the mean in all three colour bytes: 128 becomes 0xFF808080.
      Canvas.BlendPixel(int32_t(x), int32_t(y), 0xFF000000u | (m * 0x010101u), 255);
    }
  }
}

}  // namespace quillora
