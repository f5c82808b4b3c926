/*
 * Turns a document's zoom step, scroll state and rotation into window geometry and paint
 * instructions. LayoutScrollBars stores the margins and picture offsets that the direct
 * conversions and PaintWindow read later, so it has to run again after a change of zoom, client
 * size or bar position and before the next paint. A rotated view ignores those fields and works
 * from CenterX and CenterY, placed at the middle of the client area. Rotated and reduced views are
 * rendered into the view buffer, while the others are described as a transfer straight from the
 * composite.
 */
#include "document/display.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/true_canvas.h"

namespace quillora {

namespace {

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// The limits are held as 64-bit values, so sums of 32-bit coordinates are compared before they are
// narrowed.
int32_t Sat32(int64_t V) { return int32_t(std::clamp(V, kInt32Min, kInt32Max)); }

bool Fits32(int64_t V) { return V >= kInt32Min && V <= kInt32Max; }

// Truncation toward zero, held to the 32-bit range so a far-off rotation
// centre or a bogus rectangle cannot make the conversion undefined.
int32_t Trunc32(long double V) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(V)) return 0;
  if (V <= static_cast<long double>(kInt32Min)) return int32_t(kInt32Min);
  if (V >= static_cast<long double>(kInt32Max)) return int32_t(kInt32Max);
  return int32_t(V);
}

