/*
 * Turns pointer input on the brush panel into edits of the brush, and into a TPanelResult that
 * tells the caller what to redraw or say. Press tests the areas in turn, marks a drag and runs
 * Move at once, so a click already sets a value; later moves go on with the drag until Release
 * clears the marks. What is shown is read through Brush(), which may be a replayed copy, while
 * edits go to Brush_.
 */
#include "app/windows/brush_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/language/language_table.h"
#include "app/windows/brush_selection.h"
#include "brush/stroke.h"

namespace quillora {

namespace {

// PressStep is added once when an arrow is pressed, RepeatStep on each repeat after the delay,
// both in the unit of the brush value. Label is a language key; Unit is shown as written.
struct TBarRow {
  TMyBarImage Image;
  double PressStep, RepeatStep;
  const char* Label;
  const char* Unit;
};

// The rows stand in the order of TBrushBar, because the enum value is the index.
const std::array<TBarRow, kBrushBars>& Bars() {
  static const std::array<TBarRow, kBrushBars> Rows{{
      {TMyBarImage({34, 100}, 100), 0.1, 0.2, "lblMinimumSize", "[%]"},
      {TMyBarImage({34, 115}, 100), 0.1, 0.1, "lblBrushWidth", "[pixel]"},
      {TMyBarImage({125, 37}, 70), 0.5, 1, "lblEffect", "[%]"},
      {TMyBarImage({125, 50}, 70), 0.5, 1, "lblEnvEffect", "[%]"},
      {TMyBarImage({125, 62}, 70), 0.5, 1, "lblPenetrate", "[%]"},
  }};
  return Rows;
}

// Index 0 is size, 1 transparency, 2 edge; UsesSwitch, SwitchOn, Press and the two hint tables
// rely on the same order.
const std::array<TOnOffClickImage, kBrushSwitches>& Switches() {
  static const std::array<TOnOffClickImage, kBrushSwitches> Images{
      {TOnOffClickImage({118, 20}), TOnOffClickImage({145, 20}), TOnOffClickImage({172, 20})}};
  return Images;
}

constexpr const char* kSwitchOn[] = {"hintSizeOn", "hintTransparencyOn", "hintEdgeSmoothOn"};
constexpr const char* kSwitchOff[] = {"hintSizeOff", "hintTransparencyOff", "hintEdgeSmoothOff"};
constexpr const char* kToolNames[] = {"toolPencilPen", "toolWatercolor", "toolBlurFormer", "toolEraser",
                                      "toolBlurNew"};

// Three significant digits, as the caption shows values.
std::string General3(double Value) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.3g", Value);
  return Text;
}

}  // namespace

TBrushPanel::TBrushPanel(TBrushSelection& Rows, TStroke& Brush, SettingsStore& Settings, TTextLookup Text)
    : Rows_(Rows), Brush_(Brush), Settings_(Settings), Text_(std::move(Text)) {}

const TMyBarImage& TBrushPanel::Bar(TBrushBar Which) { return Bars()[size_t(Which)].Image; }
const TOnOffClickImage& TBrushPanel::Switch(int32_t Index) { return Switches()[size_t(Index)]; }

bool TBrushPanel::Uses(TBrushBar Which) const {
  switch (Which) {
    case TBrushBar::Min: return Brush().UsesMin();
    case TBrushBar::Width: return Brush().UsesWidth();
    case TBrushBar::Effect: return Brush().UsesEffect();
    case TBrushBar::Env: return Brush().UsesEnv();
    case TBrushBar::Speed: return Brush().UsesSpeed();
  }
  return false;
}

bool TBrushPanel::UsesSwitch(int32_t Index) const {
  return Index == 0 ? Brush().UsesIfSize() : Index == 1 ? Brush().UsesIfTransparency() : Brush().UsesIfEdge();
}

bool TBrushPanel::SwitchOn(int32_t Index) const {
  return Index == 0 ? Brush().IfSize : Index == 1 ? Brush().IfTransparency : Brush().IfEdge;
}

