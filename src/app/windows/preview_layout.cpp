/*
 * Converts between three pixel spaces: the picture, its scaled preview and the drawing window.
 * Layout fits the picture into the preview window, and the width it returns is the PW from which
 * the other methods get their scale. Upright and Rotated go from the view to the preview for
 * DrawFrame, which picks one by the display's rotation; DragScroll and DragCentre go the other
 * way. Nothing is stored. W and PW serve as divisors, so neither may be 0.
 */
#include "app/windows/preview_layout.h"

#include <algorithm>
#include <cmath>

#include "core/true_canvas.h"

namespace quillora {

TPreviewBox TPreviewLayout::Layout(int32_t W, int32_t H, int32_t CW, int32_t CH) {
  TPreviewBox Box;
  if (W < 1 || H < 1 || CW < 1 || CH < 1) return Box;
  const float Picture = float(double(W) / H);
  const float Client = float(double(CW) / CH);
  // A client area relatively wider than the picture is filled in height, otherwise in width. An
  // 800 x 600 picture in 200 x 100 becomes 133 x 100 at left 34, top 0.
  if (Client > Picture) {
    Box.Width = int32_t(double(CH) * Picture);
    Box.Height = CH;
  } else {
    Box.Width = CW;
    Box.Height = int32_t(double(CW) / Picture);
  }
  // A 1000 x 1 picture in 100 x 100 would truncate to height 0; one pixel is kept.
  Box.Width = std::max(Box.Width, 1);
  Box.Height = std::max(Box.Height, 1);
  Box.Left = CW / 2 - Box.Width / 2;
  Box.Top = CH / 2 - Box.Height / 2;
  return Box;
}

TUprightFrame TPreviewLayout::Upright(const TDisplay& Display, int32_t PW, int32_t PH, int32_t W, int32_t CWd,
                                      int32_t CHd) {
  const float Z = float(Display.ZoomFactor());
  const float S = float(double(PW) / W);
  auto Edge = [&](int32_t Scroll, int32_t Margin) {
    // A scroll of 300 with margin 100 at zoom 2 and scale 0.25 gives 25. With no margin the zoom
    // is left out.
    return Margin != 0 ? (Scroll - Margin) / double(Z) * S : double(Scroll) * S;
  };
  const double EX = Edge(Display.ScrollX, Display.MarginX);
  const double EY = Edge(Display.ScrollY, Display.MarginY);
  // The far edges are measured from the unclamped near ones, so a view that hangs over the left or
  // top is cut off there, not shifted.
  TUprightFrame F{float(EX), float(EY), float(EX + CWd / double(Z) * S), float(EY + CHd / double(Z) * S)};
  if (F.Left < 0) F.Left = 0;
  if (F.Right >= PW) F.Right = float(PW - 1);
  if (F.Top < 0) F.Top = 0;
  if (F.Bottom >= PH) F.Bottom = float(PH - 1);
  return F;
}

TRotatedFrame TPreviewLayout::Rotated(const TDisplay& Display, int32_t PW, int32_t W, int32_t CWd, int32_t CHd) {
  const float Z = float(Display.ZoomFactor());
  const float S = float(double(PW) / W);
  const float HW = float(CWd / 2.0), HH = float(CHd / 2.0);
  const double A = Display.Angle;
  const float CX = float(Display.CenterX * double(S)), CY = float(Display.CenterY * double(S));
  const std::array<TPreviewPoint, 4> Window{{{-HW, -HH}, {HW, -HH}, {HW, HH}, {-HW, HH}}};
  TRotatedFrame F;
  for (size_t i = 0; i < 4; ++i) {
    const double U = Window[i].X, V = Window[i].Y;
    // Turns about the window's middle, then scales and moves to the centre. At angle 0, zoom 2 and
    // scale 0.25, a 400 x 300 window reaches 25 and 18.75 from the centre.
    const float RU = float(std::cos(A) * U - std::sin(A) * V);
    const float RV = float(std::sin(A) * U + std::cos(A) * V);
    F.Corners[i] = {float(RU * (double(S) / Z) + CX), float(RV * (double(S) / Z) + CY)};
  }
  F.Dot = {float((double(F.Corners[0].X) + F.Corners[1].X) / 2), float((double(F.Corners[0].Y) + F.Corners[1].Y) / 2)};
  return F;
}

void TPreviewLayout::DrawFrame(TTC& FrameCanvas, const TDisplay& Display, int32_t PW, int32_t PH, int32_t W,
                               int32_t CWd, int32_t CHd) {
  constexpr uint32_t Red = 0xFFFF0000u;
  if (!Display.IsRotated()) {
    const TUprightFrame F = Upright(Display, PW, PH, W, CWd, CHd);
    FrameCanvas.DrawLine(Red, false, F.Left, F.Top, F.Right, F.Top);
    FrameCanvas.DrawLine(Red, false, F.Left, F.Top, F.Left, F.Bottom);
    FrameCanvas.DrawLine(Red, false, F.Right, F.Top, F.Right, F.Bottom);
    FrameCanvas.DrawLine(Red, false, F.Left, F.Bottom, F.Right, F.Bottom);
    return;
  }
  const TRotatedFrame F = Rotated(Display, PW, W, CWd, CHd);
  for (size_t i = 0; i < 4; ++i) {
    const TPreviewPoint& A = F.Corners[i];
    const TPreviewPoint& B = F.Corners[(i + 1) % 4];
    FrameCanvas.DrawLine(Red, true, A.X, A.Y, B.X, B.Y);
  }
  FrameCanvas.DrawDisc(Red, false, F.Dot.X, F.Dot.Y, 2, 1);
}

TScrollPositions TPreviewLayout::DragScroll(const TDisplay& Display, int32_t PX, int32_t PY, int32_t W, int32_t PW,
                                            int32_t S, int32_t CWd, int32_t CHd) {
  // Preview pixels to zoomed picture pixels. With W 1000, PW 100, zoom 2, S 50 and a window 400
  // wide, PX 30 gives 50 + 600 - 200 = 450.
  const long double Q = static_cast<long double>(W) / PW;
  const float M = float(Q * Display.ZoomFactor());
  return {S + int32_t(double(PX) * M) - int32_t(CWd / 2.0), S + int32_t(double(PY) * M) - int32_t(CHd / 2.0)};
}

TPreviewPoint TPreviewLayout::DragCentre(int32_t PX, int32_t PY, int32_t W, int32_t PW) {
  const float Q = float(static_cast<long double>(W) / PW);
  return {float(int32_t(double(PX) * Q)), float(int32_t(double(PY) * Q))};
}

}  // namespace quillora
