#pragma once

#include <QRect>
#include <QSize>
#include <vector>

namespace quillora {

// Where the frame's windows go on a screen: plain rectangle arithmetic in
// one coordinate system (the screen's, logical pixels), frames measured with
// the window manager's decoration.

// The five tool windows' frame sizes, and the layer window's least height.
struct TToolFrameSizes {
  QSize Tools, Colour, Brush, Preview, Layer;
  int LayerMinimumHeight = 0;
};

struct TToolPlaces {
  QRect Tools, Colour, Brush, Preview, Layer;
};

// The default places inside Area, the screen's available geometry: the brush
// window in the bottom right corner and the colour window directly above it;
// the preview window at the left edge, Top below the area's top, the tools
// window under it; the layer window in the bottom left corner, shortened
// where the left column has no room for it, and beside the tools window
// where even its least height does not fit there.
TToolPlaces DefaultToolPlaces(const QRect& Area, int Top, const TToolFrameSizes& Sizes);

// Frame moved onto Area, as little as it takes; a frame larger than Area
// keeps its top left corner inside.
QRect KeepInside(const QRect& Frame, const QRect& Area);

// The part of Area the document windows have to themselves: without the
// columns of tool windows along its left and right edges. All of Area when
// those leave it too narrow.
QRect DocumentRoom(const QRect& Area, const std::vector<QRect>& ToolFrames);

// The frame of document window number Index (0 first) opening in Room:
// 16 pixels further right and down per window before it (at the corner again
// where that leaves no room), Wanted (the frame that shows the whole
// picture) cut to the room that is left, never below Least.
QRect DocumentPlace(const QRect& Room, int Index, QSize Wanted, QSize Least);

// Cascaded document frames: each Step further right and down than the one
// before (at the room's top left again where Least would not fit); each
// keeps its size as far as the room left of it allows, never below Least.
std::vector<QRect> CascadePlaces(const QRect& Room, const std::vector<QSize>& Frames, int Step, QSize Least);

}  // namespace quillora
