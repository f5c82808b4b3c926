#pragma once

#include <cstdint>
#include <string_view>

#include "core/settings_store.h"

namespace quillora {

inline constexpr int32_t kMaxPixelField = 5000;
inline constexpr int32_t kMaxPercentField = 1600;

// A number field's value after a key release: 1 to 4 characters their
// number, an empty field 1, 5 or more characters the field's maximum; then
// held to 1..Max as the up-down holds it.
int32_t NumberFieldValue(std::string_view Text, int32_t Max);

enum class TAxis { X, Y };

// The four fields of the resolution dialog.
struct TResolutionFields {
  int32_t PixelX = 1, PixelY = 1;
  int32_t PercentX = 100, PercentY = 100;
};

// After an edit of an axis: percents that would make a side above 5000 are
// cut, and with the ratio fixed the other axis follows the edited one. The
// cut is applied again to the axis that followed, and followed pixel sides
// stay within 1..5000, so OK never asks for a size the document refuses.
void SynchroniseResolution(TResolutionFields& Fields, int32_t Width, int32_t Height, bool Fixed, TAxis Edited);

// The size the resolution dialog asks for, from the pixel or percent tab.
struct TSide {
  int32_t Width = 0, Height = 0;
};
TSide ResolutionTarget(const TResolutionFields& Fields, int32_t Width, int32_t Height, bool PercentTab);

// The new-document dialog's stored sizes: tabs 0..4 and the clipboard tab 5,
// 480 x 320 when missing.
inline constexpr int kNewDocumentTabs = 6;
inline constexpr int kClipboardTab = 5;
TSide StoredNewSize(const SettingsStore& Settings, int Tab);
void StoreNewSize(SettingsStore& Settings, int Tab, TSide Size);

}  // namespace quillora
