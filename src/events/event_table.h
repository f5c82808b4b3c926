#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quillora {

// Event opcodes. A stroke's opcode is its tool, evStroke (pen) to
// evStroke + 4 (blur2).
enum TEventCode : uint16_t {
  evStroke = 0,
  evNewLayer = 256,
  evDeleteLayer = 257,
  evCombineLayers = 258,
  evCopyLayer = 259,
  evMoveLayer = 260,
  evCombineLower = 261,
  evUndo = 272,
  evSelectLayer = 273,
  evLayerVisible = 274,
  evLayerOpacity = 275,
  evLayerBlend = 276,
  evLayerSolo = 277,
  evLayerFlipV = 288,
  evLayerMirror = 289,
  evLayerRotate180 = 290,
  evLayerNegative = 291,
  evClearLayer = 292,
  evFillLayer = 293,
  evOffsetLayer = 294,
  evClearRect = 295,
  evFillRect = 296,
  evClearPolygon = 297,
  evFillPolygon = 304,
  evLine = 305,
  evNewCanvas = 512,
  evPaperColor = 513,
  evCanvasSize = 514,
  evResolution = 515,
  evRotateRight = 516,
  evRotateLeft = 517,
  evResetUndo = 518,
  evResetLayerUndo = 519,
  evNewCanvas2 = 520,
  evFlipV = 528,
  evMirror = 529,
  evRotate180 = 530,
  evNegative = 531,
  evEnd = 65535,
};

inline constexpr uint16_t kLastStrokeOpcode = evStroke + 4;

inline constexpr bool IsStrokeOpcode(uint16_t opcode) { return opcode <= kLastStrokeOpcode; }

// One row of the protocol: the opcodes First..Last share a layout.
struct TEventInfo {
  uint16_t First;
  uint16_t Last;
  const char* Name;
  int32_t Length;       // bytes from the opcode on, counted items not included
  int32_t CountOffset;  // offset of the uint16 item count, -1 when there is none
  int32_t ItemLength;   // bytes per counted item
  // Bytes the whole-event rule waits for when it asks for more than the
  // event itself (the canvas events, and evSelectLayer, are decoded only once
  // the start of what follows has arrived); 0 when the length is enough.
  int32_t WholeRuleBytes;
  // A session reads these events and skips them: they change what all
  // participants share (the canvas, the layer list), which only the host's
  // session setup decides.
  bool OfflineOnly;
};

// Every event, ordered by opcode.
std::span<const TEventInfo> EventTable();

// The row of an opcode, nullptr for a word that is no event.
const TEventInfo* FindEvent(uint16_t opcode);

// Whether the interpreter skips the event in a session.
inline bool IsOfflineOnlyEvent(uint16_t opcode) {
  const TEventInfo* info = FindEvent(opcode);
  return info != nullptr && info->OfflineOnly;
}

enum class TEventExtent {
  Whole,    // all Length bytes are present
  Short,    // fewer bytes than the event needs (or than its count field)
  Unknown,  // the word is no event
};

struct TEventMeasure {
  TEventExtent Extent = TEventExtent::Short;
  const TEventInfo* Info = nullptr;
  uint16_t Opcode = 0;
  int32_t Length = 0;  // the event's full length; 0 while its count is not there yet
};

// Measures the event that starts at data, of which available bytes exist.
TEventMeasure MeasureEvent(const uint8_t* data, int64_t available);

// Whether a reader may decode the event at data now: the event is whole,
// the canvas events also have their look-ahead, and a word that is no event
// needs nothing beyond itself (the interpreter stops on it).
bool IsWholeEvent(const uint8_t* data, int64_t available);

// The check a complete recording must pass: events from the table only,
// each whole, the first evNewCanvas or evNewCanvas2, ended by evEnd.
struct TRecordingCheck {
  bool Accepted = false;
  std::string Reason;  // why it was rejected; empty when accepted
  int32_t Length = 0;  // bytes up to and including the first evEnd
  int32_t Events = 0;  // events up to and including it
};

TRecordingCheck CheckRecording(const uint8_t* data, int32_t size);

}  // namespace quillora
