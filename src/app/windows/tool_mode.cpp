/*
 * Turns palette clicks, held keys and pointer moves into tool state, and works out how the view,
 * layer or brush should change. A drag runs from Off through Armed to Dragging: a palette click or
 * UpdateTemporaryModes arms it, a press handler records its start point, the drag methods compute
 * from that point, and the release re-arms it only if its tool is still chosen. Pen width has no
 * tool, so its release goes back to Off. The shape tools instead collect picture points in
 * Points_, which RubberBand turns into window lines.
 */
#include "app/windows/tool_mode.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillora {

namespace {

int32_t Trunc32(double V) {
  if (std::isnan(V)) return 0;
  // Casting a double outside the int32_t range is undefined, so the clamp comes first; the cast
  // then drops the fraction towards zero, -2.5 giving -2.
  return int32_t(std::clamp(V, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max())));
}

bool In(int32_t V, int32_t Lo, int32_t Hi) { return V >= Lo && V <= Hi; }
bool LeftColumn(int32_t X) { return In(X, 1, 31); }
bool RightColumn(int32_t X) { return In(X, 32, 62); }

float ZoomOf(const TDisplay& Display) { return float(Display.ZoomFactor()); }

// A black line and its white neighbour: below a flat line, right of a steep one.
void AddBandLine(std::vector<TBandLine>& Lines, TViewPoint A, TViewPoint B) {
  // Widening to 64 bits keeps the difference of far-apart points from overflowing. A line from 0,
  // 0 to 10, 3 is flat and gets its white copy one row lower; an exact diagonal counts as steep.
  const bool flat = std::abs(int64_t(A.X) - B.X) > std::abs(int64_t(A.Y) - B.Y);
  const int32_t ox = flat ? 0 : 1, oy = flat ? 1 : 0;
  Lines.push_back({A, B, 0x000000});
  Lines.push_back({{A.X + ox, A.Y + oy}, {B.X + ox, B.Y + oy}, 0xFFFFFF});
}

}  // namespace

TToolMode::TToolMode(const TTC& Picture) {
  PalettePicture.SetSize(kPaletteWidth, kPaletteHeight);
  PalettePicture.Fill(0);
  Picture.CopyTo(PalettePicture, 0, 0, kPaletteWidth, kPaletteHeight, 0, 0);
  Palette.SetSize(kPaletteWidth, kPaletteHeight);
  PalettePicture.CopyAllTo(Palette, 0, 0);
}

void TToolMode::StatesOff() {
  PickArmed_ = false;
  MoveState_ = PenWidthState_ = HandState_ = RotateState_ = TDragState::Off;
  ZoomInArmed_ = ZoomOutArmed_ = false;
}

// Also ends a drag in progress, so a tool that starts armed must be armed after this call, as
// PickTool does.
void TToolMode::SetTool(uint8_t T) {
  Tool_ = T;
  ShapeReady_ = false;
  Points_.clear();
  StatesOff();
}

void TToolMode::PickTool(int32_t X, int32_t Y) {
  // Runs even when the click hits no cell: modes and drags end, but tool and points stay.
  StatesOff();
  const bool l = LeftColumn(X), r = RightColumn(X);
  // The rows between cells choose nothing, Y 50 for instance, except that Y 25 still counts as the
  // pen in the left column.
  if (l && Y < 26) {
    SetTool(kToolPen);
  } else if (r && In(Y, 1, 24)) {
    SetTool(kToolMove);
    MoveState_ = TDragState::Armed;
  } else if (l && In(Y, 26, 49)) {
    SetTool(kToolPick);
    PickArmed_ = true;
  } else if (r && In(Y, 26, 49)) {
    SetTool(kToolLine);
  } else if ((l || r) && In(Y, 51, 74)) {
    SetTool(kToolRect);
    Variant_ = l ? kVariantFill : kVariantClear;
  } else if ((l || r) && In(Y, 76, 99)) {
    SetTool(kToolPolygon);
    Variant_ = l ? kVariantFill : kVariantClear;
  } else if (l && In(Y, 101, 124)) {
    SetTool(kToolHand);
    HandState_ = TDragState::Armed;
  } else if (r && In(Y, 101, 124)) {
    SetTool(kToolRotate);
    RotateState_ = TDragState::Armed;
  }
}

bool TToolMode::IsRotateResetCell(int32_t X, int32_t Y) { return RightColumn(X) && In(Y, 26, 49); }
bool TToolMode::IsZoomInCell(int32_t X, int32_t Y) { return LeftColumn(X) && In(Y, 126, 149); }
bool TToolMode::IsZoomOutCell(int32_t X, int32_t Y) { return RightColumn(X) && In(Y, 126, 149); }

