// Add, subtract, multiply, the blend rule and the tint through a mask over
// rows of pixels, in up to four instruction sets:
// portable scalar code, SSE2 (the x86-64 baseline), AVX2 and, for add,
// subtract and multiply, AVX-512 where the processor has them. Each operation is written once per width as a kernel
// with a scalar Pixel and vector Block forms; a row takes the widest blocks
// that fit and finishes pixel by pixel, so every set gives the same bytes.
//
// The scale and whiten tables become exact 16-bit arithmetic:
//   floor(x / 255) = (x * 0x8081) >> 23 for 0 <= x <= 65535, and
//   floor(Alpha * v / 255) = (v * M) >> 16 with M = floor(Alpha * 65536 / 255) + 1
//   for v in 0..255 and Alpha in 1..254;
//   WhitenTable[Alpha][s] = 255 - ScaleTable[Alpha][255 - s] for Alpha >= 1.
// The blend step needs no table either: with D = (t AND 0xFE) - (o AND 0xFE),
// twice the halved difference, BlendStepTable[a][(t >> 1) - (o >> 1)] is
// sign(D) * floor(a * |D| / 255), and a * |D| <= 255 * 254 fits 16 bits.
// The tests hold every set to the table formulas for every byte pair and Alpha.

#include "core/blend_rows.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#include <immintrin.h>
#define QUILLORA_BLEND_X86 1
#define QUILLORA_AVX2 __attribute__((target("avx2")))
#define QUILLORA_AVX512 __attribute__((target("avx512f,avx512bw")))
#endif

