#pragma once

#include <array>
#include <cstdint>

#include "core/true_canvas.h"

namespace quillora {

class SettingsStore;

struct TFieldPosition {
  int32_t Hue = 0;           // row of the hue bar
  int32_t X = 0, Y = 0;      // column and row in the field
  friend bool operator==(const TFieldPosition&, const TFieldPosition&) = default;
};

// The colour window without the window: the hue bar, the field of one hue
// built with the canvas's blend table (so every machine gets the same
// colours), the positions chosen in them, the search for a colour, and the
// palette of sixteen with its storage. Colours are 0xRRGGBB.
class TColourField {
 public:
  static constexpr int32_t kSide = 128;
  static constexpr int32_t kColours = 16;

  explicit TColourField(TTC HueBar);

  // The fully saturated colour of hue row Row: column 19 of the bar.
  uint32_t HueAt(int32_t Row) const;
  // The field of Hue, Side x Side (128, or 16 sampling every eighth row and column).
  static void BuildField(TTC& Field, uint32_t Hue, int32_t Side);
  // The field for the current hue, as last built.
  const TTC& Field() const { return Field_; }
  // The colour at the field position: the field's pixel, but pure white at
  // (0, 0) and pure black at (0, 127).
  uint32_t FieldColour() const;

  const TFieldPosition& Position() const { return Position_; }
  // Positions are held to 0..127.
  void SetHue(int32_t Row);
  void SetFieldPoint(int32_t X, int32_t Y);
  // The position whose colour comes closest to Colour: coarse over every hue
  // row, then fine in the chosen hue's field.
  TFieldPosition LocateColor(uint32_t Colour);

  // ---- the palette, numbered 1..16 ----
  static uint32_t DefaultColour(int32_t Number);
  uint32_t PaletteColour(int32_t Number) const { return Palette_[size_t(Number - 1)]; }
  void SetPaletteColour(int32_t Number, uint32_t Colour) { Palette_[size_t(Number - 1)] = Colour & 0xFFFFFFu; }
  // The swatch under a palette point: 1..8 left, 9..16 right.
  static int32_t SwatchAt(int32_t X, int32_t Y);
  void LoadPalette(const SettingsStore& Settings);
  void SavePalette(SettingsStore& Settings) const;

 private:
  void Rebuild();

  TTC HueBar_;
  TTC Field_;
  TFieldPosition Position_{0, 0, kSide - 1};
  std::array<uint32_t, kColours> Palette_{};
};

}  // namespace quillora
