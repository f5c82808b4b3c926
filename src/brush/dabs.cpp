#include "brush/dabs.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "brush/coverage.h"
#include "brush/dab_geometry.h"
#include "core/blend_tables.h"

namespace quillora {

using dab::CeilDiv;
using dab::FloorDiv;
using dab::HoldToByte;
using dab::InsideHalfWidth;
using dab::Trunc;

namespace {

// The blend rule on bytes 0..2 with the step row of one alpha, unrolled: for
// one pixel at a time the table is quicker than the arithmetic.
inline uint32_t BlendWithStep(uint32_t Old, uint32_t Target, const int16_t* Step) {
  const uint32_t o0 = Old & 0xFF, o1 = (Old >> 8) & 0xFF, o2 = (Old >> 16) & 0xFF;
  const uint32_t n0 = uint8_t(int32_t(o0) + Step[uint8_t(int32_t(Target & 0xFF) / 2 - int32_t(o0 / 2))]);
  const uint32_t n1 = uint8_t(int32_t(o1) + Step[uint8_t(int32_t((Target >> 8) & 0xFF) / 2 - int32_t(o1 / 2))]);
  const uint32_t n2 = uint8_t(int32_t(o2) + Step[uint8_t(int32_t((Target >> 16) & 0xFF) / 2 - int32_t(o2 / 2))]);
  return (Old & 0xFF000000u) | n2 << 16 | n1 << 8 | n0;
}

// The tile's BlendPixel on a pixel already located.
inline void BlendInto(uint32_t& Pixel, uint32_t Colour, uint8_t Alpha) {
  Pixel = Alpha == 255 ? Colour : BlendWithStep(Pixel, Colour, BlendStepTable[Alpha].data());
}

// The blend rule over N located pixels, byte by byte: HalfTargets holds the
// target's bytes halved and Alphas each pixel's alpha in bytes 0..2 and 0 in
// byte 3, which so keeps the pixel's marker byte. Both are pixel-sized words,
// so each byte meets the bytes of the same place whatever the byte order.
void BlendRun(uint32_t* Pixels, int32_t N, const uint32_t* HalfTargets, const uint32_t* Alphas) {
  uint8_t* P = reinterpret_cast<uint8_t*>(Pixels);
  const uint8_t* T = reinterpret_cast<const uint8_t*>(HalfTargets);
  const uint8_t* A = reinterpret_cast<const uint8_t*>(Alphas);
  for (int32_t k = 0; k < 4 * N; ++k) P[k] = dab::BlendByteHalf(P[k], T[k], A[k]);
}

// Alpha a in bytes 0..2 of a word, for BlendRun.
constexpr uint32_t AlphaWord(uint32_t a) { return a * 0x010101u; }

// One tile row of a true-colour image, created on first use as the image's
// BlendPixel and SetPixel would create it.
class TImageRow {
 public:
  TImageRow(TBlockImage& Image, int32_t Y) : Image_(Image), TY_(TileOf(Y)), OY_(OffsetInTile(Y)) {}
  uint32_t& At(int32_t X) {
    const int32_t TX = TileOf(X);
    if (TX != TX_) {
      TX_ = TX;
      Row_ = Image_.GetOrCreateTile(TX, TY_)->Row(OY_);
    }
    return Row_[OffsetInTile(X)];
  }
  // Calls Fn(Pixels, First, N) for the pieces of X0..X1 (inclusive) that lie
  // in one tile each, First being the piece's offset from X0.
  template <class Fn>
  void ForEachPiece(int64_t X0, int64_t X1, Fn&& Visit) {
    for (int64_t x = X0; x <= X1;) {
      const int64_t Stop = std::min(X1, x | (kTileSize - 1));
      Visit(&At(int32_t(x)), int32_t(x - X0), int32_t(Stop - x + 1));
      x = Stop + 1;
    }
  }

