#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brush/stroke.h"
#include "core/true_canvas_dc.h"
#include "document/display.h"
#include "document/layer_stack.h"
#include "document/selection.h"
#include "events/event_packet.h"
#include "events/paper_view.h"

namespace quillora {

// Canvas sides a document may have, also after a replay scale.
inline constexpr int32_t kMinCanvasSide = 1;
inline constexpr int32_t kMaxCanvasSide = 5000;

constexpr bool CanvasSizeFits(int32_t Width, int32_t Height) {
  return Width >= kMinCanvasSide && Width <= kMaxCanvasSide && Height >= kMinCanvasSide &&
         Height <= kMaxCanvasSide;
}

// Whether every canvas event (evNewCanvas, evNewCanvas2, evCanvasSize,
// evResolution) of the recording in Data[0..Size) names a size of 1..5000 per
// side once multiplied by Scale, as the packet's readers scale it. Events are
// walked up to the first evEnd or the first word that is no event; a short
// last event ends the walk. Importers refuse a recording that fails this up
// front, where the interpreter would otherwise skip its canvas events.
bool RecordingCanvasFits(const uint8_t* Data, int32_t Size, float Scale);

class TPaper;

// A short readable account of the document, for replay logs and their
// reviews: a first line with the size, paper colour, active layer, layer
// count and a checksum of the composite, then one line per layer with its
// mode, opacity, visibility, tile count, pixel checksum and undo depth.
// Checksums cover the colour bytes of the picture area only. "no document"
// before NewDocument.
std::string DescribeDocument(const TPaper& Paper);

// The document of one drawing window: the layer stack, the selection, the
// view state and the canvases the picture is shown through, the strokes in
// flight, the geometry changes of the whole canvas, and the event
// interpreter that applies recordings and the streams of other participants.
//
// Until NewDocument there are no layers: every operation that needs them
// does nothing, and the canvases keep their start-up size.
class TPaper {
 public:
  TPaper();
  TPaper(const TPaper&) = delete;
  TPaper& operator=(const TPaper&) = delete;
  ~TPaper();

  // ---- the document ----
  // Replaces (and frees) any earlier layer stack and selection; open strokes
  // are forgotten. A size outside 1..5000 per side changes nothing (false).
  bool NewDocument(const std::string& Name, int32_t Width, int32_t Height);
  bool HasDocument() const { return Layers_ != nullptr; }
  // Composite sized and filled with 0xFFFFFF, selection re-sized. The layer
  // stack is the caller's. A size outside 1..5000 per side changes nothing.
  bool ResizeBuffers(int32_t Width, int32_t Height);
  // The layer stack's picture size; 0 before NewDocument.
  int32_t Width() const;
  int32_t Height() const;

  // Null before NewDocument.
  TLayerMng* Layers() { return Layers_.get(); }
  const TLayerMng* Layers() const { return Layers_.get(); }
  TSelectMng* Selection() { return Selection_.get(); }
  const TSelectMng* Selection() const { return Selection_.get(); }

  TDisplay& Display() { return Display_; }
  const TDisplay& Display() const { return Display_; }
  TTCDC& Composite() { return Composite_; }
  const TTCDC& Composite() const { return Composite_; }
  TTCDC& ViewBuffer() { return ViewBuffer_; }
  const TTCDC& ViewBuffer() const { return ViewBuffer_; }
  // Sized by the preview window; the paper keeps the preview current. The
  // parts that changes have left behind are brought up to date when the
  // preview is taken, so a replay that shows its preview twice a second
  // scales the picture twice a second, not once per stroke point; the const
  // form gives it as it was last brought up to date.
  TTCDC& PreviewFrame() { return PreviewFrame_; }
  const TTCDC& PreviewFrame() const { return PreviewFrame_; }
  TTCDC& Preview() {
    UpdatePendingPreview();
    return Preview_;
  }
  const TTCDC& Preview() const { return Preview_; }

  const std::string& Name() const { return Name_; }
  void SetName(const std::string& Name) { Name_ = Name; }
  bool Converted() const { return Converted_; }
  void SetConverted(bool Value) { Converted_ = Value; }
  // 0 offline, 1 in a session.
  uint8_t Session() const { return Session_; }
  void SetSession(uint8_t Value) { Session_ = Value; }
  int32_t OwnParticipant() const { return OwnParticipant_; }
  void SetOwnParticipant(int32_t Value) { OwnParticipant_ = Value; }
  int32_t ParticipantCount() const { return ParticipantCount_; }
  void SetParticipantCount(int32_t Value) { ParticipantCount_ = Value; }

  // ---- composition and showing ----
  void RecompositeAll();
  void RecompositeRect(int32_t X, int32_t Y, int32_t W, int32_t H);
  // The move tool's live view: layer Layer drawn moved by (DX, DY).
  void RecompositeShifted(int32_t Layer, int32_t DX, int32_t DY);
  // Rectangle with left and top inclusive, right and bottom exclusive,
  // recomposited with the brush's layer drawn from its working copy (rebuilt
  // first for the pen and blur2), then previewed and shown.
  void StrokeRefresh(TPaperView& View, const TStroke& Brush, int32_t Left, int32_t Top, int32_t Right,
                     int32_t Bottom);
  void ShowRect(TPaperView& View, int32_t X, int32_t Y, int32_t W, int32_t H);
  void PaintWindow(TPaperView& View);
  void UpdatePreview();
  void UpdatePreviewRect(int32_t X, int32_t Y, int32_t W, int32_t H);
  // Stroke steps only mark what they change in the preview; this brings the
  // marked part up to date (Preview() does it too).
  void UpdatePendingPreview();

