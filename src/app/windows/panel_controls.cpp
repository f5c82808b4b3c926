/*
 * Hit-tests and paints two picture controls, a slider and a switch, that keep no value: the caller
 * passes the knob position, the on state and the pictures with each call. Points are in the same
 * coordinates as the control's place. The left and top edges count as hits, the right and bottom
 * ones do not.
 */
#include "app/windows/panel_controls.h"

#include <QPainter>

namespace quillora {

namespace {
constexpr double kDimmed = 96 / 255.0;
}

bool TMyBarImage::HitBar(int32_t X, int32_t Y) const {
  return X >= Place_.x() && X < Place_.x() + Width_ && Y >= Place_.y() && Y < Place_.y() + kHeight;
}

bool TMyBarImage::HitLeftArrow(int32_t X, int32_t Y) const { return HitBar(X, Y) && X < Place_.x() + kMargin; }

bool TMyBarImage::HitRightArrow(int32_t X, int32_t Y) const {
  return HitBar(X, Y) && X >= Place_.x() + Width_ - kMargin;
}

std::optional<int32_t> TMyBarImage::PositionAt(int32_t X) const {
  // Both ends count: with width 120 the range is 100, so an offset of 10 gives 0 and one of 110
  // gives 100.
  const int32_t P = X - Place_.x() - kMargin;
  if (P < 0 || P > Range()) return std::nullopt;
  return P;
}

void TMyBarImage::DrawValue(QPainter& P, const QImage& Bar, const QImage& Knob, int32_t KnobPosition,
                            QColor Fill) const {
  Fill.setAlpha(128);
  P.fillRect(QRect(Place_.x() + kMargin, Place_.y(), KnobPosition, kHeight), Fill);
  // The picture's width is in device pixels; the ratio turns it into the painter's units, so the
  // knob centres on its position.
  const int32_t KnobWidth = int32_t(Knob.width() / Knob.devicePixelRatio());
  P.drawImage(QPoint(Place_.x() + kMargin + KnobPosition - KnobWidth / 2, Place_.y() + kKnobOffset), Knob);
  // Drawn last, so the bar's picture covers the fill and knob wherever it is opaque.
  P.drawImage(Place_, Bar);
}

void TMyBarImage::DrawDisabled(QPainter& P, const QImage& Bar) const {
  P.setOpacity(kDimmed);
  P.drawImage(Place_, Bar);
  P.setOpacity(1);
}

bool TOnOffClickImage::Hit(int32_t X, int32_t Y) const {
  return X >= Place_.x() && X < Place_.x() + kWidth && Y >= Place_.y() && Y < Place_.y() + kHeight;
}

void TOnOffClickImage::Draw(QPainter& P, const QImage& On, const QImage& Off, bool IsOn) const {
  P.drawImage(Place_, IsOn ? On : Off);
}

void TOnOffClickImage::DrawDisabled(QPainter& P, const QImage& Off) const {
  P.setOpacity(kDimmed);
  P.drawImage(Place_, Off);
  P.setOpacity(1);
}

}  // namespace quillora
