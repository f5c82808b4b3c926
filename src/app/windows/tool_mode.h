#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/frame/key_state.h"
#include "core/true_canvas.h"
#include "core/true_canvas_dc.h"
#include "document/display.h"

namespace quillora {

// Tool numbers (the byte `Tool`); 0, 1, 6, 9 and 10 are no tools.
inline constexpr uint8_t kToolPen = 2;
inline constexpr uint8_t kToolRotate = 3;
inline constexpr uint8_t kToolHand = 4;
inline constexpr uint8_t kToolRect = 5;
inline constexpr uint8_t kToolLine = 7;
inline constexpr uint8_t kToolPolygon = 8;
inline constexpr uint8_t kToolMove = 11;
inline constexpr uint8_t kToolPick = 12;

// `Variant` of the rectangle and polygon tools.
inline constexpr uint8_t kVariantClear = 0;
inline constexpr uint8_t kVariantFill = 1;

// The palette picture: two columns and six rows of 30 x 25 cells.
inline constexpr int32_t kPaletteWidth = 63;
inline constexpr int32_t kPaletteHeight = 151;
inline constexpr int32_t kPaletteColumns = 2;
inline constexpr int32_t kPaletteRows = 6;
inline constexpr int32_t kPaletteCellWidth = 30;
inline constexpr int32_t kPaletteCellHeight = 25;

// The polygon tool's limit; lines and rectangles keep one point.
inline constexpr size_t kMaxPolygonPoints = 10001;

// Alpha of the black laid over the cells of the tools not chosen.
inline constexpr uint8_t kPaletteDarkenAlpha = 96;
inline constexpr uint32_t kPaletteFrameColour = 0xFFFF0000u;
inline constexpr uint8_t kPaletteFrameAlpha = 128;

// Which cursor the drawing window shows; the frame maps each to its cursor.
enum class TToolCursor { Point2, Spoit, SizeAll, HandPoint, Cross, Plus, Minus };

// Drag states: off, armed (by tool choice or held keys), dragging (after a press).
enum class TDragState : uint8_t { Off = 0, Armed = 1, Dragging = 2 };

// One palette cell: column 0 (left) or 1, row 0..5.
struct TPaletteCell {
  int32_t Column = 0, Row = 0;
  int32_t X() const { return Column == 0 ? 1 : 32; }
  int32_t Y() const { return 1 + 25 * Row; }
  friend bool operator==(const TPaletteCell&, const TPaletteCell&) = default;
};

struct TLayerOffset {
  int32_t DX = 0, DY = 0;
  friend bool operator==(const TLayerOffset&, const TLayerOffset&) = default;
};

// One one-pixel line of a rubber band, in window coordinates, ends included.
struct TBandLine {
  TViewPoint From, To;
  uint32_t Colour = 0;  // 0x000000 black or 0xFFFFFF white
  friend bool operator==(const TBandLine&, const TBandLine&) = default;
};

// What the drawing window does for one rubber-band step: show the picture
// rectangle Erase again (RefreshViewRect's arguments, picture coordinates),
// then draw Lines over it. Nothing at all when Erase is empty.
struct TRubberBand {
  std::optional<TViewRect> Erase;
  std::vector<TBandLine> Lines;
};

// The state of the drawing tools: the chosen tool, the temporary modes held
// keys switch on, the drag in progress and the points of the shape tools.
// Screen points are global cursor positions; picture points are picture
// pixels. Edits of the paper stay with the caller: the handlers only say
// what to do.
class TToolMode {
 public:
  // Picture is the 63 x 151 palette picture; a picture of another size is
  // cut or padded with black.
  explicit TToolMode(const TTC& Picture);

  // Shown by the tools window; PaintPalette draws it.
  TTCDC Palette;
  // The palette as drawn, captured once.
  TTCDC PalettePicture;

  uint8_t Tool() const { return Tool_; }
  uint8_t Variant() const { return Variant_; }
  bool PickArmed() const { return PickArmed_; }
  TDragState MoveState() const { return MoveState_; }
  TDragState PenWidthState() const { return PenWidthState_; }
  TDragState HandState() const { return HandState_; }
  TDragState RotateState() const { return RotateState_; }
  bool ZoomInArmed() const { return ZoomInArmed_; }
  bool ZoomOutArmed() const { return ZoomOutArmed_; }
  // The offset of the move drag, as the last move or the release computed it.
  TLayerOffset MoveOffset() const { return MoveOffset_; }

