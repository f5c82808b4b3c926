#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quillora {

class TTC;

// Grey shown wherever the window lies outside the picture.
constexpr uint32_t kViewBackground = 0x606060;

constexpr int32_t kMinZoomIndex = -2;
constexpr int32_t kMaxZoomIndex = 6;

struct TViewPoint {
  int32_t X = 0, Y = 0;
  friend bool operator==(const TViewPoint&, const TViewPoint&) = default;
};

struct TViewSize {
  int32_t Width = 0, Height = 0;
  friend bool operator==(const TViewSize&, const TViewSize&) = default;
};

struct TViewRect {
  int32_t X = 0, Y = 0, W = 0, H = 0;
  friend bool operator==(const TViewRect&, const TViewRect&) = default;
};

struct TScrollPositions {
  int32_t Horizontal = 0, Vertical = 0;
  friend bool operator==(const TScrollPositions&, const TScrollPositions&) = default;
};

// Settings of one scroll bar. The horizontal bar runs along the bottom edge
// from x = 0, the vertical one along the right edge from y = 0; Length is its
// extent along that edge, its thickness is the program's.
struct TScrollBarSetting {
  int32_t Length = 0;
  int32_t Max = 0;          // range 0..Max
  int32_t Page = 0;         // visible extent (thumb size)
  int32_t SmallChange = 0;  // arrow step
  int32_t LargeChange = 0;  // page-click step
  int32_t MaxPosition = 0;  // Max - Page, at least 0: the largest position layout keeps
  int32_t Position = 0;     // the position to set, already pulled into 0..MaxPosition
  friend bool operator==(const TScrollBarSetting&, const TScrollBarSetting&) = default;
};

// What the program applies after a layout: show or hide both bars, set each
// bar, then fill every strip with kViewBackground (client coordinates,
// already clipped to the client area).
struct TScrollLayout {
  bool Visible = false;
  TScrollBarSetting Horizontal, Vertical;
  std::array<TViewRect, 4> Strips{};
  int32_t StripCount = 0;
};

enum class TViewSource { None, Composite, ViewBuffer };

// One transfer to the window. Composite: copy (Stretch false, equal sizes)
// or nearest-pixel stretch of the composite's source rectangle onto the
// window's destination rectangle. ViewBuffer: copy of the view buffer's
// rectangle to the same place in the window. None: nothing to draw.
struct TViewBlit {
  TViewSource Source = TViewSource::None;
  bool Stretch = false;
  TViewRect Src, Dst;
};

// How one document is viewed in its drawing window: zoom step, scroll
// position as margins and picture offset, and the optional view rotation.
// S below is the scroll margin, half the screen's full-screen width.
class TDisplay {
 public:
  int32_t MarginX = 0, MarginY = 0;
  int32_t ScrollX = 0, ScrollY = 0;
  float Angle = 0;
  float CenterX = 0, CenterY = 0;
  int32_t ZoomIndex = 0;

  // Zoom table; an index outside it counts as factor 1 ("100%").
  long double ZoomFactor() const;
  static long double ZoomFactorOf(int32_t Index);
  const char* ZoomText() const;
  // v scaled by the zoom in integers: the rule of the direct view and of FitWindow.
  int64_t ZoomInt(int64_t V) const;

  bool CanZoomIn() const { return ZoomIndex <= kMaxZoomIndex - 1; }
  bool CanZoomOut() const { return ZoomIndex >= kMinZoomIndex + 1; }
  bool ZoomIn();
  bool ZoomOut();
  void ZoomReset() { ZoomIndex = 0; }

  bool IsRotated() const { return Angle != 0; }
  bool IsResampled() const { return IsRotated() || ZoomIndex < 0; }

  void SetAngle(float A) { Angle = A; }
  void AddAngle(float D);
  void SetRotationCenter(float X, float Y) {
    CenterX = X;
    CenterY = Y;
  }
  // Drag by a window delta already divided by the zoom factor.
  void MoveRotationCenter(float DX, float DY);

  // Window position of picture point (0, 0) in the direct view.
  int32_t OriginX() const;
  int32_t OriginY() const;

  TViewPoint WindowToPicture(int32_t ClientWidth, int32_t ClientHeight, TViewPoint P) const;
  TViewPoint PictureToWindow(int32_t ClientWidth, int32_t ClientHeight, TViewPoint P) const;
  TViewPoint ViewCenter(int32_t ClientWidth, int32_t ClientHeight) const;

  // Scroll positions that bring picture point (X, Y) to the middle of the
  // client area; run LayoutScrollBars with them.
  TScrollPositions CenterPositions(double X, double Y, int32_t ClientWidth, int32_t ClientHeight, int32_t S) const;

  // Recomputes the margins and offsets from the bars' positions and tells how
  // to set the bars and which strips to paint grey. Leaves everything as it
  // is (and hides the bars) while rotated.
  TScrollLayout LayoutScrollBars(int32_t ClientWidth, int32_t ClientHeight, int32_t PictureWidth, int32_t PictureHeight,
                                 int32_t S, TScrollPositions Positions);

  // The whole client area. A resampled view is rendered into ViewBuffer
  // (resized to the client size when it differs); a direct view is described
  // as a transfer from Composite.
  TViewBlit PaintWindow(const TTC& Composite, TTC& ViewBuffer, int32_t ClientWidth, int32_t ClientHeight) const;
  // One changed picture rectangle, the same way.
  TViewBlit ShowRect(const TTC& Composite, TTC& ViewBuffer, int32_t ClientWidth, int32_t ClientHeight, int32_t X,
                     int32_t Y, int32_t W, int32_t H) const;

  // Client size that fits a W x H picture at the current zoom.
  TViewSize FitWindow(int32_t W, int32_t H) const;

  // Drawing window caption; Session is the paper's session byte.
  std::string CaptionText(uint8_t Session, const std::string& Name, int32_t PictureWidth, int32_t PictureHeight) const;

 private:
  TViewBlit ShowRectDirect(const TTC& Composite, int32_t X, int32_t Y, int32_t W, int32_t H) const;
  TViewBlit ShowRectResampled(const TTC& Composite, TTC& ViewBuffer, int32_t ClientWidth, int32_t ClientHeight,
                              int32_t X, int32_t Y, int32_t W, int32_t H) const;
};

}  // namespace quillora
