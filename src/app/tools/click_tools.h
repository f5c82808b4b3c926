#pragma once

#include "app/tools/tool.h"

namespace quillora {

// Takes the colour under a click as the brush colour: the left button with
// the colour pick tool, the right button with the pen; with Ctrl from the
// active layer, otherwise from the picture.
class TPickTool : public TTool {
 public:
  explicit TPickTool(TToolMode& Mode) : Mode_(Mode) {}
  void Press(TDrawWindow& W, const TToolEvent& E) override;
  std::optional<TToolCursor> Cursor() const override;

 private:
  TToolMode& Mode_;
};

// Zooms about the clicked point while Ctrl and Space are held (with Alt: out), with any button.
class TZoomTool : public TTool {
 public:
  explicit TZoomTool(TToolMode& Mode) : Mode_(Mode) {}
  void Press(TDrawWindow& W, const TToolEvent& E) override;
  std::optional<TToolCursor> Cursor() const override;

 private:
  TToolMode& Mode_;
};

}  // namespace quillora
