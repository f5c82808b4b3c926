/*
 * Describes the layout of each event in a recording and uses that to find where one event ends and
 * the next begins. A constant table gives each opcode range its fixed length and, for events with
 * counted items, where the count sits and how big an item is. Looking up an opcode yields its row,
 * measuring combines that row with the bytes at hand, and both the may-I-decode test and the full
 * recording check build on the measurement. Nothing here keeps state between calls, so a new event
 * needs its row in the right place and no change to the walking code.
 */
#include "events/event_table.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace quillora {

namespace {

// clang-format off
constexpr std::array<TEventInfo, 39> kEvents = {{
  // first             last                  name                 length count item rule offline-only
  {evStroke,          kLastStrokeOpcode,    "evStroke",          27,    25,   6,   0, false},
  {evNewLayer,        evNewLayer,           "evNewLayer",         3,    -1,   0,   0, true},
  {evDeleteLayer,     evDeleteLayer,        "evDeleteLayer",      3,    -1,   0,   0, true},
  {evCombineLayers,   evCombineLayers,      "evCombineLayers",    2,    -1,   0,   0, true},
  {evCopyLayer,       evCopyLayer,          "evCopyLayer",        3,    -1,   0,   0, true},
  {evMoveLayer,       evMoveLayer,          "evMoveLayer",        4,    -1,   0,   0, true},
  {evCombineLower,    evCombineLower,       "evCombineLower",     3,    -1,   0,   0, true},
  {evUndo,            evUndo,               "evUndo",             3,    -1,   0,   0, false},
  {evSelectLayer,     evSelectLayer,        "evSelectLayer",      3,    -1,   0,   4, false},
  {evLayerVisible,    evLayerVisible,       "evLayerVisible",     4,    -1,   0,   0, false},
  {evLayerOpacity,    evLayerOpacity,       "evLayerOpacity",     4,    -1,   0,   0, false},
  {evLayerBlend,      evLayerBlend,         "evLayerBlend",       4,    -1,   0,   0, false},
  {evLayerSolo,       evLayerSolo,          "evLayerSolo",        3,    -1,   0,   0, false},
  {evLayerFlipV,      evLayerFlipV,         "evLayerFlipV",       3,    -1,   0,   0, false},
  {evLayerMirror,     evLayerMirror,        "evLayerMirror",      3,    -1,   0,   0, false},
  {evLayerRotate180,  evLayerRotate180,     "evLayerRotate180",   3,    -1,   0,   0, false},
  {evLayerNegative,   evLayerNegative,      "evLayerNegative",    3,    -1,   0,   0, false},
  {evClearLayer,      evClearLayer,         "evClearLayer",       3,    -1,   0,   0, false},
  {evFillLayer,       evFillLayer,          "evFillLayer",        6,    -1,   0,   0, false},
  {evOffsetLayer,     evOffsetLayer,        "evOffsetLayer",      7,    -1,   0,   0, false},
  {evClearRect,       evClearRect,          "evClearRect",       11,    -1,   0,   0, false},
  {evFillRect,        evFillRect,           "evFillRect",        14,    -1,   0,   0, false},
  {evClearPolygon,    evClearPolygon,       "evClearPolygon",     5,     3,   4,   0, false},
  {evFillPolygon,     evFillPolygon,        "evFillPolygon",      8,     6,   4,   0, false},
  {evLine,            evLine,               "evLine",            29,    -1,   0,   0, false},
  {evNewCanvas,       evNewCanvas,          "evNewCanvas",        6,    -1,   0,   8, true},
  {evPaperColor,      evPaperColor,         "evPaperColor",       5,    -1,   0,   0, true},
  {evCanvasSize,      evCanvasSize,         "evCanvasSize",       7,    -1,   0,   8, true},
  {evResolution,      evResolution,         "evResolution",       6,    -1,   0,   8, true},
  {evRotateRight,     evRotateRight,        "evRotateRight",      2,    -1,   0,   0, true},
  {evRotateLeft,      evRotateLeft,         "evRotateLeft",       2,    -1,   0,   0, true},
  {evResetUndo,       evResetUndo,          "evResetUndo",        2,    -1,   0,   0, true},
  {evResetLayerUndo,  evResetLayerUndo,     "evResetLayerUndo",   3,    -1,   0,   0, false},
  {evNewCanvas2,      evNewCanvas2,         "evNewCanvas2",       6,    -1,   0,   8, false},
  {evFlipV,           evFlipV,              "evFlipV",            2,    -1,   0,   0, true},
  {evMirror,          evMirror,             "evMirror",           2,    -1,   0,   0, true},
  {evRotate180,       evRotate180,          "evRotate180",        2,    -1,   0,   0, true},
  {evNegative,        evNegative,           "evNegative",         2,    -1,   0,   0, true},
  {evEnd,             evEnd,                "evEnd",              2,    -1,   0,   0, false},
}};
// clang-format on

constexpr bool TableIsOrdered() {
  for (size_t i = 0; i < kEvents.size(); ++i) {
    if (kEvents[i].First > kEvents[i].Last) return false;
    // Strict ordering is what lets FindEvent use a binary search; a shared opcode would make the
    // earlier row hide the later one.
    if (i > 0 && kEvents[i - 1].Last >= kEvents[i].First) return false;
    // Keeps the two count bytes inside the fixed part, so MeasureEvent may read them once Length
    // bytes are present.
    if (kEvents[i].CountOffset >= 0 && kEvents[i].CountOffset + 2 > kEvents[i].Length) return false;
  }
  return true;
}
static_assert(TableIsOrdered(), "event rows must be ordered, disjoint, and hold their count field");

// Low byte first, whatever the machine's byte order: bytes 01 02 give 0x0201. The caller must have
// made sure that two bytes exist.
uint16_t WordAt(const uint8_t* data) { return uint16_t(data[0] | (data[1] << 8)); }

}  // namespace