namespace quillora {

static_assert(std::endian::native == std::endian::little, "pixel bytes are taken as blue, green, red, marker");

namespace {

constexpr uint32_t kColourBytes = 0x00FFFFFFu;
constexpr uint32_t kMarkerByte = 0xFF000000u;

// floor(x / 255), exact for 0 <= x <= 65535.
constexpr uint32_t Div255(uint32_t x) { return (x * 0x8081u) >> 23; }

constexpr uint32_t ScaleFactor(uint32_t Alpha) { return Alpha * 65536 / 255 + 1; }

// Op on bytes 0..3 of two pixels. The kernels mask the source so that the
// marker byte comes out as the destination's: a source marker of 0 under add
// and subtract, of 255 under multiply.
template <class ByteOp>
inline uint32_t PerByte(uint32_t d, uint32_t s, ByteOp Op) {
  uint32_t Out = 0;
  for (int Shift = 0; Shift < 32; Shift += 8)
    Out |= (Op((d >> Shift) & 0xFF, (s >> Shift) & 0xFF) & 0xFF) << Shift;
  return Out;
}

// The blend rule on one byte.
inline uint32_t MixByte(uint32_t o, uint32_t t, uint32_t a) {
  const int32_t D = int32_t(t & 0xFE) - int32_t(o & 0xFE);
  const uint32_t q = Div255(a * uint32_t(D < 0 ? -D : D));
  return D < 0 ? o - q : o + q;
}

// The blend rule on bytes 0..2, marker byte kept.
inline uint32_t MixPixel(uint32_t o, uint32_t t, uint32_t a) {
  return (o & kMarkerByte) | MixByte(o & 0xFF, t & 0xFF, a) | MixByte((o >> 8) & 0xFF, (t >> 8) & 0xFF, a) << 8 |
         MixByte((o >> 16) & 0xFF, (t >> 16) & 0xFF, a) << 16;
}

#if defined(QUILLORA_BLEND_X86)
inline __m128i Div255x8(__m128i x) {
  return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(int16_t(0x8081))), 7);
}
QUILLORA_AVX2 inline __m256i Div255x16(__m256i x) {
  return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(int16_t(0x8081))), 7);
}
// ScaleTable on every byte of v, Alpha given as its ScaleFactor.
inline __m128i ScaleBytes(__m128i v, int16_t Factor) {
  const __m128i Zero = _mm_setzero_si128(), F = _mm_set1_epi16(Factor);
  return _mm_packus_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(v, Zero), F),
                          _mm_mulhi_epu16(_mm_unpackhi_epi8(v, Zero), F));
}
QUILLORA_AVX2 inline __m256i ScaleBytes(__m256i v, int16_t Factor) {
  const __m256i Zero = _mm256_setzero_si256(), F = _mm256_set1_epi16(Factor);
  return _mm256_packus_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(v, Zero), F),
                             _mm256_mulhi_epu16(_mm256_unpackhi_epi8(v, Zero), F));
}
// floor(d * w / 255) on 16-bit lanes holding bytes.
inline __m128i MultiplyLanes(__m128i d16, __m128i w16) { return Div255x8(_mm_mullo_epi16(d16, w16)); }
QUILLORA_AVX2 inline __m256i MultiplyLanes(__m256i d16, __m256i w16) {
  return Div255x16(_mm256_mullo_epi16(d16, w16));
}
// 255 - floor(Alpha * (255 - s) / 255) on 16-bit lanes: the whitened source.
inline __m128i WhitenLanes(__m128i s16, int16_t Factor) {
  const __m128i White = _mm_set1_epi16(255);
  return _mm_sub_epi16(White, _mm_mulhi_epu16(_mm_sub_epi16(White, s16), _mm_set1_epi16(Factor)));
}
QUILLORA_AVX2 inline __m256i WhitenLanes(__m256i s16, int16_t Factor) {
  const __m256i White = _mm256_set1_epi16(255);
  return _mm256_sub_epi16(White, _mm256_mulhi_epu16(_mm256_sub_epi16(White, s16), _mm256_set1_epi16(Factor)));
}
// The blend rule on 16-bit lanes holding bytes: o16 the old bytes, t2 the
// targets with their lowest bit cleared, a16 the Alphas (0 keeps a lane).
inline __m128i MixLanes(__m128i o16, __m128i t2, __m128i a16) {
  const __m128i D = _mm_sub_epi16(t2, _mm_and_si128(o16, _mm_set1_epi16(0xFE)));
  const __m128i Sign = _mm_srai_epi16(D, 15);
  const __m128i Magnitude = _mm_sub_epi16(_mm_xor_si128(D, Sign), Sign);
  const __m128i q = Div255x8(_mm_mullo_epi16(Magnitude, a16));
  return _mm_add_epi16(o16, _mm_sub_epi16(_mm_xor_si128(q, Sign), Sign));
}
QUILLORA_AVX2 inline __m256i MixLanes(__m256i o16, __m256i t2, __m256i a16) {
  const __m256i D = _mm256_sub_epi16(t2, _mm256_and_si256(o16, _mm256_set1_epi16(0xFE)));
  const __m256i q = Div255x16(_mm256_mullo_epi16(_mm256_abs_epi16(D), a16));
  return _mm256_add_epi16(o16, _mm256_sign_epi16(q, D));
}
// Four pixels toward the targets in t (bytes, lowest bits cleared) with the
// Alphas in a, one byte per colour byte and 0 in the marker bytes.
inline __m128i MixBlock(__m128i d, __m128i t, __m128i a) {
  const __m128i Zero = _mm_setzero_si128();
  return _mm_packus_epi16(
      MixLanes(_mm_unpacklo_epi8(d, Zero), _mm_unpacklo_epi8(t, Zero), _mm_unpacklo_epi8(a, Zero)),
      MixLanes(_mm_unpackhi_epi8(d, Zero), _mm_unpackhi_epi8(t, Zero), _mm_unpackhi_epi8(a, Zero)));
}
QUILLORA_AVX2 inline __m256i MixBlock(__m256i d, __m256i t, __m256i a) {
  const __m256i Zero = _mm256_setzero_si256();
  return _mm256_packus_epi16(
      MixLanes(_mm256_unpacklo_epi8(d, Zero), _mm256_unpacklo_epi8(t, Zero), _mm256_unpacklo_epi8(a, Zero)),
      MixLanes(_mm256_unpackhi_epi8(d, Zero), _mm256_unpackhi_epi8(t, Zero), _mm256_unpackhi_epi8(a, Zero)));
}
QUILLORA_AVX512 inline __m512i Div255x32(__m512i x) {
  return _mm512_srli_epi16(_mm512_mulhi_epu16(x, _mm512_set1_epi16(int16_t(0x8081))), 7);
}
QUILLORA_AVX512 inline __m512i ScaleBytes(__m512i v, int16_t Factor) {
  const __m512i Zero = _mm512_setzero_si512(), F = _mm512_set1_epi16(Factor);
  return _mm512_packus_epi16(_mm512_mulhi_epu16(_mm512_unpacklo_epi8(v, Zero), F),
                             _mm512_mulhi_epu16(_mm512_unpackhi_epi8(v, Zero), F));
}
QUILLORA_AVX512 inline __m512i MultiplyLanes(__m512i d16, __m512i w16) {
  return Div255x32(_mm512_mullo_epi16(d16, w16));
}
QUILLORA_AVX512 inline __m512i WhitenLanes(__m512i s16, int16_t Factor) {
  const __m512i White = _mm512_set1_epi16(255);
  return _mm512_sub_epi16(White, _mm512_mulhi_epu16(_mm512_sub_epi16(White, s16), _mm512_set1_epi16(Factor)));
}
#endif

// The kernels: Pixel for one pixel, Block for four (SSE2) or eight (AVX2).
// Alpha is held with its scale factor, worked out once per call.
struct TAlphaTerms {
  explicit TAlphaTerms(uint32_t A) : Alpha(A), Factor(int16_t(ScaleFactor(A))) {}
  uint32_t Alpha;
  int16_t Factor;
};

