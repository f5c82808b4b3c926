#include "events/replay_pace.h"

namespace quillora {

void TReplayPace::Play(uint32_t Now) {
  Playing_ = true;
  // A pause owes no strokes: the pace starts again from now.
  Anchor_ = Now;
  Started_ = 0;
}

void TReplayPace::SetSpeed(int32_t Speed, uint32_t Now) {
  if (Speed != kFastest && (Speed < 0 || Speed >= kSpeedCount)) return;
  Speed_ = Speed;
  Anchor_ = Now;
  Started_ = 0;
}

bool TReplayPace::Allow(uint32_t Now, bool StrokeStarts) {
  if (!Playing_) return false;
  if (Speed_ == kFastest || !StrokeStarts) return true;
  // Stroke k after the anchor starts k / rate seconds after it.
  const double Due = double(Started_) * 1000.0 / StrokesPerSecond(Speed_);
  if (double(uint32_t(Now - Anchor_)) < Due) return false;
  ++Started_;
  return true;
}

}  // namespace quillora
