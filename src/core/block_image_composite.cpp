// The three layer modes onto a canvas. Compositing a picture is bound by
// memory traffic, so the walk is shaped for it: slot rows are taken bottom
// first and rows inside them from the last to the first, which reads tiles
// and canvas in ascending address order (both store rows bottom-up), and the
// tiles of a slot row are taken a few at a time row by row, so each canvas
// row is written in runs longer than one tile. Each rectangle is clipped once
// per piece, exactly as the tile blits clip it; the rows then run through
// inline kernels with the tile blits' arithmetic.

#include "core/block_image.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillora {

namespace {

constexpr uint32_t kColourBytes = 0x00FFFFFFu;
constexpr uint32_t kMarkerByte = 0xFF000000u;

// floor(x / 255), exact for 0 <= x <= 65025.
constexpr uint32_t Div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

// Applies Op to bytes 0..3 of two pixels. The callers mask the source so that
// the marker byte comes out as the destination's.
template <class ByteOp>
uint32_t PerByte(uint32_t d, uint32_t s, ByteOp Op) {
  uint32_t Out = 0;
  for (int Shift = 0; Shift < 32; Shift += 8)
    Out |= uint32_t(Op((d >> Shift) & 0xFF, (s >> Shift) & 0xFF)) << Shift;
  return Out;
}

#if defined(__SSE2__)
// floor(x / 255) for 0 <= x <= 65025 on eight 16-bit lanes: (x * 0x8081) >> 23.
inline __m128i Div255x8(__m128i x) {
  return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(int16_t(0x8081))), 7);
}
// floor(Alpha * v / 255) = (v * M) >> 16 with M = floor(Alpha * 65536 / 255) + 1,
// exact for every v in 0..255 and Alpha in 1..254.
constexpr uint32_t ScaleFactor(uint32_t Alpha) { return Alpha * 65536 / 255 + 1; }
inline __m128i ScaleBytes(__m128i v, __m128i Factor) {
  const __m128i Zero = _mm_setzero_si128();
  return _mm_packus_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(v, Zero), Factor),
                          _mm_mulhi_epu16(_mm_unpackhi_epi8(v, Zero), Factor));
}
// floor(d * s / 255) on every byte.
inline __m128i MultiplyBytes(__m128i d, __m128i s) {
  const __m128i Zero = _mm_setzero_si128();
  const __m128i Lo = Div255x8(_mm_mullo_epi16(_mm_unpacklo_epi8(d, Zero), _mm_unpacklo_epi8(s, Zero)));
  const __m128i Hi = Div255x8(_mm_mullo_epi16(_mm_unpackhi_epi8(d, Zero), _mm_unpackhi_epi8(s, Zero)));
  return _mm_packus_epi16(Lo, Hi);
}
#endif

// Each kernel blends a source pixel into a destination pixel, bytes 0..2,
// keeping the destination's marker byte: Pixel for one, Block for four.
// kLight marks kernels with so little arithmetic that a row is bound by its
// loads alone.

// Full (Alpha 255): min(255, d + s); else min(255, d + floor(Alpha * s / 255)).
template <bool Full>
struct TAddKernel {
  static constexpr bool kLight = Full;
  uint32_t Alpha;
  uint32_t Pixel(uint32_t d, uint32_t s) const {
    return PerByte(d, s & kColourBytes, [this](uint32_t db, uint32_t sb) {
      return std::min<uint32_t>(255, db + (Full ? sb : Div255(Alpha * sb)));
    });
  }
#if defined(__SSE2__)
  __m128i Block(__m128i d, __m128i s) const {
    s = _mm_and_si128(s, _mm_set1_epi32(int32_t(kColourBytes)));
    if constexpr (!Full) s = ScaleBytes(s, _mm_set1_epi16(int16_t(ScaleFactor(Alpha))));
    return _mm_adds_epu8(d, s);
  }
#endif
};