 private:
  TBlockImage& Image_;
  int32_t TY_, OY_;
  int32_t TX_ = -1;
  uint32_t* Row_ = nullptr;
};

// ReadChannels' clamped read of (X + i, Y) for i in 0..N-1, whole pixel values.
void ReadClamped(const TBlockImage& Image, int64_t X, int64_t Y, int64_t N, uint32_t* Out) {
  const int64_t XMax = std::max(Image.Width() - 1, 0), YMax = std::max(Image.Height() - 1, 0);
  const int32_t y = int32_t(std::clamp<int64_t>(Y, 0, YMax));
  const int64_t End = X + N;
  int64_t x = X;
  if (x < 0) {
    const uint32_t Edge = Image.GetPixel(0, y);
    for (; x < std::min<int64_t>(End, 0); ++x) *Out++ = Edge;
  }
  const int64_t MidEnd = std::min(End, XMax + 1);
  if (MidEnd > x) {
    Image.ReadSpan(int32_t(x), y, int32_t(MidEnd - x), Out);
    Out += MidEnd - x;
    x = MidEnd;
  }
  if (x < End) {
    const uint32_t Edge = Image.GetPixel(int32_t(XMax), y);
    for (; x < End; ++x) *Out++ = Edge;
  }
}

inline uint32_t Red(uint32_t V) { return (V >> 16) & 0xFF; }
inline uint32_t Green(uint32_t V) { return (V >> 8) & 0xFF; }
inline uint32_t Blue(uint32_t V) { return V & 0xFF; }

struct TDiscFrame {
  int64_t x0, x1, y0, y1;  // pixel range, cut to where writes can land
  int64_t X4, Y4, RR;
};

// Pixel range and quarter-pixel geometry of a colour dab; ExtraReach is 1
// for the blur dab, whose range reaches one pixel further right and down.
bool DiscFrame(const TBlockImage& Image, float X, float Y, float Radius, int32_t ExtraReach, TDiscFrame& F) {
  if (!dab::WithinReach(X) || !dab::WithinReach(Y) || !dab::WithinReach(Radius)) return false;
  const double x = X, y = Y, r = Radius;
  F.x0 = std::max<int64_t>(Trunc(x - r), 0);
  F.x1 = std::min<int64_t>(Trunc(x + r + ExtraReach), dab::LastWritableX(Image));
  F.y0 = std::max<int64_t>(Trunc(y - r), 0);
  F.y1 = std::min<int64_t>(Trunc(y + r + ExtraReach), dab::LastWritableY(Image));
  const int64_t R4 = Trunc(r * 4);
  F.X4 = Trunc(x * 4);
  F.Y4 = Trunc(y * 4);
  F.RR = R4 * R4;
  return F.x0 <= F.x1 && F.y0 <= F.y1;
}

// The pixels of row ay (quarter-pixel offset) whose four corners all lie
// strictly inside the disc: FullA..FullB, empty when FullA > FullB.
void WhollyInside(const TDiscFrame& F, int64_t ay, int64_t& FullA, int64_t& FullB) {
  FullA = 1, FullB = 0;
  const int64_t Least = std::min(InsideHalfWidth(F.RR - ay * ay), InsideHalfWidth(F.RR - (ay + 4) * (ay + 4)));
  if (Least < 0) return;
  FullA = CeilDiv(F.X4 - Least, 4);
  FullB = FloorDiv(F.X4 + Least - 4, 4);
}

}  // namespace

void DrawDisc(TBlockImage& Image, uint32_t Colour, bool Soft, float X, float Y, float Radius, float Opacity) {
  if (std::isnan(Opacity)) return;
  if (Radius < 3) Soft = false;
  TDiscFrame F;
  if (!DiscFrame(Image, X, Y, Radius, 0, F)) return;
  const int64_t A = dab::BaseValue(255 * double(Opacity));
  const int64_t RR = F.RR;
  // Soft implies Radius >= 3, hence RR >= 144.
  if (Soft && RR == 0) return;
  Colour |= 0xFF000000u;
  const uint8_t Full = HoldToByte(A);
  // Inside the disc f is 1..255, where (A * f) >> 8 held to a byte is the
  // same for every A <= -1 and for every A >= 255 * 256: the held base keeps
  // the products of the soft run within 32 bits.
  const int32_t SoftA = int32_t(std::clamp<int64_t>(A, -1, 255 * 256));
  const dab::TFallOff FallOff(std::max<int64_t>(RR, 1));
  // Only a base beyond 255 can give a soft pixel alpha 255, which stores.
  const bool SoftCanStore = SoftA > 255;
  // Filled when the first run is blended: small dabs never need them.
  uint32_t HalfTargets[kTileSize], Alphas[kTileSize];
  bool RunsReady = false;
  const auto PrepareRuns = [&] {
    if (RunsReady) return;
    RunsReady = true;
    std::fill(std::begin(HalfTargets), std::end(HalfTargets), (Colour >> 1) & 0x7F7F7F7Fu);
    if (!Soft) std::fill(std::begin(Alphas), std::end(Alphas), AlphaWord(Full));
  };
  int64_t Carry = 0;  // the last sample row's half width, for the next pixel row
  for (int64_t py = F.y0; py <= F.y1; ++py) {
    const int64_t ay = 4 * py - F.Y4;
    // Sample row j holds the points with |ax + i| <= S[j]; rows 0 and 4 are
    // also the corner rows.
    int64_t S[5];
    S[0] = py > F.y0 ? Carry : InsideHalfWidth(RR - ay * ay);
    for (int64_t j = 1; j < 5; ++j) S[j] = InsideHalfWidth(RR - (ay + j) * (ay + j));
    Carry = S[4];
    const int64_t Most = std::max(S[0], S[4]), Least = std::min(S[0], S[4]);
    if (Most < 0) continue;  // every corner of the row is out
    // Corners inside lie at columns CornerA..CornerB; each is the left
    // corner of one pixel and the right corner of the pixel before. Below a
    // half width of 2 the span can miss every corner column: then no pixel
    // of the row has a corner inside.
    const int64_t CornerA = CeilDiv(F.X4 - Most, 4), CornerB = FloorDiv(F.X4 + Most, 4);
    if (CornerA > CornerB) continue;
    const int64_t AnyA = std::max(F.x0, CornerA - 1);
    const int64_t AnyB = std::min(F.x1, CornerB);
    if (AnyA > AnyB) continue;
    // Wholly covered: all four corners inside.
    int64_t FullA = AnyA, FullB = AnyA - 1;
    if (Least >= 0) {
      FullA = std::max(AnyA, CeilDiv(F.X4 - Least, 4));
      FullB = std::min(AnyB, FloorDiv(F.X4 + Least - 4, 4));
    }
    TImageRow Row(Image, int32_t(py));
    // Partly covered pixels, sampled 4 x 4.
    const auto Rim = [&](int64_t From, int64_t To) {
      for (int64_t px = From; px <= To; ++px) {
        const int64_t ax = 4 * px - F.X4;
        int64_t Count = 0;
        for (int64_t j = 0; j < 4; ++j) Count += dab::Overlap(ax, ax + 3, S[j]);
        int64_t Alpha = A * Count / 16;
        if (Soft) {
          const int64_t D = ax * ax + ay * ay;
          const int64_t f = D < RR ? 255 - FallOff(D) : 0;
          Alpha = ((A * Count * f) >> 8) / 16;
        }
        BlendInto(Row.At(int32_t(px)), Colour, HoldToByte(Alpha));
      }
    };
    if (FullA > FullB) {
      Rim(AnyA, AnyB);
      continue;
    }
    Rim(AnyA, FullA - 1);
    if (!Soft) {
      Row.ForEachPiece(FullA, FullB, [&](uint32_t* Px, int32_t, int32_t N) {
        if (Full == 255) {
          std::fill(Px, Px + N, Colour);
          return;
        }
        PrepareRuns();
        BlendRun(Px, N, HalfTargets, Alphas);
      });
    } else {
      const int32_t ax0 = int32_t(4 * FullA - F.X4);
      const double ay2 = double(ay * ay);
      Row.ForEachPiece(FullA, FullB, [&](uint32_t* Px, int32_t First, int32_t N) {
        PrepareRuns();
        const int32_t axFirst = ax0 + 4 * First;
        if (FallOff.Fast() && SoftA >= 0 && SoftA <= 255) {
          // A * f fits 16 bits: the cheapest loop, for the common opacities.
          const uint16_t A16 = uint16_t(SoftA);
          for (int32_t i = 0; i < N; ++i) {
            const double ax = double(axFirst + 4 * i);
            const uint16_t f = uint16_t(255 - FallOff(ax * ax + ay2));
            Alphas[i] = AlphaWord(uint16_t(A16 * f) >> 8);
          }
        } else if (FallOff.Fast()) {
          for (int32_t i = 0; i < N; ++i) {
            const double ax = double(axFirst + 4 * i);
            const int32_t f = 255 - FallOff(ax * ax + ay2);
            Alphas[i] = AlphaWord(uint32_t(std::clamp((SoftA * f) >> 8, 0, 255)));
          }
        } else {
          for (int32_t i = 0; i < N; ++i) {
            const int64_t ax = axFirst + 4 * i;
            const int32_t f = 255 - FallOff(ax * ax + ay * ay);
            Alphas[i] = AlphaWord(uint32_t(std::clamp((SoftA * f) >> 8, 0, 255)));
          }
        }
        BlendRun(Px, N, HalfTargets, Alphas);
        if (SoftCanStore)
          for (int32_t i = 0; i < N; ++i)
            if (Alphas[i] == AlphaWord(255)) Px[i] = Colour;
      });
    }
    Rim(FullB + 1, AnyB);
  }
}

namespace {

// Number of V in Lo..Hi that the clamped read takes to X (0 <= X <= Max):
// 0 stands for every V <= 0 and Max for every V >= Max.
int64_t ClampedCount(int64_t Lo, int64_t Hi, int64_t X, int64_t Max) {
  const int64_t From = X == 0 ? Lo : std::max(Lo, X);
  const int64_t To = X == Max ? Hi : std::min(Hi, X);
  return std::max<int64_t>(To - From + 1, 0);
}

}  // namespace

void BlurDisc(TBlockImage& Image, const TBlockImage& Source, int32_t K, float X, float Y, float Radius) {
  // K = 0 counts as 1; so does a negative K, whose box would be empty.
  const int64_t KK = std::clamp<int64_t>(K, 1, 65535);
  TDiscFrame F;
  if (!DiscFrame(Image, X, Y, Radius, 1, F)) return;
  if (F.RR == 0) return;  // no pixel lies strictly inside
  // Every pixel's box, read clamped, only ever reaches the source columns
  // PX0..PX1 (and rows of 0..YMax): its sum is kept as column sums over the
  // box's 2K + 1 rows, slid down row by row, and a sum of those along the
  // row, slid right pixel by pixel, each clamped coordinate counted as often
  // as the box reads it.
  const int64_t XMax = std::max(Source.Width() - 1, 0), YMax = std::max(Source.Height() - 1, 0);
  const auto CX = [XMax](int64_t V) { return std::clamp<int64_t>(V, 0, XMax); };
  const auto CY = [YMax](int64_t V) { return std::clamp<int64_t>(V, 0, YMax); };
  const int64_t PX0 = CX(F.x0 - KK), PX1 = CX(F.x1 + KK), PW = PX1 - PX0 + 1;
  // Column sums (at most 255 * (2K + 1), inside 32 bits; updates may wrap
  // on the way, the sums they leave never do) and two source rows.
  std::vector<uint32_t> Scratch(5 * size_t(PW), 0);
  uint32_t* const ColR = Scratch.data();  // index: source column - PX0
  uint32_t* const ColG = ColR + PW;
  uint32_t* const ColB = ColG + PW;
  uint32_t* const In = ColB + PW;
  uint32_t* const Out = In + PW;
  for (int64_t y = CY(F.y0 - KK); y <= CY(F.y0 + KK); ++y) {
    const uint32_t W = uint32_t(ClampedCount(F.y0 - KK, F.y0 + KK, y, YMax));
    Source.ReadSpan(int32_t(PX0), int32_t(y), int32_t(PW), In);
    for (int64_t i = 0; i < PW; ++i) ColR[i] += W * Red(In[i]), ColG[i] += W * Green(In[i]), ColB[i] += W * Blue(In[i]);
  }
  // One row down: the box gains row y + K and loses row y - K - 1.
  const auto Slide = [&](int64_t y) {
    const int64_t Gain = CY(y + KK), Loss = CY(y - KK - 1);
    if (Gain == Loss) return;
    Source.ReadSpan(int32_t(PX0), int32_t(Gain), int32_t(PW), In);
    Source.ReadSpan(int32_t(PX0), int32_t(Loss), int32_t(PW), Out);
    for (int64_t i = 0; i < PW; ++i) {
      ColR[i] += Red(In[i]) - Red(Out[i]);
      ColG[i] += Green(In[i]) - Green(Out[i]);
      ColB[i] += Blue(In[i]) - Blue(Out[i]);
    }
  };

  // Image and Source one image: each pixel reads what earlier ones wrote. A
  // write changes the column sum of its column by the change times the
  // number of box rows that read its row, and the running sum by that times
  // the number of box columns that read its column.
  const bool InPlace = &Image == &Source;
  const uint64_t Area = uint64_t(2 * KK + 1) * uint64_t(2 * KK + 1);
  const dab::TByteQuotient ByArea(Area);  // Area < 2^35: always the quick form
  const dab::TFallOff FallOff(F.RR);
  uint32_t Colours[kTileSize], HalfTargets[kTileSize], Alphas[kTileSize];
  for (int64_t py = F.y0; py <= F.y1; ++py) {
    if (py > F.y0) Slide(py);
    const int64_t ay = 4 * py - F.Y4;
    int64_t FullA, FullB;
    WhollyInside(F, ay, FullA, FullB);
    FullA = std::max(FullA, F.x0), FullB = std::min(FullB, F.x1);
    if (FullA > FullB) continue;
    const int64_t RowWeight = InPlace && py <= YMax ? ClampedCount(py - KK, py + KK, py, YMax) : 0;
    int64_t R = 0, G = 0, B = 0;
    for (int64_t x = CX(FullA - KK); x <= CX(FullA + KK); ++x) {
      const int64_t n = ClampedCount(FullA - KK, FullA + KK, x, XMax);
      R += n * ColR[x - PX0], G += n * ColG[x - PX0], B += n * ColB[x - PX0];
    }
    // The box sum of pixel px, from that of px - 1.
    const auto SlideRight = [&](int64_t px) {
      const int64_t Gain = CX(px + KK) - PX0, Loss = CX(px - KK - 1) - PX0;
      R += int64_t(ColR[Gain]) - int64_t(ColR[Loss]);
      G += int64_t(ColG[Gain]) - int64_t(ColG[Loss]);
      B += int64_t(ColB[Gain]) - int64_t(ColB[Loss]);
    };
    const auto BoxColour = [&] {
      return 0xFF000000u | uint32_t(ByArea(double(R))) << 16 | uint32_t(ByArea(double(G))) << 8 |
             uint32_t(ByArea(double(B)));
    };
    TImageRow Row(Image, int32_t(py));
    if (!InPlace) {
      // Colours one by one, then the alphas and the blend over each piece.
      Row.ForEachPiece(FullA, FullB, [&](uint32_t* Px, int32_t First, int32_t N) {
        for (int32_t i = 0; i < N; ++i) {
          const int64_t px = FullA + First + i;
          if (px > FullA) SlideRight(px);
          Colours[i] = BoxColour();
          HalfTargets[i] = (Colours[i] >> 1) & 0x7F7F7F7Fu;
        }
        const int64_t ax0 = 4 * (FullA + First) - F.X4;
        if (FallOff.Fast()) {
          const double ay2 = double(ay * ay);
          for (int32_t i = 0; i < N; ++i) {
            const double ax = double(ax0 + 4 * i);
            Alphas[i] = AlphaWord(uint32_t(255 - FallOff(ax * ax + ay2)));
          }
        } else {
          for (int32_t i = 0; i < N; ++i) {
            const int64_t ax = ax0 + 4 * i;
            Alphas[i] = AlphaWord(uint32_t(255 - FallOff(ax * ax + ay * ay)));
          }
        }
        BlendRun(Px, N, HalfTargets, Alphas);
        for (int32_t i = 0; i < N; ++i)
          if (Alphas[i] == AlphaWord(255)) Px[i] = Colours[i];
      });
      continue;
    }
    for (int64_t px = FullA; px <= FullB; ++px) {
      if (px > FullA) SlideRight(px);
      const int64_t ax = 4 * px - F.X4;
      uint32_t& Pixel = Row.At(int32_t(px));
      const uint32_t Old = Pixel;
      BlendInto(Pixel, BoxColour(), uint8_t(255 - FallOff(ax * ax + ay * ay)));
      if (RowWeight > 0 && px <= XMax && Pixel != Old) {
        const int64_t dR = int64_t(Red(Pixel)) - int64_t(Red(Old)), dG = int64_t(Green(Pixel)) - int64_t(Green(Old)),
                      dB = int64_t(Blue(Pixel)) - int64_t(Blue(Old));
        ColR[px - PX0] += uint32_t(dR * RowWeight);
        ColG[px - PX0] += uint32_t(dG * RowWeight);
        ColB[px - PX0] += uint32_t(dB * RowWeight);
        const int64_t ColumnWeight = ClampedCount(px - KK, px + KK, px, XMax) * RowWeight;
        R += dR * ColumnWeight, G += dG * ColumnWeight, B += dB * ColumnWeight;
      }
    }
  }
}

void TintThroughMask(TBlockImage& Image, const TBlockChannel& Mask, int32_t X, int32_t Y, int32_t W, int32_t H,
                     uint32_t Colour) {
  ForEachTilePiece(X, Y, W, H, [&](const TTilePiece& P) {
    const TChannel* MaskTile = Mask.TileAt(P.TX, P.TY);
    if (!MaskTile) return;
    TTC* Tile = Image.GetOrCreateTile(P.TX, P.TY);
    if (!Tile) return;
    Tile->TintThroughMask(*MaskTile, P.OffX, P.OffY, P.PieceW, P.PieceH, P.OffX, P.OffY, Colour);
  });
}

namespace {

// One pixel of the masked blur: m is the coverage after Mask2, Centre the
// unclamped source pixel, N the clamped 3 x 3 neighbourhood row by row.
inline uint32_t MaskedBlur(int32_t m, uint32_t Centre, const uint32_t* N0, const uint32_t* N1, const uint32_t* N2) {
  if (m <= 1) return Centre;
  const uint32_t w = uint32_t(32 - std::min(m, 31));
  uint32_t R = 0, G = 0, B = 0;
  const uint32_t* Rows[3] = {N0, N1, N2};
  for (int32_t j = 0; j < 3; ++j)
    for (int32_t i = 0; i < 3; ++i) {
      const uint32_t V = Rows[j][i];
      const uint32_t Weight = (i == 1 && j == 1) ? w : 1;
      R += Weight * Red(V), G += Weight * Green(V), B += Weight * Blue(V);
    }
  const uint32_t Sum = w + 8;
  return 0xFF000000u | (R / Sum) << 16 | (G / Sum) << 8 | (B / Sum);
}

// The masked blur divides sums N below 256 D by D = w + 8 in 9..38. The
// float quotient of the two (both exact in a float) is N div D truncated:
// N / D lies at least 1 / D from the next integer, far more than the
// rounding of a quotient below 256 can move it, as checked below for every
// such N and D. Unlike integers, floats divide several lanes at a time.
constexpr uint32_t MaskedBlurQuotient(uint32_t N, float D) { return uint32_t(int32_t(float(int32_t(N)) / D)); }
static_assert([] {
  for (uint32_t D = 9; D <= 38; ++D)
    for (uint32_t N = 0; N < 256 * D; ++N)
      if (MaskedBlurQuotient(N, float(D)) != N / D) return false;
  return true;
}());

inline int32_t Coverage(uint8_t m, const TBlockChannel* Mask2, uint8_t d) {
  if (Mask2 && d != 255) return (int32_t(m) * d) >> 8;
  return m;
}

}  // namespace

void BlurThroughMask(const TBlockImage& Source, TBlockImage& Dst, const TBlockChannel& Mask, int32_t X, int32_t Y,
                     int32_t W, int32_t H, const TBlockChannel* Mask2) {
  if (&Source == &Dst) {
    // Each pixel reads what earlier ones wrote: one by one, row by row.
    if (W <= 0 || H <= 0) return;
    for (int64_t y = Y; y < int64_t(Y) + H; ++y)
      for (int64_t x = X; x < int64_t(X) + W; ++x) {
        const int32_t xi = int32_t(x), yi = int32_t(y);
        const int32_t m = Coverage(Mask.GetPixel(xi, yi), Mask2, Mask2 ? Mask2->GetPixel(xi, yi) : 0);
        uint32_t N[3][3];
        for (int32_t j = 0; j < 3; ++j)
          for (int32_t i = 0; i < 3; ++i) {
            uint32_t a, r, g, b;
            Source.ReadChannels(int32_t(x + i - 1), int32_t(y + j - 1), false, a, r, g, b);
            N[j][i] = a << 24 | r << 16 | g << 8 | b;
          }
        Dst.SetPixel(xi, yi, MaskedBlur(m, Source.GetPixel(xi, yi), N[0], N[1], N[2]));
      }
    return;
  }
  // Per pixel the weighted sum is the 3 x 3 box sum plus (w - 1) times the
  // centre; the box sums come from column sums over the three rows, shared
  // by neighbouring pixels.
  std::vector<uint32_t> Rows[3];
  for (auto& R : Rows) R.resize(kTileSize + 2);
  uint32_t ColR[kTileSize + 2], ColG[kTileSize + 2], ColB[kTileSize + 2];
  int32_t Cov[kTileSize];
  static constexpr uint8_t Zero[kTileSize] = {};
  ForEachTilePiece(X, Y, W, H, [&](const TTilePiece& P) {
    TTC* Tile = Dst.GetOrCreateTile(P.TX, P.TY);
    if (!Tile) return;  // SetPixel would drop every pixel of this slot
    const TChannel* MaskTile = Mask.TileAt(P.TX, P.TY);
    const TChannel* Mask2Tile = Mask2 ? Mask2->TileAt(P.TX, P.TY) : nullptr;
    const int32_t X0 = P.TX * kTileSize + P.OffX;
    int64_t RowsAt = INT64_MIN;  // the row whose neighbours Rows holds
    for (int32_t r = 0; r < P.PieceH; ++r) {
      const int32_t OY = P.OffY + r, y = P.TY * kTileSize + OY;
      uint32_t* Out = Tile->Row(OY) + P.OffX;
      // Coverage 0 or 1 copies the source: the whole row first, then the
      // blurred pixels over it.
      Source.ReadSpan(X0, y, P.PieceW, Out);
      if (!MaskTile) continue;
      const uint8_t* M = MaskTile->Row(OY) + P.OffX;
      const uint8_t* M2 = Mask2Tile ? Mask2Tile->Row(OY) + P.OffX : Zero;
      // Coverage after Mask2, computed for the whole row so that the loops
      // run without branches.
      int32_t Most = 0;
      for (int32_t i = 0; i < P.PieceW; ++i) {
        const int32_t d = M2[i];
        Cov[i] = Mask2 && d != 255 ? (int32_t(M[i]) * d) >> 8 : int32_t(M[i]);
        Most = std::max(Most, Cov[i]);
      }
      if (Most <= 1) continue;
      // Rows y - 1, y and y + 1; the two lower ones of the row before when it read them.
      if (RowsAt == y - 1) {
        std::swap(Rows[0], Rows[1]);
        std::swap(Rows[1], Rows[2]);
        ReadClamped(Source, X0 - 1, y + 1, P.PieceW + 2, Rows[2].data());
      } else {
        for (int32_t k = 0; k < 3; ++k) ReadClamped(Source, X0 - 1, y - 1 + k, P.PieceW + 2, Rows[k].data());
      }
      RowsAt = y;
      const uint32_t *A = Rows[0].data(), *B = Rows[1].data(), *C = Rows[2].data();
      for (int32_t c = 0; c < P.PieceW + 2; ++c) {
        ColR[c] = Red(A[c]) + Red(B[c]) + Red(C[c]);
        ColG[c] = Green(A[c]) + Green(B[c]) + Green(C[c]);
        ColB[c] = Blue(A[c]) + Blue(B[c]) + Blue(C[c]);
      }
      for (int32_t i = 0; i < P.PieceW; ++i) {
        const int32_t m = Cov[i];
        const int32_t Held = std::min(m, 31);
        const uint32_t Extra = uint32_t(31 - Held);  // w - 1
        const float Divisor = float(40 - Held);      // w + 8
        const uint32_t Centre = B[i + 1];
        const uint32_t R = ColR[i] + ColR[i + 1] + ColR[i + 2] + Extra * Red(Centre);
        const uint32_t G = ColG[i] + ColG[i + 1] + ColG[i + 2] + Extra * Green(Centre);
        const uint32_t Bl = ColB[i] + ColB[i + 1] + ColB[i + 2] + Extra * Blue(Centre);
        const uint32_t Blurred = 0xFF000000u | MaskedBlurQuotient(R, Divisor) << 16 |
                                 MaskedBlurQuotient(G, Divisor) << 8 | MaskedBlurQuotient(Bl, Divisor);
        const uint32_t Keep = uint32_t(m > 1) - 1u;  // all ones where the coverage copies
        Out[i] = (Out[i] & Keep) | (Blurred & ~Keep);
      }
    }
  });
}

}  // namespace quillora