double TBrushPanel::Value(TBrushBar Which) const {
  switch (Which) {
    case TBrushBar::Min: return Brush().Min;
    case TBrushBar::Width: return Brush().Width;
    case TBrushBar::Effect: return Brush().Effect;
    case TBrushBar::Env: return Brush().Env;
    case TBrushBar::Speed: return Brush().Speed;
  }
  return 0;
}

// The inverse of SetFromPosition, cut to whole positions: a Min of 50 gives 50 / 100 * 80 = 40, an
// Effect of 60 gives 30. Change both together, or the knob no longer stands where the pointer put
// it.
int32_t TBrushPanel::KnobPosition(TBrushBar Which) const {
  switch (Which) {
    case TBrushBar::Min: return int32_t(Brush().Min / 100.0 * 80);
    case TBrushBar::Width: return int32_t(TStroke::WidthToSlider(Brush().Width));
    default: return int32_t(Value(Which) / 2);
  }
}

// Row 0 is the top, so the power is subtracted. For J = 40, Gamma 1 gives 80 * 40 / 79 = 40.5, cut
// to 40, so row 39; Gamma 2 gives 20.5, cut to 20, so row 59.
int32_t TBrushPanel::CurveY(int32_t J, float Gamma) {
  return 79 - int32_t(80 * std::pow(J / 79.0, double(Gamma)));
}

int32_t TBrushPanel::Row() const { return TBrushSelection::RowOf(Brush().BrushTool); }
int32_t TBrushPanel::SelectedPreset() const { return Rows_.Preset(Row()); }
bool TBrushPanel::FormerBlur() const { return Rows_.FormerBlur(); }

std::string TBrushPanel::ToolCaptionText() const {
  const int32_t Tool = Brush().BrushToolIndex();
  return Prefix() + (Tool >= 0 ? Text_(kToolNames[Tool]) : std::string());
}

void TBrushPanel::SetFromPosition(TBrushBar Which, int32_t Position) {
  switch (Which) {
    case TBrushBar::Min: Brush_.SetMin(float(Position / 80.0 * 100)); break;
    case TBrushBar::Width: Brush_.SetWidth(float(TStroke::SliderToWidth(Position))); break;
    case TBrushBar::Effect: Brush_.SetEffect(float(2 * Position)); break;
    case TBrushBar::Env: Brush_.SetEnv(float(2 * Position)); break;
    case TBrushBar::Speed: Brush_.SetSpeed(float(2 * Position)); break;
  }
}

void TBrushPanel::Step(TBrushBar Which, double Delta) {
  switch (Which) {
    case TBrushBar::Min: Brush_.AddMin(Delta); break;
    case TBrushBar::Width: Brush_.AddWidth(Delta); break;
    case TBrushBar::Effect: Brush_.AddEffect(Delta); break;
    case TBrushBar::Env: Brush_.AddEnv(Delta); break;
    case TBrushBar::Speed: Brush_.AddSpeed(Delta); break;
  }
}

// Whole cuts the fraction and writes percent whatever the bar's unit is, so Width needs the other
// form to show pixels.
std::string TBrushPanel::BarCaption(TBrushBar Which, bool Whole) const {
  const TBarRow& Row = Bars()[size_t(Which)];
  const std::string Number = Whole ? std::to_string(int32_t(Value(Which))) : General3(Value(Which));
  return Prefix() + Text_(Row.Label) + Number + (Whole ? "[%]" : Row.Unit);
}

TPanelResult TBrushPanel::SelectToolRow(int32_t Row, uint32_t Now) {
  TPanelResult Result;
  if (!Rows_.SelectToolRow(Row, Brush_, Settings_)) return Result;
  // The old settings fade out over the new ones.
  Fading_ = true;
  FadeStart_ = Now;
  Result.FadeStarted = true;
  Result.Redraw = true;
  return Result;
}

