#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/windows/panel_controls.h"
#include "brush/stroke.h"
#include "events/drawing_engine.h"

namespace quillora {

class SettingsStore;
class TBrushSelection;

enum class TBrushBar { Min, Width, Effect, Env, Speed };
inline constexpr int32_t kBrushBars = 5;
inline constexpr int32_t kBrushSwitches = 3;  // IfSize, IfTransparency, IfEdge

// What the brush window shows after an input.
struct TPanelResult {
  bool Redraw = false;
  bool ToolCaption = false;            // the caption becomes the tool's name
  std::optional<std::string> Caption;  // or this text
  bool FadeStarted = false;            // keep the panel as it was, to fade it out
  bool RepeatStarted = false;
  std::optional<std::string> Hint;  // the tooltip over the pointer; empty clears it
};

// The brush window's 200 x 128 panel without the window: its layout, hit
// tests, value mappings, arrows with auto-repeat, switches, presets and the
// fade between tools. It edits the program's one brush and its rows.
class TBrushPanel {
 public:
  static constexpr int32_t kWidth = 200;
  static constexpr int32_t kHeight = 128;
  static constexpr uint32_t kFadeTime = 200;
  static constexpr uint32_t kFadeInterval = 50;
  static constexpr uint32_t kRepeatDelay = 500;
  static constexpr uint32_t kRepeatInterval = 150;

  TBrushPanel(TBrushSelection& Rows, TStroke& Brush, SettingsStore& Settings, TTextLookup Text);

  static const TMyBarImage& Bar(TBrushBar Which);
  static const TOnOffClickImage& Switch(int32_t Index);
  bool Uses(TBrushBar Which) const;
  bool UsesSwitch(int32_t Index) const;
  bool SwitchOn(int32_t Index) const;
  int32_t KnobPosition(TBrushBar Which) const;
  double Value(TBrushBar Which) const;
  // The pressure curve's pixel row at column J (1..79) of its 80 x 80 picture.
  static int32_t CurveY(int32_t J, float Gamma);

  int32_t Row() const;
  int32_t SelectedPreset() const;
  bool FormerBlur() const;
  // What the panel shows: the program's brush, or a replayed one.
  const TStroke& Brush() const { return Shown_ ? *Shown_ : Brush_; }
  // A replay's brush is shown until ShowOwnBrush.
  void ShowBrush(const TStroke& Replayed) { Shown_ = Replayed; }
  void ShowOwnBrush() { Shown_.reset(); }
  bool ShowsOtherBrush() const { return Shown_.has_value(); }

  TPanelResult SelectToolRow(int32_t Row, uint32_t Now);
  TPanelResult Press(int32_t X, int32_t Y, uint32_t Now);
  TPanelResult Move(int32_t X, int32_t Y);
  TPanelResult Release();
  // The repeat timer's tick while an arrow is held.
  TPanelResult RepeatTick(uint32_t Now);
  // A double click on the blur icon switches the blur kind.
  void DoubleClick();

  bool Repeating() const { return Repeating_; }
  bool SavePressed() const { return SavePressed_; }
  // The fade copy's opacity now; none once the fade is over.
  std::optional<uint8_t> FadeOpacity(uint32_t Now) const;
  std::string ToolCaptionText() const;
  std::string Prefix() const { return Text_("PenWindow2.BrushInfoPrefix"); }

 private:
  void SetFromPosition(TBrushBar Which, int32_t Position);
  void Step(TBrushBar Which, double Delta);
  std::string BarCaption(TBrushBar Which, bool Whole) const;

  TBrushSelection& Rows_;
  TStroke& Brush_;
  std::optional<TStroke> Shown_;
  SettingsStore& Settings_;
  TTextLookup Text_;
  std::array<bool, kBrushBars> BarDragging_{};
  bool CurveDragging_ = false;
  bool Repeating_ = false;
  uint32_t RepeatStart_ = 0;
  int32_t RepeatCode_ = 0;  // bar * 2, + 1 for the right arrow
  bool SavePressed_ = false;
  bool Fading_ = false;
  uint32_t FadeStart_ = 0;
  int32_t LastX_ = 0, LastY_ = 0;
};

}  // namespace quillora
