#pragma once

// Reading events back the way a replay does, shared by the event fuzzers.
// Every reader must consume exactly the bytes the protocol table gives the
// event; a reader that drifts from the table would desynchronise every
// participant, so the harness traps on it.

#include <bit>
#include <cstdint>
#include <vector>

#include "brush/stroke.h"
#include "events/event_packet.h"
#include "events/event_table.h"

namespace quillora::fuzz {

// A replay scale picked by one byte, covering the cases the readers must
// survive: shrinking, growing, zero, negative and saturating products.
inline float PickScale(uint8_t selector) {
  static constexpr float kScales[16] = {1.0f,  0.5f,  2.0f,     0.25f,    1.5f,   3.0f,  0.1f,   10.0f,
                                        0.0f,  -1.0f, 1e-6f,    65536.0f, 1e30f,  -1e30f, 0.333f, 4.0f};
  return kScales[selector % 16];
}

enum class TReadOutcome {
  Read,     // one event read; the packet is between events again
  End,      // evEnd read
  Unknown,  // the word at the read position is no event; nothing was read
};

// The fields of one event, so the readers' results are used.
struct TEventFields {
  TStroke Brush;
  float X = 0, Y = 0, Pressure = 0;
  int32_t A = 0, B = 0, C = 0, D = 0, E = 0;
  uint32_t Colour = 0;
  bool Flag = false;
  std::vector<TIntPoint> Points;
  uint64_t Sum = 0;  // folds what was read, so nothing can be optimised away
};

inline void Fold(TEventFields& f, uint64_t value) { f.Sum = f.Sum * 1099511628211ull + value; }

// Reads the event at the packet's read position, which the caller has found
// whole by the whole-event rule.
inline TReadOutcome ReadOneEvent(TEventPacket& packet, TEventFields& f) {
  TMyMemory& memory = packet.Memory();
  const int32_t start = memory.ReadPosition();
  const TEventMeasure measure = MeasureEvent(memory.ReadPointer(), memory.Available());
  if (measure.Extent == TEventExtent::Unknown) return TReadOutcome::Unknown;
  if (measure.Extent != TEventExtent::Whole) __builtin_trap();  // the whole-event rule let a short event through

  const uint16_t opcode = packet.ReadOpcode();
  if (opcode != measure.Opcode) __builtin_trap();
  if (IsStrokeOpcode(opcode)) {
    packet.ReadStrokeBegin(f.Brush, f.X, f.Y, f.Pressure);
    f.Brush.SetBrushTool(uint8_t(opcode));
    Fold(f, std::bit_cast<uint32_t>(f.Brush.SizeAt(f.Pressure)));
    int32_t points = 0;
    while (packet.InStroke()) {
      const bool last = packet.ReadStrokePoint(f.X, f.Y, f.Pressure);
      Fold(f, std::bit_cast<uint32_t>(f.X) ^ uint64_t(std::bit_cast<uint32_t>(f.Y)) << 32 ^
                     std::bit_cast<uint32_t>(f.Pressure));
      ++points;
      if (last != !packet.InStroke()) __builtin_trap();
      if (points > TEventPacket::kMaxStrokePoints) __builtin_trap();
    }
    if (measure.Length != measure.Info->Length + points * measure.Info->ItemLength) __builtin_trap();
  } else {
    switch (opcode) {
      case evNewLayer: packet.ReadNewLayer(f.A); break;
      case evDeleteLayer: packet.ReadDeleteLayer(f.A); break;
      case evCombineLayers: packet.ReadCombineLayers(); break;
      case evCopyLayer: packet.ReadCopyLayer(f.A); break;
      case evMoveLayer: packet.ReadMoveLayer(f.A, f.B); break;
      case evCombineLower: packet.ReadCombineLower(f.A); break;
      case evUndo: packet.ReadUndo(f.A); break;
      case evSelectLayer: packet.ReadSelectLayer(f.A); break;
      case evLayerVisible: packet.ReadLayerVisible(f.A, f.Flag); break;
      case evLayerOpacity: packet.ReadLayerOpacity(f.A, f.B); break;
      case evLayerBlend: packet.ReadLayerBlend(f.A, f.B); break;
      case evLayerSolo: packet.ReadLayerSolo(f.A); break;
      case evLayerFlipV: packet.ReadLayerFlipV(f.A); break;
      case evLayerMirror: packet.ReadLayerMirror(f.A); break;
      case evLayerRotate180: packet.ReadLayerRotate180(f.A); break;
      case evLayerNegative: packet.ReadLayerNegative(f.A); break;
      case evClearLayer: packet.ReadClearLayer(f.A); break;
      case evFillLayer: packet.ReadFillLayer(f.A, f.Colour); break;
      case evOffsetLayer: packet.ReadOffsetLayer(f.A, f.B, f.C); break;
      case evClearRect: packet.ReadClearRect(f.A, f.B, f.C, f.D, f.E); break;
      case evFillRect: packet.ReadFillRect(f.A, f.B, f.C, f.D, f.E, f.Colour); break;
      case evClearPolygon: packet.ReadClearPolygon(f.A, f.Points); break;
      case evFillPolygon: packet.ReadFillPolygon(f.A, f.Colour, f.Points); break;
      case evLine: packet.ReadLine(f.Brush, f.A, f.B, f.C, f.D); break;
      case evNewCanvas: packet.ReadNewCanvas(f.A, f.B); break;
      case evPaperColor: packet.ReadPaperColor(f.Colour); break;
      case evCanvasSize: packet.ReadCanvasSize(f.A, f.B, f.C); break;
      case evResolution: packet.ReadResolution(f.A, f.B); break;
      case evRotateRight: packet.ReadRotateRight(); break;
      case evRotateLeft: packet.ReadRotateLeft(); break;
      case evResetUndo: packet.ReadResetUndo(); break;
      case evResetLayerUndo: packet.ReadResetLayerUndo(f.A); break;
      case evNewCanvas2: packet.ReadNewCanvas2(f.A, f.B); break;
      case evFlipV: packet.ReadFlipV(); break;
      case evMirror: packet.ReadMirror(); break;
      case evRotate180: packet.ReadRotate180(); break;
      case evNegative: packet.ReadNegative(); break;
      case evEnd: break;
      default: __builtin_trap();  // a row of the table that no reader handles
    }
    for (const TIntPoint& p : f.Points) Fold(f, uint64_t(int64_t(p.X)) ^ uint64_t(int64_t(p.Y)) << 1);
    Fold(f, uint64_t(f.A) ^ uint64_t(f.B) << 8 ^ uint64_t(f.C) << 16 ^ uint64_t(f.D) << 24 ^
                uint64_t(f.E) << 32 ^ f.Colour ^ uint64_t(f.Flag));
  }
  if (memory.ReadPosition() != start + measure.Length) __builtin_trap();  // reader and table disagree
  return opcode == evEnd ? TReadOutcome::End : TReadOutcome::Read;
}

}  // namespace quillora::fuzz
