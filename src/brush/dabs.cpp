#include "brush/dabs.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "brush/coverage.h"
#include "core/blend_tables.h"

namespace quillora {

namespace {

bool WithinReach(double V) { return std::isfinite(V) && std::fabs(V) <= kDabReach; }

int64_t Trunc(double V) { return static_cast<int64_t>(V); }

uint8_t HoldToByte(int64_t V) { return uint8_t(std::clamp<int64_t>(V, 0, 255)); }

// trunc(V) for a dab's base alpha, which may leave 0..255 (opacity above 1 or
// below 0); beyond +-2^24 every alpha derived from it is held to 0 or 255 alike.
int64_t BaseAlpha(double V) { return int64_t(std::clamp(V, -kDabReach, kDabReach)); }

// The largest s >= 0 with s^2 < L, or -1 when there is none: the integers a
// with a^2 + b^2 < RR are |a| <= InsideHalfWidth(RR - b^2).
int64_t InsideHalfWidth(int64_t L) {
  if (L <= 0) return -1;
  int64_t s = int64_t(std::sqrt(double(L - 1)));
  while (s > 0 && s * s > L - 1) --s;
  while ((s + 1) * (s + 1) <= L - 1) ++s;
  return s;
}

// Integers of [A, B] that lie in [-S, S].
int64_t Overlap(int64_t A, int64_t B, int64_t S) { return std::max<int64_t>(std::min(B, S) - std::max(A, -S) + 1, 0); }

// Exact N / D for N in 0..MaxN (D >= 1, MaxN below 2^62, quotients below
// 2^8), cheaper than a division. With MaxN * D <= 2^32, M = ceil(2^32 / D)
// gives floor(N * M / 2^32) = N div D exactly (the error N * (M * D - 2^32)
// stays below 2^32); otherwise a floating estimate is corrected to the quotient.
class TDivider {
 public:
  TDivider(uint64_t D, uint64_t MaxN) : D_(D), Inv_(1.0 / double(D)) {
    Magic_ = MaxN <= (uint64_t(1) << 32) / D;
    if (Magic_) M_ = ((uint64_t(1) << 32) + D - 1) / D;
  }
  uint64_t operator()(uint64_t N) const {
    if (Magic_) return (N * M_) >> 32;
    uint64_t q = uint64_t(double(N) * Inv_);
    while (q > 0 && q * D_ > N) --q;
    while ((q + 1) * D_ <= N) ++q;
    return q;
  }

 private:
  uint64_t D_;
  double Inv_;
  bool Magic_ = false;
  uint64_t M_ = 0;
};

int64_t FloorDiv(int64_t A, int64_t B) { return A >= 0 ? A / B : -((-A + B - 1) / B); }
int64_t CeilDiv(int64_t A, int64_t B) { return -FloorDiv(-A, B); }

int64_t LastWritableX(const TBlock& Image) { return int64_t(Image.LastTileX() + 1) * kTileSize - 1; }
int64_t LastWritableY(const TBlock& Image) { return int64_t(Image.LastTileY() + 1) * kTileSize - 1; }

// The blend rule on bytes 0..2 with the step row of one alpha, unrolled.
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
  if (!WithinReach(X) || !WithinReach(Y) || !WithinReach(Radius)) return false;
  const double x = X, y = Y, r = Radius;
  F.x0 = std::max<int64_t>(Trunc(x - r), 0);
  F.x1 = std::min<int64_t>(Trunc(x + r + ExtraReach), LastWritableX(Image));
  F.y0 = std::max<int64_t>(Trunc(y - r), 0);
  F.y1 = std::min<int64_t>(Trunc(y + r + ExtraReach), LastWritableY(Image));
  const int64_t R4 = Trunc(r * 4);
  F.X4 = Trunc(x * 4);
  F.Y4 = Trunc(y * 4);
  F.RR = R4 * R4;
  return F.x0 <= F.x1 && F.y0 <= F.y1;
}

// Colour of the blur dab at one pixel from its box sums.
inline uint32_t BoxColour(uint64_t R, uint64_t G, uint64_t B, uint64_t Area) {
  return 0xFF000000u | uint32_t(R / Area) << 16 | uint32_t(G / Area) << 8 | uint32_t(B / Area);
}

// The blur dab's alpha at quarter-pixel offset (ax, ay), or 0 when the pixel
// does not lie wholly inside the disc.
inline int64_t BlurAlpha(int64_t ax, int64_t ay, int64_t RR) {
  const int64_t d00 = ax * ax + ay * ay;
  const int64_t ax4 = (ax + 4) * (ax + 4), ay4 = (ay + 4) * (ay + 4);
  if (d00 >= RR || ax4 + ay * ay >= RR || ax * ax + ay4 >= RR || ax4 + ay4 >= RR) return 0;
  return 255 - d00 * 255 / RR;
}

// Image and Source are one image: each pixel reads what earlier ones wrote,
// so the pixels go one by one through the image's own reads and writes.
void BlurDiscInPlace(TBlockImage& Image, int64_t K, const TDiscFrame& F) {
  const uint64_t Area = uint64_t(2 * K + 1) * uint64_t(2 * K + 1);
  for (int64_t py = F.y0; py <= F.y1; ++py)
    for (int64_t px = F.x0; px <= F.x1; ++px) {
      const int64_t Alpha = BlurAlpha(4 * px - F.X4, 4 * py - F.Y4, F.RR);
      if (Alpha == 0) continue;
      uint64_t R = 0, G = 0, B = 0;
      for (int64_t j = -K; j <= K; ++j)
        for (int64_t i = -K; i <= K; ++i) {
          uint32_t m, r, g, b;
          Image.ReadChannels(int32_t(px + i), int32_t(py + j), false, m, r, g, b);
          R += r, G += g, B += b;
        }
      Image.BlendPixel(int32_t(px), int32_t(py), BoxColour(R, G, B, Area), uint8_t(Alpha));
    }
}

}  // namespace