template <bool Full>
struct TAddKernel : TAlphaTerms {
  using TAlphaTerms::TAlphaTerms;
  uint32_t Pixel(uint32_t d, uint32_t s) const {
    return PerByte(d, s & kColourBytes, [this](uint32_t db, uint32_t sb) {
      const uint32_t t = db + (Full ? sb : Div255(Alpha * sb));
      return t > 255 ? 255 : t;
    });
  }
#if defined(QUILLORA_BLEND_X86)
  __m128i Block(__m128i d, __m128i s) const {
    s = _mm_and_si128(s, _mm_set1_epi32(int32_t(kColourBytes)));
    if constexpr (!Full) s = ScaleBytes(s, Factor);
    return _mm_adds_epu8(d, s);
  }
  QUILLORA_AVX2 __m256i Block(__m256i d, __m256i s) const {
    s = _mm256_and_si256(s, _mm256_set1_epi32(int32_t(kColourBytes)));
    if constexpr (!Full) s = ScaleBytes(s, Factor);
    return _mm256_adds_epu8(d, s);
  }
  QUILLORA_AVX512 __m512i Block(__m512i d, __m512i s) const {
    s = _mm512_and_si512(s, _mm512_set1_epi32(int32_t(kColourBytes)));
    if constexpr (!Full) s = ScaleBytes(s, Factor);
    return _mm512_adds_epu8(d, s);
  }
#endif
};

template <bool Full>
struct TSubtractKernel : TAlphaTerms {
  using TAlphaTerms::TAlphaTerms;
  uint32_t Pixel(uint32_t d, uint32_t s) const {
    return PerByte(d, s & kColourBytes, [this](uint32_t db, uint32_t sb) {
      const uint32_t t = Full ? sb : Div255(Alpha * sb);
      return db > t ? db - t : 0;
    });
  }
#if defined(QUILLORA_BLEND_X86)
  __m128i Block(__m128i d, __m128i s) const {
    s = _mm_and_si128(s, _mm_set1_epi32(int32_t(kColourBytes)));
    if constexpr (!Full) s = ScaleBytes(s, Factor);
    return _mm_subs_epu8(d, s);
  }
  QUILLORA_AVX2 __m256i Block(__m256i d, __m256i s) const {
    s = _mm256_and_si256(s, _mm256_set1_epi32(int32_t(kColourBytes)));
    if constexpr (!Full) s = ScaleBytes(s, Factor);
    return _mm256_subs_epu8(d, s);
  }
  QUILLORA_AVX512 __m512i Block(__m512i d, __m512i s) const {
    s = _mm512_and_si512(s, _mm512_set1_epi32(int32_t(kColourBytes)));
    if constexpr (!Full) s = ScaleBytes(s, Factor);
    return _mm512_subs_epu8(d, s);
  }
#endif
};

template <bool Full>
struct TMultiplyKernel : TAlphaTerms {
  using TAlphaTerms::TAlphaTerms;
  uint32_t Pixel(uint32_t d, uint32_t s) const {
    return PerByte(d, s | kMarkerByte, [this](uint32_t db, uint32_t sb) {
      const uint32_t w = Full ? sb : 255 - Div255(Alpha * (255 - sb));
      return Div255(db * w);
    });
  }
#if defined(QUILLORA_BLEND_X86)
  // The whitened source stays in 16-bit lanes between its two steps.
  __m128i Half(__m128i d16, __m128i s16) const {
    return MultiplyLanes(d16, Full ? s16 : WhitenLanes(s16, Factor));
  }
  __m128i Block(__m128i d, __m128i s) const {
    const __m128i Zero = _mm_setzero_si128();
    s = _mm_or_si128(s, _mm_set1_epi32(int32_t(kMarkerByte)));
    return _mm_packus_epi16(Half(_mm_unpacklo_epi8(d, Zero), _mm_unpacklo_epi8(s, Zero)),
                            Half(_mm_unpackhi_epi8(d, Zero), _mm_unpackhi_epi8(s, Zero)));
  }
  QUILLORA_AVX2 __m256i Half(__m256i d16, __m256i s16) const {
    return MultiplyLanes(d16, Full ? s16 : WhitenLanes(s16, Factor));
  }
  // Unpacking and packing both work within 128-bit lanes, so they undo each other.
  QUILLORA_AVX2 __m256i Block(__m256i d, __m256i s) const {
    const __m256i Zero = _mm256_setzero_si256();
    s = _mm256_or_si256(s, _mm256_set1_epi32(int32_t(kMarkerByte)));
    return _mm256_packus_epi16(Half(_mm256_unpacklo_epi8(d, Zero), _mm256_unpacklo_epi8(s, Zero)),
                               Half(_mm256_unpackhi_epi8(d, Zero), _mm256_unpackhi_epi8(s, Zero)));
  }
  QUILLORA_AVX512 __m512i Half(__m512i d16, __m512i s16) const {
    return MultiplyLanes(d16, Full ? s16 : WhitenLanes(s16, Factor));
  }
  QUILLORA_AVX512 __m512i Block(__m512i d, __m512i s) const {
    const __m512i Zero = _mm512_setzero_si512();
    s = _mm512_or_si512(s, _mm512_set1_epi32(int32_t(kMarkerByte)));
    return _mm512_packus_epi16(Half(_mm512_unpacklo_epi8(d, Zero), _mm512_unpacklo_epi8(s, Zero)),
                               Half(_mm512_unpackhi_epi8(d, Zero), _mm512_unpackhi_epi8(s, Zero)));
  }
#endif
};

