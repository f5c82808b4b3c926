#pragma once

#include <array>
#include <cstdint>

#include "document/display.h"

namespace quillora {

class TTC;

// Where the scaled picture sits in the preview window's client area.
struct TPreviewBox {
  int32_t Width = 0, Height = 0;  // the preview canvases' size
  int32_t Left = 0, Top = 0;      // the paint box's place
  friend bool operator==(const TPreviewBox&, const TPreviewBox&) = default;
};

struct TPreviewPoint {
  float X = 0, Y = 0;
  friend bool operator==(const TPreviewPoint&, const TPreviewPoint&) = default;
};

// The view frame in an upright view, clamped to the preview.
struct TUprightFrame {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const TUprightFrame&, const TUprightFrame&) = default;
};

// The view's four corners in a rotated view, top left first, and the dot in
// the middle of the edge that is the window's top.
struct TRotatedFrame {
  std::array<TPreviewPoint, 4> Corners{};
  TPreviewPoint Dot;
};

// The navigator's arithmetic, in the preview's pixels. W x H is the picture,
// CW x CH the preview window's client area, CWd x CHd the drawing window's.
class TPreviewLayout {
 public:
  static TPreviewBox Layout(int32_t W, int32_t H, int32_t CW, int32_t CH);
  static TUprightFrame Upright(const TDisplay& Display, int32_t PW, int32_t PH, int32_t W, int32_t CWd, int32_t CHd);
  static TRotatedFrame Rotated(const TDisplay& Display, int32_t PW, int32_t W, int32_t CWd, int32_t CHd);
  // The frame drawn in red on the frame canvas, over a copy of the preview.
  static void DrawFrame(TTC& FrameCanvas, const TDisplay& Display, int32_t PW, int32_t PH, int32_t W, int32_t CWd,
                        int32_t CHd);

  // Dragging in an upright view: scroll positions that bring the picture
  // point under preview point (PX, PY) to the middle of the drawing window;
  // S is the scroll margin.
  static TScrollPositions DragScroll(const TDisplay& Display, int32_t PX, int32_t PY, int32_t W, int32_t PW, int32_t S,
                                     int32_t CWd, int32_t CHd);
  // Dragging in a rotated view: the new rotation centre.
  static TPreviewPoint DragCentre(int32_t PX, int32_t PY, int32_t W, int32_t PW);
};

}  // namespace quillora
