#pragma once

#include <cstdint>

namespace quillora {

// How a replay bar paces a replay: held, a number of strokes per second,
// or the replay's own pace (as fast as the update step runs, or the event
// wait). Recordings carry no times, so strokes are what a pace counts; the
// events between strokes pass at once. Times are a millisecond tick.
class TReplayPace {
 public:
  static constexpr int32_t kFastest = -1;
  // Speeds 0..kSpeedCount-1: 0.25, 0.5, 1, ... 64 strokes per second.
  static constexpr int32_t kSpeedCount = 9;
  static double StrokesPerSecond(int32_t Speed) { return 0.25 * double(1 << Speed); }

  bool Playing() const { return Playing_; }
  void Play(uint32_t Now);
  void Pause() { Playing_ = false; }
  int32_t Speed() const { return Speed_; }
  // kFastest or 0..kSpeedCount-1; any other value is ignored.
  void SetSpeed(int32_t Speed, uint32_t Now);

  // Whether the replay may take its next call now; StrokeStarts says that
  // call begins a stroke. Held while paused, also inside a stroke.
  bool Allow(uint32_t Now, bool StrokeStarts);

 private:
  bool Playing_ = true;
  int32_t Speed_ = kFastest;
  // Strokes started since Anchor_, the tick the pace last started from.
  uint32_t Anchor_ = 0;
  int64_t Started_ = 0;
};

}  // namespace quillora