std::span<const TEventInfo> EventTable() { return kEvents; }

const TEventInfo* FindEvent(uint16_t opcode) {
  // Finds the first row whose Last is not below the opcode. Opcode 3 lands on the stroke row (0 to
  // 4); 262 falls in a gap and lands on evUndo (272), which the First test below then turns into
  // nullptr.
  const auto row = std::lower_bound(kEvents.begin(), kEvents.end(), opcode,
                                    [](const TEventInfo& info, uint16_t op) { return info.Last < op; });
  if (row == kEvents.end() || opcode < row->First) return nullptr;
  return &*row;
}

TEventMeasure MeasureEvent(const uint8_t* data, int64_t available) {
  TEventMeasure m;
  // Without a full opcode the result stays Short with a null Info, so callers must look at Extent
  // before using Info.
  if (available < 2) return m;
  m.Opcode = WordAt(data);
  m.Info = FindEvent(m.Opcode);
  if (m.Info == nullptr) {
    m.Extent = TEventExtent::Unknown;
    return m;
  }
  // Still Short with Length 0, because a count field may not have arrived yet.
  if (available < m.Info->Length) return m;
  m.Length = m.Info->Length;
  // A stroke with 10 points measures 27 + 6 * 10 = 87 bytes. The largest count, 65535, gives
  // 393237, well within int32_t.
  if (m.Info->CountOffset >= 0) m.Length += m.Info->ItemLength * int32_t(WordAt(data + m.Info->CountOffset));
  // If items are still missing, Extent stays Short but Length already tells the full size needed.
  if (available >= m.Length) m.Extent = TEventExtent::Whole;
  return m;
}

bool IsWholeEvent(const uint8_t* data, int64_t available) {
  const TEventMeasure m = MeasureEvent(data, available);
  switch (m.Extent) {
    case TEventExtent::Unknown:
      return true;
    case TEventExtent::Short:
      return false;
    case TEventExtent::Whole:
      // Info is never null for a Whole event. evNewCanvas is 6 bytes long but has to wait for 8,
      // while a rule of 0 leaves the event's own length to decide.
      return available >= std::max(m.Length, m.Info->WholeRuleBytes);
  }
  return false;
}

TRecordingCheck CheckRecording(const uint8_t* data, int32_t size) {
  TRecordingCheck check;
  char reason[96];
  if (size <= 0) {
    check.Reason = "empty recording";
    return check;
  }
  int32_t at = 0;
  for (;;) {
    const int32_t left = size - at;
    // Whole events never reach past size, so left cannot go negative; it hits 0 when the events
    // run out without an evEnd.
    if (left == 0) {
      check.Reason = "missing end marker";
      return check;
    }
    const TEventMeasure m = MeasureEvent(data + at, left);
    if (m.Extent == TEventExtent::Unknown) {
      std::snprintf(reason, sizeof reason, "unknown event word 0x%04X at byte %d", unsigned(m.Opcode), int(at));
      check.Reason = reason;
      return check;
    }
    if (m.Extent == TEventExtent::Short) {
      std::snprintf(reason, sizeof reason, "truncated event at byte %d", int(at));
      check.Reason = reason;
      return check;
    }
    // Tested after the extent, so an unknown or cut-off first event is reported as such. A lone
    // evEnd is rejected here.
    if (at == 0 && m.Opcode != evNewCanvas && m.Opcode != evNewCanvas2) {
      check.Reason = "first event is not a new canvas";
      return check;
    }
    // Every row is at least 2 bytes long, so each pass moves forward and the loop ends.
    at += m.Length;
    ++check.Events;
    // Leaves after counting evEnd itself: a 6-byte evNewCanvas plus evEnd gives Length 8 and
    // Events 2. Bytes after it are not examined.
    if (m.Opcode == evEnd) break;
  }
  check.Accepted = true;
  check.Length = at;
  return check;
}

}  // namespace quillora
