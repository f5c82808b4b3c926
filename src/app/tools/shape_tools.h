#pragma once

#include "app/tools/tool.h"

namespace quillora {

// What the shape tools have in common: the rubber band that follows the
// pointer from the collected points, shown on the view only.
class TShapeTool : public TTool {
 public:
  TShapeTool(TToolMode& Mode, TRubberBand& Band, uint8_t ForTool) : Mode_(Mode), Band_(Band), ForTool_(ForTool) {}
  void Move(TDrawWindow& W, const TToolEvent& E) override;
  std::optional<TToolCursor> Cursor() const override;
  void Overlay(QPainter& Painter, const TDrawWindow& W) const override;
  // The band for the pointer at window point Mouse, when this tool is chosen.
  void ShowBand(TDrawWindow& W, TViewPoint Mouse);

 protected:
  bool Chosen() const { return Mode_.Tool() == ForTool_; }
  // The collected points dropped and the band gone.
  void Drop(TDrawWindow& W);
  // A click without movement: the current selection entry cleared, nothing drawn.
  bool ClickClears(TDrawWindow& W, const TToolEvent& E);
  // A released drag that can become its event; otherwise its points go.
  bool ReadyToFinish(TDrawWindow& W);

  TToolMode& Mode_;
  TRubberBand& Band_;

 private:
  uint8_t ForTool_;
};

// A straight stroke of the brush between the press and the release.
class TLineTool : public TShapeTool {
 public:
  TLineTool(TToolMode& Mode, TRubberBand& Band) : TShapeTool(Mode, Band, kToolLine) {}
  void Press(TDrawWindow& W, const TToolEvent& E) override;
  bool Release(TDrawWindow& W, const TToolEvent& E) override;
};

// Fills or clears the rectangle between the press and the release.
class TRectTool : public TShapeTool {
 public:
  TRectTool(TToolMode& Mode, TRubberBand& Band) : TShapeTool(Mode, Band, kToolRect) {}
  void Press(TDrawWindow& W, const TToolEvent& E) override;
  bool Release(TDrawWindow& W, const TToolEvent& E) override;
};

// Collects a corner per click; a double click fills or clears the polygon.
class TPolygonTool : public TShapeTool {
 public:
  TPolygonTool(TToolMode& Mode, TRubberBand& Band) : TShapeTool(Mode, Band, kToolPolygon) {}
  void Press(TDrawWindow& W, const TToolEvent& E) override;
  bool DoubleClick(TDrawWindow& W, const TToolEvent& E) override;
};

}  // namespace quillora
