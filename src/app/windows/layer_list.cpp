/*
 * Turns pointer input and menu commands into changes of a document's layer stack, and writes
 * matching events to the local stream so that a replay can repeat them. HitRow maps a point to a
 * layer and Rows maps layers to places, both with the highest index at the top and both offset by
 * Scroll_. A drag begins in Press, follows the pointer in Move and is recorded in Release. The
 * caller does the painting, scrolling and timer work, guided by the returned outcome. In a session
 * a layer's owner is computed from its index, so adding, deleting, combining or reordering layers
 * is refused there.
 */
#include "app/windows/layer_list.h"

#include <algorithm>

#include "events/drawing_engine.h"

namespace quillora {

namespace {

// Column edges are inclusive list x positions: the eye takes 0 to 24 and the mode 25 to 49.
constexpr int32_t kEyeRight = 24;
constexpr int32_t kModeRight = 49;
// The band that starts an opacity drag is wider than the scale in OpacityAt, which runs from 116
// to 165, so a press slightly past either end still takes hold.
constexpr int32_t kOpacityLeft = 108;
constexpr int32_t kOpacityRight = 172;

// LocalSlot must be a valid index here: a negative slot would become a huge size_t.
TEventPacket& LocalStream(TDrawingEngine& Engine) { return Engine.Streams[size_t(Engine.LocalSlot())]; }

}  // namespace

TLayerScrollBar TLayerList::ScrollBarFor(int32_t Count, int32_t VisibleHeight, int32_t Position) {
  TLayerScrollBar Bar;
  // When all rows fit, the default bar goes back: disabled, at position 0.
  if (VisibleHeight >= Count * RowHeight) return Bar;
  Bar.Enabled = true;
  Bar.Max = Count * RowHeight;
  Bar.Page = std::max(VisibleHeight, 0);
  // The last position shows the final page: 10 rows in a height of 300 give Max 500, Page 300 and
  // positions 0 to 200.
  Bar.Position = std::clamp(Position, 0, Bar.Max - Bar.Page);
  return Bar;
}

int32_t TLayerList::HitRow(int32_t LastIndex, int32_t Scroll, int32_t Y) {
  if (Y < 0) return -1;
  const int32_t Bottom = (LastIndex + 1) * RowHeight;
  const int32_t At = Y + Scroll;
  // Layer 0 is the bottom row, so the index is counted up from Bottom. With LastIndex 3 and no
  // scroll, Bottom is 200: y 0 gives 199 / 50 = 3 and y 50 gives 149 / 50 = 2.
  if (At > Bottom) return -1;
  // Truncating toward zero: the one line at At == Bottom still hits layer 0.
  return (Bottom - At - 1) / RowHeight;
}

uint8_t TLayerList::OpacityAt(int32_t X) {
  float B = float((X - 116) / 50.0);
  if (B < 0) B = 0;
  // Compared wider than a float, so the float nearest 0.98 already counts as full.
  if (static_cast<long double>(B) >= 0.98L) B = 1;
  // The fraction is cut off, not rounded: x 141 gives 0.5 and so 127. B lies within 0 to 1 by now,
  // so the result fits a byte.
  return uint8_t(int32_t(double(B) * 255));
}

int32_t TLayerList::MarkerX(uint8_t Opacity) { return 114 + int32_t(Opacity / 255.0 * 50); }

int32_t TLayerList::LayersPerMember(const TPaper& Paper) {
  const TLayerMng* Layers = Paper.Layers();
  if (Paper.Session() != 1 || !Layers || Paper.ParticipantCount() < 1) return 1;
  // Integer division, held at 1 or more because OthersLayer divides by it. With 8 layers and 4
  // participants each has 2, so layer 5 belongs to participant 5 / 2 = 2.
  return std::max(Layers->LayerCount() / Paper.ParticipantCount(), 1);
}

bool TLayerList::OthersLayer(const TPaper& Paper, int32_t Index) {
  return Paper.Session() == 1 && Index / LayersPerMember(Paper) != Paper.OwnParticipant();
}

int32_t TLayerList::HitRow(const TPaper& Paper, int32_t Y) const {
  return Paper.Layers() ? HitRow(Paper.Layers()->LastIndex(), Scroll_, Y) : -1;
}

bool TLayerList::GapOpen(const TPaper& Paper) const {
  if (!RowDragging_ || !Paper.Layers()) return false;
  // The target is found from the unshifted row geometry, so opening the gap does not change which
  // row is hit.
  const int32_t Target = HitRow(Paper, DragY_);
  return Target >= 0 && Target <= Paper.Layers()->LastIndex() && Target != DragLayer_;
}

std::vector<TLayerRowPlace> TLayerList::Rows(const TPaper& Paper) const {
  std::vector<TLayerRowPlace> Rows;
  const TLayerMng* Layers = Paper.Layers();
  if (!Layers) return Rows;
  const int32_t Last = Layers->LastIndex();
  const bool Gap = GapOpen(Paper);
  const int32_t Target = Gap ? HitRow(Paper, DragY_) : -1;
  for (int32_t i = 0; i <= Last; ++i) {
    int32_t Shift = 0;
    // The gap opens on the side where the layer will land. Dragging layer 0 to 2 of four
    // unscrolled rows leaves layer 3 at 0 and moves layer 2 from 50 to 70, a gap of 20 between
    // them.
    if (Gap && DragLayer_ < Target && i <= Target) Shift = GapShift;
    if (Gap && DragLayer_ > Target && i >= Target) Shift = -GapShift;
    Rows.push_back({i, RowHeight * (Last - i) - Scroll_ + Shift});
  }
  return Rows;
}

std::optional<TLayerHint> TLayerList::HintAt(const TPaper& Paper, int32_t X, int32_t Y) const {
  const TLayerMng* Layers = Paper.Layers();
  const int32_t Index = Layers ? HitRow(Paper, Y) : -1;
  if (Index < 0 || X < 0 || X >= RowWidth) return std::nullopt;
  TLayerHint Hint;
  Hint.Layer = Index;
  Hint.Visible = Layers->LayerVisible(Index);
  Hint.Mode = int32_t(Layers->LayerMode(Index));
  // Adding 127, half of 255, rounds to the nearest percent: opacity 2 gives 327 / 255 = 1.
  Hint.OpacityPercent = (Layers->LayerOpacity(Index) * 100 + 127) / 255;
  if (X <= kEyeRight)
    Hint.Column = TLayerHint::TColumn::Eye;
  else if (X <= kModeRight)
    Hint.Column = TLayerHint::TColumn::Mode;
  else if (X >= kOpacityLeft && X <= kOpacityRight)
    Hint.Column = TLayerHint::TColumn::Opacity;
  return Hint;
}

TLayerOutcome TLayerList::Press(TDrawingEngine& Engine, int32_t X, int32_t Y, bool Ctrl) {
  TPaper& Paper = Engine.Paper;
  TLayerMng* Layers = Paper.Layers();
  if (!Layers) return {};
  const int32_t Index = HitRow(Paper, Y);
  if (Index < 0) return {};
  const bool Session = Paper.Session() == 1;
  TEventPacket& Stream = LocalStream(Engine);

  if (X >= 0 && X <= kEyeRight) {
    if (Ctrl) {
      if (Session) return {};
      Stream.WriteLayerSolo(Index);
      Layers->SoloLayer(Index);
    } else {
      const bool Visible = !Layers->LayerVisible(Index);
      Stream.WriteLayerVisible(Index, Visible);
      Layers->SetLayerVisible(Index, Visible);
    }
    return {TLayerRefresh::Full, true};
  }
  if (X > kEyeRight && X <= kModeRight) {
    const TBlendMode Mode = Layers->LayerMode(Index);
    if (Mode == bmReserved) return {};
    // Cycles through the values 0, 1, 2 and back to 0; a reserved mode has already been turned
    // away.
    const auto Next = TBlendMode((Mode + 1) % 3);
    Stream.WriteLayerBlend(Index, Next);
    Layers->SetLayerMode(Index, Next);
    return {TLayerRefresh::Full, true};
  }
  const bool Active = Index == Layers->ActiveIndex();
  // Only the active row has a live opacity band; on another row the same press goes on to select
  // the layer. The value stays as it is until the first Move.
  if (Active && X >= kOpacityLeft && X <= kOpacityRight) {
    OpacityDragging_ = true;
    DragLayer_ = Index;
    return {};
  }
  if (X < 0 || X >= RowWidth) return {};
  if (!Active) {
    // In a session each participant activates only its own layers.
    if (Session && OthersLayer(Paper, Index)) return {TLayerRefresh::List};
    Stream.WriteSelectLayer(Index);
    Layers->SetActive(Index);
    return {TLayerRefresh::List, true};
  }
  // Moving a layer would change its index and with it its owner, so no row drag starts in a
  // session.
  if (Session) return {TLayerRefresh::List};
  RowDragging_ = true;
  DragX_ = X;
  DragY_ = Y;
  DragLayer_ = Index;
  TLayerOutcome Out{TLayerRefresh::List};
  Out.TimerOn = true;
  return Out;
}

TLayerOutcome TLayerList::Move(TDrawingEngine& Engine, int32_t X, int32_t Y) {
  TLayerMng* Layers = Engine.Paper.Layers();
  if (!Layers) return {};
  // Only the attribute while the pointer moves: recorded and recomposited at the release.
  if (OpacityDragging_) Layers->SetLayerOpacity(DragLayer_, OpacityAt(X));
  if (RowDragging_) {
    DragX_ = X;
    DragY_ = Y;
  }
  return {TLayerRefresh::List};
}

TLayerOutcome TLayerList::Release(TDrawingEngine& Engine, int32_t Y) {
  TLayerOutcome Out{TLayerRefresh::List};
  TLayerMng* Layers = Engine.Paper.Layers();
  if (!Layers) {
    Reset();
    return Out;
  }
  if (RowDragging_) {
    Out.TimerOff = true;
    RowDragging_ = false;
    const int32_t Target = HitRow(Engine.Paper, Y);
    // A drop off the rows or back on the dragged layer changes and records nothing.
    if (Target >= 0 && Target <= Layers->LastIndex() && Target != DragLayer_) {
      LocalStream(Engine).WriteMoveLayer(DragLayer_, Target);
      Layers->MoveLayer(DragLayer_, Target);
      Out.Refresh = TLayerRefresh::Full;
      Out.Recorded = true;
    }
  }
  if (OpacityDragging_) {
    LocalStream(Engine).WriteLayerOpacity(DragLayer_, Layers->LayerOpacity(Layers->ActiveIndex()));
    OpacityDragging_ = false;
    Out.Refresh = TLayerRefresh::OpacityDone;
    Out.Recorded = true;
  }
  return Out;
}

// Gives only the change and leaves Scroll_ alone. With a height of 300, a pointer at 320 gives 10
// and one at exactly 300 gives 0.
int32_t TLayerList::AutoScrollDelta(int32_t ListHeight) const {
  if (!RowDragging_) return 0;
  if (DragY_ < 0) return -AutoScrollStep;
  if (DragY_ > ListHeight) return AutoScrollStep;
  return 0;
}

void TLayerList::Reset() {
  OpacityDragging_ = false;
  RowDragging_ = false;
}

// ---- menu ----

bool LayerCommandEnabled(const TDrawingEngine* Engine, TLayerCommand Command) {
  if (!Engine || Engine->Replaying || !Engine->Paper.Layers()) return false;
  const TLayerMng& Layers = *Engine->Paper.Layers();
  // The commands blocked in a session change the number of layers, on which LayersPerMember
  // depends. The flips, negative and rotation keep it and stay enabled.
  const bool Blocked = Engine->Paper.Session() == 1;
  // Arguments for VisibleLayerInfo; only its return value is used here.
  TBlendMode Mode = bmMultiply;
  int32_t First = 0, Count = 0;
  switch (Command) {
    case TLayerCommand::NewMultiply:
    case TLayerCommand::NewAdd:
    case TLayerCommand::NewSubtract:
    case TLayerCommand::Copy: return !Blocked && Layers.CanAddLayer();
    case TLayerCommand::Delete: return !Blocked && Layers.CanDeleteLayer();
    case TLayerCommand::Combine: return !Blocked && Layers.VisibleLayerInfo(Mode, First, Count);
    case TLayerCommand::CombineLower: return !Blocked && Layers.CanCombineLower(Layers.ActiveIndex());
    case TLayerCommand::FlipVertical:
    case TLayerCommand::Mirror:
    case TLayerCommand::Negative:
    case TLayerCommand::Rotate180: return true;
  }
  return false;
}

TLayerCommandResult RunLayerCommand(TDrawingEngine& Engine, TLayerCommand Command) {
  TLayerCommandResult Result;
  if (!LayerCommandEnabled(&Engine, Command) || Engine.LocalStrokeOpen()) return Result;
  TLayerMng& Layers = *Engine.Paper.Layers();
  TEventPacket& Stream = LocalStream(Engine);
  // Taken before the switch, so the event and the edit name the same layer even if the edit
  // changes which one is active.
  const int32_t Active = Layers.ActiveIndex();
  Result.Ran = true;
  switch (Command) {
    case TLayerCommand::NewMultiply:
    case TLayerCommand::NewAdd:
    case TLayerCommand::NewSubtract: {
      // Relies on the three New commands being adjacent and in the order of the blend mode values:
      // NewSubtract gives 2.
      const auto Mode = TBlendMode(int(Command) - int(TLayerCommand::NewMultiply));
      Stream.WriteNewLayer(Mode);
      Layers.AddLayer(Mode);
      break;
    }
    case TLayerCommand::Delete:
      Stream.WriteDeleteLayer(Active);
      Layers.DeleteLayer(Active);
      break;
    case TLayerCommand::Combine:
      // Recorded before it is tried: a replay refuses it the same way.
      Stream.WriteCombineLayers();
      Result.Refused = !Layers.CombineVisible();
      // The undo reset is recorded and done even after a refusal, which keeps a replay in step.
      Stream.WriteResetUndo();
      Layers.ResetAllUndo();
      break;
    case TLayerCommand::Copy:
      Stream.WriteCopyLayer(Active);
      Layers.DuplicateLayer(Active);
      break;
    case TLayerCommand::CombineLower:
      Stream.WriteCombineLower(Active);
      Layers.CombineLower(Active);
      Stream.WriteResetUndo();
      Layers.ResetAllUndo();
      break;
    case TLayerCommand::FlipVertical:
      // Undo must be saved before the pixels change, or it would hold the flipped picture; the
      // three cases below follow the same rule.
      Layers.SaveUndo(Active);
      Stream.WriteLayerFlipV(Active);
      Layers.FlipLayerVertical(Active);
      break;
    case TLayerCommand::Mirror:
      Layers.SaveUndo(Active);
      Stream.WriteLayerMirror(Active);
      Layers.FlipLayerHorizontal(Active);
      break;
    case TLayerCommand::Negative:
      Layers.SaveUndo(Active);
      Stream.WriteLayerNegative(Active);
      Layers.NegateLayer(Active);
      break;
    case TLayerCommand::Rotate180:
      Layers.SaveUndo(Active);
      Layers.Rotate180Layer(Active);
      Stream.WriteLayerRotate180(Active);
      break;
  }
  return Result;
}

}  // namespace quillora
