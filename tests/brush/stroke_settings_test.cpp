/*
 * Pins down how TStroke holds its brush values and how they travel to and from a settings store.
 * The setter, adder and query tests work on a lone brush. The preset tests write through a
 * MemorySettingsStore and read the same group back. Loading puts the defaults of the given tool in
 * place first and then lays the stored values over them, so the order of these two steps decides
 * every expected result. Floats are mostly compared exactly, so the expected values repeat the
 * rounding that the class performs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "brush/stroke.h"
#include "core/settings_store.h"

namespace quillora {
namespace {

// A new brush is not a usable pen preset: its Width and Gamma of 0 lie below the limits 0.1 and
// 0.01 that the setters apply. Later tests rely on these zeros as a known starting point.
TEST(TStrokeSettings, NewBrushIsAllZero) {
  const TStroke s;
  EXPECT_EQ(s.BrushTool, 0);
  EXPECT_EQ(s.Colour, 0u);
  EXPECT_EQ(s.TargetLayer, 0);
  EXPECT_FALSE(s.IfSize || s.IfTransparency || s.IfEdge || s.Changed);
  for (const float v : {s.Min, s.Width, s.Gamma, s.Effect, s.Env, s.Speed}) EXPECT_EQ(v, 0.0f);
}

// Every setter stores a different value and marks the change; the same value
// again changes nothing and leaves Changed as it was.
TEST(TStrokeSettings, SettersMarkChangesOnlyWhenTheValueDiffers) {
  // Pairs one setter call with a check of the field it should fill. The value passed must differ
  // from the zero or false of a new brush, or the first call would not count as a change.
  struct Case {
    const char* name;
    std::function<void(TStroke&)> set;
    std::function<bool(const TStroke&)> stored;
  };
  const std::vector<Case> cases = {
      {"BrushTool", [](TStroke& s) { s.SetBrushTool(3); }, [](const TStroke& s) { return s.BrushTool == 3; }},
      {"Colour", [](TStroke& s) { s.SetColour(0x123456); }, [](const TStroke& s) { return s.Colour == 0x123456; }},
      {"IfSize", [](TStroke& s) { s.SetIfSize(true); }, [](const TStroke& s) { return s.IfSize; }},
      {"IfTransparency", [](TStroke& s) { s.SetIfTransparency(true); },
       [](const TStroke& s) { return s.IfTransparency; }},
      {"IfEdge", [](TStroke& s) { s.SetIfEdge(true); }, [](const TStroke& s) { return s.IfEdge; }},
      // Min, Effect, Env and Speed are not clamped by their setters.
      {"Min", [](TStroke& s) { s.SetMin(150); }, [](const TStroke& s) { return s.Min == 150; }},
      {"Effect", [](TStroke& s) { s.SetEffect(-5); }, [](const TStroke& s) { return s.Effect == -5; }},
      {"Env", [](TStroke& s) { s.SetEnv(40.25f); }, [](const TStroke& s) { return s.Env == 40.25f; }},
      {"Speed", [](TStroke& s) { s.SetSpeed(1e-3f); }, [](const TStroke& s) { return s.Speed == 1e-3f; }},
      {"Width", [](TStroke& s) { s.SetWidth(12.5f); }, [](const TStroke& s) { return s.Width == 12.5f; }},
      {"Gamma", [](TStroke& s) { s.SetGamma(2.5f); }, [](const TStroke& s) { return s.Gamma == 2.5f; }},
  };
  // A new brush for each case keeps one setter's mark from hiding a missing mark in another. The
  // Width and Gamma values must lie inside their limits. An input of 500 would be stored as 200,
  // and repeating it would count as a change again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStroke s;
    c.set(s);
    EXPECT_TRUE(c.stored(s));
    EXPECT_TRUE(s.Changed);
    // The setters raise the flag but do not lower it, so it has to be cleared by hand before the
    // repeated call can show anything.
    s.SetChanged(false);
    c.set(s);
    EXPECT_TRUE(c.stored(s));
    EXPECT_FALSE(s.Changed);
  }
}

// SetWidth compares the input with the stored value to decide on Changed, while the clamp to
// 0.1..200 runs whether or not they differed.
TEST(TStrokeSettings, WidthIsClampedAfterStoring) {
  TStroke s;
  s.SetWidth(500);
  EXPECT_EQ(s.Width, 200.0f);
  EXPECT_TRUE(s.Changed);
  s.SetChanged(false);
  s.SetWidth(500);  // differs from the stored 200, so it counts as a change
  EXPECT_EQ(s.Width, 200.0f);
  EXPECT_TRUE(s.Changed);
  s.SetWidth(0);
  EXPECT_EQ(s.Width, 0.1f);
  s.SetWidth(0.0999f);
  EXPECT_EQ(s.Width, 0.1f);
  s.SetWidth(-3);
  EXPECT_EQ(s.Width, 0.1f);
  s.SetWidth(200.001f);
  EXPECT_EQ(s.Width, 200.0f);
  // Comparisons with NaN are false, so a clamp that merely tests for "below 0.1" would let it
  // through. The rule is that NaN ends at the lower limit.
  s.SetWidth(NAN);
  EXPECT_EQ(s.Width, 0.1f);
  TStroke fresh;  // a new brush's width 0 is clamped even though 0 equals it
  fresh.SetWidth(0);
  EXPECT_EQ(fresh.Width, 0.1f);
  EXPECT_FALSE(fresh.Changed);
}

// Unlike the width, gamma is limited to 0.01..6 only on the path where the new value differs from
// the stored one.
TEST(TStrokeSettings, GammaIsLimitedWhenItChanges) {
  TStroke s;
  // Moves gamma away from its initial 0. On a new brush SetGamma(0) would equal the stored value
  // and leave it at 0, without reaching the limit of 0.01.
  s.SetGamma(1);
  s.SetGamma(0);
  EXPECT_EQ(s.Gamma, 0.01f);
  s.SetGamma(9);
  EXPECT_EQ(s.Gamma, 6.0f);
  s.SetGamma(-2);
  EXPECT_EQ(s.Gamma, 0.01f);
  s.SetGamma(6);
  s.SetChanged(false);
  s.SetGamma(6);
  EXPECT_FALSE(s.Changed);
  // The opposite start: an equal value must not lower a flag that an earlier change has raised.
  s.SetChanged(true);
  s.SetGamma(6);
  EXPECT_TRUE(s.Changed);
  // NaN is unequal to every stored value, so it takes the change path and comes out at the lower
  // limit.
  s.SetGamma(NAN);
  EXPECT_EQ(s.Gamma, 0.01f);
  // A value loaded directly may lie outside the limits; the setter only
  // limits what it stores.
  s.Gamma = 9;
  s.SetGamma(9);
  EXPECT_EQ(s.Gamma, 9.0f);
}

// The Add methods sum and then clamp, to 0..100 for Min, Effect, Env and Speed and to 0.1..200 for
// Width. A caller that needs the change noted after an Add has to set the flag itself.
TEST(TStrokeSettings, TargetLayerAndAddsLeaveChangedAlone) {
  TStroke s;
  s.SetTargetLayer(17);
  EXPECT_EQ(s.TargetLayer, 17);
  EXPECT_FALSE(s.Changed);

  s.AddMin(30);
  // 30 + 80 gives 110, which is held to 100. The next step of -0.5 then starts from 100, not from
  // 110, so the excess is not remembered.
  s.AddMin(80);
  EXPECT_EQ(s.Min, 100.0f);
  s.AddMin(-0.5);
  EXPECT_EQ(s.Min, 99.5f);
  s.AddEffect(-1);
  EXPECT_EQ(s.Effect, 0.0f);
  s.AddEnv(0.1);
  EXPECT_EQ(s.Env, float(0.1));
  s.AddSpeed(250);
  EXPECT_EQ(s.Speed, 100.0f);
  s.AddWidth(-5);
  EXPECT_EQ(s.Width, 0.1f);
  s.AddWidth(1);
  EXPECT_EQ(s.Width, float(0.1f + 1.0));
  s.AddWidth(1000);
  EXPECT_EQ(s.Width, 200.0f);
  EXPECT_FALSE(s.Changed);
}

// BrushTool is a single byte, so the loop covers every value it can hold. 0 to 4 come back
// unchanged and 5 to 255 give -1, which callers must check before using the result as an index.
TEST(TStrokeSettings, BrushToolIndexNamesOnlyTheFiveTools) {
  TStroke s;
  for (int tool = 0; tool < 256; ++tool) {
    s.BrushTool = uint8_t(tool);
    EXPECT_EQ(s.BrushToolIndex(), tool <= 4 ? tool : -1) << tool;
  }
}

// Where scaling applies, the size is Width * (m + (1 - m) * p) with m = Min / 100. For Min 75,
// Width 1.5 and pressure 0.5 that is 1.5 * (0.75 + 0.125) = 1.3125. The chosen numbers are exact
// in binary, so plain equality works.
TEST(TStrokeSettings, SizeAtScalesFromMinOnlyForPenAndWatercolourWithIfSize) {
  TStroke s;
  s.SetMin(75);
  s.SetWidth(1.5f);
  s.SetIfSize(true);
  EXPECT_EQ(s.SizeAt(0), 1.125f);
  EXPECT_EQ(s.SizeAt(1), 1.5f);
  EXPECT_EQ(s.SizeAt(0.5f), 1.3125f);
  s.SetIfSize(false);
  EXPECT_EQ(s.SizeAt(0), 1.5f);
  EXPECT_EQ(s.SizeAt(1), 1.5f);

  s.SetIfSize(true);
  s.SetBrushTool(btWatercolour);
  s.SetMin(0);
  s.SetWidth(16);
  EXPECT_EQ(s.SizeAt(0), 0.0f);
  EXPECT_EQ(s.SizeAt(0.25f), 4.0f);
  // IfSize is still on and Min still 0, so a tool that scaled by mistake would give 0 at pressure
  // 0 instead of the full 16.
  for (const uint8_t tool : {btBlur, btEraser, btBlur2}) {
    s.SetBrushTool(tool);
    for (const float p : {0.0f, 0.3f, 1.0f}) EXPECT_EQ(s.SizeAt(p), 16.0f);
  }
}

TEST(TStrokeSettings, UsesQueriesFollowTheTool) {
  // Min Width Gamma Effect Env Speed IfSize IfTransparency IfEdge
  const bool expected[5][9] = {
      {1, 1, 1, 0, 0, 0, 1, 1, 0},  // pen
      {0, 1, 1, 1, 1, 1, 1, 1, 1},  // watercolour
      {0, 1, 1, 1, 0, 0, 0, 0, 0},  // blur
      {0, 1, 1, 0, 0, 0, 0, 1, 1},  // eraser
      {0, 1, 1, 0, 0, 0, 0, 0, 0},  // blur2
  };
  TStroke s;
  for (int tool = 0; tool < 5; ++tool) {
    s.SetBrushTool(uint8_t(tool));
    // The order of the calls must match the columns named above the table, since a failure reports
    // just the tool and the column number.
    const bool got[9] = {s.UsesMin(),  s.UsesWidth(), s.UsesGamma(),          s.UsesEffect(), s.UsesEnv(),
                         s.UsesSpeed(), s.UsesIfSize(), s.UsesIfTransparency(), s.UsesIfEdge()};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(got[i], expected[tool][i]) << "tool " << tool << " query " << i;
  }
}

// Up to 40 the slider position is the width itself; above that one step adds 4. So 41 gives 44, 60
// gives 120 and 80 gives 40 + 40 * 4 = 200. Negative input yields 0.1 in both directions, while 0
// stays 0.
TEST(TStrokeSettings, WidthSliderMapping) {
  EXPECT_EQ(TStroke::SliderToWidth(80), 200.0);
  EXPECT_EQ(TStroke::WidthToSlider(200), 80.0);
  EXPECT_EQ(TStroke::SliderToWidth(-3), 0.1);
  EXPECT_EQ(TStroke::WidthToSlider(-3), 0.1);
  EXPECT_EQ(TStroke::SliderToWidth(0), 0.0);
  EXPECT_EQ(TStroke::SliderToWidth(39.5), 39.5);
  EXPECT_EQ(TStroke::SliderToWidth(40), 40.0);
  EXPECT_EQ(TStroke::SliderToWidth(41), 44.0);
  EXPECT_EQ(TStroke::WidthToSlider(44), 41.0);
  EXPECT_EQ(TStroke::WidthToSlider(120), 60.0);
  for (int slider = 0; slider <= 80; ++slider)
    EXPECT_DOUBLE_EQ(TStroke::WidthToSlider(TStroke::SliderToWidth(slider)), slider) << slider;
}

// The group name is the tool's key followed directly by the slot in decimal. Tool 4 has the key
// "blur2", so its slot 5 reads "blur25".
TEST(TStrokeSettings, PresetGroupsJoinToolKeyAndSlot) {
  EXPECT_EQ(TStroke::PresetGroup(0, 1), "pen1");
  EXPECT_EQ(TStroke::PresetGroup(1, 2), "wc2");
  EXPECT_EQ(TStroke::PresetGroup(2, 3), "blur3");
  EXPECT_EQ(TStroke::PresetGroup(3, 4), "erase4");
  EXPECT_EQ(TStroke::PresetGroup(4, 5), "blur25");
  EXPECT_EQ(TStroke::PresetGroup(0, 12), "pen12");
  EXPECT_EQ(TStroke::PresetGroup(5, 1), "");
  EXPECT_EQ(TStroke::PresetGroup(-1, 1), "");
}

// The nine values a preset carries; tool, colour, layer and Changed are not among them. The tests
// fill it by position, so reordering the members would silently shift the expected values.
struct Settings {
  float Min, Width, Gamma, Effect, Env, Speed;
  bool IfSize, IfTransparency, IfEdge;
};

void ExpectSettings(const TStroke& s, const Settings& e) {
  EXPECT_EQ(s.Min, e.Min);
  EXPECT_EQ(s.Width, e.Width);
  EXPECT_EQ(s.Gamma, e.Gamma);
  EXPECT_EQ(s.Effect, e.Effect);
  EXPECT_EQ(s.Env, e.Env);
  EXPECT_EQ(s.Speed, e.Speed);
  EXPECT_EQ(s.IfSize, e.IfSize);
  EXPECT_EQ(s.IfTransparency, e.IfTransparency);
  EXPECT_EQ(s.IfEdge, e.IfEdge);
}

TEST(TStrokeSettings, LoadingAnEmptyPresetGivesTheToolDefaults) {
  const Settings defaults[5] = {
      {75, 1.5f, 1, 0, 0, 0, true, true, false},   // pen
      {0, 16, 1, 65, 40, 30, true, true, false},   // watercolour
      {0, 12, 1, 5, 0, 0, false, false, false},    // blur
      {0, 12, 1, 0, 0, 0, false, true, true},      // eraser
      {0, 12, 1, 0, 0, 0, false, false, false},    // blur2
  };
  for (int tool = 0; tool < 5; ++tool) {
    SCOPED_TRACE(tool);
    MemorySettingsStore store;
    TStroke s;
    // Leftovers of another tool must not survive the reset.
    s.SetMin(33);
    s.SetEffect(44);
    s.SetEnv(55);
    s.SetSpeed(66);
    s.SetGamma(3);
    // All three flags start on, so a tool whose default is off must actively switch them off.
    s.SetIfSize(true);
    s.SetIfTransparency(true);
    s.SetIfEdge(true);
    // Stays at 2 in every round, so the defaults can only come from the tool passed to
    // LoadSettings and not from the brush's own field.
    s.SetBrushTool(2);
    s.SetChanged(false);
    s.LoadSettings(store, tool, 2);
    ExpectSettings(s, defaults[tool]);
    EXPECT_EQ(s.BrushTool, 2);  // the caller sets the tool
    EXPECT_TRUE(s.Changed);
    EXPECT_TRUE(store.HasGroup(TStroke::PresetGroup(tool, 2)));  // opening creates the key
    // Missing values are filled in on the brush alone; the defaults are not written back to the
    // store.
    EXPECT_EQ(store.ValueCount(TStroke::PresetGroup(tool, 2)), 0u);
  }
}

TEST(TStrokeSettings, LoadingAppliesStoredValuesWithTheirLimits) {
  MemorySettingsStore store;
  store.WriteDouble("wc3", "MIN", 150);      // held to 100
  store.WriteDouble("wc3", "WIDTH", 500);    // the setter's 200
  store.WriteDouble("wc3", "GAMMA", 9);      // read directly, not limited
  store.WriteDouble("wc3", "EFFECT", -4);    // held to 0
  store.WriteDouble("wc3", "ENV", 12.5);
  store.WriteDouble("wc3", "SPEED", 0.1);    // one rounding to float
  store.WriteInt("wc3", "ifSIZE", 0);
  store.WriteInt("wc3", "ifTRANSPARENCY", 0);
  store.WriteInt("wc3", "ifEDGE", 7);        // non-zero is true
  TStroke s;
  s.LoadSettings(store, btWatercolour, 3);
  ExpectSettings(s, {100, 200, 9, 0, 12.5f, float(0.1), false, false, true});

  // The second load covers the opposite ends of the limits. 1e300 does not fit in a float, so the
  // limit of 100 has to be applied while the value is still a double.
  store.WriteDouble("wc3", "GAMMA", -2);
  store.WriteDouble("wc3", "WIDTH", 0.01);
  store.WriteDouble("wc3", "MIN", 1e300);
  store.WriteDouble("wc3", "SPEED", -INFINITY);
  s.LoadSettings(store, btWatercolour, 3);
  EXPECT_EQ(s.Gamma, -2.0f);
  EXPECT_EQ(s.Width, 0.1f);
  EXPECT_EQ(s.Min, 100.0f);
  EXPECT_EQ(s.Speed, 0.0f);
}

// The entries differ from the pen defaults, so accepting one as it stands would show in the
// result: ifSIZE and ifTRANSPARENCY would turn off and ifEDGE would turn on. ENV and SPEED are
// absent and keep their defaults too.
TEST(TStrokeSettings, ValuesOfTheWrongKindOrSizeKeepTheDefaults) {
  MemorySettingsStore store;
  store.WriteInt("pen1", "MIN", 10);                                  // an integer, not binary
  store.WriteBinary("pen1", "WIDTH", std::vector<uint8_t>{0, 0, 0x80, 0x40});  // a 4-byte float
  store.WriteString("pen1", "GAMMA", "2");
  store.WriteDouble("pen1", "EFFECT", NAN);
  store.WriteBinary("pen1", "ifSIZE", std::vector<uint8_t>{0, 0, 0, 0});
  store.WriteString("pen1", "ifTRANSPARENCY", "0");
  store.WriteDouble("pen1", "ifEDGE", 1.0);
  TStroke s;
  s.LoadSettings(store, btPen, 1);
  ExpectSettings(s, {75, 1.5f, 1, 0, 0, 0, true, true, false});
}

// Decimals such as 12.3 have no exact float form, so the store must hold double(12.3f), not 12.3.
// Widening a float is exact, and narrowing it on load returns the same value.
TEST(TStrokeSettings, SavedPresetHoldsNineTypedValuesAndLoadsBack) {
  MemorySettingsStore store;
  TStroke s;
  s.SetMin(12.3f);
  s.SetWidth(33.3f);
  s.SetGamma(0.7f);
  s.SetEffect(45.6f);
  s.SetEnv(7.8f);
  s.SetSpeed(99.9f);
  s.SetIfSize(true);
  s.SetIfTransparency(false);
  s.SetIfEdge(true);
  s.SaveSettings(store, btEraser, 4);

  // All nine are written even though the eraser does not use Min, Effect, Env, Speed or IfSize.
  EXPECT_EQ(store.ValueCount("erase4"), 9u);
  EXPECT_EQ(store.ReadDouble("erase4", "MIN"), double(12.3f));
  EXPECT_EQ(store.ReadDouble("erase4", "WIDTH"), double(33.3f));
  EXPECT_EQ(store.ReadDouble("erase4", "GAMMA"), double(0.7f));
  EXPECT_EQ(store.ReadDouble("erase4", "EFFECT"), double(45.6f));
  EXPECT_EQ(store.ReadDouble("erase4", "ENV"), double(7.8f));
  EXPECT_EQ(store.ReadDouble("erase4", "SPEED"), double(99.9f));
  EXPECT_EQ(store.ReadInt("erase4", "ifSIZE"), 1);
  EXPECT_EQ(store.ReadInt("erase4", "ifTRANSPARENCY"), 0);
  EXPECT_EQ(store.ReadInt("erase4", "ifEDGE"), 1);

  TStroke loaded;
  loaded.LoadSettings(store, btEraser, 4);
  ExpectSettings(loaded, {12.3f, 33.3f, 0.7f, 45.6f, 7.8f, 99.9f, true, false, true});
  TStroke other;  // another slot is untouched by the save
  other.LoadSettings(store, btEraser, 5);
  ExpectSettings(other, {0, 12, 1, 0, 0, 0, false, true, true});
}

// The tool is checked before the brush is touched: the width of 7 survives, where a reset to
// defaults would have replaced it. 5 and -1 lie just outside the valid range of 0 to 4.
TEST(TStrokeSettings, AValueNamingNoToolLoadsAndSavesNothing) {
  MemorySettingsStore store;
  TStroke s;
  s.SetWidth(7);
  s.LoadSettings(store, 5, 1);
  EXPECT_EQ(s.Width, 7.0f);
  s.SaveSettings(store, 5, 1);
  s.SaveSettings(store, -1, 1);
  EXPECT_FALSE(store.HasGroup("5"));
  EXPECT_FALSE(store.HasGroup(""));
}

}  // namespace
}  // namespace quillora
