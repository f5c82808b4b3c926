#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/my_memory.h"
#include "events/event_table.h"

namespace quillora {

class TStroke;

// A polygon corner as the polygon events carry it (16 bits each on the wire).
struct TIntPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TIntPoint&, const TIntPoint&) = default;
};

// One participant's event stream: writers append events, readers take them
// back in order, multiplying coordinates and sizes by the replay scale.
// Readers never leave the written data, whatever bytes they are handed; on
// bytes no check has passed they return zeros for what is missing.
class TEventPacket {
 public:
  static constexpr int32_t kInitialCapacity = 256000;
  static constexpr int32_t kMaxPolygonPoints = 65535;
  static constexpr int32_t kMaxStrokePoints = 65535;

  TEventPacket();

  TMyMemory& Memory() { return memory_; }
  const TMyMemory& Memory() const { return memory_; }
  float Scale() const { return scale_; }
  bool InStroke() const { return inStroke_; }
  int32_t PointCounter() const { return pointCounter_; }

  void Clear();
  // A scale that is not a finite number is ignored.
  void SetScale(float scale);
  void WriteEnd();
  // Removes the last two bytes (a loaded recording's evEnd) so recording goes
  // on; a read position past the new end is brought back to it.
  void DropEndMarker();
  uint16_t ReadOpcode() { return memory_.ReadWord(); }
  float ReplayProgress() const { return memory_.ReadProgress(); }
  // Whether the event at the read position may be read now.
  bool HasWholeEvent() const;

  // Strokes. The opcode is the brush's tool (a value that names no tool is
  // written as the pen); the count is patched in by WriteStrokeEnd. A new
  // head closes a stroke still open; points outside a stroke, or beyond
  // kMaxStrokePoints, are not written.
  void WriteStrokeBegin(const TStroke& brush, float x, float y, float pressure);
  void WriteStrokePoint(const TStroke& brush, float x, float y, float pressure);
  void WriteStrokeEnd();
  // After the opcode: the brush block into brush (through its setters), the
  // start point and the count. A stroke without points leaves the packet
  // between events. The caller sets the tool from the opcode.
  void ReadStrokeBegin(TStroke& brush, float& x, float& y, float& pressure);
  // True when the point read was the stroke's last.
  bool ReadStrokePoint(float& x, float& y, float& pressure);

