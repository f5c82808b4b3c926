#include "brush/coverage.h"

#include <algorithm>
#include <cmath>

#include "brush/dab_geometry.h"

namespace quillora {

using dab::CeilDiv;
using dab::FloorDiv;
using dab::HoldToByte;
using dab::InsideHalfWidth;
using dab::LastWritableX;
using dab::LastWritableY;
using dab::Trunc;
using dab::WithinReach;

namespace {

// trunc(V) held to 0..255; NaN counts as 0.
uint8_t ByteOf(double V) {
  if (!(V > 0)) return 0;
  if (V >= 255) return 255;
  return static_cast<uint8_t>(V);
}

// Raise-only store into one tile row. Row is null while the tile does not
// exist; it is created by the first value that beats the empty slot's 0.
class TRaiseRow {
 public:
  TRaiseRow(TBlockChannel& Image, int32_t TX, int32_t Y)
      : Image_(Image), TX_(TX), TY_(TileOf(Y)), OY_(OffsetInTile(Y)) {
    if (TChannel* Tile = Image.TileAt(TX, TY_)) Row_ = Tile->Row(OY_);
  }
  void Raise(int32_t OX, uint8_t V) {
    if (!Row_) {
      if (V == 0) return;
      Row_ = Image_.GetOrCreateTile(TX_, TY_)->Row(OY_);
    }
    if (V > Row_[OX]) Row_[OX] = V;
  }
  // Raise of OX0..OX1 (inclusive) to one value.
  void RaiseRun(int32_t OX0, int32_t OX1, uint8_t V) {
    if (!Row_) {
      if (V == 0) return;
      Row_ = Image_.GetOrCreateTile(TX_, TY_)->Row(OY_);
    }
    for (int32_t x = OX0; x <= OX1; ++x) Row_[x] = std::max(Row_[x], V);
  }

