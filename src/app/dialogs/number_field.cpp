/*
 * Does the arithmetic behind the dialogs' number fields and reads and writes the stored sizes. The
 * functions keep no state; what they need comes in as arguments.
 */
#include "app/dialogs/number_field.h"

#include <algorithm>
#include <string>

namespace quillora {

int32_t NumberFieldValue(std::string_view Text, int32_t Max) {
  int32_t Value = 1;
  // Length is tested before the digits, so "00012" gives Max as well. It also keeps the loop below
  // at 9999 or less, where nothing can overflow.
  if (Text.size() >= 5) {
    Value = Max;
  } else if (!Text.empty()) {
    Value = 0;
    for (char C : Text) {
      if (C < '0' || C > '9') return 1;
      Value = Value * 10 + (C - '0');
    }
  }
  return std::clamp(Value, 1, Max);
}

namespace {

// trunc(Side x Percent / 100) above 5000 becomes trunc(5000 / Side x 100).
int32_t CutPercent(int32_t Percent, int32_t Side) {
  if (Side <= 0 || int64_t(double(Side) * Percent / 100.0) <= kMaxPixelField) return Percent;
  // For a side of 2000, 300 percent would give 6000, so it becomes 5000 / 2000 x 100 = 250.
  return std::clamp(int32_t(double(kMaxPixelField) / Side * 100.0), 1, kMaxPercentField);
}

int32_t Follow(int32_t Pixel, int32_t From, int32_t To) {
  if (From <= 0) return Pixel;
  // With a picture of 800 x 600, a width of 400 gives a height of 400 / 800 x 600 = 300.
  return std::clamp(int32_t(double(Pixel) / From * To), 1, kMaxPixelField);
}

}  // namespace

void SynchroniseResolution(TResolutionFields& F, int32_t Width, int32_t Height, bool Fixed, TAxis Edited) {
  F.PercentX = CutPercent(F.PercentX, Width);
  F.PercentY = CutPercent(F.PercentY, Height);
  if (!Fixed) return;
  if (Edited == TAxis::X) {
    F.PixelY = Follow(F.PixelX, Width, Height);
    // In a picture of 1000 x 4000, 300 percent passes for the width, while the height that follows
    // is cut to 125.
    F.PercentY = CutPercent(F.PercentX, Height);
  } else {
    F.PixelX = Follow(F.PixelY, Height, Width);
    F.PercentX = CutPercent(F.PercentY, Width);
  }
}

TSide ResolutionTarget(const TResolutionFields& F, int32_t Width, int32_t Height, bool PercentTab) {
  if (!PercentTab) return {F.PixelX, F.PixelY};
  return {int32_t(double(Width) * F.PercentX / 100.0), int32_t(double(Height) * F.PercentY / 100.0)};
}

TSide StoredNewSize(const SettingsStore& Settings, int Tab) {
  const std::string Digit = std::to_string(Tab);
  return {Settings.ReadInt("", "NewWidth" + Digit).value_or(480),
          Settings.ReadInt("", "NewHeight" + Digit).value_or(320)};
}

void StoreNewSize(SettingsStore& Settings, int Tab, TSide Size) {
  const std::string Digit = std::to_string(Tab);
  Settings.WriteInt("", "NewWidth" + Digit, Size.Width);
  Settings.WriteInt("", "NewHeight" + Digit, Size.Height);
}

}  // namespace quillora
