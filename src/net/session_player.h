#pragma once

#include <cstdint>
#include <vector>

#include "events/drawing_engine.h"

namespace quillora {

// Draws a recording as the local participant of a session: its strokes and
// layer edits go onto the participant's own layers (layer L' = own x L +
// (layer mod L)), one event per call, each applied to the document and
// appended to the participant's stream as a window would; the events a
// session skips are left out.
class TSessionPlayer {
 public:
  // Takes the events of Recording from its start up to its first evEnd
  // (all of them when there is none).
  void Load(const TMyMemory& Recording);
  bool Finished() const { return Next_ >= Events_.size(); }
  size_t EventsLeft() const { return Events_.size() - Next_; }

  // Plays the next event into Engine's local slot, whose document must be
  // in a session of LayersPerMember layers per participant. False when
  // nothing was left to play.
  bool PlayNext(TDrawingEngine& Engine, int32_t LayersPerMember, TPaperView& View);

 private:
  // The events to play, whole, in order.
  std::vector<std::vector<uint8_t>> Events_;
  size_t Next_ = 0;
};

}  // namespace quillora
