#pragma once

#include <Qt>
#include <optional>

#include "app/frame/key_state.h"
#include "app/windows/tool_mode.h"
#include "document/display.h"

class QPainter;

namespace quillora {

class TDrawWindow;

// One pointer event as the tools take it. Points are device pixels: Window
// in the drawing window, Screen on the virtual desktop (the drags measure
// their movement there, so scrolling the view does not move the pointer).
struct TToolEvent {
  TViewPoint Window;
  TViewPoint Screen;
  Qt::MouseButton Button = Qt::NoButton;  // the button pressed or released
  THeldKeys Keys;                         // as this event reports them
};

// One drawing tool: it reads and moves the shared tool state (the chosen
// tool, the states held keys lend, the collected points) and does its part
// of each pointer event on the drawing window it arrives at.
class TTool {
 public:
  virtual ~TTool() = default;
  virtual void Press(TDrawWindow&, const TToolEvent&) {}
  virtual void Move(TDrawWindow&, const TToolEvent&) {}
  // True: the release was this tool's alone, the others see none of it.
  virtual bool Release(TDrawWindow&, const TToolEvent&) { return false; }
  // True: the double click was this tool's; otherwise it counts as a press.
  virtual bool DoubleClick(TDrawWindow&, const TToolEvent&) { return false; }
  // The tool's cursor while it is chosen or lent; none otherwise.
  virtual std::optional<TToolCursor> Cursor() const { return std::nullopt; }
  // Drawn over the picture on the view only, never into it; Painter is in device pixels.
  virtual void Overlay(QPainter&, const TDrawWindow&) const {}
};

}  // namespace quillora
