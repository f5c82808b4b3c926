/*
 * Computes the colours behind the colour picker without any widget. A hue row gives a saturated
 * colour, BuildField spreads it into a square running to white on the left and black at the
 * bottom, and FieldColour reads the chosen point. Field_ must match Position_.Hue, so code that
 * changes the hue calls Rebuild afterwards. The palette is separate state that the field never
 * alters.
 */
#include "app/windows/colour_field.h"

#include <algorithm>
#include <limits>
#include <string>

#include "core/settings_store.h"

namespace quillora {

namespace {

// Squared distance over the three colour bytes; the top byte is ignored. The bytes are widened to
// signed values first, as an unsigned difference would wrap.
int64_t Distance2(uint32_t A, uint32_t B) {
  const int64_t R = int64_t((A >> 16) & 0xFF) - int64_t((B >> 16) & 0xFF);
  const int64_t G = int64_t((A >> 8) & 0xFF) - int64_t((B >> 8) & 0xFF);
  const int64_t L = int64_t(A & 0xFF) - int64_t(B & 0xFF);
  return R * R + G * G + L * L;
}

std::string PaletteName(int32_t Number) { return "PaletteRGB" + std::to_string(Number); }

}  // namespace

TColourField::TColourField(TTC HueBar) : HueBar_(std::move(HueBar)), Field_(kSide, kSide, 0xFF000000u) {
  for (int32_t n = 1; n <= kColours; ++n) Palette_[size_t(n - 1)] = DefaultColour(n);
  Rebuild();
}

uint32_t TColourField::HueAt(int32_t Row) const {
  return HueBar_.GetPixel(HueBar_.Width() - 1, std::clamp(Row, 0, kSide - 1)) & 0xFFFFFFu;
}

// Step scales both sizes to the same ramp: 2 for side 128 and 16 for side 16, so coarse column 3
// and fine column 24 both blend at 48. The top row must be finished first, because each column
// below it blends that row's colour over the black fill.
void TColourField::BuildField(TTC& Field, uint32_t Hue, int32_t Side) {
  Field.SetSize(Side, Side);
  Field.Fill(0xFF000000u);
  // Both steps blend through the canvas's table, not exact arithmetic.
  const int32_t Step = 2 * kSide / Side;
  for (int32_t X = 0; X < Side; ++X) {
    Field.BlendPixel(X, 0, 0xFFFFFFu, 255);
    Field.BlendPixel(X, 0, Hue, uint8_t(Step * X));
  }
  for (int32_t X = 0; X < Side; ++X) {
    const uint32_t Top = Field.GetPixel(X, 0);
    for (int32_t Y = 1; Y < Side; ++Y) Field.BlendPixel(X, Y, Top, uint8_t(255 - Step * Y));
  }
}

void TColourField::Rebuild() { BuildField(Field_, HueAt(Position_.Hue), kSide); }

uint32_t TColourField::FieldColour() const {
  if (Position_.X == 0 && Position_.Y == 0) return 0xFFFFFFu;
  if (Position_.X == 0 && Position_.Y == kSide - 1) return 0;
  return Field_.GetPixel(Position_.X, Position_.Y) & 0xFFFFFFu;
}

// An unchanged row returns early and saves rebuilding 128 x 128 pixels during a drag.
void TColourField::SetHue(int32_t Row) {
  const int32_t Hue = std::clamp(Row, 0, kSide - 1);
  if (Hue == Position_.Hue) return;
  Position_.Hue = Hue;
  Rebuild();
}

void TColourField::SetFieldPoint(int32_t X, int32_t Y) {
  Position_.X = std::clamp(X, 0, kSide - 1);
  Position_.Y = std::clamp(Y, 0, kSide - 1);
}

TFieldPosition TColourField::LocateColor(uint32_t Colour) {
  Colour &= 0xFFFFFFu;
  TTC Coarse(16, 16, 0xFF000000u);
  int64_t Best = std::numeric_limits<int64_t>::max();
  int32_t BestHue = 0;
  for (int32_t Row = 0; Row < kSide; ++Row) {
    BuildField(Coarse, HueAt(Row), 16);
    for (int32_t X = 0; X < 16; ++X)
      for (int32_t Y = 0; Y < 16; ++Y)
        if (const int64_t D = Distance2(Coarse.GetPixel(X, Y), Colour); D < Best) {
          Best = D;
          BestHue = Row;
        }
  }
  // The fine search reads Field_, so the field must be rebuilt for the winning hue first. In both
  // searches a tie keeps the earlier find, since only a smaller distance replaces it.
  Position_.Hue = BestHue;
  Rebuild();
  Best = std::numeric_limits<int64_t>::max();
  for (int32_t X = 0; X < kSide; ++X)
    for (int32_t Y = 0; Y < kSide; ++Y)
      if (const int64_t D = Distance2(Field_.GetPixel(X, Y), Colour); D < Best) {
        Best = D;
        Position_.X = X;
        Position_.Y = Y;
      }
  return Position_;
}

// A grey ramp: number 1 gives 0x858585 and number 16 gives 0xD0D0D0.
uint32_t TColourField::DefaultColour(int32_t Number) { return uint32_t(Number) * 0x050505u + 0x808080u; }

// Swatches are 20 x 12. The point (25, 30) is in row 2 of the right column, so it gives 11.
int32_t TColourField::SwatchAt(int32_t X, int32_t Y) {
  const int32_t Row = std::clamp(Y, 0, 95) / 12;
  return (X > 19 ? 9 : 1) + Row;
}

void TColourField::LoadPalette(const SettingsStore& Settings) {
  for (int32_t n = 1; n <= kColours; ++n)
    Palette_[size_t(n - 1)] = uint32_t(Settings.ReadInt("", PaletteName(n)).value_or(int32_t(DefaultColour(n)))) &
                              0xFFFFFFu;
}

void TColourField::SavePalette(SettingsStore& Settings) const {
  for (int32_t n = 1; n <= kColours; ++n) Settings.WriteInt("", PaletteName(n), int32_t(Palette_[size_t(n - 1)]));
}

}  // namespace quillora