// Full: max(0, d - s); else max(0, d - floor(Alpha * s / 255)).
template <bool Full>
struct TSubtractKernel {
  static constexpr bool kLight = Full;
  uint32_t Alpha;
  uint32_t Pixel(uint32_t d, uint32_t s) const {
    return PerByte(d, s & kColourBytes, [this](uint32_t db, uint32_t sb) {
      const uint32_t t = Full ? sb : Div255(Alpha * sb);
      return db > t ? db - t : 0;
    });
  }
#if defined(__SSE2__)
  __m128i Block(__m128i d, __m128i s) const {
    s = _mm_and_si128(s, _mm_set1_epi32(int32_t(kColourBytes)));
    if constexpr (!Full) s = ScaleBytes(s, _mm_set1_epi16(int16_t(ScaleFactor(Alpha))));
    return _mm_subs_epu8(d, s);
  }
#endif
};

// Full: floor(d * s / 255); else floor(d * w / 255) with
// w = 255 - floor(Alpha * (255 - s) / 255), the whitened source.
// A source marker of 255 makes the destination's marker come out unchanged.
template <bool Full>
struct TMultiplyKernel {
  static constexpr bool kLight = false;
  uint32_t Alpha;
  uint32_t Pixel(uint32_t d, uint32_t s) const {
    return PerByte(d, s | kMarkerByte, [this](uint32_t db, uint32_t sb) {
      const uint32_t w = Full ? sb : 255 - Div255(Alpha * (255 - sb));
      return Div255(db * w);
    });
  }
#if defined(__SSE2__)
  __m128i Block(__m128i d, __m128i s) const {
    s = _mm_or_si128(s, _mm_set1_epi32(int32_t(kMarkerByte)));
    if constexpr (Full) {
      return MultiplyBytes(d, s);
    } else {
      // The whitened source stays in 16-bit lanes between the two steps.
      const __m128i Zero = _mm_setzero_si128();
      const __m128i White16 = _mm_set1_epi16(255);
      const __m128i Factor = _mm_set1_epi16(int16_t(ScaleFactor(Alpha)));
      auto Half = [&](__m128i d16, __m128i s16) {
        const __m128i w16 = _mm_sub_epi16(White16, _mm_mulhi_epu16(_mm_sub_epi16(White16, s16), Factor));
        return Div255x8(_mm_mullo_epi16(d16, w16));
      };
      return _mm_packus_epi16(Half(_mm_unpacklo_epi8(d, Zero), _mm_unpacklo_epi8(s, Zero)),
                              Half(_mm_unpackhi_epi8(d, Zero), _mm_unpackhi_epi8(s, Zero)));
    }
  }
#endif
};

// N pixels of one row: eight at a time while they last (two independent
// blocks keep more loads in flight), then four, then one by one.
template <class Kernel>
inline void BlendRow(const Kernel& K, uint32_t* D, const uint32_t* S, int32_t N) {
  int32_t i = 0;
#if defined(__SSE2__)
  if (Kernel::kLight && N == kTileSize) {
    // A whole tile row: every load issued before any store, so the row's
    // cache misses overlap instead of queueing behind each other. Heavier
    // kernels lose more to the registers this spills than they gain.
    constexpr int32_t Blocks = kTileSize / 4;
    __m128i* Dp = reinterpret_cast<__m128i*>(D);
    const __m128i* Sp = reinterpret_cast<const __m128i*>(S);
    __m128i Dv[Blocks], Sv[Blocks];
#pragma GCC unroll 16
    for (int32_t b = 0; b < Blocks; ++b) {
      Sv[b] = _mm_loadu_si128(Sp + b);
      Dv[b] = _mm_loadu_si128(Dp + b);
    }
#pragma GCC unroll 16
    for (int32_t b = 0; b < Blocks; ++b) _mm_storeu_si128(Dp + b, K.Block(Dv[b], Sv[b]));
    return;
  }
  for (; i + 8 <= N; i += 8) {
    __m128i* Dp = reinterpret_cast<__m128i*>(D + i);
    const __m128i* Sp = reinterpret_cast<const __m128i*>(S + i);
    const __m128i A = K.Block(_mm_loadu_si128(Dp), _mm_loadu_si128(Sp));
    const __m128i B = K.Block(_mm_loadu_si128(Dp + 1), _mm_loadu_si128(Sp + 1));
    _mm_storeu_si128(Dp, A);
    _mm_storeu_si128(Dp + 1, B);
  }
  for (; i + 4 <= N; i += 4) {
    __m128i* Dp = reinterpret_cast<__m128i*>(D + i);
    _mm_storeu_si128(Dp, K.Block(_mm_loadu_si128(Dp), _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + i))));
  }
