#pragma once

#include <cstdint>
#include <string>

#include "brush/rect_region.h"
#include "core/block_image.h"
#include "core/true_canvas.h"

namespace quillora {

class SettingsStore;

// Brush tools; a stroke event's opcode is its tool.
enum TBrushTool : uint8_t {
  btPen = 0,
  btWatercolour = 1,
  btBlur = 2,
  btEraser = 3,
  btBlur2 = 4,
};

// A brush (tool, colour, target layer and nine settings). The fields are
// public because the renderer and the event readers use them on every dab;
// change them through the setters so that `Changed` follows every change.
// The state of the stroke being drawn is added beside the settings.
class TStroke {
 public:
  uint8_t BrushTool = 0;
  uint32_t Colour = 0;  // pixel value, red in bits 16-23
  int32_t TargetLayer = 0;
  bool IfSize = false;
  bool IfTransparency = false;
  bool IfEdge = false;
  float Min = 0;    // pen: size at zero pressure, percent of Width
  float Width = 0;  // dab radius in pixels, 0.1..200 once set
  float Gamma = 0;  // exponent of the pressure curve
  float Effect = 0;
  float Env = 0;
  float Speed = 0;
  bool Changed = false;

  void SetBrushTool(uint8_t value);
  void SetColour(uint32_t value);
  void SetIfSize(bool value);
  void SetIfTransparency(bool value);
  void SetIfEdge(bool value);
  void SetMin(float value);
  void SetEffect(float value);
  void SetEnv(float value);
  void SetSpeed(float value);
  // Clamps the stored value to 0.1..200 (a NaN becomes 0.1).
  void SetWidth(float value);
  // Only a value different from the stored one: at most 0 becomes 0.01,
  // above 6 becomes 6 (a NaN becomes 0.01).
  void SetGamma(float value);
  void SetTargetLayer(int32_t layer) { TargetLayer = layer; }
  void SetChanged(bool value) { Changed = value; }

  // Held while a brush-window button is pressed; `Changed` is left alone.
  void AddMin(double delta);
  void AddEffect(double delta);
  void AddEnv(double delta);
  void AddSpeed(double delta);
  void AddWidth(double delta);

  // BrushTool when it names a tool, else -1.
  int32_t BrushToolIndex() const;

  // Dab radius for pressure 0..1.
  float SizeAt(float pressure) const;

  bool UsesMin() const { return BrushTool == btPen; }
  bool UsesWidth() const { return true; }
  bool UsesGamma() const { return true; }
  bool UsesEffect() const { return BrushTool == btWatercolour || BrushTool == btBlur; }
  bool UsesEnv() const { return BrushTool == btWatercolour; }
  bool UsesSpeed() const { return BrushTool == btWatercolour; }
  bool UsesIfSize() const { return BrushTool < btBlur; }
  bool UsesIfTransparency() const {
    return BrushTool == btPen || BrushTool == btWatercolour || BrushTool == btEraser;
  }
  bool UsesIfEdge() const { return BrushTool == btWatercolour || BrushTool == btEraser; }

  // The brush window's width slider: linear up to 40, four pixels a step above.
  static double SliderToWidth(double slider);
  static double WidthToSlider(double width);

  // Group of preset `slot` of `tool` ("pen1", "wc2", ...); empty for a
  // value that names no tool.
  static std::string PresetGroup(int32_t tool, int32_t slot);

  // Resets the nine settings to the tool's defaults, then applies the values
  // present in the preset. A value of the wrong kind or size, or a NaN, keeps
  // the default; MIN, EFFECT, ENV and SPEED are held to 0..100. BrushTool is
  // left to the caller. Nothing happens for a value that names no tool.
  void LoadSettings(SettingsStore& store, int32_t tool, int32_t slot);
  void SaveSettings(SettingsStore& store, int32_t tool, int32_t slot) const;

  // ---- State of the stroke being drawn ----
  // Every participant renders the same events with these, so the arithmetic
  // in stroke_render.cpp is exact to the last float rounding.

  static constexpr int32_t kHistory = 8;

  TRectRegion SegmentRect;  // pixels touched by the current segment's dabs
  TRectRegion StrokeRect;   // pixels touched by the whole stroke
  float HistX[kHistory] = {};  // index 0 newest
  float HistY[kHistory] = {};
  float HistP[kHistory] = {};
  int32_t Count = 0;  // steps walked since the stroke began
  float Total = 0;    // pressure-weighted distance walked since the stroke began
  uint32_t Picked = 0;  // watercolour: colour under the start point
  // Watercolour paint: (0, 0) at the stroke's start, (1, 0) the current one.
  TTC PaintSwatch = NewPaintSwatch();
  float MixRed = 0;  // watercolour: surrounding colour as tracked per channel
  float MixGreen = 0;
  float MixBlue = 0;

  // LayerMode is the layer's blend mode; 3 lays the picked colour over white.
  void StartStroke(const TBlockImage& LayerImage, int32_t LayerMode, float X, float Y);
  // Pushes a raw point and smooths entry 1 toward it.
  void AddPoint(float X, float Y, float P);
  // Draws from history entry 2 to entry 1 with curved pressures.
  void RenderSegment(TBlockImage& FlowImage, TBlockChannel& FlowMask, const TBlockImage& LayerImage);
  // Walks from A to B laying the tool's dabs; also the straight-line renderer.
  // Ends beyond kDabReach or a non-finite value draw nothing and count nothing.
  void DrawSegment(TBlockImage& FlowImage, TBlockChannel& FlowMask, float XA, float YA, float PA, float XB, float YB,
                   float PB, const TBlockImage& LayerImage);
  // Rectangles on even coordinates with a 2-pixel margin; right and bottom
  // exclusive. An empty region answers with its last bounds.
  void SegmentDirtyRect(int32_t& Left, int32_t& Top, int32_t& Right, int32_t& Bottom) const;
  void StrokeDirtyRect(int32_t& Left, int32_t& Top, int32_t& Right, int32_t& Bottom) const;

 private:
  static TTC NewPaintSwatch();
  uint32_t UpdatePaint(const TBlockImage& FlowImage, float CX, float CY, float R);
  // Lays one dab of the tool and hands back its radius; false for a value
  // of BrushTool that names no tool.
  bool LayDab(TBlockImage& FlowImage, TBlockChannel& FlowMask, const TBlockImage& LayerImage, bool XMajor, float P,
              float CX, float CY, float& R);
};

}  // namespace quillora
