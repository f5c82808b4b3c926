/*
 * Counts the steps of a recording and spreads a video's frames over them.
 */
#include "interchange/frame_schedule.h"

#include "events/event_table.h"

namespace quillora {

int64_t CountReplaySteps(const uint8_t* Data, int64_t Size) {
  int64_t Steps = 0;
  int64_t At = 0;
  while (At < Size) {
    const TEventMeasure M = MeasureEvent(Data + At, Size - At);
    if (M.Extent != TEventExtent::Whole || M.Opcode == evEnd) break;
    ++Steps;
    // The bytes past the head are further points: 20 bytes at 4 each add 5.
    if (IsStrokeOpcode(M.Opcode)) Steps += (M.Length - M.Info->Length) / M.Info->ItemLength;
    At += M.Length;
  }
  return Steps;
}

// Ten steps over four frames give 3, 5, 8 and 10.
int64_t TFrameSchedule::StepsBefore(int64_t Frame) const {
  if (Frame < 0) return 0;
  if (Frame >= Frames_ - 1) return Steps_;
  // Both stay below 2^31, so the product fits in 64 bits.
  return ((Frame + 1) * Steps_ + Frames_ - 1) / Frames_;
}

}  // namespace quillora