std::optional<TPaletteCell> TToolMode::CellOf(uint8_t Tool, uint8_t Variant) {
  const int32_t variantColumn = Variant == kVariantFill ? 0 : 1;
  switch (Tool) {
    case kToolPen: return TPaletteCell{0, 0};
    case kToolMove: return TPaletteCell{1, 0};
    case kToolPick: return TPaletteCell{0, 1};
    case kToolLine: return TPaletteCell{1, 1};
    case kToolRect: return TPaletteCell{variantColumn, 2};
    case kToolPolygon: return TPaletteCell{variantColumn, 3};
    case kToolHand: return TPaletteCell{0, 4};
    case kToolRotate: return TPaletteCell{1, 4};
    default: return std::nullopt;
  }
}

const TTCDC& TToolMode::PaintPalette() {
  // Starting from the untouched picture keeps the blends from adding up over repeated calls.
  PalettePicture.CopyAllTo(Palette, 0, 0);
  const std::optional<TPaletteCell> current = CurrentCell();
  for (int32_t row = 0; row < kPaletteRows; ++row)
    for (int32_t column = 0; column < kPaletteColumns; ++column) {
      const TPaletteCell cell{column, row};
      if (cell == current) continue;
      Palette.BlendFillRect(cell.X(), cell.Y(), kPaletteCellWidth, kPaletteCellHeight, 0, kPaletteDarkenAlpha);
    }
  if (!current) return Palette;
  // Four unsmoothed lines, ends included; the corners they share are blended twice.
  const int32_t x = current->X(), y = current->Y();
  const auto hline = [this](int32_t X0, int32_t X1, int32_t Y) {
    for (int32_t i = X0; i <= X1; ++i) Palette.BlendPixel(i, Y, kPaletteFrameColour, kPaletteFrameAlpha);
  };
  const auto vline = [this](int32_t X, int32_t Y0, int32_t Y1) {
    for (int32_t i = Y0; i <= Y1; ++i) Palette.BlendPixel(X, i, kPaletteFrameColour, kPaletteFrameAlpha);
  };
  hline(x, x + 29, y);
  vline(x, y + 1, y + 23);
  hline(x, x + 29, y + 23);
  vline(x + 29, y, y + 23);
  return Palette;
}

void TToolMode::UpdateTemporaryModes(const THeldKeys& Keys) {
  // A chosen tool keeps its own state when the keys are let go; a mode borrowed through keys ends
  // here, even in the middle of its drag.
  if (Keys.NoModifier()) {
    PenWidthState_ = TDragState::Off;
    ZoomInArmed_ = ZoomOutArmed_ = false;
    if (Tool_ != kToolHand) HandState_ = TDragState::Off;
    if (Tool_ != kToolRotate) RotateState_ = TDragState::Off;
    if (Tool_ != kToolPick) PickArmed_ = false;
    if (Tool_ != kToolMove) MoveState_ = TDragState::Off;
  }
  // Tested first, so that Ctrl with Space does not arm the hand. Alt sets the zoom-out flag beside
  // the zoom-in flag, and both last until NoModifier() holds or StatesOff runs.
  if (Keys.Ctrl && Keys.Space) {
    ZoomInArmed_ = true;
    if (Keys.Alt) ZoomOutArmed_ = true;
    return;
  }
  // The Off test keeps a repeated key event from throwing a running drag back to Armed. Once pen
  // width is armed, Ctrl with Alt falls through to the next test, which does not arm rotation
  // while Ctrl is down.
  if (Keys.Ctrl && PenWidthState_ == TDragState::Off) {
    if (Keys.Alt) PenWidthState_ = TDragState::Armed;
    return;
  }
  if (Keys.Alt && RotateState_ == TDragState::Off) {
    if (!Keys.Ctrl) RotateState_ = TDragState::Armed;
    return;
  }
  // Alt with Space gets here only once rotation is on, so both modes can be armed together;
  // HandPress then refuses while Alt is down and RotatePress while Space is.
  if (Keys.Space && HandState_ == TDragState::Off) HandState_ = TDragState::Armed;
}

void TToolMode::HandPress(TViewPoint P, const THeldKeys& Keys) {
  if ((Tool_ == kToolHand || HandState_ == TDragState::Armed) && !Keys.Alt) {
    HandLast_ = P;
    HandState_ = TDragState::Dragging;
  }
}

void TToolMode::RotatePress(TViewPoint P, const THeldKeys& Keys) {
  if ((Tool_ == kToolRotate || RotateState_ == TDragState::Armed) && !Keys.Ctrl && !Keys.Space) {
    RotateLast_ = P;
    RotateState_ = TDragState::Dragging;
  }
}

