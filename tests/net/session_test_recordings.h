#pragma once

// Recordings made up for session tests: every kind of stroke and layer edit
// on layers 0 and 1, with events a session skips mixed in. No Qt.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "brush/stroke.h"
#include "events/drawing_engine.h"
#include "events/event_packet.h"
#include "events/image_document.h"

namespace quillora::test {

// A small deterministic generator, so every machine makes the same bytes.
class TSessionRandom {
 public:
  explicit TSessionRandom(uint32_t seed) : state_(seed * 2654435761u + 1u) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  int32_t Between(int32_t lo, int32_t hi) { return lo + int32_t(Next() % uint32_t(hi - lo + 1)); }

 private:
  uint32_t state_;
};

inline TStroke SessionBrush(uint8_t tool, int32_t layer, uint32_t colour, float width) {
  TStroke b;
  b.SetBrushTool(tool);
  b.SetTargetLayer(layer);
  b.SetColour(colour);
  b.SetIfSize(true);
  b.SetIfTransparency(tool == 1);
  b.SetMin(30);
  b.SetWidth(width);
  b.SetGamma(1.0f);
  b.SetEffect(50);
  b.SetEnv(40);
  b.SetSpeed(30);
  return b;
}

// A stroke of `points` points after its head, wandering inside the canvas.
inline void WriteSessionStroke(TEventPacket& p, TSessionRandom& r, uint8_t tool, int32_t layer, int32_t points,
                               int32_t width, int32_t height) {
  const TStroke b = SessionBrush(tool, layer, 0xFF000000u | (r.Next() & 0xFFFFFF), float(r.Between(2, 9)));
  float x = float(r.Between(10, width - 10)), y = float(r.Between(10, height - 10));
  p.WriteStrokeBegin(b, x, y, 0.5f);
  for (int32_t i = 0; i < points; ++i) {
    x = std::min(std::max(x + float(r.Between(-6, 6)), 0.0f), float(width - 1));
    y = std::min(std::max(y + float(r.Between(-6, 6)), 0.0f), float(height - 1));
    p.WriteStrokePoint(b, x, y, float(r.Between(200, 1000)) / 1000.0f);
  }
  p.WriteStrokeEnd();
}

// A whole recording (evNewCanvas first, evEnd last) drawing on layers 0 and
// 1 of a width x height canvas.
inline TEventPacket& MakeSessionRecording(TEventPacket& p, uint32_t seed, int32_t width, int32_t height,
                                          int32_t strokes = 12, int32_t points = 25) {
  TSessionRandom r(seed);
  p.Clear();
  p.WriteNewCanvas(width, height);
  // Skipped by a session: they would change the document's structure.
  p.WriteNewLayer(0);
  p.WritePaperColor(0xFFEEDDCC);
  for (int32_t s = 0; s < strokes; ++s) {
    const int32_t layer = s % 2;
    WriteSessionStroke(p, r, uint8_t(s % 5), layer, points, width, height);
    switch (s % 8) {
      case 0: p.WriteFillRect(layer, r.Between(0, width / 2), r.Between(0, height / 2), 20, 15, r.Next() & 0xFFFFFF); break;
      case 1: {
        const std::array<TIntPoint, 4> quad = {{{5, 5}, {width / 3, 8}, {width / 4, height / 3}, {6, height / 4}}};
        p.WriteFillPolygon(layer, r.Next() & 0xFFFFFF, quad);
        break;
      }
      case 2: p.WriteClearRect(layer, r.Between(0, width / 2), r.Between(0, height / 2), 12, 9); break;
      case 3: p.WriteLine(SessionBrush(0, layer, 0xFF204060, 3.0f), 0, 4, 4, width - 5, height - 7); break;
      case 4: p.WriteLayerOpacity(layer, r.Between(80, 255)); break;
      case 5: p.WriteUndo(layer); break;
      case 6: p.WriteLayerMirror(layer); break;
      case 7: {
        const std::array<TIntPoint, 3> tri = {{{width / 2, 2}, {width - 3, height / 2}, {width / 3, height / 2}}};
        p.WriteClearPolygon(layer, tri);
        p.WriteOffsetLayer(layer, 3, -2);
        break;
      }
    }
  }
  p.WriteLayerBlend(1, 2);
  p.WriteLayerVisible(0, true);
  p.WriteLayerFlipV(1);
  p.WriteSelectLayer(1);
  p.WriteRotateRight();  // skipped too
  p.WriteLayerNegative(0);
  p.WriteEnd();
  return p;
}

inline bool WriteFileBytes(const std::string& path, const TMyMemory& m) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(m.Memory(), 1, size_t(m.Size()), f) == size_t(m.Size());
  return std::fclose(f) == 0 && ok;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return bytes;
}

// A recording file replayed offline from an empty document to its end and
// recomposited whole; the composite written as BMP to bmpPath when given.
// Empty text on success, else what failed.
inline std::string RenderRecordingFile(const std::string& wpePath, TDrawingEngine& engine,
                                       const std::string& bmpPath = {}) {
  TNullPaperView view;
  const TEngineResult r = engine.OpenToEnd(wpePath, 1.0f, view);
  if (!r.Ok) return "render of " + wpePath + " failed: " + r.Detail + " " + r.Message;
  engine.Paper.RecompositeAll();
  if (!bmpPath.empty() && !SaveCompositeBmp(engine.Paper, bmpPath).Ok) return "cannot write " + bmpPath;
  return {};
}

}  // namespace quillora::test
