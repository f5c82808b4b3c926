#pragma once

#include "app/tools/tool.h"

namespace quillora {

// The drags of the view, the layer and the brush width: armed by their
// tool or by held keys, dragging from a press, each following every move
// of the pointer until the release.

// Scrolls the view (a rotated view moves its centre).
class THandTool : public TTool {
 public:
  explicit THandTool(TToolMode& Mode) : Mode_(Mode) {}
  void Press(TDrawWindow& W, const TToolEvent& E) override;
  void Move(TDrawWindow& W, const TToolEvent& E) override;
  bool Release(TDrawWindow& W, const TToolEvent& E) override;
  std::optional<TToolCursor> Cursor() const override;

 private:
  TToolMode& Mode_;
};

// Turns the view about its centre.
class TRotateTool : public TTool {
 public:
  explicit TRotateTool(TToolMode& Mode) : Mode_(Mode) {}
  void Press(TDrawWindow& W, const TToolEvent& E) override;
  void Move(TDrawWindow& W, const TToolEvent& E) override;
  bool Release(TDrawWindow& W, const TToolEvent& E) override;
  std::optional<TToolCursor> Cursor() const override;

 private:
  TToolMode& Mode_;
};

// Shows the active layer shifted while dragging; the release moves it and records the offset.
class TMoveTool : public TTool {
 public:
  explicit TMoveTool(TToolMode& Mode) : Mode_(Mode) {}
  void Press(TDrawWindow& W, const TToolEvent& E) override;
  void Move(TDrawWindow& W, const TToolEvent& E) override;
  bool Release(TDrawWindow& W, const TToolEvent& E) override;
  std::optional<TToolCursor> Cursor() const override;
  // Ends a drag in progress at screen point Screen: SaveUndo, OffsetLayer, evOffsetLayer.
  void Finish(TDrawWindow& W, TViewPoint Screen);
  // Where the pointer was last seen on the screen, for a drag ended by a key or by focus loss.
  TViewPoint LastScreen() const { return LastScreen_; }

 private:
  TToolMode& Mode_;
  TViewPoint LastScreen_;
};

// Sets the brush width by the horizontal movement.
class TPenWidthTool : public TTool {
 public:
  explicit TPenWidthTool(TToolMode& Mode) : Mode_(Mode) {}
  void Press(TDrawWindow& W, const TToolEvent& E) override;
  void Move(TDrawWindow& W, const TToolEvent& E) override;
  bool Release(TDrawWindow& W, const TToolEvent& E) override;
  std::optional<TToolCursor> Cursor() const override;

 private:
  TToolMode& Mode_;
};

}  // namespace quillora