// The blend rule toward the source at one Alpha; Full is unused (255 has no
// shortcut) and kept so the kernel fits the entry points.
template <bool Full>
struct TMixKernel : TAlphaTerms {
  using TAlphaTerms::TAlphaTerms;
  uint32_t Pixel(uint32_t d, uint32_t s) const { return MixPixel(d, s, Alpha); }
#if defined(QUILLORA_BLEND_X86)
  __m128i Block(__m128i d, __m128i s) const {
    const __m128i Targets = _mm_and_si128(s, _mm_set1_epi8(int8_t(0xFE)));
    return MixBlock(d, Targets, _mm_set1_epi32(int32_t(Alpha * 0x010101u)));
  }
  QUILLORA_AVX2 __m256i Block(__m256i d, __m256i s) const {
    const __m256i Targets = _mm256_and_si256(s, _mm256_set1_epi8(int8_t(0xFE)));
    return MixBlock(d, Targets, _mm256_set1_epi32(int32_t(Alpha * 0x010101u)));
  }
#endif
};

// Prefetching: while a row runs, the row this many bytes of work ahead is
// requested, destination and source alike. Tiles make short rows far apart
// (a tile row is 256 bytes), which the hardware prefetchers do not follow.
constexpr size_t kPrefetchBytes = 2048;
constexpr size_t kMaxRowsAhead = 16;
// Past this much of a row the hardware prefetchers have caught on.
constexpr size_t kMaxPrefetchPerRow = 512;

template <class TRow>
inline size_t RowsAhead(const TRow* Rows, size_t Count) {
  if (Count == 0) return 0;
  const size_t Bytes = size_t(Rows[0].N > 0 ? Rows[0].N : 1) * 4;
  const size_t Ahead = (kPrefetchBytes + Bytes - 1) / Bytes;
  return Ahead < kMaxRowsAhead ? Ahead : kMaxRowsAhead;
}

// Forced inline: a separate function holding only prefetches counts as free
// of side effects, and its calls would be dropped.
__attribute__((always_inline)) inline void PrefetchRow(const TBlendRow& R) {
  if (R.N <= 0) return;
  const size_t Bytes = size_t(R.N) * 4;
  const char* D = reinterpret_cast<const char*>(R.D);
  const char* S = reinterpret_cast<const char*>(R.S);
  const size_t Span = Bytes < kMaxPrefetchPerRow ? Bytes : kMaxPrefetchPerRow;
  for (size_t Off = 0; Off < Span; Off += 64) {
    __builtin_prefetch(D + Off);
    __builtin_prefetch(S + Off);
  }
  // The line holding the last pixel, when the row starts part-way into a line.
  if (Bytes <= kMaxPrefetchPerRow) {
    __builtin_prefetch(D + Bytes - 1);
    __builtin_prefetch(S + Bytes - 1);
  }
}

__attribute__((always_inline)) inline void PrefetchRow(const TTintRow& R) {
  if (R.N <= 0) return;
  const size_t Bytes = size_t(R.N) * 4;
  const char* D = reinterpret_cast<const char*>(R.D);
  const size_t Span = Bytes < kMaxPrefetchPerRow ? Bytes : kMaxPrefetchPerRow;
  for (size_t Off = 0; Off < Span; Off += 64) __builtin_prefetch(D + Off);
  if (Bytes <= kMaxPrefetchPerRow) __builtin_prefetch(D + Bytes - 1);
  // A quarter as long: its first and last lines.
  __builtin_prefetch(R.A);
  __builtin_prefetch(R.A + R.N - 1);
}

// Runs Body(row) for every row, prefetching ahead.
template <class TRow, class Body>
inline void ForEachRow(const TRow* Rows, size_t Count, Body&& Run) {
  const size_t Ahead = RowsAhead(Rows, Count);
  for (size_t r = 0; r < Count && r < Ahead; ++r) PrefetchRow(Rows[r]);
  for (size_t r = 0; r < Count; ++r) {
    if (r + Ahead < Count) PrefetchRow(Rows[r + Ahead]);
    Run(Rows[r]);
  }
}

// Kernels are taken by value: a copy that no pointer reaches keeps its
// factors in registers across the stores into the rows.
template <class Kernel>
void PortableRows(const Kernel K, const TBlendRow* Rows, size_t Count) {
  ForEachRow(Rows, Count, [K](const TBlendRow& R) {
    for (int32_t i = 0; i < R.N; ++i) R.D[i] = K.Pixel(R.D[i], R.S[i]);
  });
}

template <class Kernel>
void PortableStack(const Kernel K, uint32_t* D, const TBlendStack& T, int32_t N) {
  for (int32_t i = 0; i < N; ++i) {
    uint32_t d = D[i];
    for (size_t s = 0; s < T.Count; ++s) d = K.Pixel(d, T.Sources[s][i]);
    D[i] = d;
  }
}

// The line of each next source at pixel i, which starts a 64-byte line.
__attribute__((always_inline)) inline void RequestNext(const TBlendStack& T, int32_t i) {
  for (size_t s = 0; s < T.NextCount; ++s) __builtin_prefetch(T.Next[s] + i, 0, 2);
}

