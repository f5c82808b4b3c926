#pragma once

#include <cstdint>

#include "document/display.h"

namespace quillora {

class TTC;

// Where a paper shows itself: the drawing window in the program, nothing in
// the headless tools. The paper decides what to transfer (a TViewBlit from
// its display); the view carries it out from the canvas the blit names.
class TPaperView {
 public:
  virtual ~TPaperView() = default;
  // False for a window that has nothing to draw on (no handle, or headless):
  // the paper then skips the view work altogether.
  virtual bool CanShow() const = 0;
  virtual int32_t ClientWidth() const = 0;
  virtual int32_t ClientHeight() const = 0;
  // Half the screen's full-screen width, the margin of the scroll model.
  virtual int32_t ScrollMargin() const = 0;
  virtual void Show(const TViewBlit& Blit, const TTC& Composite, const TTC& ViewBuffer) = 0;
};

// The view of a paper that is not on screen.
class TNullPaperView final : public TPaperView {
 public:
  bool CanShow() const override { return false; }
  int32_t ClientWidth() const override { return 0; }
  int32_t ClientHeight() const override { return 0; }
  int32_t ScrollMargin() const override { return 0; }
  void Show(const TViewBlit&, const TTC&, const TTC&) override {}
};

}  // namespace quillora
