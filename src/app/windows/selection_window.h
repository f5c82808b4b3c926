#pragma once

#include <QRect>
#include <QWidget>
#include <functional>

#include "core/settings_store.h"
#include "core/true_canvas.h"

class QKeyEvent;
class QMouseEvent;
class QPaintEvent;
class QSlider;
class QTimer;

namespace quillora {

class TSelectMng;

// Thumbnails of the active document's selection entries; a click chooses
// the current entry. The program keeps it hidden, but it redraws on its timer.
class TSelectWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int32_t kCellSide = 50;
  static constexpr int kRedrawInterval = 250;  // milliseconds
  // Where the picture is shown, in client coordinates.
  static constexpr QRect kBox{0, 40, 81, 161};

  explicit TSelectWindow(QWidget* Parent = nullptr);

  // The active drawing window's selection, or null when none is active.
  void SetSelection(std::function<TSelectMng*()> Selection) { Selection_ = std::move(Selection); }

  // Left of the tools window's frame, top edges aligned, then SelectX and
  // SelectY when the settings hold them.
  void Place(const QRect& ToolsFrame, const SettingsStore& Settings);
  void SaveSettings(SettingsStore& Settings) const;

  const TTC& Picture() const { return Picture_; }
  const QTimer& RedrawTimer() const { return *Timer_; }

 public slots:
  // The timer's redraw; nothing while no drawing window is active.
  void Redraw();

 signals:
  void RefreshViewRequested();
  void KeyPressed(QKeyEvent* Event);

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  TSelectMng* Selection() const { return Selection_ ? Selection_() : nullptr; }

  std::function<TSelectMng*()> Selection_;
  TTC Picture_;
  QSlider* TrackBar_ = nullptr;  // kept for its look; nothing reads it
  QTimer* Timer_ = nullptr;
};

}  // namespace quillora