void PortableTint(const TTintRow* Rows, size_t Count, uint32_t Colour) {
  ForEachRow(Rows, Count, [Colour](const TTintRow& R) {
    for (int32_t i = 0; i < R.N; ++i)
      if (R.A[i] != 0) R.D[i] = MixPixel(R.D[i], Colour, R.A[i]);
  });
}

#if defined(QUILLORA_BLEND_X86)
template <class Kernel>
inline void Sse2Row(const Kernel& K, uint32_t* D, const uint32_t* S, int32_t N) {
  int32_t i = 0;
  // Two blocks at a time keep more loads in flight.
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
  for (; i < N; ++i) D[i] = K.Pixel(D[i], S[i]);
}

template <class Kernel>
void Sse2Rows(const Kernel K, const TBlendRow* Rows, size_t Count) {
  ForEachRow(Rows, Count, [K](const TBlendRow& R) { Sse2Row(K, R.D, R.S, R.N); });
}

template <class Kernel>
void Sse2Stack(const Kernel K, uint32_t* D, const TBlendStack& T, int32_t N) {
  int32_t i = 0;
  for (; i + 8 <= N; i += 8) {
    if (i % 16 == 0) RequestNext(T, i);
    __m128i* Dp = reinterpret_cast<__m128i*>(D + i);
    __m128i A = _mm_loadu_si128(Dp), B = _mm_loadu_si128(Dp + 1);
    for (size_t s = 0; s < T.Count; ++s) {
      const __m128i* Sp = reinterpret_cast<const __m128i*>(T.Sources[s] + i);
      A = K.Block(A, _mm_loadu_si128(Sp));
      B = K.Block(B, _mm_loadu_si128(Sp + 1));
    }
    _mm_storeu_si128(Dp, A);
    _mm_storeu_si128(Dp + 1, B);
  }
  for (size_t s = 0; s < T.Count && i < N; ++s) Sse2Row(K, D + i, T.Sources[s] + i, N - i);
}

template <class Kernel>
QUILLORA_AVX2 inline void Avx2Row(const Kernel& K, uint32_t* D, const uint32_t* S, int32_t N) {
  int32_t i = 0;
  for (; i + 16 <= N; i += 16) {
    __m256i* Dp = reinterpret_cast<__m256i*>(D + i);
    const __m256i* Sp = reinterpret_cast<const __m256i*>(S + i);
    const __m256i A = K.Block(_mm256_loadu_si256(Dp), _mm256_loadu_si256(Sp));
    const __m256i B = K.Block(_mm256_loadu_si256(Dp + 1), _mm256_loadu_si256(Sp + 1));
    _mm256_storeu_si256(Dp, A);
    _mm256_storeu_si256(Dp + 1, B);
  }
  if (i + 8 <= N) {
    __m256i* Dp = reinterpret_cast<__m256i*>(D + i);
    _mm256_storeu_si256(Dp,
                        K.Block(_mm256_loadu_si256(Dp), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + i))));
    i += 8;
  }
  if (i + 4 <= N) {
    __m128i* Dp = reinterpret_cast<__m128i*>(D + i);
    _mm_storeu_si128(Dp, K.Block(_mm_loadu_si128(Dp), _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + i))));
    i += 4;
  }
  for (; i < N; ++i) D[i] = K.Pixel(D[i], S[i]);
}

template <class Kernel>
QUILLORA_AVX2 void Avx2Rows(const Kernel K, const TBlendRow* Rows, size_t Count) {
  // ForEachRow spelled out: its lambda would not take this function's
  // instruction set.
  const size_t Ahead = RowsAhead(Rows, Count);
  for (size_t r = 0; r < Count && r < Ahead; ++r) PrefetchRow(Rows[r]);
  for (size_t r = 0; r < Count; ++r) {
    if (r + Ahead < Count) PrefetchRow(Rows[r + Ahead]);
    Avx2Row(K, Rows[r].D, Rows[r].S, Rows[r].N);
  }
}

template <class Kernel>
QUILLORA_AVX2 void Avx2Stack(const Kernel K, uint32_t* D, const TBlendStack& T, int32_t N) {
  int32_t i = 0;
  for (; i + 16 <= N; i += 16) {
    RequestNext(T, i);
    __m256i* Dp = reinterpret_cast<__m256i*>(D + i);
    __m256i A = _mm256_loadu_si256(Dp), B = _mm256_loadu_si256(Dp + 1);
    for (size_t s = 0; s < T.Count; ++s) {
      const __m256i* Sp = reinterpret_cast<const __m256i*>(T.Sources[s] + i);
      A = K.Block(A, _mm256_loadu_si256(Sp));
      B = K.Block(B, _mm256_loadu_si256(Sp + 1));
    }
    _mm256_storeu_si256(Dp, A);
    _mm256_storeu_si256(Dp + 1, B);
  }
  for (size_t s = 0; s < T.Count && i < N; ++s) Avx2Row(K, D + i, T.Sources[s] + i, N - i);
}

