#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <cstdint>
#include <optional>

class QPainter;

namespace quillora {

// A slider picture with an arrow at each end: the value fills the inner
// range from its left end up to the knob.
class TMyBarImage {
 public:
  static constexpr int32_t kMargin = 10;
  static constexpr int32_t kKnobOffset = 2;
  static constexpr int32_t kHeight = 13;

  TMyBarImage(QPoint Place, int32_t Width) : Place_(Place), Width_(Width) {}

  QPoint Place() const { return Place_; }
  int32_t Width() const { return Width_; }
  // The last inner position: width - 20.
  int32_t Range() const { return Width_ - 2 * kMargin; }

  bool HitBar(int32_t X, int32_t Y) const;
  bool HitLeftArrow(int32_t X, int32_t Y) const;
  bool HitRightArrow(int32_t X, int32_t Y) const;
  // The position x stands for, when it lies in the inner range.
  std::optional<int32_t> PositionAt(int32_t X) const;

  // Bar and Knob are the pictures at the painter's ratio.
  void DrawValue(QPainter& P, const QImage& Bar, const QImage& Knob, int32_t KnobPosition, QColor Fill) const;
  void DrawDisabled(QPainter& P, const QImage& Bar) const;

 private:
  QPoint Place_;
  int32_t Width_;
};

// A two-state switch picture.
class TOnOffClickImage {
 public:
  static constexpr int32_t kWidth = 25;
  static constexpr int32_t kHeight = 13;

  explicit TOnOffClickImage(QPoint Place) : Place_(Place) {}

  QPoint Place() const { return Place_; }
  bool Hit(int32_t X, int32_t Y) const;
  void Draw(QPainter& P, const QImage& On, const QImage& Off, bool IsOn) const;
  void DrawDisabled(QPainter& P, const QImage& Off) const;

 private:
  QPoint Place_;
};

}  // namespace quillora
