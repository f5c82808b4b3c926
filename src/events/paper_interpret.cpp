/*
 * Applies one step of an event stream to the document: the next point of a stroke already under
 * way, or one whole new event. Interpret makes that choice, brings deferred working copies up to
 * date before an event, and lets InterpretEvent read the fields and change the layer stack, the
 * canvas or a stroke. Edits of one layer and polygons go through helpers that take the undo
 * snapshot before touching pixels. Events that repaint their own rectangle clear RefreshAll; for
 * the others the caller repaints everything.
 */
#include <vector>

#include "brush/coverage.h"
#include "events/paper.h"

namespace quillora {

namespace {

// Guards the casts to TBlendMode: a number outside bmMultiply to bmReserved is never cast, so an
// event carrying one is read but changes nothing.
bool KnownMode(int32_t Mode) { return Mode >= bmMultiply && Mode <= bmReserved; }

}  // namespace

bool TPaper::Interpret(TEventPacket& Packet, TStroke& Brush, TPaperView& View, uint16_t& Opcode,
                       bool& RefreshAll) {
  // One call applies one point. Brush must be the very object the stroke was begun with, because
  // StrokeTo and EndStroke find the open stroke by the brush's address.
  if (Packet.InStroke()) {
    float X = 0, Y = 0, P = 0;
    const bool Last = Packet.ReadStrokePoint(X, Y, P);
    StrokeTo(Brush, View, X, Y, P);
    // The last point closes the stroke, which copies the working copy into the layer and frees its
    // slot; the rectangle handed back is not needed here.
    if (Last) {
      int32_t RX, RY, RW, RH;
      EndStroke(Brush, View, RX, RY, RW, RH);
    }
    RefreshAll = false;
    return true;
  }
  RefreshAll = false;
  // An event that is not whole yet is left unread and Opcode keeps its old value; true lets the
  // caller try again later.
  if (!Packet.HasWholeEvent()) return true;
  // A full refresh is assumed from here on. Branches that show their own change, or change nothing
  // visible, turn it off.
  RefreshAll = true;
  Opcode = Packet.ReadOpcode();
  // Events may read or replace the working copies of open strokes.
  RebuildAllPending();
  bool Result = true;
  InterpretEvent(Packet, Brush, View, Opcode, RefreshAll, Result);
  return Result;
}

void TPaper::InterpretEvent(TEventPacket& Packet, TStroke& Brush, TPaperView& View, uint16_t Opcode,
                            bool& RefreshAll, bool& Result) {
  // Fields are always read, so a skipped or refused event still leaves the
  // packet at the next one. Nothing below acts on a layer that does not exist.
  const bool Offline = Session_ != 1;
  // The rows a session skips come from the event table.
  const bool Apply = Offline || !IsOfflineOnlyEvent(Opcode);
  TLayerMng* Stack = Layers_.get();
  // False without a document too, so the cases that test Has need no null check of Stack.
  auto Has = [&](int32_t Layer) { return Stack && Stack->HasLayer(Layer); };
  int32_t Layer = 0;

  if (IsStrokeOpcode(Opcode)) {
    // The tool is the low byte of the opcode. Tool and stroke head must both be in the brush
    // before BeginStroke, which takes the target layer from it.
    Brush.SetBrushTool(uint8_t(Opcode));
    float X = 0, Y = 0, P = 0;
    Packet.ReadStrokeBegin(Brush, X, Y, P);
    // A refusal needs no handling: the points that follow are still read from the packet, and
    // StrokeTo and EndStroke do nothing for a brush without an open stroke.
    BeginStroke(Brush, X, Y, P);
    // A head without points would otherwise leave its slot busy for good.
    if (!Packet.InStroke()) {
      int32_t RX, RY, RW, RH;
      EndStroke(Brush, View, RX, RY, RW, RH);
    }
    RefreshAll = false;
    return;
  }

  switch (Opcode) {
    case evNewLayer: {
      int32_t Mode = -1;  // the reader leaves a mode outside 0..3 unread
      Packet.ReadNewLayer(Mode);
      if (Apply && Stack && KnownMode(Mode)) Stack->AddLayer(TBlendMode(Mode));
      break;
    }
    case evDeleteLayer:
      Packet.ReadDeleteLayer(Layer);
      if (Apply && Has(Layer)) Stack->DeleteLayer(Layer);
      break;
    case evCombineLayers:
      Packet.ReadCombineLayers();
      if (Apply && Stack) Stack->CombineVisible();
      break;
    case evCopyLayer:
      Packet.ReadCopyLayer(Layer);
      if (Apply && Has(Layer)) Stack->DuplicateLayer(Layer);
      break;
    case evMoveLayer: {
      int32_t To = 0;
      Packet.ReadMoveLayer(Layer, To);
      if (Apply && Has(Layer) && Has(To)) Stack->MoveLayer(Layer, To);
      break;
    }
    case evCombineLower:
      Packet.ReadCombineLower(Layer);
      if (Apply && Has(Layer)) Stack->CombineLower(Layer);
      break;
    // Not held back by Apply, so it also runs in a session. Undo reports the rectangle it
    // restored, and only that part is recomposited and shown.
    case evUndo: {
      Packet.ReadUndo(Layer);
      RefreshAll = false;
      if (!Has(Layer)) break;
      int32_t X, Y, W, H;
      Stack->Undo(Layer, X, Y, W, H);
      RecompositeRect(X, Y, W, H);
      ShowRect(View, X, Y, W, H);
      break;
    }
    case evSelectLayer:
      // In a session the layer is only prepared for a working copy, as BeginStroke does before
      // painting, and the active layer stays as it was.
      Packet.ReadSelectLayer(Layer);
      RefreshAll = false;
      if (!Has(Layer)) break;
      // In a session the active layer is each participant's own choice.
      if (Offline)
        Stack->SetActive(Layer);
      else
        Stack->PrepareLayerSlot(Layer);
      break;
    // This event and the opacity, blend and solo events below do not consult Apply, so they take
    // effect in a session as well.
    case evLayerVisible: {
      bool Visible = false;
      Packet.ReadLayerVisible(Layer, Visible);
      if (Has(Layer)) Stack->SetLayerVisible(Layer, Visible);
      break;
    }
    case evLayerOpacity: {
      int32_t Opacity = 0;
      Packet.ReadLayerOpacity(Layer, Opacity);
      if (Has(Layer)) Stack->SetLayerOpacity(Layer, uint8_t(Opacity));
      break;
    }
    case evLayerBlend: {
      int32_t Mode = -1;
      Packet.ReadLayerBlend(Layer, Mode);
      if (Has(Layer) && KnownMode(Mode)) Stack->SetLayerMode(Layer, TBlendMode(Mode));
      break;
    }
    case evLayerSolo:
      Packet.ReadLayerSolo(Layer);
      if (Has(Layer)) Stack->SoloLayer(Layer);
      break;
    // The edits of a single layer share InterpretLayerEdit, which tests the layer and takes the
    // snapshot. Arguments an edit has no use for are passed as 0.
    case evLayerFlipV:
      Packet.ReadLayerFlipV(Layer);
      InterpretLayerEdit(Opcode, Layer, 0, 0, 0);
      break;
    case evLayerMirror:
      Packet.ReadLayerMirror(Layer);
      InterpretLayerEdit(Opcode, Layer, 0, 0, 0);
      break;
    case evLayerRotate180:
      Packet.ReadLayerRotate180(Layer);
      InterpretLayerEdit(Opcode, Layer, 0, 0, 0);
      break;
    case evLayerNegative:
      Packet.ReadLayerNegative(Layer);
      InterpretLayerEdit(Opcode, Layer, 0, 0, 0);
      break;
    case evClearLayer:
      Packet.ReadClearLayer(Layer);
      InterpretLayerEdit(Opcode, Layer, 0, 0, 0);
      break;
    case evFillLayer: {
      uint32_t Colour = 0;
      Packet.ReadFillLayer(Layer, Colour);
      InterpretLayerEdit(Opcode, Layer, Colour, 0, 0);
      break;
    }
    case evOffsetLayer: {
      int32_t DX = 0, DY = 0;
      Packet.ReadOffsetLayer(Layer, DX, DY);
      InterpretLayerEdit(Opcode, Layer, 0, DX, DY);
      break;
    }
    case evClearRect:
    case evFillRect: {
      int32_t X = 0, Y = 0, W = 0, H = 0;
      uint32_t Colour = 0;
      if (Opcode == evClearRect)
        Packet.ReadClearRect(Layer, X, Y, W, H);
      else
        Packet.ReadFillRect(Layer, X, Y, W, H, Colour);
      // Cleared before the layer test, so an event for a layer that does not exist costs no
      // repaint.
      RefreshAll = false;
      if (!Has(Layer)) break;
      // The snapshot must come before the pixels change and cover the same rectangle, or an undo
      // could not bring the old pixels back.
      Stack->SaveUndoRect(Layer, X, Y, W, H);
      if (Opcode == evClearRect)
        Stack->ClearLayerRect(Layer, X, Y, W, H);
      else
        Stack->FillLayerRect(Layer, X, Y, W, H, Colour);
      RecompositeRect(X, Y, W, H);
      ShowRect(View, X, Y, W, H);
      break;
    }
    case evClearPolygon:
    case evFillPolygon:
      InterpretPolygon(Packet, View, Opcode == evFillPolygon);
      RefreshAll = false;
      break;
    case evLine: {
      int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
      // The line is begun, drawn and ended within DrawStraightStroke, so no stroke stays open for
      // later points, and it refreshes its own rectangle.
      Packet.ReadLine(Brush, X1, Y1, X2, Y2);
      DrawStraightStroke(Brush, View, X1, Y1, X2, Y2);
      RefreshAll = false;
      break;
    }
    case evNewCanvas: {
      int32_t W = 0, H = 0;
      Packet.ReadNewCanvas(W, H);
      // A successful NewDocument frees the layer stack that Stack points to, so Stack must not be
      // used after this call.
      if (Apply) NewDocument("NONAME", W, H);
      break;
    }
    case evPaperColor: {
      uint32_t Colour = 0;
      Packet.ReadPaperColor(Colour);
      // RefreshAll stays true, since the paper colour lies under the whole composite.
      if (Apply && Stack) Stack->SetPaperColor(Colour);
      break;
    }
    case evCanvasSize: {
      int32_t W = 0, H = 0, Anchor = 0;
      Packet.ReadCanvasSize(W, H, Anchor);
      // A size outside 1..5000 per side is refused without stopping the stream: Result stays true
      // and the next event follows.
      if (Apply) ChangeCanvasSize(W, H, Anchor);
      break;
    }
    case evResolution: {
      int32_t W = 0, H = 0;
      Packet.ReadResolution(W, H);
      if (Apply) Rescale(W, H);
      break;
    }
    case evRotateRight:
      Packet.ReadRotateRight();
      if (Apply) RotateCanvas(true);
      break;
    case evRotateLeft:
      Packet.ReadRotateLeft();
      if (Apply) RotateCanvas(false);
      break;
    case evResetUndo:
      Packet.ReadResetUndo();
      if (Apply && Stack) Stack->ResetAllUndo();
      break;
    case evResetLayerUndo:
      Packet.ReadResetLayerUndo(Layer);
      // Unlike the reset of all the rings above, this one does not depend on Apply.
      if (Has(Layer)) Stack->ResetUndo(Layer);
      break;
    case evFlipV:
      Packet.ReadFlipV();
      if (Apply && Stack) Stack->FlipVisibleVertical();
      break;
    case evMirror:
      Packet.ReadMirror();
      if (Apply && Stack) Stack->FlipVisibleHorizontal();
      break;
    case evRotate180:
      Packet.ReadRotate180();
      if (Apply && Stack) Stack->Rotate180Visible();
      break;
    case evNegative:
      Packet.ReadNegative();
      if (Apply && Stack) Stack->NegateVisible();
      break;
    default:
      // evEnd, evNewCanvas2 and words that are no event: only the opcode was read.
      Result = false;
      break;
  }
}

// The caller has already read the event's fields, so returning early for a missing layer leaves
// the packet at the next event.
void TPaper::InterpretLayerEdit(uint16_t Opcode, int32_t Layer, uint32_t Colour, int32_t DX, int32_t DY) {
  if (!Layers_ || !Layers_->HasLayer(Layer)) return;
  TLayerMng& Stack = *Layers_;
  // Taken before the switch, so that the undo ring holds the layer as it was before the edit.
  Stack.SaveUndo(Layer);
  switch (Opcode) {
    case evLayerFlipV: Stack.FlipLayerVertical(Layer); break;
    case evLayerMirror: Stack.FlipLayerHorizontal(Layer); break;
    case evLayerRotate180: Stack.Rotate180Layer(Layer); break;
    case evLayerNegative: Stack.NegateLayer(Layer); break;
    case evClearLayer: Stack.ClearLayer(Layer); break;
    // Selection_ needs no test of its own: NewDocument provides it along with the layer stack,
    // which was checked above.
    case evFillLayer: Stack.FillLayer(Selection_->CurrentEntry(), Layer, Colour); break;
    case evOffsetLayer: Stack.OffsetLayer(Layer, DX, DY); break;
    default: break;
  }
}

// Reads the whole polygon before any test, so that a refused one still leaves the packet at the
// next event. An empty point list has no bounds and ends here.
void TPaper::InterpretPolygon(TEventPacket& Packet, TPaperView& View, bool Fill) {
  int32_t Layer = 0;
  uint32_t Colour = 0;
  std::vector<TIntPoint> Read;
  if (Fill)
    Packet.ReadFillPolygon(Layer, Colour, Read);
  else
    Packet.ReadClearPolygon(Layer, Read);
  if (!Layers_ || !Layers_->HasLayer(Layer) || Read.empty()) return;
  std::vector<TPoint> Points(Read.size());
  for (size_t i = 0; i < Read.size(); ++i) Points[i] = {Read[i].X, Read[i].Y};
  const int32_t Count = int32_t(Points.size());
  int32_t X, Y, W, H;
  // This one rectangle serves the snapshot, the recomposition and the showing, so it has to
  // enclose every pixel the polygon can change.
  PolygonBounds(Points, Count, X, Y, W, H);
  Layers_->SaveUndoRect(Layer, X, Y, W, H);
  if (Fill)
    Layers_->FillLayerPolygon(Layer, *Selection_, Points, Count, Colour);
  else
    Layers_->ClearLayerPolygon(Layer, *Selection_, Points, Count);
  RecompositeRect(X, Y, W, H);
  ShowRect(View, X, Y, W, H);
}

}  // namespace quillora