  // The other events, fields in the order of the protocol. Readers are
  // called after ReadOpcode. Blend modes 0..3 and tools 0..4 are carried;
  // a reader leaves the caller's variable alone for one outside that range.
  void WriteNewLayer(int32_t mode);
  void ReadNewLayer(int32_t& mode);
  void WriteDeleteLayer(int32_t layer);
  void ReadDeleteLayer(int32_t& layer);
  void WriteCombineLayers();
  void ReadCombineLayers() {}
  void WriteCopyLayer(int32_t layer);
  void ReadCopyLayer(int32_t& layer);
  void WriteMoveLayer(int32_t layer, int32_t position);
  void ReadMoveLayer(int32_t& layer, int32_t& position);
  void WriteCombineLower(int32_t layer);
  void ReadCombineLower(int32_t& layer);
  void WriteUndo(int32_t layer);
  void ReadUndo(int32_t& layer);
  void WriteSelectLayer(int32_t layer);
  void ReadSelectLayer(int32_t& layer);
  void WriteLayerVisible(int32_t layer, bool visible);
  void ReadLayerVisible(int32_t& layer, bool& visible);
  void WriteLayerOpacity(int32_t layer, int32_t opacity);
  void ReadLayerOpacity(int32_t& layer, int32_t& opacity);
  void WriteLayerBlend(int32_t layer, int32_t mode);
  void ReadLayerBlend(int32_t& layer, int32_t& mode);
  void WriteLayerSolo(int32_t layer);
  void ReadLayerSolo(int32_t& layer);
  void WriteLayerFlipV(int32_t layer);
  void ReadLayerFlipV(int32_t& layer);
  void WriteLayerMirror(int32_t layer);
  void ReadLayerMirror(int32_t& layer);
  void WriteLayerRotate180(int32_t layer);
  void ReadLayerRotate180(int32_t& layer);
  void WriteLayerNegative(int32_t layer);
  void ReadLayerNegative(int32_t& layer);
  void WriteClearLayer(int32_t layer);
  void ReadClearLayer(int32_t& layer);
  void WriteFillLayer(int32_t layer, uint32_t colour);
  void ReadFillLayer(int32_t& layer, uint32_t& colour);
  void WriteOffsetLayer(int32_t layer, int32_t dx, int32_t dy);
  void ReadOffsetLayer(int32_t& layer, int32_t& dx, int32_t& dy);
  void WriteClearRect(int32_t layer, int32_t x, int32_t y, int32_t width, int32_t height);
  void ReadClearRect(int32_t& layer, int32_t& x, int32_t& y, int32_t& width, int32_t& height);
  void WriteFillRect(int32_t layer, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
  void ReadFillRect(int32_t& layer, int32_t& x, int32_t& y, int32_t& width, int32_t& height, uint32_t& colour);
  // At most kMaxPolygonPoints corners are written.
  void WriteClearPolygon(int32_t layer, std::span<const TIntPoint> points);
  void ReadClearPolygon(int32_t& layer, std::vector<TIntPoint>& points);
  void WriteFillPolygon(int32_t layer, uint32_t colour, std::span<const TIntPoint> points);
  void ReadFillPolygon(int32_t& layer, uint32_t& colour, std::vector<TIntPoint>& points);
  void WriteLine(const TStroke& brush, int32_t tool, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Fills brush from the block, then sets its tool from the tool field.
  void ReadLine(TStroke& brush, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);
  void WriteNewCanvas(int32_t width, int32_t height);
  void ReadNewCanvas(int32_t& width, int32_t& height);
  void WritePaperColor(uint32_t colour);
  void ReadPaperColor(uint32_t& colour);
  void WriteCanvasSize(int32_t width, int32_t height, int32_t anchor);
  void ReadCanvasSize(int32_t& width, int32_t& height, int32_t& anchor);
  void WriteResolution(int32_t width, int32_t height);
  void ReadResolution(int32_t& width, int32_t& height);
  void WriteRotateRight();
  void ReadRotateRight() {}
  void WriteRotateLeft();
  void ReadRotateLeft() {}
  void WriteResetUndo();
  void ReadResetUndo() {}
  void WriteResetLayerUndo(int32_t layer);
  void ReadResetLayerUndo(int32_t& layer);
  // Never written by the program; recordings from elsewhere may start with it.
  void WriteNewCanvas2(int32_t width, int32_t height);
  void ReadNewCanvas2(int32_t& width, int32_t& height);
  void WriteFlipV();
  void ReadFlipV() {}
  void WriteMirror();
  void ReadMirror() {}
  void WriteRotate180();
  void ReadRotate180() {}
  void WriteNegative();
  void ReadNegative() {}

  // Accepts a complete recording (see CheckRecording) read from the start of
  // source and copies it in up to and including its first evEnd, rewound and
  // between events. A rejected source leaves this packet unchanged; reason,
  // when given, then says why.
  bool CheckAndLoad(const TMyMemory& source, std::string* reason = nullptr);
  // Writes the events from the start up to and including the first evEnd.
  // False when the file cannot be created or written, or when the events
  // run out or hold a word that is no event before an evEnd; what was
  // written stays. The read position is left where it is.
  bool ExportFile(const std::string& fileName) const;
  // Reads a whole file and loads it through CheckAndLoad.
  bool ImportFile(const std::string& fileName, std::string* reason = nullptr);

 private:
  int32_t ScaleValue(int32_t value) const;
  int32_t ReadScaledCoordinate();
  int32_t ReadScaledSize();
  int32_t ReadLayer() { return memory_.ReadByte(); }
  void WriteColour(uint32_t colour);
  uint32_t ReadColour();
  void WriteBrushBlock(const TStroke& brush);
  void ReadBrushBlock(TStroke& brush);
  void WriteLayerEvent(uint16_t opcode, int32_t layer);
  void ReadPolygonPoints(std::vector<TIntPoint>& points);
  void WritePolygonPoints(std::span<const TIntPoint> points);

  float scale_ = 1.0f;
  TMyMemory memory_;
  bool inStroke_ = false;
  int32_t pointCounter_ = 0;
};

}  // namespace quillora
