#pragma once

#include <cstdint>
#include <vector>

#include "core/my_memory.h"

namespace quillora {

// The events of a recording in the order a replay meets them, up to its
// first evEnd (not counted). Event numbers start at 0, the canvas event.
class TRecordingIndex {
 public:
  TRecordingIndex() = default;
  // Walks Data[0..Size) from its start; a short event or a word that is no
  // event ends the walk as evEnd does.
  TRecordingIndex(const uint8_t* Data, int32_t Size);
  explicit TRecordingIndex(const TMyMemory& Memory) : TRecordingIndex(Memory.Memory(), Memory.Size()) {}

  int32_t EventCount() const { return int32_t(Starts_.size()); }
  // Byte position of event N, for N in 0..EventCount (EventCount: where the
  // walk ended, the evEnd of a checked recording).
  int32_t Start(int32_t N) const { return N < EventCount() ? Starts_[size_t(N)] : End_; }
  // The event starting exactly at Position; -1 for a position inside an event.
  int32_t EventAt(int32_t Position) const;
  // The last event that starts at or before Position, 0 before the first.
  int32_t EventBefore(int32_t Position) const;
  bool IsStroke(int32_t N) const { return StrokesBefore(N + 1) != StrokesBefore(N); }
  // Strokes among events 0..N-1, for N in 0..EventCount.
  int32_t StrokesBefore(int32_t N) const { return StrokesBefore_[size_t(N)]; }
  int32_t StrokeCount() const { return StrokesBefore_.back(); }
  // Interpreter calls events 0..N-1 take: one per event and per stroke point.
  int64_t CallsBefore(int32_t N) const { return CallsBefore_[size_t(N)]; }
  // Layer byte of event N when it acts on one layer only (strokes, lines,
  // undo, the layer's attributes and pixel edits); -1 for an event that may
  // change several layers, the layer list or the canvas.
  int32_t SingleLayer(int32_t N) const { return SingleLayer_[size_t(N)]; }

 private:
  std::vector<int32_t> Starts_;
  std::vector<int32_t> StrokesBefore_{0};
  std::vector<int64_t> CallsBefore_{0};
  std::vector<int16_t> SingleLayer_;
  int32_t End_ = 0;
};

// Out becomes Source cut before event N with evEnd appended: the recording
// a replay to event N plays. N in 1..EventCount (event 0 builds the canvas).
void CutBeforeEvent(const TMyMemory& Source, const TRecordingIndex& Index, int32_t N, TMyMemory& Out);

}  // namespace quillora
