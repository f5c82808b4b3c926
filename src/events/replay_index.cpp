/*
 * Walks a recording's bytes once, noting for each whole event its start, its layer byte and
 * running totals of strokes and interpreter calls. Position lookups are then binary searches over
 * the ascending starts, and counts between two events are differences of totals. The index keeps
 * no reference to the bytes, so it describes them as they stood during the walk.
 */
#include "events/replay_index.h"

#include <algorithm>

#include "events/event_table.h"

namespace quillora {

namespace {

// The layer byte right after the opcode, or the brush block's layer, which
// sits at the same offset; -1 for events that reach past one layer.
int32_t SingleLayerOf(uint16_t Opcode, const uint8_t* Event) {
  if (IsStrokeOpcode(Opcode)) return Event[2];
  switch (Opcode) {
    case evUndo:
    case evSelectLayer:
    case evLayerVisible:
    case evLayerOpacity:
    case evLayerBlend:
    case evLayerFlipV:
    case evLayerMirror:
    case evLayerRotate180:
    case evLayerNegative:
    case evClearLayer:
    case evFillLayer:
    case evOffsetLayer:
    case evClearRect:
    case evFillRect:
    case evClearPolygon:
    case evFillPolygon:
    case evLine:
    case evResetLayerUndo:
      return Event[2];
    default:
      return -1;
  }
}

}  // namespace

TRecordingIndex::TRecordingIndex(const uint8_t* Data, int32_t Size) {
  int32_t At = 0;
  while (At < Size) {
    const TEventMeasure M = MeasureEvent(Data + At, Size - At);
    if (M.Extent != TEventExtent::Whole || M.Opcode == evEnd) break;
    // The interpreter stops at it: it builds no canvas.
    if (M.Opcode == evNewCanvas2) break;
    const bool Stroke = IsStrokeOpcode(M.Opcode);
    // With a fixed part of 20 bytes, 4-byte points and a Length of 32, Points is 3 and the event
    // takes 4 calls.
    const int64_t Points = Stroke ? (M.Length - M.Info->Length) / M.Info->ItemLength : 0;
    Starts_.push_back(At);
    // The totals begin with a 0 entry, so entry N leaves event N out and EventCount is a valid
    // index.
    StrokesBefore_.push_back(StrokesBefore_.back() + (Stroke ? 1 : 0));
    CallsBefore_.push_back(CallsBefore_.back() + 1 + Points);
    SingleLayer_.push_back(int16_t(SingleLayerOf(M.Opcode, Data + At)));
    At += M.Length;
  }
  End_ = At;
}

int32_t TRecordingIndex::EventAt(int32_t Position) const {
  if (Position == End_) return EventCount();
  const auto It = std::lower_bound(Starts_.begin(), Starts_.end(), Position);
  return It != Starts_.end() && *It == Position ? int32_t(It - Starts_.begin()) : -1;
}

int32_t TRecordingIndex::EventBefore(int32_t Position) const {
  if (Position >= End_) return EventCount();
  // With starts 0, 10 and 30, position 12 finds 30 at index 2, giving event 1.
  const auto It = std::upper_bound(Starts_.begin(), Starts_.end(), Position);
  return It == Starts_.begin() ? 0 : int32_t(It - Starts_.begin()) - 1;
}

void CutBeforeEvent(const TMyMemory& Source, const TRecordingIndex& Index, int32_t N, TMyMemory& Out) {
  N = std::clamp(N, 0, Index.EventCount());
  Out.Clear();
  // Start(N) is also the byte length of events 0..N-1, so Index must describe Source.
  Out.WriteBlock(Source.Memory(), Index.Start(N));
  Out.WriteWord(evEnd);
  Out.Rewind();
}

}  // namespace quillora