void TToolMode::PenWidthPress(TViewPoint P, float BrushWidth) {
  if (PenWidthState_ != TDragState::Armed) return;
  PenWidthStart_ = P;
  PenWidthStartWidth_ = BrushWidth;
  PenWidthState_ = TDragState::Dragging;
}

void TToolMode::MovePress(TViewPoint P, const THeldKeys& Keys) {
  if ((Tool_ == kToolMove || MoveState_ == TDragState::Armed) && Keys.NoKey() && HandState_ == TDragState::Off &&
      RotateState_ == TDragState::Off) {
    MoveStart_ = P;
    MoveOffset_ = {};
    MoveState_ = TDragState::Dragging;
  }
}

void TToolMode::PolygonPoint(TViewPoint PicturePoint, const THeldKeys& Keys) {
  if (Tool_ != kToolPolygon || !Keys.NoKey() || Points_.size() >= kMaxPolygonPoints) return;
  ShapeReady_ = false;
  // Without this the first erase rectangle would reach back to the mouse point of an earlier
  // shape.
  if (Points_.empty()) LastMouse_ = PicturePoint;
  Points_.push_back(PicturePoint);
}

void TToolMode::StartShape(uint8_t ForTool, TViewPoint PicturePoint, const THeldKeys& Keys) {
  if (Tool_ != ForTool || !Keys.NoKey()) return;
  ShapeReady_ = true;
  if (Points_.empty()) LastMouse_ = PicturePoint;
  Points_.assign(1, PicturePoint);
}

void TToolMode::LineStart(TViewPoint PicturePoint, const THeldKeys& Keys) {
  StartShape(kToolLine, PicturePoint, Keys);
}

void TToolMode::RectStart(TViewPoint PicturePoint, const THeldKeys& Keys) {
  StartShape(kToolRect, PicturePoint, Keys);
}

void TToolMode::HandRelease() {
  // A hand borrowed by a held key goes Off; UpdateTemporaryModes must run again to arm it for
  // another drag.
  if (HandState_ == TDragState::Dragging) HandState_ = Tool_ == kToolHand ? TDragState::Armed : TDragState::Off;
}

void TToolMode::RotateRelease() {
  if (RotateState_ == TDragState::Dragging)
    RotateState_ = Tool_ == kToolRotate ? TDragState::Armed : TDragState::Off;
}

void TToolMode::PenWidthRelease() {
  if (PenWidthState_ == TDragState::Dragging) PenWidthState_ = TDragState::Off;
}

TLayerOffset TToolMode::OffsetFor(TViewPoint P, const TDisplay& Display) const {
  const float z = ZoomOf(Display);
  const double a = Display.Angle;
  const double ux = double(P.X) - MoveStart_.X, uy = double(P.Y) - MoveStart_.Y;
  // Turns the screen vector by the view's angle and divides by the zoom to get picture pixels.
  // Upright at zoom 2, a drag of 21, -5 gives 10, -2.
  return {Trunc32((std::cos(a) * ux - std::sin(a) * uy) / z), Trunc32((std::sin(a) * ux + std::cos(a) * uy) / z)};
}

std::optional<TLayerOffset> TToolMode::MoveRelease(TViewPoint P, const TDisplay& Display) {
  if (MoveState_ != TDragState::Dragging) return std::nullopt;
  MoveState_ = Tool_ == kToolMove ? TDragState::Armed : TDragState::Off;
  MoveOffset_ = OffsetFor(P, Display);
  return MoveOffset_;
}

std::optional<TLayerOffset> TToolMode::MoveDrag(TViewPoint P, const TDisplay& Display) {
  if (MoveState_ != TDragState::Dragging || P == MoveStart_) return std::nullopt;
  MoveOffset_ = OffsetFor(P, Display);
  return MoveOffset_;
}

bool TToolMode::HandDrag(TViewPoint P, const THeldKeys& Keys, TDisplay& Display, TScrollPositions& Positions) {
  if (HandState_ != TDragState::Dragging || Keys.Alt || Keys.Ctrl) return false;
  if (P != HandLast_) {
    const int64_t mx = int64_t(P.X) - HandLast_.X, my = int64_t(P.Y) - HandLast_.Y;
    if (!Display.IsRotated()) {
      Positions.Horizontal = Trunc32(double(Positions.Horizontal) - double(mx));
      Positions.Vertical = Trunc32(double(Positions.Vertical) - double(my));
    } else {
      const float z = ZoomOf(Display);
      Display.MoveRotationCenter(float(double(mx) / z), float(double(my) / z));
    }
    HandLast_ = P;
  }
  return true;
}