TPanelResult TBrushPanel::Press(int32_t X, int32_t Y, uint32_t Now) {
  // Must come first: Uses, SwitchOn and Row read the shown brush, and a replayed one would decide
  // the hits while the edits below change the program's own.
  ShowOwnBrush();
  LastX_ = X;
  LastY_ = Y;
  TPanelResult Result;
  Result.Redraw = true;
  // Hint is left out, so a press does not touch the tooltip.
  auto Merge = [&Result](const TPanelResult& More) {
    Result.FadeStarted |= More.FadeStarted;
    if (More.Caption) Result.Caption = More.Caption;
    Result.ToolCaption |= More.ToolCaption;
  };
  if (X >= 0 && X <= 31) {
    const int32_t At = Y < 0 ? 0 : Y > kHeight ? kHeight - 1 : Y;
    Merge(SelectToolRow(At / 32, Now));
    Result.ToolCaption = true;
  }
  // Five buttons of 24 pixels from X = 35: X = 90 gives 55 / 24 = 2. The preset is stored first,
  // because SelectToolRow loads the one the row holds.
  if (Y > 0 && Y < 14 && X > 34 && X < 35 + 5 * 24) {
    Rows_.SetPreset(Row(), (X - 35) / 24);
    Merge(SelectToolRow(Row(), Now));
  }
  for (int32_t i = 0; i < kBrushSwitches; ++i) {
    if (!UsesSwitch(i) || !Switch(i).Hit(X, Y)) continue;
    const bool On = !SwitchOn(i);
    if (i == 0) Brush_.SetIfSize(On);
    if (i == 1) Brush_.SetIfTransparency(On);
    if (i == 2) Brush_.SetIfEdge(On);
    Result.Caption = Prefix() + Text_(On ? kSwitchOn[i] : kSwitchOff[i]);
    Result.ToolCaption = false;
  }
  if (X > 136 && X < 182 && Y >= 80 && Y < 125) {
    CurveDragging_ = true;
    Merge(Move(X, Y));
  }
  for (int32_t b = 0; b < kBrushBars; ++b) {
    const auto Which = TBrushBar(b);
    const TBarRow& Row = Bars()[size_t(b)];
    if (!Uses(Which) || !Row.Image.HitBar(X, Y)) continue;
    // Marked before Move, which passes over bars that are not dragged. An arrow's step comes after
    // Move, so it adds to any value the position has just set.
    BarDragging_[size_t(b)] = true;
    Merge(Move(X, Y));
    const bool Left = Row.Image.HitLeftArrow(X, Y), Right = Row.Image.HitRightArrow(X, Y);
    if (!Left && !Right) continue;
    Step(Which, Left ? -Row.PressStep : Row.PressStep);
    Result.Caption = BarCaption(Which, false);
    Result.ToolCaption = false;
    Repeating_ = true;
    RepeatStart_ = Now;
    // The right arrow of Width gives 1 * 2 + 1 = 3; RepeatTick gets the bar back with / 2 and the
    // direction with % 2.
    RepeatCode_ = b * 2 + (Right ? 1 : 0);
    Result.RepeatStarted = true;
  }
  if (X >= 180 && X <= 198 && Y >= 0 && Y <= 18) {
    SavePressed_ = true;
    Brush_.SaveSettings(Settings_, Brush_.BrushTool, SelectedPreset() + 1);
    Result.Caption = Prefix() + Text_("msgSettingsSaved");
    Result.ToolCaption = false;
  }
  return Result;
}

