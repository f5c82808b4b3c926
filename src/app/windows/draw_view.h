#pragma once

#include <QImage>
#include <QRect>
#include <functional>

#include "document/display.h"
#include "events/paper_view.h"

namespace quillora {

// The surface a drawing window shows: an image of the client area in device
// pixels, into which the paper's transfers are carried out as they come.
// The widget paints from it; Damaged names each changed device rectangle so
// only that much is repainted.
class TDrawView final : public TPaperView {
 public:
  using TDamage = std::function<void(const QRect& DeviceRect)>;

  explicit TDrawView(TDamage Damaged) : Damaged_(std::move(Damaged)) {}

  // The client area in device pixels at the widget's device pixel ratio; a
  // new size starts grey. The surface carries the ratio itself, so painting
  // it never needs a copy that does.
  void Resize(int32_t Width, int32_t Height, qreal Ratio);
  // Half the screen's full width in device pixels.
  void SetScrollMargin(int32_t Margin) { ScrollMargin_ = Margin; }
  void FillStrips(const TScrollLayout& Layout);

  const QImage& Surface() const { return Surface_; }

  bool CanShow() const override { return !Surface_.isNull(); }
  int32_t ClientWidth() const override { return Surface_.width(); }
  int32_t ClientHeight() const override { return Surface_.height(); }
  int32_t ScrollMargin() const override { return ScrollMargin_; }
  void Show(const TViewBlit& Blit, const TTC& Composite, const TTC& ViewBuffer) override;

 private:
  void Copy(const TTC& Source, const TViewRect& Src, const TViewRect& Dst);
  void Stretch(const TTC& Source, const TViewRect& Src, const TViewRect& Dst);

  TDamage Damaged_;
  QImage Surface_;
  int32_t ScrollMargin_ = 0;
};

}  // namespace quillora