#endif
  for (; i < N; ++i) D[i] = K.Pixel(D[i], S[i]);
}

// A piece of one tile, clipped against the canvas.
struct TClippedPiece {
  const TTC* Tile;
  BlitRect Rect;
};

// Tiles of a slot row blended together, row by row.
constexpr int32_t kTilesPerRun = 4;

template <class Kernel>
void CompositeBand(const TClippedPiece* Pieces, int32_t Count, TTC& Canvas, const Kernel& Blend) {
  for (int32_t First = 0; First < Count;) {
    // Pieces of one slot row clip to the same rows; group only those that do.
    const BlitRect& R0 = Pieces[First].Rect;
    int32_t Last = First + 1;
    while (Last < Count && Last - First < kTilesPerRun && Pieces[Last].Rect.SY == R0.SY &&
           Pieces[Last].Rect.H == R0.H && Pieces[Last].Rect.DY == R0.DY)
      ++Last;
    for (int32_t i = R0.H - 1; i >= 0; --i) {
      uint32_t* CanvasRow = Canvas.Row(R0.DY + i);
      for (int32_t k = First; k < Last; ++k) {
        const BlitRect& R = Pieces[k].Rect;
        BlendRow(Blend, CanvasRow + R.DX, Pieces[k].Tile->Row(R.SY + i) + R.SX, R.W);
      }
    }
    First = Last;
  }
}

template <class Kernel>
void Composite(const TBlockImage& Image, TTC& Canvas, int32_t SX, int32_t SY, int32_t W, int32_t H, int32_t DX,
               int32_t DY, const Kernel& Blend) {
  if (W <= 0 || H <= 0 || !Canvas.HasPixels()) return;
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
      const TTC* Tile = Image.TileAt(P.TX, P.TY);
      int32_t CanvasX;
      if (!Tile || !OffsetCoord(DX, P.RelX, CanvasX)) return;
      BlitRect R{P.PieceW, P.PieceH, P.OffX, P.OffY, CanvasX, CanvasY};
      if (Tile->ClipBlit(Canvas, R)) Pieces[Count++] = {Tile, R};
    });
    CompositeBand(Pieces, Count, Canvas, Blend);
  }
}

}  // namespace

void TBlockImage::ModeToCanvas(TCanvasMode Mode, TTC& Canvas, int32_t SX, int32_t SY, int32_t W, int32_t H,
                               int32_t DX, int32_t DY, uint8_t Alpha) const {
  if (Alpha == 0) return;
  const bool Full = Alpha == 255;
  switch (Mode) {
    case TCanvasMode::Multiply:
      if (Full) Composite(*this, Canvas, SX, SY, W, H, DX, DY, TMultiplyKernel<true>{Alpha});
      else Composite(*this, Canvas, SX, SY, W, H, DX, DY, TMultiplyKernel<false>{Alpha});
      break;
    case TCanvasMode::Add:
      if (Full) Composite(*this, Canvas, SX, SY, W, H, DX, DY, TAddKernel<true>{Alpha});
      else Composite(*this, Canvas, SX, SY, W, H, DX, DY, TAddKernel<false>{Alpha});
      break;
    case TCanvasMode::Subtract:
      if (Full) Composite(*this, Canvas, SX, SY, W, H, DX, DY, TSubtractKernel<true>{Alpha});
      else Composite(*this, Canvas, SX, SY, W, H, DX, DY, TSubtractKernel<false>{Alpha});
      break;
  }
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