bool TToolMode::RotateDrag(TViewPoint P, TDisplay& Display, TViewSize Client) {
  if (RotateState_ != TDragState::Dragging || P == RotateLast_) return false;
  // An upright view turns about the view centre, which is set before the angle changes; a view
  // already rotated keeps the centre it has.
  if (!Display.IsRotated()) {
    const TViewPoint centre = Display.ViewCenter(Client.Width, Client.Height);
    Display.SetRotationCenter(float(centre.X), float(centre.Y));
  }
  const double mx = double(P.X) - RotateLast_.X, my = double(P.Y) - RotateLast_.Y;
  const double d = std::trunc(std::sqrt(mx * mx + my * my));
  // Moves leftwards or straight up or down add to the angle, moves to the right subtract: 3, 4
  // gives d = 5 and a turn of -5 / 150.
  Display.AddAngle(float(mx <= 0 ? d / 150 : -d / 150));
  RotateLast_ = P;
  return true;
}

std::optional<float> TToolMode::PenWidthDrag(TViewPoint P, const THeldKeys& Keys, const TDisplay& Display) {
  if (PenWidthState_ != TDragState::Dragging || Keys.Space || P == PenWidthStart_) return std::nullopt;
  const float z = ZoomOf(Display);
  // Half the horizontal distance in picture pixels is added to the width at the press: 40 pixels
  // at zoom 2 from width 5 give 40 / 2 / 2 + 5 = 15.
  const float w = float((double(P.X) - PenWidthStart_.X) / z / 2 + double(PenWidthStartWidth_));
  if (w < 0 || w > 200) return std::nullopt;
  return w;
}

void TToolMode::RemoveLastPoint() {
  if (!Points_.empty()) Points_.pop_back();
  if (Points_.empty()) ShapeReady_ = false;
}

void TToolMode::DropPoints() {
  Points_.clear();
  ShapeReady_ = false;
}

bool TToolMode::FinishPolygon(const THeldKeys& Keys) {
  if (Tool_ != kToolPolygon || !Keys.NoKey()) return false;
  if (Points_.size() < 3)
    DropPoints();
  else
    ShapeReady_ = true;
  return true;
}

TRubberBand TToolMode::RubberBand(const TDisplay& Display, TViewSize Client, TViewPoint Mouse) {
  TRubberBand band;
  const bool corner = ShapeReady_ && !Points_.empty();
  // A polygon shows its band from its first point on, whereas line and rectangle also need
  // ShapeReady_.
  const bool shape = (Tool_ == kToolRect && corner) || (Tool_ == kToolLine && corner) ||
                     (Tool_ == kToolPolygon && !Points_.empty());
  if (!shape) return band;

  const TViewPoint mouse = Display.WindowToPicture(Client.Width, Client.Height, Mouse);
  const TViewPoint last = Points_.back();
  const int64_t minX = std::min({mouse.X, last.X, LastMouse_.X}), maxX = std::max({mouse.X, last.X, LastMouse_.X});
  const int64_t minY = std::min({mouse.Y, last.Y, LastMouse_.Y}), maxY = std::max({mouse.Y, last.Y, LastMouse_.Y});
  // Covers the last point, the mouse and the previous mouse point, with 4 pixels to spare at left
  // and top and 8 at right and bottom: x from 10 to 30 gives left 6 and width 32.
  band.Erase = TViewRect{Trunc32(double(minX - 4)), Trunc32(double(minY - 4)), Trunc32(double(maxX - minX + 12)),
                         Trunc32(double(maxY - minY + 12))};
  // Replaced only after Erase has used the old value, which marks where the previous band ended.
  LastMouse_ = mouse;

  const auto toWindow = [&](TViewPoint P) { return Display.PictureToWindow(Client.Width, Client.Height, P); };
  if (Tool_ == kToolRect) {
    const TViewPoint a = Points_.front();
    const TViewPoint corners[4] = {toWindow(a), toWindow({mouse.X, a.Y}), toWindow(mouse), toWindow({a.X, mouse.Y})};
    for (int i = 0; i < 4; ++i) AddBandLine(band.Lines, corners[i], corners[(i + 1) % 4]);
    return band;
  }
  // The line tool keeps a single point, so the loop adds nothing and just the line to the mouse
  // remains.
  for (size_t i = 1; i < Points_.size(); ++i) AddBandLine(band.Lines, toWindow(Points_[i - 1]), toWindow(Points_[i]));
  AddBandLine(band.Lines, toWindow(last), Mouse);
  return band;
}

}  // namespace quillora