// Sixteen pixels a block; what is left over goes through the AVX2 row.
template <class Kernel>
QUILLORA_AVX512 inline void Avx512Row(const Kernel& K, uint32_t* D, const uint32_t* S, int32_t N) {
  int32_t i = 0;
  for (; i + 32 <= N; i += 32) {
    const __m512i A = K.Block(_mm512_loadu_si512(D + i), _mm512_loadu_si512(S + i));
    const __m512i B = K.Block(_mm512_loadu_si512(D + i + 16), _mm512_loadu_si512(S + i + 16));
    _mm512_storeu_si512(D + i, A);
    _mm512_storeu_si512(D + i + 16, B);
  }
  if (i + 16 <= N) {
    _mm512_storeu_si512(D + i, K.Block(_mm512_loadu_si512(D + i), _mm512_loadu_si512(S + i)));
    i += 16;
  }
  if (i < N) Avx2Row(K, D + i, S + i, N - i);
}

template <class Kernel>
QUILLORA_AVX512 void Avx512Rows(const Kernel K, const TBlendRow* Rows, size_t Count) {
  const size_t Ahead = RowsAhead(Rows, Count);
  for (size_t r = 0; r < Count && r < Ahead; ++r) PrefetchRow(Rows[r]);
  for (size_t r = 0; r < Count; ++r) {
    if (r + Ahead < Count) PrefetchRow(Rows[r + Ahead]);
    Avx512Row(K, Rows[r].D, Rows[r].S, Rows[r].N);
  }
}

// A line of 64 bytes a block: each source is requested a line per block.
template <class Kernel>
QUILLORA_AVX512 void Avx512Stack(const Kernel K, uint32_t* D, const TBlendStack& T, int32_t N) {
  int32_t i = 0;
  for (; i + 32 <= N; i += 32) {
    RequestNext(T, i);
    RequestNext(T, i + 16);
    __m512i A = _mm512_loadu_si512(D + i), B = _mm512_loadu_si512(D + i + 16);
    for (size_t s = 0; s < T.Count; ++s) {
      const uint32_t* S = T.Sources[s] + i;
      A = K.Block(A, _mm512_loadu_si512(S));
      B = K.Block(B, _mm512_loadu_si512(S + 16));
    }
    _mm512_storeu_si512(D + i, A);
    _mm512_storeu_si512(D + i + 16, B);
  }
  for (size_t s = 0; s < T.Count && i < N; ++s) Avx512Row(K, D + i, T.Sources[s] + i, N - i);
}

// The tint: the colour's bytes with their lowest bits cleared, in the 16-bit
// lanes of two pixels, and each pixel's Alpha spread over its three colour
// lanes. Blocks whose Alphas are all 0 are neither read nor written.
inline uint32_t LoadAlphas4(const uint8_t* A) {
  uint32_t v;
  std::memcpy(&v, A, 4);
  return v;
}
inline uint64_t LoadAlphas8(const uint8_t* A) {
  uint64_t v;
  std::memcpy(&v, A, 8);
  return v;
}

inline __m128i TintTargets(uint32_t Colour) {
  return _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(Colour & 0x00FEFEFEu)), _mm_setzero_si128());
}

// Four pixels, their Alphas the four bytes of a.
inline __m128i TintBlock4(__m128i d, uint32_t a, __m128i T16) {
  const __m128i Zero = _mm_setzero_si128();
  __m128i A = _mm_cvtsi32_si128(int32_t(a));
  A = _mm_unpacklo_epi8(A, A);
  A = _mm_unpacklo_epi16(A, A);
  A = _mm_and_si128(A, _mm_set1_epi32(int32_t(kColourBytes)));
  return _mm_packus_epi16(MixLanes(_mm_unpacklo_epi8(d, Zero), T16, _mm_unpacklo_epi8(A, Zero)),
                          MixLanes(_mm_unpackhi_epi8(d, Zero), T16, _mm_unpackhi_epi8(A, Zero)));
}

inline void Sse2TintRow(uint32_t* D, const uint8_t* A, int32_t N, uint32_t Colour, __m128i T16) {
  int32_t i = 0;
  for (; i + 8 <= N; i += 8) {
    const uint64_t a = LoadAlphas8(A + i);
    if (a == 0) continue;
    __m128i* Dp = reinterpret_cast<__m128i*>(D + i);
    const __m128i P = TintBlock4(_mm_loadu_si128(Dp), uint32_t(a), T16);
    const __m128i Q = TintBlock4(_mm_loadu_si128(Dp + 1), uint32_t(a >> 32), T16);
    _mm_storeu_si128(Dp, P);
    _mm_storeu_si128(Dp + 1, Q);
  }
  if (i + 4 <= N) {
    const uint32_t a = LoadAlphas4(A + i);
    if (a != 0) {
      __m128i* Dp = reinterpret_cast<__m128i*>(D + i);
      _mm_storeu_si128(Dp, TintBlock4(_mm_loadu_si128(Dp), a, T16));
    }
    i += 4;
  }
  for (; i < N; ++i)
    if (A[i] != 0) D[i] = MixPixel(D[i], Colour, A[i]);
}

