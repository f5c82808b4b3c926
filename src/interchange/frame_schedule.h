#pragma once

#include <cstdint>

namespace quillora {

// The interpreter calls a replay of the recording Data[0..Size) takes up to
// its evEnd: one per event, and one more per point of a stroke after its
// head. The walk stops at the first event that is not whole.
int64_t CountReplaySteps(const uint8_t* Data, int64_t Size);

// Frames spread evenly over a replay of Steps calls: frame i (0-based) of
// Frames shows the picture after StepsBefore(i) calls, and the last frame
// the finished picture. With fewer steps than frames, frames repeat.
class TFrameSchedule {
 public:
  TFrameSchedule(int64_t Steps, int64_t Frames) : Steps_(Steps < 0 ? 0 : Steps), Frames_(Frames < 1 ? 1 : Frames) {}

  int64_t Frames() const { return Frames_; }
  // ceil((i + 1) x Steps / Frames), held to 0..Steps.
  int64_t StepsBefore(int64_t Frame) const;

 private:
  int64_t Steps_;
  int64_t Frames_;
};

}  // namespace quillora