TPanelResult TBrushPanel::Move(int32_t X, int32_t Y) {
  TPanelResult Result;
  Result.Hint = std::string();
  LastX_ = X;
  LastY_ = Y;
  for (const TBrushBar Which : {TBrushBar::Min, TBrushBar::Width}) {
    // A drag follows X alone, so the pointer may leave the bar upwards or downwards; when X has no
    // position, the value stays.
    if (!BarDragging_[size_t(Which)]) continue;
    if (const std::optional<int32_t> P = Bar(Which).PositionAt(X)) {
      SetFromPosition(Which, *P);
      Result.Caption = BarCaption(Which, false);
      Result.Redraw = true;
    }
  }
  if (CurveDragging_ && X > 136) {
    const int32_t D = X - 137;
    // The right half climbs five times as steeply as the left: X = 148 gives 11 / 22 = 0.5, X =
    // 170 gives 11 / 22 * 5 + 1 = 3.5. The right half starts at exactly 1 at X = 159, so the value
    // does not jump there.
    Brush_.SetGamma(float(D < 22 ? D / 22.0 : (X - 159) / 22.0 * 5 + 1));
    Result.Caption = Prefix() + Text_("lblPressCorrect") + General3(Brush_.Gamma);
    Result.Redraw = true;
  }
  // The size bars and the curve name themselves and their value under the pointer.
  for (const TBrushBar Which : {TBrushBar::Min, TBrushBar::Width})
    if (Uses(Which) && Bar(Which).HitBar(X, Y)) Result.Hint = BarCaption(Which, false).substr(Prefix().size());
  if (X >= 137 && X < 182 && Y >= 80 && Y < 125) Result.Hint = Text_("lblPressCorrect") + General3(Brush().Gamma);
  for (int32_t i = 0; i < kBrushSwitches; ++i)
    if (UsesSwitch(i) && Switch(i).Hit(X, Y)) Result.Hint = Text_(SwitchOn(i) ? kSwitchOn[i] : kSwitchOff[i]);
  const bool Watercolour = Brush_.BrushTool == btWatercolour;
  for (const TBrushBar Which : {TBrushBar::Effect, TBrushBar::Env, TBrushBar::Speed}) {
    if (!Uses(Which)) continue;
    if (Bar(Which).HitBar(X, Y)) {
      if (Which == TBrushBar::Effect)
        Result.Hint = std::string(Watercolour ? kHintWatercolorEffect : kHintBlurEffect);
      if (Which == TBrushBar::Env) Result.Hint = std::string(kHintWatercolorEnv);
      if (Which == TBrushBar::Speed) Result.Hint = std::string(kHintWatercolorSpeed);
    }
    if (!BarDragging_[size_t(Which)]) continue;
    if (const std::optional<int32_t> P = Bar(Which).PositionAt(X)) {
      SetFromPosition(Which, *P);
      Result.Caption = BarCaption(Which, true);
      Result.Redraw = true;
    }
  }
  return Result;
}

TPanelResult TBrushPanel::Release() {
  BarDragging_.fill(false);
  CurveDragging_ = false;
  Repeating_ = false;
  SavePressed_ = false;
  TPanelResult Result;
  Result.Redraw = true;
  return Result;
}

TPanelResult TBrushPanel::RepeatTick(uint32_t Now) {
  TPanelResult Result;
  if (!Repeating_) return Result;
  Result.Redraw = true;
  // Unsigned subtraction keeps the elapsed time right when the clock wraps. With a tick every 150
  // ms the first repeat comes at about 600 ms.
  if (uint32_t(Now - RepeatStart_) <= kRepeatDelay) return Result;
  const auto Which = TBrushBar(RepeatCode_ / 2);
  const double Delta = Bars()[size_t(Which)].RepeatStep;
  Step(Which, RepeatCode_ % 2 ? Delta : -Delta);
  Result.Caption = BarCaption(Which, false);
  return Result;
}

// Uses the point of the last Press or Move; Y from 64 to 95 is row 2. Only the chosen kind changes
// here, and the brush takes it when the row is selected again.
void TBrushPanel::DoubleClick() {
  const int32_t Y = LastY_ < 0 ? 0 : LastY_ > kHeight ? kHeight - 1 : LastY_;
  if (LastX_ < 32 && Y >= 64 && Y <= 95) Rows_.SetFormerBlur(!Rows_.FormerBlur());
}

std::optional<uint8_t> TBrushPanel::FadeOpacity(uint32_t Now) const {
  if (!Fading_) return std::nullopt;
  const uint32_t Elapsed = Now - FadeStart_;
  if (Elapsed > kFadeTime) return std::nullopt;
  // Falls evenly from 255 to 0 over kFadeTime: after 50 ms it is 255 - 63 = 192.
  return uint8_t(255 - int32_t(Elapsed / double(kFadeTime) * 255));
}

}  // namespace quillora
