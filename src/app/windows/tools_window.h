#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>
#include <functional>

#include "app/windows/tool_mode.h"
#include "core/settings_store.h"

class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

namespace quillora {

// The small tool palette that stays on top: shows the tool mode's palette,
// turns presses into tool choices and into view commands for the active
// drawing window, which it knows only through its signals.
class TToolsWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TToolsWindow(QWidget* Parent = nullptr);

  TToolMode& ToolMode() { return ToolMode_; }
  const TToolMode& ToolMode() const { return ToolMode_; }

  // Whether a drawing window is active; none until the frame sets it.
  void SetDrawWindowActive(std::function<bool()> Active) { DrawWindowActive_ = std::move(Active); }

  // The tooltip of each palette cell; none until the frame sets it.
  void SetHints(std::function<QString(TPaletteCell Cell)> Hint) { Hint_ = std::move(Hint); }

  // Below the preview window's frame at its left edge, then ToolX and ToolY
  // when the settings hold them.
  void Place(const QRect& PreviewFrame, const SettingsStore& Settings);
  void SaveSettings(SettingsStore& Settings) const;

  // The palette as shown at the given device pixel ratio: the tool mode's
  // canvas at ratio 1, the picture drawn at that ratio with the same marks
  // otherwise.
  QImage PaletteImage(qreal DevicePixelRatio);

 signals:
  void RefreshViewRequested();
  void RotationResetRequested();
  void ZoomInRequested();
  void ZoomOutRequested();
  void ZoomResetRequested();
  // The tool or a tool state changed: the drawing window updates its cursor.
  void ToolChanged();
  void KeyPressed(QKeyEvent* Event);
  void KeyReleased(QKeyEvent* Event);

 protected:
  bool event(QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;

 private:
  bool DrawWindowActive() const { return DrawWindowActive_ && DrawWindowActive_(); }
  void Press(int32_t X, int32_t Y);

  TToolMode ToolMode_;
  std::function<bool()> DrawWindowActive_;
  std::function<QString(TPaletteCell)> Hint_;
  QImage ScaledPicture_;  // the picture at the last ratio other than 1
};

}  // namespace quillora