// The window part of a rectangle.
TViewRect ClipTo(TViewRect R, int32_t W, int32_t H) {
  // Right and bottom edges are summed in 64 bits because X + W may pass the 32-bit range. With X =
  // -10, W = 30 and a window 100 wide, the edges become 0 and 20, so 20 columns remain. An empty
  // intersection returns all zeros, which lets callers test W alone.
  const int64_t x0 = std::max<int64_t>(R.X, 0), y0 = std::max<int64_t>(R.Y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(R.X) + R.W, W), y1 = std::min<int64_t>(int64_t(R.Y) + R.H, H);
  if (x1 <= x0 || y1 <= y0) return {};
  return {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

// Appends without a bounds check: Strips has room for four, and a layout adds at most a leading
// and a trailing strip for each of the two axes.
void AddStrip(TScrollLayout& L, int64_t X, int64_t Y, int64_t W, int64_t H, int32_t CW, int32_t CH) {
  // Held to the client area first so the rectangle itself is representable.
  const int64_t x0 = std::clamp<int64_t>(X, 0, std::max(CW, 0)), y0 = std::clamp<int64_t>(Y, 0, std::max(CH, 0));
  const int64_t x1 = std::clamp<int64_t>(X + W, 0, std::max(CW, 0)),
                y1 = std::clamp<int64_t>(Y + H, 0, std::max(CH, 0));
  if (x1 <= x0 || y1 <= y0) return;
  L.Strips[size_t(L.StripCount++)] = {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

// Both tables are indexed by ZoomIndex - kMinZoomIndex, so index -2 is entry 0 and index 0 is
// entry 2, "100%". A change to the steps must be made in both tables, in the index limits and in
// the switch of ZoomInt.
constexpr const char* kZoomTexts[] = {" 25%", " 50%", "100%", "150%", "200%", "300%", "400%", "600%", "800%"};
constexpr long double kZoomFactors[] = {0.25L, 0.5L, 1.0L, 1.5L, 2.0L, 3.0L, 4.0L, 6.0L, 8.0L};

bool InTable(int32_t Index) { return Index >= kMinZoomIndex && Index <= kMaxZoomIndex; }

}  // namespace

long double TDisplay::ZoomFactorOf(int32_t Index) {
  return InTable(Index) ? kZoomFactors[Index - kMinZoomIndex] : 1.0L;
}

long double TDisplay::ZoomFactor() const { return ZoomFactorOf(ZoomIndex); }

const char* TDisplay::ZoomText() const { return kZoomTexts[(InTable(ZoomIndex) ? ZoomIndex : 0) - kMinZoomIndex]; }

// Integer counterpart of ZoomFactor; division truncates toward zero. At 150% the multiplication
// comes first, so 5 gives 15 / 2 = 7. The default case covers index 0 and indexes outside the
// table, matching the factor 1 of ZoomFactorOf.
int64_t TDisplay::ZoomInt(int64_t V) const {
  switch (ZoomIndex) {
    case -2:
      return V / 4;
    case -1:
      return V / 2;
    case 1:
      return 3 * V / 2;
    case 2:
      return V * 2;
    case 3:
      return V * 3;
    case 4:
      return V * 4;
    case 5:
      return V * 6;
    case 6:
      return V * 8;
    default:
      return V;
  }
}

// Only the index changes here; margins and offsets still belong to the old zoom until the next
// layout. False means the last step was already reached.
bool TDisplay::ZoomIn() {
  if (!CanZoomIn()) return false;
  ++ZoomIndex;
  return true;
}

bool TDisplay::ZoomOut() {
  if (!CanZoomOut()) return false;
  --ZoomIndex;
  return true;
}

// The angle is in radians and is not reduced to one turn, so the direct view returns only when the
// sum is exactly 0.
void TDisplay::AddAngle(float D) { Angle = float(double(Angle) + double(D)); }

// Turns the window delta into picture axes with the same rotation as WindowToPicture, then
// subtracts it, so the picture follows the drag. At angle 0 a DX of 10 lowers CenterX by 10.
void TDisplay::MoveRotationCenter(float DX, float DY) {
  const double c = std::cos(double(Angle)), s = std::sin(double(Angle));
  CenterX = float(double(CenterX) - (c * DX - s * DY));
  CenterY = float(double(CenterY) - (s * DX + c * DY));
}

// At 200% with no margin and ScrollX = 30, the picture's left edge lies at -60, outside the client
// area.
int32_t TDisplay::OriginX() const { return Sat32(int64_t(MarginX) - Trunc32(ZoomFactor() * ScrollX)); }
int32_t TDisplay::OriginY() const { return Sat32(int64_t(MarginY) - Trunc32(ZoomFactor() * ScrollY)); }

TViewPoint TDisplay::WindowToPicture(int32_t ClientWidth, int32_t ClientHeight, TViewPoint P) const {
  const long double z = ZoomFactor();
  // Direct view: remove the margin, undo the zoom, add the scroll offset. With MarginX = 100,
  // ScrollX = 0 and 200%, window x 131 gives 31 / 2, truncated to 15.
  if (!IsRotated()) {
    const float fx = float(int64_t(P.X) - MarginX), fy = float(int64_t(P.Y) - MarginY);
    return {Sat32(int64_t(Trunc32(fx / z)) + ScrollX), Sat32(int64_t(Trunc32(fy / z)) + ScrollY)};
  }
  // Rotated view: the offset from the client's middle is unzoomed, turned by Angle and added to
  // the rotation centre. The middle is an integer half here and in PictureToWindow, so both use
  // the same pivot.
  const float u = float((int64_t(P.X) - ClientWidth / 2) / z);
  const float v = float((int64_t(P.Y) - ClientHeight / 2) / z);
  const double c = std::cos(double(Angle)), s = std::sin(double(Angle));
  return {Trunc32(double(CenterX) + c * u - s * v), Trunc32(s * u + c * v + double(CenterY))};
}

TViewPoint TDisplay::PictureToWindow(int32_t ClientWidth, int32_t ClientHeight, TViewPoint P) const {
  const long double z = ZoomFactor();
  if (!IsRotated()) return {Sat32(int64_t(OriginX()) + Trunc32(z * P.X)), Sat32(int64_t(OriginY()) + Trunc32(z * P.Y))};
  const float u = float(z * (static_cast<long double>(P.X) - CenterX));
  const float v = float(z * (static_cast<long double>(P.Y) - CenterY));
  // The negated angle undoes the turn made by WindowToPicture; the zoom is multiplied in where
  // that method divides by it.
  const double c = std::cos(-double(Angle)), s = std::sin(-double(Angle));
  return {Sat32(int64_t(ClientWidth / 2) + Trunc32(c * u - s * v)),
          Sat32(int64_t(ClientHeight / 2) + Trunc32(s * u + c * v))};
}

// Finds the picture point under the client's middle, which the resampled paths pass on as their
// centre. At 50% with an 800 wide client, no margin and ScrollX = 100, it is 400 / 0.5 + 100 =
// 900.
TViewPoint TDisplay::ViewCenter(int32_t ClientWidth, int32_t ClientHeight) const {
  if (IsRotated()) return {Trunc32(CenterX), Trunc32(CenterY)};
  const long double z = ZoomFactor();
  return {Trunc32((int64_t(ClientWidth / 2) - MarginX) / z + ScrollX),
          Trunc32((int64_t(ClientHeight / 2) - MarginY) / z + ScrollY)};
}

TScrollPositions TDisplay::CenterPositions(double X, double Y, int32_t ClientWidth, int32_t ClientHeight,
                                           int32_t S) const {
  const long double z = ZoomFactor();
  // Position S puts the picture's edge at the client's edge, hence the added S. For X = 100 at
  // 200%, S = 960 and an 800 wide client, the result is 960 + 200 - 400 = 760; layout then sets a
  // margin of 200, and the point lands at 200 + 200 = 400, the middle.
  return {Sat32(int64_t(S) + Trunc32(X * z) - ClientWidth / 2), Sat32(int64_t(S) + Trunc32(Y * z) - ClientHeight / 2)};
}

TScrollLayout TDisplay::LayoutScrollBars(int32_t ClientWidth, int32_t ClientHeight, int32_t PictureWidth,
                                         int32_t PictureHeight, int32_t S, TScrollPositions Positions) {
  TScrollLayout L;
  if (IsRotated()) return L;
  L.Visible = true;
  const float z = float(ZoomFactor());

  // One axis: Client is the client extent along it, Across the extent across it.
  auto Axis = [&](int32_t Client, int32_t Across, int32_t Picture, int32_t Pos, TScrollBarSetting& Bar, int32_t& Margin,
                  int32_t& Scroll, bool Horizontal) {
    // The scroll range is the scaled picture with S of empty space at both ends. A 1000 wide
    // picture at 200% with S = 960 gives 3920, and an 800 wide client leaves 3120 as the largest
    // position.
    const int64_t Max = int64_t(Trunc32(double(Picture) * z)) + 2 * int64_t(S);
    Bar.Length = std::max(Client - 16, 0);
    Bar.LargeChange = Trunc32((double(Client) - 16) / z);
    Bar.Max = Sat32(Max);
    Bar.Page = Client;
    Bar.SmallChange = Trunc32(10 * double(z));
    // The bar's range starts at 0, so a picture narrower than the client
    // leaves the position there rather than below it.
    const int64_t Limit = Max - Client;
    // The lower bound is applied last, so it wins when Limit is negative.
    const int64_t P = std::max<int64_t>(std::min<int64_t>(Pos, Limit), 0);
    Bar.MaxPosition = Sat32(std::max<int64_t>(Limit, 0));
    Bar.Position = int32_t(P);

    Margin = 0;
    // P - S is how far the view has moved into the scaled picture; dividing by the zoom gives
    // picture pixels. P = 1160 with S = 960 at 200% gives 100. While P is below S the leading
    // space still shows, so it becomes the margin and the offset stays 0.
    Scroll = Trunc32(double(P - S) / z);
    if (P < S) {
      Margin = Sat32(S - P);
      Scroll = 0;
      if (Horizontal)
        AddStrip(L, 0, 0, Margin, Across, ClientWidth, ClientHeight);
      else
        AddStrip(L, 0, 0, Across, Margin, ClientWidth, ClientHeight);
    }
    // Max - P - S is the client coordinate of the picture's far edge. With Max = 3920, P = 2500
    // and S = 960 it is 460, so an 800 wide client gets a strip of 340. At equality the strip has
    // no width and AddStrip drops it.
    if (Client + P + S >= Max) {
      const int64_t From = Max - P - S;
      if (Horizontal)
        AddStrip(L, From, 0, int64_t(Client) - From, Across, ClientWidth, ClientHeight);
      else
        AddStrip(L, 0, From, Across, int64_t(Client) - From, ClientWidth, ClientHeight);
    }
  };
  Axis(ClientWidth, ClientHeight, PictureWidth, Positions.Horizontal, L.Horizontal, MarginX, ScrollX, true);
  // Strips of the two axes may overlap in the corners, which does no harm as all are filled with
  // one colour.
  Axis(ClientHeight, ClientWidth, PictureHeight, Positions.Vertical, L.Vertical, MarginY, ScrollY, false);
  return L;
}

TViewBlit TDisplay::PaintWindow(const TTC& Composite, TTC& ViewBuffer, int32_t ClientWidth,
                                int32_t ClientHeight) const {
  if (ClientWidth < 1 || ClientHeight < 1 || !Composite.HasPixels()) return {};
  const long double z = ZoomFactor();
  if (IsResampled()) {
    // A released surface is renewed too, or the view could never be shown again.
    if (ViewBuffer.Width() != ClientWidth || ViewBuffer.Height() != ClientHeight || !ViewBuffer.HasPixels())
      ViewBuffer.SetSize(ClientWidth, ClientHeight);
    // Checked again after SetSize, since the buffer may still have no pixels to render into.
    if (!ViewBuffer.HasPixels()) return {};
    const TViewPoint O = ViewCenter(ClientWidth, ClientHeight);
    // The last argument is the inverse zoom, picture pixels per window pixel: 2 at 50%.
    Composite.RotateScaleTo(ViewBuffer, float(O.X), float(O.Y), Angle, float(1 / z));
    const TViewRect All{0, 0, ClientWidth, ClientHeight};
    return {TViewSource::ViewBuffer, false, All, All};
  }
  // Source extent that fills the client, cut to what the composite has beyond the scroll offset.
  // An 800 wide client at 200% asks for 400 columns; with ScrollX = 900 in a 1000 wide picture 100
  // remain, drawn 200 wide. A view scrolled wholly past the picture has nothing to transfer.
  int64_t sw = Trunc32(ClientWidth / z), sh = Trunc32(ClientHeight / z);
  sw = std::min<int64_t>(sw, int64_t(Composite.Width()) - ScrollX);
  sh = std::min<int64_t>(sh, int64_t(Composite.Height()) - ScrollY);
  if (sw <= 0 || sh <= 0) return {};
  TViewBlit B;
  B.Source = TViewSource::Composite;
  B.Stretch = ZoomIndex != 0;
  B.Src = {ScrollX, ScrollY, int32_t(sw), int32_t(sh)};
  B.Dst = {MarginX, MarginY, Trunc32(z * sw), Trunc32(z * sh)};
  return B;
}

TViewBlit TDisplay::ShowRect(const TTC& Composite, TTC& ViewBuffer, int32_t ClientWidth, int32_t ClientHeight,
                             int32_t X, int32_t Y, int32_t W, int32_t H) const {
  if (ClientWidth < 1 || ClientHeight < 1 || !Composite.HasPixels()) return {};
  // Same choice of source as in PaintWindow, so a partial update matches the pixels already on
  // screen.
  if (!IsResampled()) return ShowRectDirect(Composite, X, Y, W, H);
  // The square is placed relative to the client's centre; a buffer of another
  // size would be rendered about its own centre, so render the whole view.
  if (ViewBuffer.Width() != ClientWidth || ViewBuffer.Height() != ClientHeight || !ViewBuffer.HasPixels())
    return PaintWindow(Composite, ViewBuffer, ClientWidth, ClientHeight);
  return ShowRectResampled(Composite, ViewBuffer, ClientWidth, ClientHeight, X, Y, W, H);
}

TViewBlit TDisplay::ShowRectDirect(const TTC& Composite, int32_t X, int32_t Y, int32_t W, int32_t H) const {
  auto Make = [&](int32_t x, int32_t y, int32_t w, int32_t h, TViewBlit& B) {
    const int64_t dx = int64_t(OriginX()) + ZoomInt(x), dy = int64_t(OriginY()) + ZoomInt(y);
    const int64_t dw = ZoomInt(w), dh = ZoomInt(h);
    // The far edges are tested as well as the sizes, so Dst.X + Dst.W also stays within 32 bits. A
    // width of 300,000,000 at 800% would be 2,400,000,000 and is refused; B is then left
    // untouched.
    if (!Fits32(dx) || !Fits32(dy) || !Fits32(dw) || !Fits32(dh) || !Fits32(dx + dw) || !Fits32(dy + dh)) return false;
    B.Source = TViewSource::Composite;
    B.Stretch = ZoomIndex != 0;
    B.Src = {x, y, w, h};
    B.Dst = {int32_t(dx), int32_t(dy), int32_t(dw), int32_t(dh)};
    return true;
  };
  TViewBlit B;
  // Scaled exactly as given; only a rectangle too far out to scale in 32 bits
  // is first cut to the picture, which is all a transfer could take from it.
  if (!Make(X, Y, W, H, B)) {
    const TViewRect C = ClipTo({X, Y, W, H}, Composite.Width(), Composite.Height());
    if (C.W <= 0 || !Make(C.X, C.Y, C.W, C.H, B)) return {};
  }
  // Zero and negative sizes fit in 32 bits and so pass Make; they are turned into an empty
  // transfer here.
  if (B.Src.W <= 0 || B.Src.H <= 0 || B.Dst.W <= 0 || B.Dst.H <= 0) return {};
  return B;
}

TViewBlit TDisplay::ShowRectResampled(const TTC& Composite, TTC& ViewBuffer, int32_t ClientWidth, int32_t ClientHeight,
                                      int32_t X, int32_t Y, int32_t W, int32_t H) const {
  const long double z = ZoomFactor();
  // Half the side of a window square that holds the rectangle at any rotation.
  const int64_t r = int64_t(Trunc32(z * std::max(W, H) * std::sqrt(2.0L) / 2)) + 1;
  if (r <= 0) return {};
  const float cx = float(double(X) + double(W) / 2), cy = float(double(Y) + double(H) / 2);
  // The same centre as PaintWindow uses, so the re-rendered square lines up with the rest of the
  // buffer.
  const TViewPoint O = ViewCenter(ClientWidth, ClientHeight);
  const float u = float(z * (static_cast<long double>(cx) - O.X));
  const float v = float(z * (static_cast<long double>(cy) - O.Y));
  const double c = std::cos(-double(Angle)), s = std::sin(-double(Angle));
  const float WX = float(c * u - s * v + ClientWidth / 2);
  const float WY = float(s * u + c * v + ClientHeight / 2);
  const TViewRect Square{Sat32(int64_t(Trunc32(WX)) - r), Sat32(int64_t(Trunc32(WY)) - r), Sat32(2 * r), Sat32(2 * r)};
  Composite.RotateScaleRectTo(ViewBuffer, float(O.X), float(O.Y), Square.X, Square.Y, Square.W, Square.H, Angle,
                              float(1 / z));
  // ShowRect has checked that the buffer has the client's size, so one clipped rectangle serves as
  // both source and destination.
  const TViewRect Shown = ClipTo(Square, ClientWidth, ClientHeight);
  if (Shown.W <= 0) return {};
  return {TViewSource::ViewBuffer, false, Shown, Shown};
}

// The 80 is added after scaling and does not grow with the zoom: a width of 1000 at 50% gives 580.
TViewSize TDisplay::FitWindow(int32_t W, int32_t H) const { return {Sat32(ZoomInt(W) + 80), Sat32(ZoomInt(H) + 80)}; }

std::string TDisplay::CaptionText(uint8_t Session, const std::string& Name, int32_t PictureWidth,
                                  int32_t PictureHeight) const {
  std::string Text;
  // Session values other than 0 and 1 get no prefix, and the caption then starts with the space
  // before the quoted name.
  if (Session == 0)
    Text = "<OFFLINE> ";
  else if (Session == 1)
    Text = "<NETWORKING> ";
  Text +=
      " \"" + Name + "\" " + std::to_string(PictureWidth) + "*" + std::to_string(PictureHeight) + " : " + ZoomText();
  return Text;
}

}  // namespace quillora
