#pragma once

#include <cstdint>

#include "document/display.h"

namespace quillora {

class TDrawingEngine;
class TPaperView;
class TStroke;

// Turns the local user's pointer samples into a stroke on the paper and its
// events in the local stream: the head on the first sample, points that pass
// the distance filter, the split of very long drags, and the closing point
// with pressure 0. Applying and recording happen together, so the stream
// always replays to what the user saw.
class TPointerInput {
 public:
  // More appended points than this end a stroke; the next sample starts a new one.
  static constexpr int32_t kSplitPoints = 60000;

  // The least distance, in picture pixels, between recorded samples: wide
  // brushes and zoomed-out views record fewer points.
  static float MinimumDistance(int32_t ZoomIndex, const TStroke& Brush);

  // A sample with the button held, at a picture point. Brush is the
  // program's brush; its layer becomes the active layer when a stroke opens.
  static void Sample(TDrawingEngine& Engine, TStroke& Brush, TPaperView& View, TViewPoint Picture, float Pressure);
  // The button came up: closes an open stroke with a last point of pressure
  // 0. True when a stroke was closed.
  static bool Release(TDrawingEngine& Engine, TStroke& Brush, TPaperView& View, TViewPoint Picture);
};

}  // namespace quillora
