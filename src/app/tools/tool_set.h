#pragma once

#include <array>

#include "app/tools/click_tools.h"
#include "app/tools/drag_tools.h"
#include "app/tools/pen_tool.h"
#include "app/tools/shape_tools.h"

namespace quillora {

// Every tool of a drawing window, offered each pointer event in the order
// the drawing rules give; the shared tool state says which of them act.
class TToolSet {
 public:
  explicit TToolSet(TToolMode& Mode);

  void Press(TDrawWindow& W, const TToolEvent& E);
  void Move(TDrawWindow& W, const TToolEvent& E);
  // False when a tool took the release alone (a click that only cleared the selection).
  bool Release(TDrawWindow& W, const TToolEvent& E);
  // False when no tool took it: then it counts as a press.
  bool DoubleClick(TDrawWindow& W, const TToolEvent& E);
  // The chosen tool's cursor, overridden by the tools held keys lend.
  TToolCursor Cursor() const;
  void Overlay(QPainter& Painter, const TDrawWindow& W) const;

  TMoveTool& MoveTool() { return Move_; }
  TPenTool& PenTool() { return Pen_; }

 private:
  TToolMode& Mode_;
  TRubberBand Band_;
  TPenTool Pen_;
  THandTool Hand_;
  TRotateTool Rotate_;
  TPenWidthTool PenWidth_;
  TMoveTool Move_;
  TPolygonTool Polygon_;
  TLineTool Line_;
  TRectTool Rect_;
  TPickTool Pick_;
  TZoomTool Zoom_;
};

}  // namespace quillora
