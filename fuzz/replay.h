#pragma once

// Replaying events through the paper's interpreter, shared by the event
// fuzzers, with the checks a replay must pass whatever the bytes: every call
// either makes progress or waits for bytes, each event ends exactly where
// the protocol table says, and the document stays within its limits.

#include <cstdint>

#include "brush/stroke.h"
#include "document/layer_stack.h"
#include "events/event_packet.h"
#include "events/event_table.h"
#include "events/paper.h"
#include "events/paper_view.h"

namespace quillora::fuzz {

// Canvases the fuzzers replay onto: big enough for every path, small enough
// that one input stays well inside the time limit.
inline constexpr int32_t kMaxFuzzCanvasSide = 1024;

// Whether every canvas event before the first evEnd names at most maxSide
// per side once scaled as the readers scale it.
inline bool CanvasEventsWithin(const uint8_t* data, int32_t size, float scale, int32_t maxSide) {
  TEventPacket packet;
  packet.SetScale(scale);
  packet.Memory().WriteBlock(data, size);
  packet.Memory().Rewind();
  TMyMemory& memory = packet.Memory();
  while (memory.Available() > 0) {
    const TEventMeasure m = MeasureEvent(memory.ReadPointer(), memory.Available());
    if (m.Extent != TEventExtent::Whole || m.Opcode == evEnd) break;
    int32_t w = 0, h = 0, anchor = 0;
    const int32_t start = memory.ReadPosition();
    switch (m.Opcode) {
      case evNewCanvas: packet.ReadOpcode(); packet.ReadNewCanvas(w, h); break;
      case evNewCanvas2: packet.ReadOpcode(); packet.ReadNewCanvas2(w, h); break;
      case evCanvasSize: packet.ReadOpcode(); packet.ReadCanvasSize(w, h, anchor); break;
      case evResolution: packet.ReadOpcode(); packet.ReadResolution(w, h); break;
      default: break;
    }
    if (w > maxSide || h > maxSide) return false;
    memory.Skip(start + m.Length - memory.ReadPosition());
  }
  return true;
}

inline void CheckDocument(const TPaper& paper) {
  const TLayerMng* layers = paper.Layers();
  if (layers == nullptr) return;
  if (!CanvasSizeFits(paper.Width(), paper.Height())) __builtin_trap();
  if (layers->LayerCount() < 1 || layers->LayerCount() > kMaxLayers) __builtin_trap();
  if (!layers->HasLayer(layers->ActiveIndex())) __builtin_trap();
}

// Follows one packet through the interpreter as a replay or a receive pass
// does, one call per step.
class TReplay {
 public:
  // Brush is the slot's brush the packet's strokes are drawn with.
  TReplay(TPaper& paper, TEventPacket& packet, TStroke& brush) : paper_(paper), packet_(packet), brush_(brush) {}

  enum class TStep { Progress, Stopped, Waiting };

  TStep Step() {
    TMyMemory& memory = packet_.Memory();
    const bool inStroke = packet_.InStroke();
    const int32_t before = memory.ReadPosition();
    if (!inStroke) {
      if (!packet_.HasWholeEvent()) {
        uint16_t opcode = 0;
        bool refresh = false;
        // Nothing may be read while the event is incomplete.
        if (!paper_.Interpret(packet_, brush_, view_, opcode, refresh) || memory.ReadPosition() != before)
          __builtin_trap();
        return TStep::Waiting;
      }
      const TEventMeasure m = MeasureEvent(memory.ReadPointer(), memory.Available());
      eventEnd_ = before + (m.Extent == TEventExtent::Unknown ? 2 : m.Length);
    }
    uint16_t opcode = 0;
    bool refresh = false;
    const bool more = paper_.Interpret(packet_, brush_, view_, opcode, refresh);
    if (refresh) refreshes_ = true;
    if (!more) {
      // It stops having read only the opcode.
      if (inStroke || packet_.InStroke() || memory.ReadPosition() != before + 2) __builtin_trap();
      return TStep::Stopped;
    }
    if (packet_.InStroke()) {
      if (memory.ReadPosition() <= before || memory.ReadPosition() >= eventEnd_) __builtin_trap();
    } else if (memory.ReadPosition() != eventEnd_) {
      __builtin_trap();  // the interpreter and the protocol table disagree on the event's length
    }
    return TStep::Progress;
  }

  // What the caller of a replay does once it has run: show the result.
  void Finish() {
    if (refreshes_ && paper_.HasDocument()) paper_.RecompositeAll();
    CheckDocument(paper_);
  }

 private:
  TPaper& paper_;
  TEventPacket& packet_;
  TStroke& brush_;
  TNullPaperView view_;
  int32_t eventEnd_ = 0;
  bool refreshes_ = false;
};

}  // namespace quillora::fuzz
