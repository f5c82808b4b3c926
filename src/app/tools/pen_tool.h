#pragma once

#include <QRect>

#include "app/tools/tool.h"

namespace quillora {

// The brush tools' strokes from the mouse: a press lays the first sample,
// moves with the button held add samples, the release closes the stroke.
// While a tablet pen is in range its own packets draw instead.
//
// On the view only, never in the picture or the recording: the brush's
// outline around the pointer, and the open stroke's tip, the piece from
// where the brush has drawn to (the middle of the last two samples) to the
// newest sample, which the brush draws only once the next sample comes.
class TPenTool : public TTool {
 public:
  explicit TPenTool(TToolMode& Mode) : Mode_(Mode) {}
  void Press(TDrawWindow& W, const TToolEvent& E) override;
  void Move(TDrawWindow& W, const TToolEvent& E) override;
  bool Release(TDrawWindow& W, const TToolEvent& E) override;
  std::optional<TToolCursor> Cursor() const override;
  void Overlay(QPainter& Painter, const TDrawWindow& W) const override;

  // The pointer (mouse or pen) is at window point Window, or has left the window.
  void Track(TDrawWindow& W, std::optional<TViewPoint> Window);
  // The overlay again where it stands: the brush, the zoom or the tool in charge changed.
  void Refresh(TDrawWindow& W) { Track(W, Pointer_); }

 private:
  // The pen is the tool in charge: chosen, and no held key lends another.
  bool InCharge() const;
  // Where the overlay paints, in the window's logical pixels.
  QRect OverlayArea(const TDrawWindow& W) const;

  TToolMode& Mode_;
  std::optional<TViewPoint> Pointer_;
  QRect Shown_;
};

}  // namespace quillora