void DrawDisc(TBlockImage& Image, uint32_t Colour, bool Soft, float X, float Y, float Radius, float Opacity) {
  if (std::isnan(Opacity)) return;
  if (Radius < 3) Soft = false;
  TDiscFrame F;
  if (!DiscFrame(Image, X, Y, Radius, 0, F)) return;
  const int64_t A = BaseAlpha(255 * double(Opacity));
  const int64_t RR = F.RR;
  // Soft implies Radius >= 3, hence RR >= 144.
  if (Soft && RR == 0) return;
  Colour |= 0xFF000000u;
  const uint8_t Full = HoldToByte(A);
  for (int64_t py = F.y0; py <= F.y1; ++py) {
    const int64_t ay = 4 * py - F.Y4;
    // Sample row j holds the points with |ax + i| <= S[j]; rows 0 and 4 are
    // also the corner rows.
    int64_t S[5];
    for (int64_t j = 0; j < 5; ++j) S[j] = InsideHalfWidth(RR - (ay + j) * (ay + j));
    const int64_t Most = std::max(S[0], S[4]), Least = std::min(S[0], S[4]);
    if (Most < 0) continue;  // every corner of the row is out
    const int64_t AnyA = std::max(F.x0, CeilDiv(F.X4 - Most - 4, 4));
    const int64_t AnyB = std::min(F.x1, FloorDiv(F.X4 + Most, 4));
    int64_t FullA = 1, FullB = 0;
    if (Least >= 0) FullA = CeilDiv(F.X4 - Least, 4), FullB = FloorDiv(F.X4 + Least - 4, 4);
    TImageRow Row(Image, int32_t(py));
    for (int64_t px = AnyA; px <= AnyB; ++px) {
      const int64_t ax = 4 * px - F.X4;
      const bool Inside = px >= FullA && px <= FullB;
      if (Inside && !Soft) {
        // The wholly covered run: one alpha, tile by tile.
        const int64_t End = std::min(FullB, AnyB);
        const int16_t* Step = BlendStepTable[Full].data();
        while (px <= End) {
          uint32_t* Out = &Row.At(int32_t(px));
          const int64_t Stop = std::min(End, px | (kTileSize - 1));
          const int64_t n = Stop - px + 1;
          if (Full == 255) {
            std::fill(Out, Out + n, Colour);
          } else {
            for (int64_t i = 0; i < n; ++i) Out[i] = BlendWithStep(Out[i], Colour, Step);
          }
          px = Stop + 1;
        }
        --px;
        continue;
      }
      int64_t f = 0;
      if (Soft) f = std::max<int64_t>(255 - (ax * ax + ay * ay) * 255 / RR, 0);
      int64_t Alpha;
      if (Inside) {
        Alpha = (A * f) >> 8;
      } else {
        int64_t Count = 0;
        for (int64_t j = 0; j < 4; ++j) Count += Overlap(ax, ax + 3, S[j]);
        Alpha = Soft ? ((A * Count * f) >> 8) / 16 : A * Count / 16;
      }
      BlendInto(Row.At(int32_t(px)), Colour, HoldToByte(Alpha));
    }
  }
}

