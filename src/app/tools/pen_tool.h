#pragma once

#include "app/tools/tool.h"

namespace quillora {

// The brush tools' strokes from the mouse: a press lays the first sample,
// moves with the button held add samples, the release closes the stroke.
// While a tablet pen is in range its own packets draw instead.
class TPenTool : public TTool {
 public:
  explicit TPenTool(TToolMode& Mode) : Mode_(Mode) {}
  void Press(TDrawWindow& W, const TToolEvent& E) override;
  void Move(TDrawWindow& W, const TToolEvent& E) override;
  bool Release(TDrawWindow& W, const TToolEvent& E) override;
  std::optional<TToolCursor> Cursor() const override;

 private:
  TToolMode& Mode_;
};

}  // namespace quillora
