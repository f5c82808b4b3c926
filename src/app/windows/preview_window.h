#pragma once

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/windows/preview_layout.h"

class QKeyEvent;
class QPainter;
class QResizeEvent;

namespace quillora {

class SettingsStore;
class TDrawWindow;
class TToolWindowHost;

// The navigator: the whole picture of the active document scaled to fit,
// with a red frame around what the drawing window shows; dragging in it
// scrolls the drawing window or moves the rotation centre.
class TPreviewWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr QSize kDesignBox{113, 104};
  using TCursorSource = std::function<QPoint()>;

  explicit TPreviewWindow(TToolWindowHost& Host, QWidget* Parent = nullptr);

  void PlaceDefault();
  // Where PlaceDefault puts the window's frame.
  QRect DefaultFrame() const { return QRect(QPoint(0, 40), frameGeometry().size()); }
  void Place(const SettingsStore& Settings);
  void SaveSettings(SettingsStore& Settings) const;
  void ClearPreview();
  // Lays out when needed, then the preview with the view frame.
  void DrawPreview();
  // One drag step of the update loop: acts when the cursor moved.
  void PollDrag();

  void SetNeedsLayout() { NeedsLayout_ = true; }
  bool NeedsLayout() const { return NeedsLayout_; }
  bool Dragging() const { return Dragging_; }
  TDrawWindow* ShownWindow() const { return ShownWindow_; }
  void SetShownWindow(TDrawWindow* Window) { ShownWindow_ = Window; }
  // The screen cursor in logical pixels; tests hand in their own.
  void SetCursorSource(TCursorSource Source) { Cursor_ = std::move(Source); }

  QWidget& Box() { return *Box_; }
  const QImage& Shown() const { return Shown_; }
  TPreviewBox BoxLayout() const { return Layout_; }

  void BoxPressed(Qt::MouseButton Button);
  void BoxReleased();
  void PaintBox(QPainter& P);

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;

 private:
  void LayOut(TDrawWindow& Window);

  TToolWindowHost& Host_;
  QWidget* Box_ = nullptr;
  TCursorSource Cursor_;
  QPointer<TDrawWindow> ShownWindow_;
  QPoint LastCursor_;
  bool Dragging_ = false;
  bool NeedsLayout_ = true;
  bool Cleared_ = true;
  TPreviewBox Layout_;
  int32_t LaidOutWidth_ = 0, LaidOutHeight_ = 0;  // the picture size of the last layout
  QImage Shown_;
};

}  // namespace quillora