void Sse2Tint(const TTintRow* Rows, size_t Count, uint32_t Colour) {
  const __m128i T16 = TintTargets(Colour);
  ForEachRow(Rows, Count, [Colour, T16](const TTintRow& R) { Sse2TintRow(R.D, R.A, R.N, Colour, T16); });
}

// Eight pixels, their Alphas the eight bytes of a. Unpacking to 16-bit lanes
// works within 128-bit halves: the low unpack holds pixels 0, 1, 4 and 5, the
// high one 2, 3, 6 and 7, and the shuffles spread the Alphas to match.
QUILLORA_AVX2 inline __m256i TintBlock8(__m256i d, uint64_t a, __m256i T16) {
  constexpr int8_t z = -128;  // an index with its top bit set: the byte becomes 0
  const __m256i Low = _mm256_setr_epi8(0, z, 0, z, 0, z, z, z, 1, z, 1, z, 1, z, z, z,  //
                                       4, z, 4, z, 4, z, z, z, 5, z, 5, z, 5, z, z, z);
  const __m256i High = _mm256_setr_epi8(2, z, 2, z, 2, z, z, z, 3, z, 3, z, 3, z, z, z,  //
                                        6, z, 6, z, 6, z, z, z, 7, z, 7, z, 7, z, z, z);
  const __m256i Zero = _mm256_setzero_si256();
  const __m256i A = _mm256_set1_epi64x(int64_t(a));
  return _mm256_packus_epi16(MixLanes(_mm256_unpacklo_epi8(d, Zero), T16, _mm256_shuffle_epi8(A, Low)),
                             MixLanes(_mm256_unpackhi_epi8(d, Zero), T16, _mm256_shuffle_epi8(A, High)));
}

QUILLORA_AVX2 inline void Avx2TintRow(uint32_t* D, const uint8_t* A, int32_t N, uint32_t Colour, __m256i T16) {
  int32_t i = 0;
  for (; i + 16 <= N; i += 16) {
    const uint64_t a = LoadAlphas8(A + i), b = LoadAlphas8(A + i + 8);
    __m256i* Dp = reinterpret_cast<__m256i*>(D + i);
    if (a != 0) _mm256_storeu_si256(Dp, TintBlock8(_mm256_loadu_si256(Dp), a, T16));
    if (b != 0) _mm256_storeu_si256(Dp + 1, TintBlock8(_mm256_loadu_si256(Dp + 1), b, T16));
  }
  if (i + 8 <= N) {
    const uint64_t a = LoadAlphas8(A + i);
    __m256i* Dp = reinterpret_cast<__m256i*>(D + i);
    if (a != 0) _mm256_storeu_si256(Dp, TintBlock8(_mm256_loadu_si256(Dp), a, T16));
    i += 8;
  }
  if (i + 4 <= N) {
    const uint32_t a = LoadAlphas4(A + i);
    __m128i* Dp = reinterpret_cast<__m128i*>(D + i);
    if (a != 0) _mm_storeu_si128(Dp, TintBlock4(_mm_loadu_si128(Dp), a, _mm256_castsi256_si128(T16)));
    i += 4;
  }
  for (; i < N; ++i)
    if (A[i] != 0) D[i] = MixPixel(D[i], Colour, A[i]);
}

QUILLORA_AVX2 void Avx2Tint(const TTintRow* Rows, size_t Count, uint32_t Colour) {
  const __m128i T8 = TintTargets(Colour);
  const __m256i T16 = _mm256_set_m128i(T8, T8);
  const size_t Ahead = RowsAhead(Rows, Count);
  for (size_t r = 0; r < Count && r < Ahead; ++r) PrefetchRow(Rows[r]);
  for (size_t r = 0; r < Count; ++r) {
    if (r + Ahead < Count) PrefetchRow(Rows[r + Ahead]);
    Avx2TintRow(Rows[r].D, Rows[r].A, Rows[r].N, Colour, T16);
  }
}
#endif

// Entry points: Alpha 0 does nothing, 255 takes the full kernel.
template <template <bool> class Kernel>
void PortableEntry(const TBlendRow* Rows, size_t Count, uint8_t Alpha) {
  if (Alpha == 255) PortableRows(Kernel<true>(Alpha), Rows, Count);
  else if (Alpha != 0) PortableRows(Kernel<false>(Alpha), Rows, Count);
}

template <template <bool> class Kernel>
void PortableStackEntry(uint32_t* D, const TBlendStack& T, int32_t N, uint8_t Alpha) {
  if (Alpha == 255) PortableStack(Kernel<true>(Alpha), D, T, N);
  else if (Alpha != 0) PortableStack(Kernel<false>(Alpha), D, T, N);
}

#if defined(QUILLORA_BLEND_X86)
template <template <bool> class Kernel>
void Sse2Entry(const TBlendRow* Rows, size_t Count, uint8_t Alpha) {
  if (Alpha == 255) Sse2Rows(Kernel<true>(Alpha), Rows, Count);
  else if (Alpha != 0) Sse2Rows(Kernel<false>(Alpha), Rows, Count);
}

