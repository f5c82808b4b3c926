// Stroke rendering. Every participant replays the same points, so each float
// the stroke keeps is computed in double and rounded to float once, where it
// is stored; integer conversions truncate toward zero.

#include <algorithm>
#include <cmath>

#include "brush/coverage.h"
#include "brush/dabs.h"
#include "brush/stroke.h"

namespace quillora {

namespace {

// Truncation toward zero that stays defined for NaN and values beyond the
// 32-bit range; every value that can reach it in a real stroke is far
// inside the bounds.
int32_t Trunc(double V) {
  if (!(V == V)) return 0;
  constexpr double kLimit = double(kFarCoordinate);
  if (V > kLimit) return int32_t(kFarCoordinate);
  if (V < -kLimit) return -int32_t(kFarCoordinate);
  return int32_t(V);
}

uint8_t ToByte(int32_t V) { return uint8_t(std::clamp(V, 0, 255)); }

float Clamp01(float V) {
  if (!(V > 0)) return 0;  // NaN too
  return V > 1 ? 1.0f : V;
}

// Segments whose ends lie beyond the reach of every dab draw nothing; the
// bound also keeps the number of steps of a walk finite.
bool Reachable(float V) { return std::fabs(double(V)) < kDabReach; }

}  // namespace

// Both pixels start as opaque black, so the swatch has defined contents before a watercolour
// stroke fills it.
TTC TStroke::NewPaintSwatch() {
  TTC Swatch;
  Swatch.SetSize(2, 1);
  Swatch.Fill(0xFF000000u);
  return Swatch;
}

// Must run before the first AddPoint. Filling the whole history with the start point at pressure 0
// makes the first segment begin exactly there and swell from nothing.
void TStroke::StartStroke(const TBlockImage& LayerImage, int32_t LayerMode, float X, float Y) {
  Count = 0;
  Total = 0;
  StrokeRect.MakeEmpty();
  for (int32_t i = 0; i < kHistory; ++i) {
    HistX[i] = X;
    HistY[i] = Y;
    HistP[i] = 0;
  }
  if (BrushTool != btWatercolour) return;

  const int32_t TX = Trunc(double(X));
  const int32_t TY = Trunc(double(Y));
  uint32_t A = 0, R = 0, G = 0, B = 0;
  // Sums the 11 x 11 square around the start point, 121 pixels, which the divisions below turn
  // into averages.
  for (int32_t y = TY - 5; y <= TY + 5; ++y)
    for (int32_t x = TX - 5; x <= TX + 5; ++x) LayerImage.ReadChannels(x, y, true, A, R, G, B);
  A /= 121;
  R /= 121;
  G /= 121;
  B /= 121;
  // A red of 100 with A at 128 gains (155 * 127) >> 8 = 76 and becomes 176. A itself stays
  // unchanged, since all three channels need it.
  if (LayerMode == 3) {
    // The colour as it shows over white through its marker byte.
    R += ((255 - R) * (255 - A)) >> 8;
    G += ((255 - G) * (255 - A)) >> 8;
    B += ((255 - B) * (255 - A)) >> 8;
  }
  Picked = (A << 24) | (R << 16) | (G << 8) | B;
  // The tracked surroundings start at the picked colour, so UpdatePaint moves away from it
  // gradually instead of jumping.
  MixRed = float(R);
  MixGreen = float(G);
  MixBlue = float(B);
  PaintSwatch.SetPixel(0, 0, Picked | 0xFF000000u);
  // Despite its name, this is the alpha of the brush colour laid over the picked one. Effect 65
  // gives 255 - 165 = 90, and Effect 100 gives 0, leaving the picked colour alone.
  const uint8_t Keep = ToByte(255 - Trunc(double(Effect) / 100.0 * 255.0));
  PaintSwatch.BlendPixel(0, 0, Colour | 0xFF000000u, Keep);
}

// After the shift, entry 2 is the previous smoothed point and entry 1 the previous raw one, which
// the midpoint then overwrites. Starting at X = 0 and adding 8 twice gives smoothed positions 4
// and 6, so the drawn line trails the pen.
void TStroke::AddPoint(float X, float Y, float P) {
  // Runs from the oldest entry down, or the newest value would be copied through the whole array.
  for (int32_t i = kHistory - 1; i > 0; --i) {
    HistX[i] = HistX[i - 1];
    HistY[i] = HistY[i - 1];
    HistP[i] = HistP[i - 1];
  }
  HistX[0] = X;
  HistY[0] = Y;
  HistP[0] = P;
  HistX[1] = float((double(HistX[0]) + double(HistX[2])) / 2.0);
  HistY[1] = float((double(HistY[0]) + double(HistY[2])) / 2.0);
  HistP[1] = float((double(HistP[0]) + double(HistP[2])) / 2.0);
}

// Call once after each AddPoint: the next shift turns this segment's end into the next one's
// start, so the pieces join. The curve is applied at the two ends, and the walk interpolates
// linearly between the results. Gamma 2 turns pressure 0.5 into 0.25.
void TStroke::RenderSegment(TBlockImage& FlowImage, TBlockChannel& FlowMask, const TBlockImage& LayerImage) {
  const auto Curve = [this](float P) -> float {
    if (P == 0 || Gamma == 0) return P;
    if (P < 0) return 0;  // a power of a negative pressure is undefined
    return Clamp01(float(std::clamp(std::pow(double(P), double(Gamma)), 0.0, 1.0)));
  };
  DrawSegment(FlowImage, FlowMask, HistX[2], HistY[2], Curve(HistP[2]), HistX[1], HistY[1], Curve(HistP[1]),
              LayerImage);
}

void TStroke::DrawSegment(TBlockImage& FlowImage, TBlockChannel& FlowMask, float XA, float YA, float PA, float XB,
                          float YB, float PB, const TBlockImage& LayerImage) {
  // Emptied before the checks, so a rejected segment does not pass for one that touched pixels.
  SegmentRect.MakeEmpty();
  if (!Reachable(XA) || !Reachable(YA) || !Reachable(XB) || !Reachable(YB) || !std::isfinite(PA) ||
      !std::isfinite(PB))
    return;

  const double Margin = double(Width) + 2.0;
  // Grows by the full Width around both ends whatever the pressure, and even if no dab falls due
  // in this segment.
  StrokeRect.Include(Trunc(double(XA) - Margin), Trunc(double(YA) - Margin));
  StrokeRect.Include(Trunc(double(XA) + Margin), Trunc(double(YA) + Margin));
  StrokeRect.Include(Trunc(double(XB) - Margin), Trunc(double(YB) - Margin));
  StrokeRect.Include(Trunc(double(XB) + Margin), Trunc(double(YB) + Margin));

  int32_t Interval = 1;
  switch (BrushTool) {
    case btPen:
      Interval = std::min(Trunc(double(SizeAt(PA)) / 8.0) + 1, Trunc(double(SizeAt(PB)) / 8.0) + 1);
      // Interval counts walk steps from one dab to the next. The thinner end decides, so a
      // tapering line does not break up: pen radii 8 and 20 give min(2, 3) = 2.
      break;
    case btEraser:
      Interval = std::min(Trunc(double(SizeAt(PA)) / 4.0) + 1, Trunc(double(SizeAt(PB)) / 4.0) + 1);
      break;
    case btWatercolour:
      Interval = Trunc(double(Width) / 12.0) + 1;
      break;
    case btBlur:
    case btBlur2:
      Interval = Trunc(double(Width) / 4.0) + 1;
      break;
  }
  Interval = std::max(Interval, 1);  // a negative size must not stop the modulo

  const double DX = double(XB) - double(XA);
  const double DY = double(YB) - double(YA);
  // The longer axis advances one pixel a step and the other by the slope M; a tie walks along Y.
  // From (0, 0) to (10, 5) there are 11 steps with S = 1 and M = 0.5, so both ends are visited.
  // Equal ends give a single step.
  const bool XMajor = std::fabs(DX) > std::fabs(DY);
  const float D = float(std::fabs(XMajor ? DX : DY));
  const float L = float(std::sqrt(DX * DX + DY * DY));
  const int32_t Steps = Trunc(double(D)) + 1;
  int32_t N = Steps;
  float S = (XMajor ? XB >= XA : YB >= YA) ? 1.0f : -1.0f;
  float M = D == 0 ? 0.0f : float((XMajor ? DY : DX) / double(D));
  float Q = D == 0 ? 0.0f : float((double(PB) - double(PA)) / double(D));

  bool Half = false;
  if (BrushTool == btPen)
    Half = IfSize ? (SizeAt(PA) < 2 || SizeAt(PB) < 2) : Width < 2;
  else if (BrushTool == btEraser)
    Half = Width < 3;
  // Thin lines advance half a pixel at a time. Steps keeps its value, so TotalStep below is not
  // halved; UpdatePaint reads Total for watercolour alone, whose steps are never split.
  if (Half) {
    N *= 2;
    S = float(double(S) / 2.0);
    M = float(double(M) / 2.0);
    Q = float(double(Q) / 2.0);
  }

  // These refer to the parameters themselves, so XA and YA become the walking position. Anything
  // that needs the original start must be computed above.
  float& Major = XMajor ? XA : YA;
  float& Minor = XMajor ? YA : XA;
  float P = PA;
  const double TotalStep = double(L) / double(Steps) * 4.0;
  for (int32_t i = 0; i < N; ++i) {
    // Count runs on across segments, so dab spacing continues through the joints instead of
    // restarting at each one.
    if (Count % Interval == 0) {
      P = Clamp01(P);
      const float CX = float(double(XA) + 0.5);
      const float CY = float(double(YA) + 0.5);
      float R = 0;
      if (LayDab(FlowImage, FlowMask, LayerImage, XMajor, P, CX, CY, R)) {
        SegmentRect.Include(Trunc(double(CX) - (double(R) + 2.0)), Trunc(double(CY) - (double(R) + 2.0)));
        SegmentRect.Include(Trunc(double(CX) + double(R) + 2.0), Trunc(double(CY) + double(R) + 2.0));
      }
    }
    // The order is part of the result: Total is weighted with the pressure after its increment,
    // and moving these lines would shift the paint's drift.
    Minor = float(double(Minor) + double(M));
    P = float(double(P) + double(Q));
    Major = float(double(Major) + double(S));
    Count = int32_t(uint32_t(Count) + 1u);  // wraps instead of overflowing
    Total = float(double(Total) + TotalStep * double(P));
  }
}

// Pen and btBlur2 add coverage to FlowMask, while the other tools write pixels to FlowImage. P
// must already lie in 0..1, which DrawSegment sees to.
bool TStroke::LayDab(TBlockImage& FlowImage, TBlockChannel& FlowMask, const TBlockImage& LayerImage, bool XMajor,
                     float P, float CX, float CY, float& R) {
  switch (BrushTool) {
    case btPen: {
      const float O = IfTransparency ? P : 1.0f;
      R = SizeAt(P);
      // Radii between 1 and 8 get both the disc and the span, those up to 1 just the span, and
      // those from 8 just the disc.
      if (R > 1) CoverDisc(FlowMask, 255, CX, CY, R, O, false);
      if (R < 8) {
        // Thin pens keep an unbroken line across the walking direction.
        if (XMajor)
          CoverColumnSpan(FlowMask, Trunc(double(CX)), 255, float(double(CY) - double(R)),
                          float(double(CY) + double(R)), O);
        else
          CoverRowSpan(FlowMask, Trunc(double(CY)), 255, float(double(CX) - double(R)),
                       float(double(CX) + double(R)), O);
      }
      return true;
    }
    case btWatercolour: {
      // Runs from a third of Width at pressure 0 to the full Width at 1, without using Min: Width
      // 12 gives 4, 8 and 12 at pressures 0, 0.5 and 1.
      R = IfSize ? float(double(Width) / 3.0 * 2.0 * double(P) + double(Width) / 3.0) : Width;
      const float O = IfTransparency ? float(0.35 * double(P)) : 0.35f;
      // Must come before DrawDisc, because it samples FlowImage around the dab, and must run once
      // per dab, because it moves the Mix values on.
      const uint32_t Paint = UpdatePaint(FlowImage, CX, CY, R);
      DrawDisc(FlowImage, Paint | 0xFF000000u, IfEdge, CX, CY, R, O);
      return true;
    }
    // The box's reach is Effect percent of Width. Width 12 with Effect 5 gives 0.6, truncated to
    // 0, which BlurDisc treats as 1.
    case btBlur:
      R = Width;
      // Always averages the unchanged layer, so dabs do not blur each other.
      BlurDisc(FlowImage, LayerImage, Trunc(double(Width) * double(Effect) / 100.0), CX, CY, R);
      return true;
    case btEraser: {
      R = Width;
      const float O = IfTransparency ? P : 1.0f;
      DrawDisc(FlowImage, LayerImage.Background(), IfEdge, CX, CY, R, O);
      return true;
    }
    case btBlur2:
      R = Width;
      // The value is 32 at full pressure and 16 at half, so the cast to a byte cannot overflow.
      CoverDisc(FlowMask, uint8_t(Trunc(32.0 * double(P))), CX, CY, R, 1.0f, true);
      return true;
  }
  return false;
}

uint32_t TStroke::UpdatePaint(const TBlockImage& FlowImage, float CX, float CY, float R) {
  // Drift from the starting paint toward the selected colour with distance.
  const double Reach = double(Speed) * double(Width) * 2.0;
  // Total grows by about four per pixel at full pressure. Speed 30 and Width 16 make Reach 960, so
  // the selected colour is reached after some 240 pixels; Speed 0 uses it at once.
  double T = Reach == 0 ? 1.0 : double(Total) / Reach;
  T = T == T ? std::clamp(T, 0.0, 1.0) : 0.0;
  // Rebuilt from the starting paint for each dab, so the blends below do not pile up; what carries
  // over between dabs is Total and the Mix values.
  PaintSwatch.SetPixel(1, 0, PaintSwatch.GetPixel(0, 0) | 0xFF000000u);
  PaintSwatch.BlendPixel(1, 0, Colour | 0xFF000000u, ToByte(Trunc(255.0 * T)));

  // The surroundings, sampled just outside the dab.
  uint32_t A = 0, Red = 0, Green = 0, Blue = 0;
  const int32_t X = Trunc(double(CX));
  const int32_t Y = Trunc(double(CY));
  const double C = CX, D = CY, Rd = R;
  FlowImage.ReadChannels(X, Trunc(D + Rd + 1.0), true, A, Red, Green, Blue);
  FlowImage.ReadChannels(X, Trunc(D - Rd - 1.0), true, A, Red, Green, Blue);
  FlowImage.ReadChannels(Trunc(C + Rd + 1.0), Y, true, A, Red, Green, Blue);
  FlowImage.ReadChannels(Trunc(C - Rd - 1.0), Y, true, A, Red, Green, Blue);

  // Largest change of a tracked channel per dab. Env 40 allows 4 levels: 100 moves to 104 when the
  // surroundings average 110, and a gap smaller than 4 is closed at once.
  const double E = double(Env) / 10.0;
  const auto Pull = [E](float& Mix, uint32_t Sum) {
    const double Around = double(Sum >> 2);
    if (std::fabs(Around - double(Mix)) < E)
      Mix = float(Around);
    else
      Mix = float(Around > double(Mix) ? double(Mix) + E : double(Mix) - E);
  };
  Pull(MixRed, Red);
  Pull(MixGreen, Green);
  Pull(MixBlue, Blue);

  const uint32_t Mixed = uint32_t(ToByte(Trunc(double(MixRed)))) << 16 |
                         uint32_t(ToByte(Trunc(double(MixGreen)))) << 8 | uint32_t(ToByte(Trunc(double(MixBlue))));
  PaintSwatch.BlendPixel(1, 0, Mixed | 0xFF000000u, ToByte(Trunc(double(Env) / 100.0 * 255.0)));
  return PaintSwatch.GetPixel(1, 0);
}

// Division truncates toward zero, and the margin makes up for it on both sides of the origin.
// Bounds 21 to 21 become 18 to 22, and a left bound of -3 becomes -4.
void TStroke::SegmentDirtyRect(int32_t& Left, int32_t& Top, int32_t& Right, int32_t& Bottom) const {
  Left = SegmentRect.Left / 2 * 2 - 2;
  Top = SegmentRect.Top / 2 * 2 - 2;
  Right = SegmentRect.Right / 2 * 2 + 2;
  Bottom = SegmentRect.Bottom / 2 * 2 + 2;
}

// Same rounding over the rectangle that has grown since StartStroke.
void TStroke::StrokeDirtyRect(int32_t& Left, int32_t& Top, int32_t& Right, int32_t& Bottom) const {
  Left = StrokeRect.Left / 2 * 2 - 2;
  Top = StrokeRect.Top / 2 * 2 - 2;
  Right = StrokeRect.Right / 2 * 2 + 2;
  Bottom = StrokeRect.Bottom / 2 * 2 + 2;
}

}  // namespace quillora
