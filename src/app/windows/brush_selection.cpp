/*
 * Maps tools to panel rows and back, and keeps the preset chosen for each row, so a tool returns
 * with the preset it last had. Selecting a row sets the tool and loads its preset into the brush;
 * stepping a preset only changes the number, and LoadCurrent must follow to bring it into the
 * brush.
 */
#include "app/windows/brush_selection.h"

#include "brush/stroke.h"

namespace quillora {

int32_t TBrushSelection::RowOf(uint8_t Tool) {
  switch (Tool) {
    case btWatercolour: return 1;
    case btBlur:
    case btBlur2: return 2;
    case btEraser: return 3;
    default: return 0;
  }
}

uint8_t TBrushSelection::ToolOfRow(int32_t Row) const {
  static constexpr uint8_t Tools[kRows] = {btPen, btWatercolour, btBlur, btEraser};
  if (Row == 2) return FormerBlur_ ? btBlur : btBlur2;
  return Tools[size_t(Row)];
}

int32_t TBrushSelection::CurrentPreset(const TStroke& Brush) const { return Preset(RowOf(Brush.BrushTool)); }

void TBrushSelection::SetPreset(int32_t Row, int32_t Preset) {
  // Ignoring bad values here keeps each stored preset within 0..4.
  if (Row < 0 || Row >= kRows || Preset < 0 || Preset >= kPresets) return;
  Presets_[size_t(Row)] = Preset;
}

int32_t TBrushSelection::NextPreset(const TStroke& Brush) {
  int32_t& P = Presets_[size_t(RowOf(Brush.BrushTool))];
  P = (P + 1) % kPresets;
  return P;
}

int32_t TBrushSelection::PreviousPreset(const TStroke& Brush) {
  int32_t& P = Presets_[size_t(RowOf(Brush.BrushTool))];
  // Adding 4 instead of subtracting 1 avoids a negative remainder: 0 gives 4 % 5 = 4.
  P = (P + kPresets - 1) % kPresets;
  return P;
}

bool TBrushSelection::SelectToolRow(int32_t Row, TStroke& Brush, SettingsStore& Settings) const {
  if (Row < 0 || Row >= kRows) return false;
  const uint8_t Tool = ToolOfRow(Row);
  Brush.SetBrushTool(Tool);
  // Stored presets are numbered from 1.
  Brush.LoadSettings(Settings, Tool, Presets_[size_t(Row)] + 1);
  return true;
}

void TBrushSelection::LoadCurrent(TStroke& Brush, SettingsStore& Settings) const {
  Brush.LoadSettings(Settings, Brush.BrushTool, CurrentPreset(Brush) + 1);
}

}  // namespace quillora