template <template <bool> class Kernel>
void Sse2StackEntry(uint32_t* D, const TBlendStack& T, int32_t N, uint8_t Alpha) {
  if (Alpha == 255) Sse2Stack(Kernel<true>(Alpha), D, T, N);
  else if (Alpha != 0) Sse2Stack(Kernel<false>(Alpha), D, T, N);
}

template <template <bool> class Kernel>
QUILLORA_AVX2 void Avx2StackEntry(uint32_t* D, const TBlendStack& T, int32_t N, uint8_t Alpha) {
  if (Alpha == 255) Avx2Stack(Kernel<true>(Alpha), D, T, N);
  else if (Alpha != 0) Avx2Stack(Kernel<false>(Alpha), D, T, N);
}

template <template <bool> class Kernel>
QUILLORA_AVX512 void Avx512StackEntry(uint32_t* D, const TBlendStack& T, int32_t N, uint8_t Alpha) {
  if (Alpha == 255) Avx512Stack(Kernel<true>(Alpha), D, T, N);
  else if (Alpha != 0) Avx512Stack(Kernel<false>(Alpha), D, T, N);
}

template <template <bool> class Kernel>
QUILLORA_AVX2 void Avx2Entry(const TBlendRow* Rows, size_t Count, uint8_t Alpha) {
  if (Alpha == 255) Avx2Rows(Kernel<true>(Alpha), Rows, Count);
  else if (Alpha != 0) Avx2Rows(Kernel<false>(Alpha), Rows, Count);
}

template <template <bool> class Kernel>
QUILLORA_AVX512 void Avx512Entry(const TBlendRow* Rows, size_t Count, uint8_t Alpha) {
  if (Alpha == 255) Avx512Rows(Kernel<true>(Alpha), Rows, Count);
  else if (Alpha != 0) Avx512Rows(Kernel<false>(Alpha), Rows, Count);
}
#endif

constexpr TBlendKernels kPortable{"portable",
                                  PortableEntry<TAddKernel>,
                                  PortableEntry<TSubtractKernel>,
                                  PortableEntry<TMultiplyKernel>,
                                  PortableEntry<TMixKernel>,
                                  PortableTint,
                                  PortableStackEntry<TAddKernel>,
                                  PortableStackEntry<TSubtractKernel>,
                                  PortableStackEntry<TMultiplyKernel>,
                                  PortableStackEntry<TMixKernel>};
#if defined(QUILLORA_BLEND_X86)
constexpr TBlendKernels kSse2{"sse2",
                              Sse2Entry<TAddKernel>,
                              Sse2Entry<TSubtractKernel>,
                              Sse2Entry<TMultiplyKernel>,
                              Sse2Entry<TMixKernel>,
                              Sse2Tint,
                              Sse2StackEntry<TAddKernel>,
                              Sse2StackEntry<TSubtractKernel>,
                              Sse2StackEntry<TMultiplyKernel>,
                              Sse2StackEntry<TMixKernel>};
constexpr TBlendKernels kAvx2{"avx2",
                              Avx2Entry<TAddKernel>,
                              Avx2Entry<TSubtractKernel>,
                              Avx2Entry<TMultiplyKernel>,
                              Avx2Entry<TMixKernel>,
                              Avx2Tint,
                              Avx2StackEntry<TAddKernel>,
                              Avx2StackEntry<TSubtractKernel>,
                              Avx2StackEntry<TMultiplyKernel>,
                              Avx2StackEntry<TMixKernel>};
// The blend rule and the tint gain little from the wider registers and keep
// their AVX2 forms.
constexpr TBlendKernels kAvx512{"avx512",
                                Avx512Entry<TAddKernel>,
                                Avx512Entry<TSubtractKernel>,
                                Avx512Entry<TMultiplyKernel>,
                                Avx2Entry<TMixKernel>,
                                Avx2Tint,
                                Avx512StackEntry<TAddKernel>,
                                Avx512StackEntry<TSubtractKernel>,
                                Avx512StackEntry<TMultiplyKernel>,
                                Avx2StackEntry<TMixKernel>};
#endif

// The sets this processor runs, slowest first; built once.
struct TKernelList {
  std::array<const TBlendKernels*, 4> Sets{};
  size_t Count = 0;
};

TKernelList FindKernels() {
  TKernelList List;
  List.Sets[List.Count++] = &kPortable;
#if defined(QUILLORA_BLEND_X86)
  List.Sets[List.Count++] = &kSse2;
  __builtin_cpu_init();
  // Also false when the system does not save the wide registers.
  if (__builtin_cpu_supports("avx2")) List.Sets[List.Count++] = &kAvx2;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
    List.Sets[List.Count++] = &kAvx512;
#endif
  return List;
}

}  // namespace

std::span<const TBlendKernels* const> AvailableBlendKernels() {
  static const TKernelList List = FindKernels();
  return {List.Sets.data(), List.Count};
}

const TBlendKernels& BlendKernels() {
  static const TBlendKernels* const Best = AvailableBlendKernels().back();
  return *Best;
}

}  // namespace quillora
