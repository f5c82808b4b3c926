/*
 * Turns drawing events into bytes and back. Each Write method puts down a 16-bit opcode and then
 * the fields; the matching Read method expects the opcode to be consumed already and takes the
 * fields in the same order, so the two must change together. Values are stored unscaled, and
 * scale_ acts only on reading. A stroke spans several calls that share inStroke_ and
 * pointCounter_: writing counts points up and patches the total into the head, reading counts them
 * down. Whole recordings enter through CheckAndLoad, which checks them first, and leave through
 * ExportFile.
 */
#include "events/event_packet.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "brush/stroke.h"
#include "core/my_file.h"

namespace quillora {

namespace {

// Truncates toward zero, saturating instead of overflowing (NaN gives 0).
int32_t TruncToInt32(double value) {
  // NaN is tested first because it fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return int32_t(value);
}

double HoldPercent(double value) { return std::clamp(value, 0.0, 100.0); }

// Blend modes and tools outside their ranges go out as values the readers
// ignore, never as a valid neighbour.
uint8_t ModeByte(int32_t mode) { return mode >= 0 && mode <= 3 ? uint8_t(mode) : 0xFF; }
uint16_t ToolWord(int32_t tool) { return tool >= 0 && tool <= kLastStrokeOpcode ? uint16_t(tool) : 0xFFFF; }
// Clamped before the cast, which would otherwise turn an opacity of 256 into 0.
uint8_t HeldByte(int32_t value) { return uint8_t(std::clamp(value, 0, 255)); }

}  // namespace

TEventPacket::TEventPacket() : memory_(kInitialCapacity) {}

// The stroke state goes with the bytes: a stroke left open would later patch its count into a head
// that no longer exists. The scale is kept.
void TEventPacket::Clear() {
  memory_.Clear();
  inStroke_ = false;
  pointCounter_ = 0;
}

void TEventPacket::SetScale(float scale) {
  // An infinite or NaN scale is ignored and the previous one stays in force.
  if (std::isfinite(scale)) scale_ = scale;
}

void TEventPacket::WriteEnd() { memory_.WriteWord(evEnd); }

// Call this only when evEnd is the last thing written, as the two bytes are removed unseen. A
// reader that has passed the marker is brought back as well: with 102 bytes all read, size and
// read position both become 100.
void TEventPacket::DropEndMarker() {
  memory_.Advance(-2);
  if (memory_.ReadPosition() > memory_.Size()) memory_.Skip(memory_.Size() - memory_.ReadPosition());
}

bool TEventPacket::HasWholeEvent() const { return IsWholeEvent(memory_.ReadPointer(), memory_.Available()); }

// Rounds toward zero on both sides: 5 at scale 0.5 gives 2, and -5 gives -2.
int32_t TEventPacket::ScaleValue(int32_t value) const { return TruncToInt32(double(value) * double(scale_)); }

// The cast restores the sign, so the word 0xFFFF is -1. ReadScaledSize leaves it out and reads the
// same word as 65535.
int32_t TEventPacket::ReadScaledCoordinate() { return ScaleValue(int16_t(memory_.ReadWord())); }

int32_t TEventPacket::ReadScaledSize() { return ScaleValue(memory_.ReadWord()); }

void TEventPacket::WriteColour(uint32_t colour) {
  memory_.WriteByte(uint8_t(colour >> 16));
  memory_.WriteByte(uint8_t(colour >> 8));
  memory_.WriteByte(uint8_t(colour));
}

uint32_t TEventPacket::ReadColour() {
  // Three separate statements fix the order of the reads; within a single expression C++ would not
  // guarantee it.
  const uint32_t red = memory_.ReadByte();
  const uint32_t green = memory_.ReadByte();
  const uint32_t blue = memory_.ReadByte();
  return red << 16 | green << 8 | blue;
}

// The block takes 17 bytes: layer, three of colour, flags, and six words holding 256ths. A width
// of 2.5 is stored as 640; the fraction below 1/256 is lost, and a word can hold only values below
// 256.
void TEventPacket::WriteBrushBlock(const TStroke& brush) {
  memory_.WriteByte(uint8_t(brush.TargetLayer));
  WriteColour(brush.Colour);
  memory_.WriteByte(uint8_t((brush.IfSize ? 1 : 0) | (brush.IfTransparency ? 2 : 0) | (brush.IfEdge ? 4 : 0)));
  for (const float value : {brush.Min, brush.Width, brush.Gamma, brush.Effect, brush.Env, brush.Speed})
    memory_.WriteWord(uint16_t(TruncToInt32(double(value) * 256.0)));
}

void TEventPacket::ReadBrushBlock(TStroke& brush) {
  brush.SetTargetLayer(memory_.ReadByte());
  brush.SetColour(ReadColour());
  const uint8_t flags = memory_.ReadByte();
  brush.SetIfSize((flags & 1) != 0);
  brush.SetIfTransparency((flags & 2) != 0);
  brush.SetIfEdge((flags & 4) != 0);
  // A word can reach 65535 / 256, about 255.996, so the percentages are held to 100.
  brush.SetMin(float(HoldPercent(memory_.ReadWord() / 256.0)));
  // Of the six values only the width follows the replay scale: a stored 640 at scale 2 gives 5.
  brush.SetWidth(float(memory_.ReadWord() / 256.0 * double(scale_)));
  brush.SetGamma(float(memory_.ReadWord() / 256.0));
  brush.SetEffect(float(HoldPercent(memory_.ReadWord() / 256.0)));
  brush.SetEnv(float(HoldPercent(memory_.ReadWord() / 256.0)));
  brush.SetSpeed(float(HoldPercent(memory_.ReadWord() / 256.0)));
}

void TEventPacket::WriteStrokeBegin(const TStroke& brush, float x, float y, float pressure) {
  // A stroke still open is closed first, so that its head gets its count before new bytes follow.
  if (inStroke_) WriteStrokeEnd();
  pointCounter_ = 0;
  inStroke_ = true;
  // The tool number doubles as the opcode. One above the stroke range would be read as some other
  // event, so evStroke stands in.
  memory_.WriteWord(brush.BrushTool <= kLastStrokeOpcode ? brush.BrushTool : uint16_t(evStroke));
  WriteBrushBlock(brush);
  memory_.WriteWord(uint16_t(TruncToInt32(x)));
  memory_.WriteWord(uint16_t(TruncToInt32(y)));
  // Pressure is kept in 1024ths, so 0.5 becomes 512.
  memory_.WriteWord(uint16_t(TruncToInt32(double(pressure) * 1024.0)));
  // Holds the place of the point count until WriteStrokeEnd fills it in.
  memory_.WriteWord(0);
}

void TEventPacket::WriteStrokePoint(const TStroke& /*brush*/, float x, float y, float pressure) {
  // A point outside a stroke, or one the count field cannot hold, would
  // make every later event unreadable.
  if (!inStroke_ || pointCounter_ >= kMaxStrokePoints) return;
  memory_.WriteWord(uint16_t(TruncToInt32(x)));
  memory_.WriteWord(uint16_t(TruncToInt32(y)));
  memory_.WriteWord(uint16_t(TruncToInt32(double(pressure) * 1024.0)));
  ++pointCounter_;
}

void TEventPacket::WriteStrokeEnd() {
  if (!inStroke_) return;
  // The count sits just before the points, which take 6 bytes each: after 3 points it is 20 bytes
  // back from the write end. This holds only if nothing but points was written since the head.
  memory_.WriteWord(uint16_t(pointCounter_), -(6 * pointCounter_ + 2));
  inStroke_ = false;
}

void TEventPacket::ReadStrokeBegin(TStroke& brush, float& x, float& y, float& pressure) {
  ReadBrushBlock(brush);
  x = float(ReadScaledCoordinate());
  y = float(ReadScaledCoordinate());
  pressure = float(int16_t(memory_.ReadWord()) / 1024.0);
  pointCounter_ = memory_.ReadWord();
  // A stroke without points is complete with its head, so the next word is already an opcode.
  inStroke_ = pointCounter_ > 0;
}

// Returns true with the last point: a count of 3 gives false, false, true. The counter does not go
// below 0.
bool TEventPacket::ReadStrokePoint(float& x, float& y, float& pressure) {
  x = float(ReadScaledCoordinate());
  y = float(ReadScaledCoordinate());
  pressure = float(int16_t(memory_.ReadWord()) / 1024.0);
  if (pointCounter_ > 0) --pointCounter_;
  if (pointCounter_ > 0) return false;
  inStroke_ = false;
  return true;
}

// Common start of the layer events: opcode and one layer byte, of which only the low 8 bits of the
// number are kept.
void TEventPacket::WriteLayerEvent(uint16_t opcode, int32_t layer) {
  memory_.WriteWord(opcode);
  memory_.WriteByte(uint8_t(layer));
}

void TEventPacket::WriteNewLayer(int32_t mode) {
  memory_.WriteWord(evNewLayer);
  memory_.WriteByte(ModeByte(mode));
}

void TEventPacket::ReadNewLayer(int32_t& mode) {
  const uint8_t value = memory_.ReadByte();
  // A byte above 3 leaves the caller's mode as it was, so the caller has to set a default before
  // the call.
  if (value <= 3) mode = value;
}

void TEventPacket::WriteDeleteLayer(int32_t layer) { WriteLayerEvent(evDeleteLayer, layer); }
void TEventPacket::ReadDeleteLayer(int32_t& layer) { layer = ReadLayer(); }
// This event is its opcode alone, so there is nothing to read back.
void TEventPacket::WriteCombineLayers() { memory_.WriteWord(evCombineLayers); }
void TEventPacket::WriteCopyLayer(int32_t layer) { WriteLayerEvent(evCopyLayer, layer); }
void TEventPacket::ReadCopyLayer(int32_t& layer) { layer = ReadLayer(); }

void TEventPacket::WriteMoveLayer(int32_t layer, int32_t position) {
  WriteLayerEvent(evMoveLayer, layer);
  memory_.WriteByte(uint8_t(position));
}

void TEventPacket::ReadMoveLayer(int32_t& layer, int32_t& position) {
  layer = ReadLayer();
  position = memory_.ReadByte();
}

void TEventPacket::WriteCombineLower(int32_t layer) { WriteLayerEvent(evCombineLower, layer); }
void TEventPacket::ReadCombineLower(int32_t& layer) { layer = ReadLayer(); }
void TEventPacket::WriteUndo(int32_t layer) { WriteLayerEvent(evUndo, layer); }
void TEventPacket::ReadUndo(int32_t& layer) { layer = ReadLayer(); }
void TEventPacket::WriteSelectLayer(int32_t layer) { WriteLayerEvent(evSelectLayer, layer); }
void TEventPacket::ReadSelectLayer(int32_t& layer) { layer = ReadLayer(); }

void TEventPacket::WriteLayerVisible(int32_t layer, bool visible) {
  WriteLayerEvent(evLayerVisible, layer);
  memory_.WriteByte(visible ? 1 : 0);
}

void TEventPacket::ReadLayerVisible(int32_t& layer, bool& visible) {
  layer = ReadLayer();
  // Only the value 1 means visible; any other byte hides the layer.
  visible = memory_.ReadByte() == 1;
}

void TEventPacket::WriteLayerOpacity(int32_t layer, int32_t opacity) {
  WriteLayerEvent(evLayerOpacity, layer);
  memory_.WriteByte(HeldByte(opacity));
}

void TEventPacket::ReadLayerOpacity(int32_t& layer, int32_t& opacity) {
  layer = ReadLayer();
  opacity = memory_.ReadByte();
}

void TEventPacket::WriteLayerBlend(int32_t layer, int32_t mode) {
  WriteLayerEvent(evLayerBlend, layer);
  memory_.WriteByte(ModeByte(mode));
}

void TEventPacket::ReadLayerBlend(int32_t& layer, int32_t& mode) {
  layer = ReadLayer();
  const uint8_t value = memory_.ReadByte();
  // As in ReadNewLayer, an invalid mode leaves the argument unchanged, though the layer has been
  // set.
  if (value <= 3) mode = value;
}

void TEventPacket::WriteLayerSolo(int32_t layer) { WriteLayerEvent(evLayerSolo, layer); }
void TEventPacket::ReadLayerSolo(int32_t& layer) { layer = ReadLayer(); }
void TEventPacket::WriteLayerFlipV(int32_t layer) { WriteLayerEvent(evLayerFlipV, layer); }
void TEventPacket::ReadLayerFlipV(int32_t& layer) { layer = ReadLayer(); }
void TEventPacket::WriteLayerMirror(int32_t layer) { WriteLayerEvent(evLayerMirror, layer); }
void TEventPacket::ReadLayerMirror(int32_t& layer) { layer = ReadLayer(); }
void TEventPacket::WriteLayerRotate180(int32_t layer) { WriteLayerEvent(evLayerRotate180, layer); }
void TEventPacket::ReadLayerRotate180(int32_t& layer) { layer = ReadLayer(); }
void TEventPacket::WriteLayerNegative(int32_t layer) { WriteLayerEvent(evLayerNegative, layer); }
void TEventPacket::ReadLayerNegative(int32_t& layer) { layer = ReadLayer(); }
void TEventPacket::WriteClearLayer(int32_t layer) { WriteLayerEvent(evClearLayer, layer); }
void TEventPacket::ReadClearLayer(int32_t& layer) { layer = ReadLayer(); }

void TEventPacket::WriteFillLayer(int32_t layer, uint32_t colour) {
  WriteLayerEvent(evFillLayer, layer);
  WriteColour(colour);
}

void TEventPacket::ReadFillLayer(int32_t& layer, uint32_t& colour) {
  layer = ReadLayer();
  colour = ReadColour();
}

void TEventPacket::WriteOffsetLayer(int32_t layer, int32_t dx, int32_t dy) {
  WriteLayerEvent(evOffsetLayer, layer);
  // Negative offsets go out in two's complement: -3 becomes 0xFFFD, and the signed read turns it
  // back into -3 before scaling.
  memory_.WriteWord(uint16_t(dx));
  memory_.WriteWord(uint16_t(dy));
}

void TEventPacket::ReadOffsetLayer(int32_t& layer, int32_t& dx, int32_t& dy) {
  layer = ReadLayer();
  dx = ReadScaledCoordinate();
  dy = ReadScaledCoordinate();
}

void TEventPacket::WriteClearRect(int32_t layer, int32_t x, int32_t y, int32_t width, int32_t height) {
  WriteLayerEvent(evClearRect, layer);
  for (const int32_t v : {x, y, width, height}) memory_.WriteWord(uint16_t(v));
}

void TEventPacket::ReadClearRect(int32_t& layer, int32_t& x, int32_t& y, int32_t& width, int32_t& height) {
  layer = ReadLayer();
  x = ReadScaledCoordinate();
  y = ReadScaledCoordinate();
  // The size is scaled by itself, not derived from the far edge: x 3 and width 3 at scale 0.5 give
  // 1 and 1.
  width = ReadScaledCoordinate();
  height = ReadScaledCoordinate();
}

void TEventPacket::WriteFillRect(int32_t layer, int32_t x, int32_t y, int32_t width, int32_t height,
                                 uint32_t colour) {
  WriteLayerEvent(evFillRect, layer);
  for (const int32_t v : {x, y, width, height}) memory_.WriteWord(uint16_t(v));
  WriteColour(colour);
}

void TEventPacket::ReadFillRect(int32_t& layer, int32_t& x, int32_t& y, int32_t& width, int32_t& height,
                                uint32_t& colour) {
  layer = ReadLayer();
  x = ReadScaledCoordinate();
  y = ReadScaledCoordinate();
  width = ReadScaledCoordinate();
  height = ReadScaledCoordinate();
  colour = ReadColour();
}

void TEventPacket::WritePolygonPoints(std::span<const TIntPoint> points) {
  // Points beyond the limit are dropped, and the count written is that of the points that follow;
  // a larger count would make the reader take the next event for points.
  const size_t count = std::min(points.size(), size_t(kMaxPolygonPoints));
  memory_.WriteWord(uint16_t(count));
  for (size_t i = 0; i < count; ++i) {
    memory_.WriteWord(uint16_t(points[i].X));
    memory_.WriteWord(uint16_t(points[i].Y));
  }
}

void TEventPacket::ReadPolygonPoints(std::vector<TIntPoint>& points) {
  const int32_t count = memory_.ReadWord();
  // Replaces what the vector held; a count of 0 empties it.
  points.resize(size_t(count));
  for (TIntPoint& p : points) {
    p.X = ReadScaledCoordinate();
    p.Y = ReadScaledCoordinate();
  }
}

void TEventPacket::WriteClearPolygon(int32_t layer, std::span<const TIntPoint> points) {
  WriteLayerEvent(evClearPolygon, layer);
  WritePolygonPoints(points);
}

void TEventPacket::ReadClearPolygon(int32_t& layer, std::vector<TIntPoint>& points) {
  layer = ReadLayer();
  ReadPolygonPoints(points);
}

void TEventPacket::WriteFillPolygon(int32_t layer, uint32_t colour, std::span<const TIntPoint> points) {
  WriteLayerEvent(evFillPolygon, layer);
  WriteColour(colour);
  WritePolygonPoints(points);
}

void TEventPacket::ReadFillPolygon(int32_t& layer, uint32_t& colour, std::vector<TIntPoint>& points) {
  layer = ReadLayer();
  colour = ReadColour();
  ReadPolygonPoints(points);
}

void TEventPacket::WriteLine(const TStroke& brush, int32_t tool, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  memory_.WriteWord(evLine);
  WriteBrushBlock(brush);
  // The opcode here is evLine, so the tool needs a word of its own, unlike in a stroke, whose
  // opcode names it.
  memory_.WriteWord(ToolWord(tool));
  for (const int32_t v : {x1, y1, x2, y2}) memory_.WriteWord(uint16_t(v));
}

void TEventPacket::ReadLine(TStroke& brush, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  ReadBrushBlock(brush);
  const uint16_t tool = memory_.ReadWord();
  // A word outside the stroke tools leaves the brush's present tool in place; the word is consumed
  // either way.
  if (tool <= kLastStrokeOpcode) brush.SetBrushTool(uint8_t(tool));
  x1 = ReadScaledCoordinate();
  y1 = ReadScaledCoordinate();
  x2 = ReadScaledCoordinate();
  y2 = ReadScaledCoordinate();
}

void TEventPacket::WriteNewCanvas(int32_t width, int32_t height) {
  memory_.WriteWord(evNewCanvas);
  memory_.WriteWord(uint16_t(width));
  memory_.WriteWord(uint16_t(height));
}

// Sides are read unsigned and truncated after scaling: 1001 at scale 0.5 gives 500, and a side of
// 1 gives 0.
void TEventPacket::ReadNewCanvas(int32_t& width, int32_t& height) {
  width = ReadScaledSize();
  height = ReadScaledSize();
}

void TEventPacket::WritePaperColor(uint32_t colour) {
  memory_.WriteWord(evPaperColor);
  WriteColour(colour);
}

void TEventPacket::ReadPaperColor(uint32_t& colour) { colour = ReadColour(); }

void TEventPacket::WriteCanvasSize(int32_t width, int32_t height, int32_t anchor) {
  memory_.WriteWord(evCanvasSize);
  memory_.WriteWord(uint16_t(width));
  memory_.WriteWord(uint16_t(height));
  memory_.WriteByte(HeldByte(anchor));
}

void TEventPacket::ReadCanvasSize(int32_t& width, int32_t& height, int32_t& anchor) {
  width = ReadScaledSize();
  height = ReadScaledSize();
  // The anchor is not a length, so it is read without scaling.
  anchor = memory_.ReadByte();
}

void TEventPacket::WriteResolution(int32_t width, int32_t height) {
  memory_.WriteWord(evResolution);
  memory_.WriteWord(uint16_t(width));
  memory_.WriteWord(uint16_t(height));
}

void TEventPacket::ReadResolution(int32_t& width, int32_t& height) {
  width = ReadScaledSize();
  height = ReadScaledSize();
}

void TEventPacket::WriteRotateRight() { memory_.WriteWord(evRotateRight); }
void TEventPacket::WriteRotateLeft() { memory_.WriteWord(evRotateLeft); }
void TEventPacket::WriteResetUndo() { memory_.WriteWord(evResetUndo); }
void TEventPacket::WriteResetLayerUndo(int32_t layer) { WriteLayerEvent(evResetLayerUndo, layer); }
void TEventPacket::ReadResetLayerUndo(int32_t& layer) { layer = ReadLayer(); }

void TEventPacket::WriteNewCanvas2(int32_t width, int32_t height) {
  // Same layout as evNewCanvas; only the opcode tells them apart, and ImportAndReplay refuses a
  // recording that starts with this one.
  memory_.WriteWord(evNewCanvas2);
  memory_.WriteWord(uint16_t(width));
  memory_.WriteWord(uint16_t(height));
}

void TEventPacket::ReadNewCanvas2(int32_t& width, int32_t& height) {
  width = ReadScaledSize();
  height = ReadScaledSize();
}

void TEventPacket::WriteFlipV() { memory_.WriteWord(evFlipV); }
void TEventPacket::WriteMirror() { memory_.WriteWord(evMirror); }
void TEventPacket::WriteRotate180() { memory_.WriteWord(evRotate180); }
void TEventPacket::WriteNegative() { memory_.WriteWord(evNegative); }

// A rejected source changes nothing here. An accepted one is kept up to the checked length, with
// reading set to the first opcode and no stroke open.
bool TEventPacket::CheckAndLoad(const TMyMemory& source, std::string* reason) {
  const TRecordingCheck check = CheckRecording(source.Memory(), source.Size());
  if (!check.Accepted) {
    if (reason != nullptr) *reason = check.Reason;
    return false;
  }
  // When the packet checks its own bytes they are cut in place, since clearing first would destroy
  // the data about to be copied.
  if (&source == &memory_) {
    memory_.Truncate(check.Length);
  } else {
    memory_.Clear();
    memory_.WriteBlock(source.Memory(), check.Length);
  }
  memory_.Rewind();
  inStroke_ = false;
  pointCounter_ = 0;
  return true;
}

bool TEventPacket::ExportFile(const std::string& fileName) const {
  TMyFile file;
  if (!file.CreateNew(fileName)) return false;
  const uint8_t* data = memory_.Memory();
  const int32_t size = memory_.Size();
  int32_t end = 0;
  bool ended = false;
  // Steps from event to event up to and including the first evEnd. An evNewCanvas of 6 bytes, an
  // evSelectLayer of 3 and the marker of 2 give an end of 11.
  while (!ended) {
    const TEventMeasure m = MeasureEvent(data + end, size - end);
    // An event that cannot be measured whole stops the walk. The events before it are still
    // written, but without an evEnd the result is false.
    if (m.Extent != TEventExtent::Whole) break;
    end += m.Length;
    ended = m.Opcode == evEnd;
  }
  const bool written = file.Write(data, end) == end;
  // Closed before the results are combined, so the file is closed even after a failed write; a
  // failure on closing counts as well.
  const bool closed = file.Close();
  return ended && written && closed;
}

bool TEventPacket::ImportFile(const std::string& fileName, std::string* reason) {
  // The file goes into a buffer of its own, so a failed load or check leaves the present recording
  // untouched.
  TMyMemory source(65536);
  if (!source.LoadFromFile(fileName)) {
    if (reason != nullptr) *reason = "cannot read the file";
    return false;
  }
  source.Rewind();
  return CheckAndLoad(source, reason);
}

}  // namespace quillora