  // Headless: while on, nothing is shown, so changed rectangles are neither
  // composited nor previewed, and the pen's and blur2's working copies are
  // rebuilt once per stroke, where its end copies them into the layer.
  // Turning it off brings the working copies, the whole composite and the
  // preview up to date. The layers, their undo rings and thumbnails, the
  // recording and the final picture are those of a paper that showed every
  // step.
  void SetHeadless(bool On);
  bool Headless() const { return Headless_; }

  // ---- strokes ----
  // A stroke is open from BeginStroke to EndStroke on the layer the brush
  // named at BeginStroke. A brush whose layer does not exist opens nothing
  // (false), and StrokeTo and EndStroke with a brush that has no open stroke
  // do nothing.
  bool BeginStroke(TStroke& Brush, float X, float Y, float Pressure);
  void StrokeTo(TStroke& Brush, TPaperView& View, float X, float Y, float Pressure);
  // The stroke's rectangle (X, Y, W, H) copied into the layer, which took an
  // undo snapshot of it; false and a zero rectangle when nothing was open.
  bool EndStroke(TStroke& Brush, TPaperView& View, int32_t& X, int32_t& Y, int32_t& W, int32_t& H);
  bool StrokeOpen(const TStroke& Brush) const;
  // A straight stroke with pressure 1 at both ends.
  void DrawStraightStroke(TStroke& Brush, TPaperView& View, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);

  // ---- canvas geometry; no undo snapshot is taken, the undo rings are emptied ----
  // Anchor 0..8 places the old picture (0 and any value above 8: top left).
  // A new size outside 1..5000 per side changes nothing (false).
  bool ChangeCanvasSize(int32_t Width, int32_t Height, int32_t Anchor);
  bool Rescale(int32_t Width, int32_t Height);
  bool RotateCanvas(bool Clockwise);

  // ---- the interpreter ----
  // Applies the next event of Packet, or the next point of its open stroke,
  // with Brush as the slot's brush. Opcode is written only when an event
  // starts; RefreshAll tells the caller to recomposite and repaint
  // everything. False to stop: evEnd, evNewCanvas2 or a word that is no event.
  bool Interpret(TEventPacket& Packet, TStroke& Brush, TPaperView& View, uint16_t& Opcode, bool& RefreshAll);

  // ---- figures ----
  int64_t MemoryUsage() const;
  std::string CaptionText() const;

 private:
  // Part of one tile, left and top inclusive, right and bottom exclusive.
  struct TTileBox {
    int32_t Left, Top, Right, Bottom;
  };
  struct TOpenStroke {
    const TStroke* Brush = nullptr;
    int32_t Layer = 0;
    // Headless: per slot of the working copy, what the stroke's segments
    // changed since its last rebuild.
    std::map<int32_t, TTileBox> PendingRebuild;
  };

  TOpenStroke* FindOpenStroke(const TStroke& Brush);
  const TOpenStroke* FindOpenStroke(const TStroke& Brush) const;
  // Rebuilds the pen's and blur2's working copy over the rectangle.
  void FinishSegment(const TStroke& Brush, int32_t Layer, int32_t X, int32_t Y, int32_t W, int32_t H);
  // Headless: marks the rectangle for the stroke's rebuild.
  void DeferRebuild(TOpenStroke& Open, int32_t X, int32_t Y, int32_t W, int32_t H);
  void RebuildPending(TOpenStroke& Open);
  // Every open stroke's pending rebuild but Except's, before anything else
  // reads or writes the working copies.
  void RebuildAllPending(const TStroke* Except = nullptr);
  void MarkPreview(int32_t X, int32_t Y, int32_t W, int32_t H);
  void StrokeRefreshLayer(TPaperView& View, const TStroke& Brush, int32_t Layer, int32_t Left, int32_t Top,
                          int32_t Right, int32_t Bottom);
  // The shared frame of the geometry changes: every layer's pixels, held in
  // a canvas of the old size over its empty colour, turned into a canvas of
  // the new size by Transform(old, new).
  template <class Fn>
  bool ChangeGeometry(int32_t NewWidth, int32_t NewHeight, Fn&& Transform);
  void InterpretEvent(TEventPacket& Packet, TStroke& Brush, TPaperView& View, uint16_t Opcode, bool& RefreshAll,
                      bool& Result);
  void InterpretLayerEdit(uint16_t Opcode, int32_t Layer, uint32_t Colour, int32_t DX, int32_t DY);
  void InterpretPolygon(TEventPacket& Packet, TPaperView& View, bool Fill);

  std::string Name_;
  bool Converted_ = false;
  uint8_t Session_ = 0;
  int32_t OwnParticipant_ = 0;
  int32_t ParticipantCount_ = 0;
  TTCDC Composite_;
  TTCDC ViewBuffer_;
  TTCDC PreviewFrame_;
  TTCDC Preview_;
  std::unique_ptr<TLayerMng> Layers_;
  std::unique_ptr<TSelectMng> Selection_;
  TDisplay Display_;
  std::vector<TOpenStroke> OpenStrokes_;
  bool Headless_ = false;
  // The part of the preview that the composite has moved away from.
  bool PreviewPending_ = false;
  int32_t PreviewLeft_ = 0, PreviewTop_ = 0, PreviewRight_ = 0, PreviewBottom_ = 0;
};

}  // namespace quillora
