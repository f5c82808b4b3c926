#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quillora {

class TDrawingEngine;
class TPaper;

// What the layer window must do after an input.
enum class TLayerRefresh {
  None,
  List,         // redraw the list
  Full,         // the picture changed: recomposite, refresh everything
  OpacityDone,  // an opacity drag ended: redraw the drawing window
};

struct TLayerOutcome {
  TLayerRefresh Refresh = TLayerRefresh::None;
  bool Recorded = false;  // an event went into the local stream
  bool TimerOn = false;   // a row drag began: start the auto-scroll timer
  bool TimerOff = false;
};

struct TLayerScrollBar {
  bool Enabled = false;
  int32_t Max = 0;
  int32_t Page = 0;
  int32_t Position = 0;
};

// Where one row is drawn in the list, its top edge in list coordinates.
struct TLayerRowPlace {
  int32_t Layer = 0;
  int32_t Y = 0;
};

// What a tooltip names at a point of the list: the row's layer and the
// column under the pointer.
struct TLayerHint {
  enum class TColumn { Eye, Mode, Opacity, Picture };
  TColumn Column = TColumn::Picture;
  int32_t Layer = 0;
  bool Visible = true;
  int32_t Mode = 0;  // the blend mode
  int32_t OpacityPercent = 100;
};

// The layer window's list without the window: row geometry, hit test,
// scroll bar, the drop gap of a row drag, and what presses, moves and
// releases do to the document. Every change is applied and recorded in the
// local stream at once.
class TLayerList {
 public:
  static constexpr int32_t RowHeight = 50;
  static constexpr int32_t RowWidth = 175;
  static constexpr int32_t GapShift = 20;
  static constexpr int32_t AutoScrollStep = 10;

  // The scroll bar for Count rows in a list VisibleHeight high; the position
  // is kept when the bar stays enabled, else it becomes 0.
  static TLayerScrollBar ScrollBarFor(int32_t Count, int32_t VisibleHeight, int32_t Position);
  // Layer index under list point y at scroll position Scroll, or -1; x is not examined.
  static int32_t HitRow(int32_t LastIndex, int32_t Scroll, int32_t Y);
  // The opacity an opacity drag sets at x: 0 up to 116, 255 from 165.
  static uint8_t OpacityAt(int32_t X);
  // Left column of the red marker: 114 at opacity 0, 164 at 255.
  static int32_t MarkerX(uint8_t Opacity);
  // Layers per participant in a session; 1 offline.
  static int32_t LayersPerMember(const TPaper& Paper);
  // In a session, whether layer Index belongs to another participant.
  static bool OthersLayer(const TPaper& Paper, int32_t Index);

  int32_t Scroll() const { return Scroll_; }
  void SetScroll(int32_t Position) { Scroll_ = Position; }
  int32_t HitRow(const TPaper& Paper, int32_t Y) const;
  // The row and column at list point (X, Y); none off the rows.
  std::optional<TLayerHint> HintAt(const TPaper& Paper, int32_t X, int32_t Y) const;

  // Rows in drawing order (layer 0 first) with the drop gap applied.
  std::vector<TLayerRowPlace> Rows(const TPaper& Paper) const;
  // The drop gap is open: the dragged row floats at the pointer.
  bool GapOpen(const TPaper& Paper) const;

  TLayerOutcome Press(TDrawingEngine& Engine, int32_t X, int32_t Y, bool Ctrl);
  TLayerOutcome Move(TDrawingEngine& Engine, int32_t X, int32_t Y);
  TLayerOutcome Release(TDrawingEngine& Engine, int32_t Y);
  // A row drag's timer tick: the scroll change while the pointer is above
  // or below the list (ListHeight high).
  int32_t AutoScrollDelta(int32_t ListHeight) const;
  // The document went away: drags end.
  void Reset();

  bool OpacityDragging() const { return OpacityDragging_; }
  bool RowDragging() const { return RowDragging_; }
  int32_t DragX() const { return DragX_; }
  int32_t DragY() const { return DragY_; }
  int32_t DragLayer() const { return DragLayer_; }

 private:
  int32_t Scroll_ = 0;
  bool OpacityDragging_ = false;
  bool RowDragging_ = false;
  int32_t DragX_ = 0, DragY_ = 0;
  int32_t DragLayer_ = 0;
};

}  // namespace quillora

namespace quillora {

// The layer window's menu items, and which of them can run now.
enum class TLayerCommand {
  NewMultiply,
  NewAdd,
  NewSubtract,
  Delete,
  Combine,
  Copy,
  CombineLower,
  FlipVertical,
  Mirror,
  Negative,
  Rotate180,
};

// Null Engine: no drawing window is active.
bool LayerCommandEnabled(const TDrawingEngine* Engine, TLayerCommand Command);

struct TLayerCommandResult {
  bool Ran = false;
  // Combine found layers of different kinds: the user is warned.
  bool Refused = false;
};

// Records the command in the local stream and applies it to the layer stack;
// nothing while the command is not enabled. The caller recomposites and
// refreshes (a new empty layer needs only the list).
TLayerCommandResult RunLayerCommand(TDrawingEngine& Engine, TLayerCommand Command);

}  // namespace quillora
