#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillora {

class SettingsStore;
class TStroke;

// Which tool the brush draws with and which of its five stored presets each
// of the four tool rows has selected: pen, watercolour, blur (either kind),
// eraser. The brush window shows it; the program's keys step it.
class TBrushSelection {
 public:
  static constexpr int32_t kRows = 4;
  static constexpr int32_t kPresets = 5;

  // The row a tool belongs to; both blur kinds share row 2.
  static int32_t RowOf(uint8_t Tool);
  // Row 2 draws with the former blur when set, the new one when clear.
  bool FormerBlur() const { return FormerBlur_; }
  void SetFormerBlur(bool Value) { FormerBlur_ = Value; }
  uint8_t ToolOfRow(int32_t Row) const;

  // 0-based: preset number minus 1.
  int32_t Preset(int32_t Row) const { return Presets_[std::size_t(Row)]; }
  void SetPreset(int32_t Row, int32_t Preset);
  int32_t CurrentPreset(const TStroke& Brush) const;
  // The current row's preset stepped by one, wrapping 4 -> 0 and 0 -> 4.
  int32_t NextPreset(const TStroke& Brush);
  int32_t PreviousPreset(const TStroke& Brush);

  // The brush takes the row's tool and that tool's selected preset. Rows
  // outside 0..3 change nothing (false).
  bool SelectToolRow(int32_t Row, TStroke& Brush, SettingsStore& Settings) const;
  // The current tool's selected preset into the brush.
  void LoadCurrent(TStroke& Brush, SettingsStore& Settings) const;

 private:
  std::array<int32_t, kRows> Presets_{};
  bool FormerBlur_ = false;
};

}  // namespace quillora
