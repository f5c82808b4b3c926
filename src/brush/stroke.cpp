/*
 * Holds a brush's settings, works out dab sizes from them and moves them to and from presets in a
 * SettingsStore. The setters raise Changed when the new value differs from the stored one, and the
 * flag stays up until SetChanged lowers it. LoadSettings works in three layers, first a neutral
 * reset, then the tool's defaults, then the stored values, so a later layer overrides an earlier
 * one. Load and save both get their group name from PresetGroup, and an empty name ends either
 * before the store is touched.
 */
#include "brush/stroke.h"

#include <cfloat>
#include <cmath>
#include <optional>

#include "core/settings_store.h"

namespace quillora {

namespace {

// Indexed by TBrushTool value, so the order must follow the enum. The strings are part of the
// preset group names; renaming one would cut off presets already saved under it.
const char* const kToolKeys[] = {"pen", "wc", "blur", "erase", "blur2"};

// Written so that a NaN lands on the lower bound.
double HoldTo(double value, double low, double high) {
  if (!(value >= low)) return low;
  return value > high ? high : value;
}

// Doubles beyond the float range become infinities instead of undefined.
float NarrowToFloat(double value) {
  // A stored WIDTH of 1e300 becomes infinity here, and SetWidth then brings it down to 200.
  if (value > double(FLT_MAX)) return INFINITY;
  if (value < -double(FLT_MAX)) return -INFINITY;
  return float(value);
}

// An empty result makes LoadSettings skip the setter, which leaves the tool's default standing.
std::optional<double> ReadNumber(const SettingsStore& store, const std::string& group, const char* name) {
  const auto value = store.ReadDouble(group, name);
  if (!value || std::isnan(*value)) return std::nullopt;
  return value;
}

}  // namespace

void TStroke::SetBrushTool(uint8_t value) {
  if (BrushTool != value) {
    BrushTool = value;
    Changed = true;
  }
}

void TStroke::SetColour(uint32_t value) {
  if (Colour != value) {
    Colour = value;
    Changed = true;
  }
}

void TStroke::SetIfSize(bool value) {
  if (IfSize != value) {
    IfSize = value;
    Changed = true;
  }
}

void TStroke::SetIfTransparency(bool value) {
  if (IfTransparency != value) {
    IfTransparency = value;
    Changed = true;
  }
}

void TStroke::SetIfEdge(bool value) {
  if (IfEdge != value) {
    IfEdge = value;
    Changed = true;
  }
}

void TStroke::SetMin(float value) {
  if (Min != value) {
    Min = value;
    Changed = true;
  }
}

void TStroke::SetEffect(float value) {
  if (Effect != value) {
    Effect = value;
    Changed = true;
  }
}

void TStroke::SetEnv(float value) {
  if (Env != value) {
    Env = value;
    Changed = true;
  }
}

void TStroke::SetSpeed(float value) {
  if (Speed != value) {
    Speed = value;
    Changed = true;
  }
}

void TStroke::SetWidth(float value) {
  if (Width != value) {
    Width = value;
    Changed = true;
  }
  // Clamped even when unchanged, so a width never leaves its range.
  Width = float(HoldTo(Width, 0.1, 200.0));
}

void TStroke::SetGamma(float value) {
  // Asking for 0 while 0 is stored leaves it at 0, which RenderSegment takes to mean no pressure
  // curve.
  if (Gamma == value) return;
  if (!(value > 0))
    value = 0.01f;
  else if (value > 6)
    value = 6;
  Gamma = value;
  Changed = true;
}

// The sum is formed in double and rounded to float once, after clamping: 98 plus 5 stops at 100.
void TStroke::AddMin(double delta) { Min = float(HoldTo(double(Min) + delta, 0, 100)); }
void TStroke::AddEffect(double delta) { Effect = float(HoldTo(double(Effect) + delta, 0, 100)); }
void TStroke::AddEnv(double delta) { Env = float(HoldTo(double(Env) + delta, 0, 100)); }
void TStroke::AddSpeed(double delta) { Speed = float(HoldTo(double(Speed) + delta, 0, 100)); }
void TStroke::AddWidth(double delta) { Width = float(HoldTo(double(Width) + delta, 0.1, 200)); }

int32_t TStroke::BrushToolIndex() const { return BrushTool <= btBlur2 ? BrushTool : -1; }

// With IfSize on, tools below btBlur grow linearly from Min percent of Width to the full Width.
// Width 10 and Min 75 give 7.5 at pressure 0 and 8.75 at 0.5. Pressure is not clamped here, so the
// caller must keep it in 0..1.
float TStroke::SizeAt(float pressure) const {
  if (BrushTool < btBlur && IfSize) {
    const double base = double(Width) * double(Min) / 100.0;
    return float(base + double(pressure) * (double(Width) - base));
  }
  return Width;
}

// Slider 50 gives (50 - 40) * 4 + 40 = 80 pixels, and slider 80 reaches the largest width, 200.
double TStroke::SliderToWidth(double slider) {
  if (slider < 0) return 0.1;
  if (slider < 40) return slider;
  return (slider - 40) * 4 + 40;
}

// Inverse of SliderToWidth from 0 up; a change to the bend at 40 or to the slope must be made in
// both. Width 80 gives 40 / 160 * 40 + 40 = 50.
double TStroke::WidthToSlider(double width) {
  if (width < 0) return 0.1;
  if (width < 40) return width;
  return (width - 40) / 160 * 40 + 40;
}

std::string TStroke::PresetGroup(int32_t tool, int32_t slot) {
  if (tool < 0 || tool > btBlur2) return {};
  return kToolKeys[tool] + std::to_string(slot);
}

void TStroke::LoadSettings(SettingsStore& store, int32_t tool, int32_t slot) {
  const std::string group = PresetGroup(tool, slot);
  if (group.empty()) return;
  store.CreateGroup(group);

  // Settings that the switch below does not mention keep these values, so nothing leaks in from
  // the previous preset. SetWidth turns the 0 into 0.1, and as each tool's default width differs
  // from that, a load leaves Changed raised.
  SetMin(0);
  SetWidth(0);
  SetEffect(0);
  SetEnv(0);
  SetSpeed(0);
  SetIfSize(false);
  SetIfTransparency(false);
  SetIfEdge(false);
  SetGamma(1);

  switch (tool) {
    case btPen:
      SetMin(75);
      SetWidth(1.5f);
      SetIfSize(true);
      SetIfTransparency(true);
      break;
    case btWatercolour:
      SetWidth(16);
      SetEffect(65);
      SetEnv(40);
      SetSpeed(30);
      SetIfSize(true);
      SetIfTransparency(true);
      SetIfEdge(false);
      break;
    case btBlur:
      SetEffect(5);
      SetWidth(12);
      break;
    case btEraser:
      SetWidth(12);
      SetIfTransparency(true);
      SetIfEdge(true);
      break;
    case btBlur2:
      SetWidth(12);
      break;
  }

  if (const auto v = ReadNumber(store, group, "MIN")) SetMin(float(HoldTo(*v, 0, 100)));
  if (const auto v = ReadNumber(store, group, "WIDTH")) SetWidth(NarrowToFloat(*v));
  if (const auto v = ReadNumber(store, group, "GAMMA")) Gamma = NarrowToFloat(*v);
  if (const auto v = ReadNumber(store, group, "EFFECT")) SetEffect(float(HoldTo(*v, 0, 100)));
  if (const auto v = ReadNumber(store, group, "ENV")) SetEnv(float(HoldTo(*v, 0, 100)));
  if (const auto v = ReadNumber(store, group, "SPEED")) SetSpeed(float(HoldTo(*v, 0, 100)));
  if (const auto v = store.ReadBool(group, "ifSIZE")) SetIfSize(*v);
  if (const auto v = store.ReadBool(group, "ifTRANSPARENCY")) SetIfTransparency(*v);
  if (const auto v = store.ReadBool(group, "ifEDGE")) SetIfEdge(*v);
}

// Tool, colour and target layer are not part of a preset. Changed stays as it is.
void TStroke::SaveSettings(SettingsStore& store, int32_t tool, int32_t slot) const {
  const std::string group = PresetGroup(tool, slot);
  if (group.empty()) return;
  store.CreateGroup(group);
  store.WriteDouble(group, "MIN", double(Min));
  store.WriteDouble(group, "WIDTH", double(Width));
  store.WriteDouble(group, "GAMMA", double(Gamma));
  store.WriteDouble(group, "EFFECT", double(Effect));
  store.WriteDouble(group, "ENV", double(Env));
  store.WriteDouble(group, "SPEED", double(Speed));
  // The flags go out as integers 1 or 0 and come back through ReadBool, so both sides must agree
  // on that form.
  store.WriteInt(group, "ifSIZE", IfSize ? 1 : 0);
  store.WriteInt(group, "ifTRANSPARENCY", IfTransparency ? 1 : 0);
  store.WriteInt(group, "ifEDGE", IfEdge ? 1 : 0);
}

}  // namespace quillora