  std::span<const TViewPoint> Points() const { return Points_; }
  int32_t PointCount() const { return int32_t(Points_.size()); }
  bool ShapeReady() const { return ShapeReady_; }
  TViewPoint LastMouse() const { return LastMouse_; }

  void SetTool(uint8_t T);
  void SetVariant(uint8_t V) { Variant_ = V; }
  // A click on the palette at (X, Y).
  void PickTool(int32_t X, int32_t Y);

  static bool IsRotateResetCell(int32_t X, int32_t Y);
  static bool IsZoomInCell(int32_t X, int32_t Y);
  static bool IsZoomOutCell(int32_t X, int32_t Y);

  // The cell of tool and variant; none for tools the palette does not show.
  static std::optional<TPaletteCell> CellOf(uint8_t Tool, uint8_t Variant);
  // The cell shown as chosen, framed in red; every other cell is darkened.
  std::optional<TPaletteCell> CurrentCell() const { return CellOf(Tool_, Variant_); }
  // Draws Palette from PalettePicture and returns it for the window to show.
  const TTCDC& PaintPalette();

  // On every key down and up and on mouse release.
  void UpdateTemporaryModes(const THeldKeys& Keys);

  // Press handlers; P is the cursor's screen point.
  void HandPress(TViewPoint P, const THeldKeys& Keys);
  void RotatePress(TViewPoint P, const THeldKeys& Keys);
  void PenWidthPress(TViewPoint P, float BrushWidth);
  void MovePress(TViewPoint P, const THeldKeys& Keys);
  // Picture points.
  void PolygonPoint(TViewPoint PicturePoint, const THeldKeys& Keys);
  void LineStart(TViewPoint PicturePoint, const THeldKeys& Keys);
  void RectStart(TViewPoint PicturePoint, const THeldKeys& Keys);

  void HandRelease();
  void RotateRelease();
  void PenWidthRelease();
  // Ends a move drag at screen point P: the offset to apply to the active
  // layer (SaveUndo, OffsetLayer, recomposite, evOffsetLayer are the
  // caller's), or none when no move drag was in progress.
  std::optional<TLayerOffset> MoveRelease(TViewPoint P, const TDisplay& Display);

  // The drags, for each move of the pointer to screen point P; each says
  // whether the drawing window must act.
  // The offset to show the active layer shifted by.
  std::optional<TLayerOffset> MoveDrag(TViewPoint P, const TDisplay& Display);
  // True: set the scroll bars to Positions (moved in place for an upright
  // view; a rotated view moves its centre), RefreshView, DrawPreview.
  bool HandDrag(TViewPoint P, const THeldKeys& Keys, TDisplay& Display, TScrollPositions& Positions);
  // True: the display's angle (and centre) changed; hide the scroll bars and refresh.
  bool RotateDrag(TViewPoint P, TDisplay& Display, TViewSize Client);
  // The brush WIDTH to set, when the drag gives one within 0..200.
  std::optional<float> PenWidthDrag(TViewPoint P, const THeldKeys& Keys, const TDisplay& Display);

  void RemoveLastPoint();
  void DropPoints();
  // False when not applicable (not the polygon tool, or a key is down).
  bool FinishPolygon(const THeldKeys& Keys);

  // The rubber band of the shape tools for the mouse at window point Mouse.
  TRubberBand RubberBand(const TDisplay& Display, TViewSize Client, TViewPoint Mouse);

 private:
  void StatesOff();
  void StartShape(uint8_t ForTool, TViewPoint PicturePoint, const THeldKeys& Keys);
  TLayerOffset OffsetFor(TViewPoint P, const TDisplay& Display) const;

  uint8_t Tool_ = kToolPen;
  uint8_t Variant_ = kVariantClear;
  bool PickArmed_ = false;
  TDragState MoveState_ = TDragState::Off;
  TDragState PenWidthState_ = TDragState::Off;
  TDragState HandState_ = TDragState::Off;
  TDragState RotateState_ = TDragState::Off;
  bool ZoomInArmed_ = false;
  bool ZoomOutArmed_ = false;
  TViewPoint HandLast_;
  TViewPoint RotateLast_;
  TViewPoint MoveStart_;
  TLayerOffset MoveOffset_;
  TViewPoint PenWidthStart_;
  float PenWidthStartWidth_ = 0;
  TViewPoint LastMouse_;
  std::vector<TViewPoint> Points_;
  bool ShapeReady_ = false;
};

}  // namespace quillora