 private:
  TBlockChannel& Image_;
  int32_t TX_, TY_, OY_;
  uint8_t* Row_ = nullptr;
};

// Number of i in 0..63 with |i - C| < Half, C the span centre relative to the
// pixel's left edge (all in 1/64 pixel).
int64_t SpanSamples(int64_t C, int64_t Half) {
  const int64_t Lo = std::max<int64_t>(C - Half + 1, 0);
  const int64_t Hi = std::min<int64_t>(C + Half - 1, 63);
  return Hi >= Lo ? Hi - Lo + 1 : 0;
}

// Span coverage of pixel index P (a column of a row span or a row of a
// column span).
uint8_t SpanValue(int64_t P, int64_t Half, int64_t Centre, uint8_t V) {
  const int64_t C = Centre - 64 * P;
  if (Half > std::llabs(C) + 64) return V;
  return uint8_t(int64_t(V) * SpanSamples(C, Half) / 64);
}

struct TSpanSetup {
  int64_t First = 0, Last = -1;  // pixel range along the span
  int64_t Half = 0, Centre = 0;
  uint8_t V = 0;
};

bool SetupSpan(float A, float B, uint8_t Value, float Opacity, int64_t LastWritable, TSpanSetup& S) {
  if (!WithinReach(A) || !WithinReach(B)) return false;
  const double a = A, b = B;
  S.First = std::max<int64_t>(Trunc(a - 1), 0);
  S.Last = std::min<int64_t>(Trunc(b + 1), LastWritable);
  S.Half = Trunc((b - a) / 2 * 64);
  S.Centre = Trunc((b + a) / 2 * 64);
  S.V = ByteOf(double(Value) * double(Opacity));
  return S.First <= S.Last;
}

// One crossing of an edge with a row (or column) of the polygon fill.
// Only the span ends are 32-bit floats; everything before them is double.
struct TCrossing {
  double At;    // x of a row crossing, y of a column crossing
  bool Flat;    // |dx| >= |dy|
  double Slope; // |dx / dy| in a row, |dy / dx| in a column
};

// An edge prepared for one pass: Lo and Hi are its endpoints ordered along
// the pass's axis (y for rows), after the 0.01 nudge of the far end.
struct TPassEdge {
  double LoA, LoB, HiA, HiB;  // A: the pass axis (y for rows), B: the other
  bool Differ;                // the endpoints differ along the pass axis
  bool Flat;
  double Slope;
};

constexpr int32_t kMaxCrossings = 1000;

// Builds the edges of one pass. RowPass: the pass axis is y; otherwise x.
std::vector<TPassEdge> PrepareEdges(const std::vector<TPoint>& P, int32_t Count, bool RowPass) {
  std::vector<TPassEdge> Edges;
  Edges.reserve(size_t(std::max(Count - 1, 0)));
  for (int32_t i = 0; i + 1 < Count; ++i) {
    double xa = P[size_t(i)].X, ya = P[size_t(i)].Y;
    double xb = P[size_t(i) + 1].X, yb = P[size_t(i) + 1].Y;
    // Pass-axis coordinate a, other b.
    double& aa = RowPass ? ya : xa;
    double& ab = RowPass ? yb : xb;
    TPassEdge E{};
    E.Differ = aa != ab;
    if (E.Differ) {
      if (aa > ab)
        aa -= 0.01;
      else
        ab -= 0.01;
    }
    const double dx = xb - xa, dy = yb - ya;
    E.Flat = std::fabs(dx) >= std::fabs(dy);
    if (E.Differ) E.Slope = RowPass ? std::fabs(dx / dy) : std::fabs(dy / dx);
    const double a0 = RowPass ? ya : xa, b0 = RowPass ? xa : ya;
    const double a1 = RowPass ? yb : xb, b1 = RowPass ? xb : yb;
    if (a0 <= a1) {
      E.LoA = a0, E.LoB = b0, E.HiA = a1, E.HiB = b1;
    } else {
      E.LoA = a1, E.LoB = b1, E.HiA = a0, E.HiB = b0;
    }
    Edges.push_back(E);
  }
  return Edges;
}

// Crossings of every edge with line L (row y or column x) at the four
// sub-lines L, L + 0.25, L + 0.5, L + 0.75, sorted stably by position.
void CollectCrossings(const std::vector<TPassEdge>& Edges, int64_t L, std::vector<TCrossing>& Out) {
  Out.clear();
  for (const TPassEdge& E : Edges) {
    if (!E.Differ) continue;
    if (E.HiA < double(L) || E.LoA > double(L) + 0.75) continue;
    double Sum = 0;
    int32_t Hits = 0;
    for (int32_t q = 0; q < 4; ++q) {
      const double s = double(L) + 0.25 * q;
      if (s < E.LoA || s > E.HiA) continue;
      Sum += E.LoB + (s - E.LoA) * (E.HiB - E.LoB) / (E.HiA - E.LoA);
      ++Hits;
    }
    if (Hits == 0) continue;
    if (int32_t(Out.size()) >= kMaxCrossings) break;
    Out.push_back(TCrossing{Sum / Hits, E.Flat, E.Slope});
  }
  std::stable_sort(Out.begin(), Out.end(), [](const TCrossing& a, const TCrossing& b) { return a.At < b.At; });
}

}  // namespace

void CoverDisc(TBlockChannel& Image, uint8_t Value, float X, float Y, float Radius, float Opacity, bool Soft) {
  if (!(Radius > 0) || std::isnan(Opacity)) return;
  if (!WithinReach(X) || !WithinReach(Y) || !WithinReach(Radius)) return;
  const bool Fine = Radius > 3;
  const double x = X, y = Y, r = Radius;
  const int64_t x0 = std::max<int64_t>(Trunc(x - r), 0), x1 = std::min<int64_t>(Trunc(x + r), LastWritableX(Image));
  const int64_t y0 = std::max<int64_t>(Trunc(y - r), 0), y1 = std::min<int64_t>(Trunc(y + r), LastWritableY(Image));
  const int64_t R5 = Trunc(5 * r), X5 = Trunc(5 * x), Y5 = Trunc(5 * y);
  const int64_t RR = R5 * R5;
  const int64_t A = dab::BaseValue(double(Value) * double(Opacity));
  // A soft fall-off needs RR > 0; below radius 0.2 nothing is covered anyway.
  if (RR == 0) return;
  const uint8_t Full = HoldToByte(A);
  const dab::TFallOff FallOff(RR);
  int64_t Carry = 0;  // the last sample row's half width, for the next pixel row
  for (int64_t py = y0; py <= y1; ++py) {
    const int64_t ay = 5 * py - Y5;
    // Sample row j of this pixel row holds the points with |ax + i| <= S[j];
    // rows 0 and 5 are also the corner rows.
    int64_t S[6];
    S[0] = py > y0 ? Carry : InsideHalfWidth(RR - ay * ay);
    for (int64_t j = 1; j < 6; ++j) S[j] = InsideHalfWidth(RR - (ay + j) * (ay + j));
    Carry = S[5];
    // Pixels with some corner inside, and with every corner inside. Without
    // fine testing every pixel is sampled.
    int64_t AnyA = x0, AnyB = x1, FullA = 1, FullB = 0;
    if (Fine) {
      const int64_t Most = std::max(S[0], S[5]), Least = std::min(S[0], S[5]);
      if (Most < 0) continue;
      AnyA = std::max(AnyA, CeilDiv(X5 - Most - 5, 5));
      AnyB = std::min(AnyB, FloorDiv(X5 + Most, 5));
      if (Least >= 0) FullA = CeilDiv(X5 - Least, 5), FullB = FloorDiv(X5 + Least - 5, 5);
    }
    if (AnyA > AnyB) continue;
    for (int64_t tx = AnyA >> kTileShift; tx <= (AnyB >> kTileShift); ++tx) {
      TRaiseRow Row(Image, int32_t(tx), int32_t(py));
      const int64_t pa = std::max(AnyA, tx * kTileSize), pb = std::min(AnyB, tx * kTileSize + kTileSize - 1);
      const int64_t fa = std::max(pa, FullA), fb = std::min(pb, FullB);
      for (int64_t px = pa; px <= pb; ++px) {
        if (px == fa && fa <= fb && !Soft) {
          // The wholly covered run: one value.
          Row.RaiseRun(int32_t(fa & (kTileSize - 1)), int32_t(fb & (kTileSize - 1)), Full);
          px = fb;
          continue;
        }
        const int64_t ax = 5 * px - X5;
        int64_t f = 0;
        if (Soft) {
          const int64_t D = ax * ax + ay * ay;
          f = D < RR ? 255 - FallOff(D) : 0;
        }
        int64_t v;
        if (px >= fa && px <= fb) {
          v = Soft ? (A * f) >> 8 : A;
        } else {
          int64_t Count = 0;
          for (int64_t j = 0; j < 5; ++j) Count += dab::Overlap(ax, ax + 4, S[j]);
          v = Soft ? ((A * Count * f) >> 8) / 25 : A * Count / 25;
        }
        Row.Raise(int32_t(px & (kTileSize - 1)), HoldToByte(v));
      }
    }
  }
}

void CoverRowSpan(TBlockChannel& Image, int32_t Y, uint8_t Value, float XA, float XB, float Opacity) {
  if (Y < 0 || Y > LastWritableY(Image)) return;
  TSpanSetup S;
  if (!SetupSpan(XA, XB, Value, Opacity, LastWritableX(Image), S)) return;
  for (int64_t tx = S.First >> kTileShift; tx <= (S.Last >> kTileShift); ++tx) {
    TRaiseRow Row(Image, int32_t(tx), Y);
    const int64_t pa = std::max(S.First, tx * kTileSize), pb = std::min(S.Last, tx * kTileSize + kTileSize - 1);
    for (int64_t px = pa; px <= pb; ++px)
      Row.Raise(int32_t(px & (kTileSize - 1)), SpanValue(px, S.Half, S.Centre, S.V));
  }
}

void CoverColumnSpan(TBlockChannel& Image, int32_t X, uint8_t Value, float YA, float YB, float Opacity) {
  if (X < 0 || X > LastWritableX(Image)) return;
  TSpanSetup S;
  if (!SetupSpan(YA, YB, Value, Opacity, LastWritableY(Image), S)) return;
  const int32_t TX = TileOf(X), OX = OffsetInTile(X);
  for (int64_t py = S.First; py <= S.Last; ++py) {
    const uint8_t v = SpanValue(py, S.Half, S.Centre, S.V);
    if (v == 0) continue;
    TChannel* Tile = Image.TileAt(TX, TileOf(int32_t(py)));
    const int32_t OY = OffsetInTile(int32_t(py));
    if (Tile && Tile->Row(OY)[OX] >= v) continue;
    if (!Tile) Tile = Image.GetOrCreateTile(TX, TileOf(int32_t(py)));
    Tile->Row(OY)[OX] = v;
  }
}

void FillPolygon(TBlockChannel& Image, std::vector<TPoint>& Points, int32_t Count) {
  Count = std::clamp<int32_t>(Count, 0, int32_t(std::min<size_t>(Points.size(), INT32_MAX - 1)));
  if (Count == 0) return;
  if (Points.size() < size_t(Count) + 1) Points.resize(size_t(Count) + 1);
  Points[size_t(Count)] = Points[0];
  ++Count;
  for (;;) {
    int32_t k = -1;
    for (int32_t i = 0; i + 1 < Count; ++i)
      if (Points[size_t(i)] == Points[size_t(i) + 1]) k = i;
    if (k >= 0) {
      std::copy(Points.begin() + k + 1, Points.begin() + Count, Points.begin() + k);
      --Count;
    }
    if (Count < 4) return;
    if (k < 0) break;
  }

  int32_t MinX = 10000, MinY = 10000, MaxX = 0, MaxY = 0;
  for (int32_t i = 0; i < Count; ++i) {
    MinX = std::min(MinX, Points[size_t(i)].X);
    MinY = std::min(MinY, Points[size_t(i)].Y);
    MaxX = std::max(MaxX, Points[size_t(i)].X);
    MaxY = std::max(MaxY, Points[size_t(i)].Y);
  }
  MinX = std::max(MinX, 0);
  MinY = std::max(MinY, 0);
  MaxX = std::min(MaxX, Image.Width());
  MaxY = std::min(MaxY, Image.Height());

  std::vector<TCrossing> Cross;
  Cross.reserve(64);

  const std::vector<TPassEdge> RowEdges = PrepareEdges(Points, Count, true);
  const double W = Image.Width();
  for (int64_t y = MinY; y <= MaxY; ++y) {
    CollectCrossings(RowEdges, y, Cross);
    for (size_t p = 0; p + 1 < Cross.size(); p += 2) {
      TCrossing L = Cross[p], R = Cross[p + 1];
      if (L.At > R.At) std::swap(L, R);
      // The span ends are rounded to floats once, after the half-slope step.
      const float xL = float(std::max(L.At, 0.0) + (L.Flat ? L.Slope / 2 : 0.0));
      const float xR = float(std::min(R.At, W) - (R.Flat ? R.Slope / 2 : 0.0));
      if (xR > xL) CoverRowSpan(Image, int32_t(y), 255, xL, xR, 1);
    }
  }

  const std::vector<TPassEdge> ColumnEdges = PrepareEdges(Points, Count, false);
  const double H = Image.Height();
  for (int64_t x = MinX; x <= MaxX; ++x) {
    CollectCrossings(ColumnEdges, x, Cross);
    for (size_t p = 0; p + 1 < Cross.size(); p += 2) {
      TCrossing T = Cross[p], B = Cross[p + 1];
      if (T.At > B.At) std::swap(T, B);
      const float yT = float(std::max(T.At, 0.0) + (T.Flat ? 0.0 : T.Slope / 2));
      const float yB = float(std::min(B.At, H) - (B.Flat ? 0.0 : B.Slope / 2));
      if (yB > yT) CoverColumnSpan(Image, int32_t(x), 255, yT, yB, 1);
    }
  }
}

void FillPolygon(TBlockChannel& Image, std::span<const TPoint> Points) {
  std::vector<TPoint> Copy(Points.begin(), Points.end());
  Copy.emplace_back();
  FillPolygon(Image, Copy, int32_t(std::min<size_t>(Points.size(), INT32_MAX - 1)));
}

void PolygonBounds(std::span<const TPoint> Points, int32_t Count, int32_t& X, int32_t& Y, int32_t& W, int32_t& H) {
  const size_t N = std::min<size_t>(Points.size(), size_t(std::max(Count, 0)));
  if (N == 0) {
    X = Y = W = H = 0;
    return;
  }
  int64_t MinX = Points[0].X, MaxX = MinX, MinY = Points[0].Y, MaxY = MinY;
  for (size_t i = 1; i < N; ++i) {
    MinX = std::min<int64_t>(MinX, Points[i].X);
    MaxX = std::max<int64_t>(MaxX, Points[i].X);
    MinY = std::min<int64_t>(MinY, Points[i].Y);
    MaxY = std::max<int64_t>(MaxY, Points[i].Y);
  }
  const auto Hold = [](int64_t V) { return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); };
  X = Hold(MinX - 2);
  Y = Hold(MinY - 2);
  W = Hold(MaxX - MinX + 4);
  H = Hold(MaxY - MinY + 4);
}

}  // namespace quillora