void BlurDisc(TBlockImage& Image, const TBlockImage& Source, int32_t K, float X, float Y, float Radius) {
  // K = 0 counts as 1; so does a negative K, whose box would be empty.
  const int64_t KK = std::clamp<int64_t>(K, 1, 65535);
  TDiscFrame F;
  if (!DiscFrame(Image, X, Y, Radius, 1, F)) return;
  if (F.RR == 0) return;  // no pixel lies strictly inside
  if (&Image == &Source) {
    BlurDiscInPlace(Image, KK, F);
    return;
  }
  // Box sums by sliding windows: per column over the 2K + 1 rows of the
  // window, then along the row over the column sums.
  const int64_t SX = F.x0 - KK, SW = F.x1 - F.x0 + 1 + 2 * KK;
  const uint64_t Area = uint64_t(2 * KK + 1) * uint64_t(2 * KK + 1);
  // Column sums (at most 255 * (2K + 1), well inside 32 bits) and one source
  // row, in one allocation per dab.
  std::vector<uint32_t> Scratch(4 * size_t(SW), 0);
  uint32_t* const ColR = Scratch.data();
  uint32_t* const ColG = ColR + SW;
  uint32_t* const ColB = ColG + SW;
  uint32_t* const Line = ColB + SW;
  const auto AddRow = [&](int64_t y, bool Add) {
    ReadClamped(Source, SX, y, SW, Line);
    for (size_t i = 0; i < size_t(SW); ++i) {
      const uint32_t V = Line[i];
      if (Add) {
        ColR[i] += Red(V), ColG[i] += Green(V), ColB[i] += Blue(V);
      } else {
        ColR[i] -= Red(V), ColG[i] -= Green(V), ColB[i] -= Blue(V);
      }
    }
  };
  const TDivider ByArea(Area, 255 * Area), ByRR(uint64_t(F.RR), 255 * uint64_t(F.RR));
  for (int64_t y = F.y0 - KK; y < F.y0 + KK; ++y) AddRow(y, true);
  for (int64_t py = F.y0; py <= F.y1; ++py) {
    AddRow(py + KK, true);
    if (py > F.y0) AddRow(py - KK - 1, false);
    // Wholly inside: all four corners, rows ay and ay + 4, strictly inside.
    const int64_t ay = 4 * py - F.Y4;
    const int64_t Least = std::min(InsideHalfWidth(F.RR - ay * ay), InsideHalfWidth(F.RR - (ay + 4) * (ay + 4)));
    if (Least < 0) continue;
    const int64_t FullA = std::max(F.x0, CeilDiv(F.X4 - Least, 4));
    const int64_t FullB = std::min(F.x1, FloorDiv(F.X4 + Least - 4, 4));
    if (FullA > FullB) continue;
    // Window columns px - K .. px + K are Line indices px - x0 .. px - x0 + 2K.
    const size_t Width = size_t(2 * KK + 1);
    size_t a = size_t(FullA - F.x0);
    uint64_t R = 0, G = 0, B = 0;
    for (size_t i = a; i < a + Width; ++i) R += ColR[i], G += ColG[i], B += ColB[i];
    TImageRow Row(Image, int32_t(py));
    for (int64_t px = FullA; px <= FullB; ++px, ++a) {
      if (px > FullA) {
        R = R + ColR[a + Width - 1] - ColR[a - 1];
        G = G + ColG[a + Width - 1] - ColG[a - 1];
        B = B + ColB[a + Width - 1] - ColB[a - 1];
      }
      const int64_t ax = 4 * px - F.X4;
      const uint8_t Alpha = uint8_t(255 - ByRR(uint64_t(ax * ax + ay * ay) * 255));
      const uint32_t C = 0xFF000000u | uint32_t(ByArea(R)) << 16 | uint32_t(ByArea(G)) << 8 | uint32_t(ByArea(B));
      BlendInto(Row.At(int32_t(px)), C, Alpha);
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
  std::vector<uint32_t> Rows[3];
  for (auto& R : Rows) R.resize(kTileSize + 2);
  uint32_t Centre[kTileSize];
  static constexpr uint8_t Zero[kTileSize] = {};
  ForEachTilePiece(X, Y, W, H, [&](const TTilePiece& P) {
    TTC* Tile = Dst.GetOrCreateTile(P.TX, P.TY);
    if (!Tile) return;  // SetPixel would drop every pixel of this slot
    const TChannel* MaskTile = Mask.TileAt(P.TX, P.TY);
    const TChannel* Mask2Tile = Mask2 ? Mask2->TileAt(P.TX, P.TY) : nullptr;
    const int32_t X0 = P.TX * kTileSize + P.OffX;
    for (int32_t r = 0; r < P.PieceH; ++r) {
      const int32_t OY = P.OffY + r, y = P.TY * kTileSize + OY;
      const uint8_t* M = MaskTile ? MaskTile->Row(OY) : Zero;
      const uint8_t* M2 = Mask2Tile ? Mask2Tile->Row(OY) : Zero;
      Source.ReadSpan(X0, y, P.PieceW, Centre);
      bool HaveRows = false;
      uint32_t* Out = Tile->Row(OY);
      for (int32_t i = 0; i < P.PieceW; ++i) {
        const int32_t OX = P.OffX + i;
        const int32_t m = Coverage(M[OX], Mask2, M2[OX]);
        if (m > 1 && !HaveRows) {
          for (int32_t k = 0; k < 3; ++k) ReadClamped(Source, X0 - 1, y - 1 + k, P.PieceW + 2, Rows[k].data());
          HaveRows = true;
        }
        const size_t c = size_t(i);
        Out[OX] = m <= 1 ? Centre[i] : MaskedBlur(m, Centre[i], &Rows[0][c], &Rows[1][c], &Rows[2][c]);
      }
    }
  });
}

}  // namespace quillora
