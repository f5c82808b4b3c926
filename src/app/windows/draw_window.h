#pragma once

#include <QCursor>
#include <QWidget>
#include <cstdint>
#include <string>

#include "app/frame/update_step.h"
#include "app/platform/tablet_adapter.h"
#include "app/tools/tool_set.h"
#include "app/windows/draw_view.h"
#include "app/windows/tool_mode.h"
#include "events/drawing_engine.h"

class QScrollBar;

namespace quillora {

class TDrawWindow;
class TKeyState;

// What a drawing window needs of the program around it: the one brush, the
// tools, the keys held, the clock, and the tool windows it keeps current.
class TDrawWindowHost {
 public:
  virtual ~TDrawWindowHost() = default;
  virtual TStroke& Brush() = 0;
  virtual TToolMode& ToolMode() = 0;
  virtual const TKeyState& Keys() const = 0;
  virtual uint32_t Now() const = 0;
  // The program's windows have the focus and this is the active drawing window.
  virtual bool AcceptsPointer(const TDrawWindow& Window) const = 0;
  virtual bool TabletInProximity() const = 0;
  virtual void HandleKey(int Key) = 0;
  virtual QCursor CursorFor(TToolCursor Cursor) const = 0;
  virtual std::string Text(std::string_view Key) const = 0;
  // The brush colour changed by a colour pick.
  virtual void ColourPicked() = 0;
  // The view moved: the preview window redraws its frame.
  virtual void ViewMoved() = 0;
  // The zoom changed: the brush window's size preview follows it.
  virtual void ZoomChanged() = 0;
  // A drag set the brush width: the brush window shows it.
  virtual void BrushWidthChanged() = 0;
  virtual void Reschedule() = 0;
  virtual void WindowClosing(TDrawWindow& Window) = 0;
  // A local edit was recorded: the crash journal takes it.
  virtual void Recorded(TDrawWindow& Window) = 0;
  // The tablet pen turned round: the eraser until the pen leaves proximity.
  virtual void EraserEndUsed() = 0;
  // Yes or No to a question of the language table's text.
  virtual bool Confirm(const std::string& Text) = 0;
  // The pen packet of a tablet event; none while the tablet is not in use.
  virtual std::optional<TPenPacket> TabletPacket(const QTabletEvent& Event) = 0;
  // The eraser end is no longer in use: the brush it lent goes back.
  virtual void PenLeftProximity() = 0;
  // The mouse moved on its own: the pen is out of range.
  virtual void PenLeft() = 0;
};

// The window that shows one document and turns the local user's input into
// edits of it, each applied at once and recorded in the local stream.
class TDrawWindow : public QWidget, public TUpdateTarget {
  Q_OBJECT

 public:
  TDrawWindow(TDrawWindowHost& Host, QWidget* Parent = nullptr);
  ~TDrawWindow() override;

  TDrawingEngine& Engine() override { return Engine_; }
  const TDrawingEngine& Engine() const { return Engine_; }
  TPaper& Paper() { return Engine_.Paper; }
  TDrawView& View() { return View_; }
  TPaperView& PaperView() override { return View_; }
  // The client area in device pixels, the units of the display's window coordinates.
  TViewSize ClientSize() const { return {View_.ClientWidth(), View_.ClientHeight()}; }

  // ---- view operations ----
  void RefreshView();
  void RefreshViewRect(int32_t X, int32_t Y, int32_t W, int32_t H);
  void RedrawAll();
  void RedrawRect(int32_t X, int32_t Y, int32_t W, int32_t H);
  void ZoomInAt(bool Resize, int32_t X, int32_t Y);
  void ZoomOutAt(bool Resize, int32_t X, int32_t Y);
  void ZoomResetAt(bool Resize, int32_t X, int32_t Y);
  void CenterOn(bool Resize, int32_t X, int32_t Y);
  void ResetRotation();
  void UndoActive();
  // Recomposite, optionally centre the scroll bars on the canvas, repaint.
  void FullRefresh(bool Recenter) override;
  void UpdateCaption();
  void SetCaption(const std::string& Caption) override;
  TScrollPositions ScrollPositions() const;
  void SetScrollPositions(TScrollPositions Positions);
  void SetScrollBarsVisible(bool Visible);

  // ---- input routines of the program ----
  void PointerMove(TViewPoint Window, float Pressure);
  void PointerUp(TViewPoint Window, float Orientation);
  // The picture point under a window point, rotation included.
  TViewPoint ToPicture(TViewPoint Window) const;
  // The cursor's position in this window's device pixels.
  TViewPoint CursorWindowPoint() const;
  // A global position in the screen's device pixels.
  static TViewPoint ScreenPoint(const QPointF& Global);
  // The zoom rule's picture point: no rotation.
  TViewPoint ZoomPoint(TViewPoint Window) const;
  TDrawWindowHost& Host() const { return Host_; }
  // Shift's colour pick at the cursor: from the active layer with Ctrl.
  void PickColourAt(TViewPoint Picture, bool FromLayer);
  // Delete and Insert: the active layer cleared, or filled with the brush colour.
  void ClearActiveLayer();
  void FillActiveLayer();
  void UpdateCursor();
  // Keys pressed and released over the program's windows while this is the active drawing window.
  void KeyDown(int Key);
  void KeyUp(int Key);
  // A move drag ended: the active layer moved by the tool's offset, and recorded.
  void EndMoveDrag();

 signals:
  void Activated();

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void tabletEvent(QTabletEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  bool event(QEvent* Event) override;

 private:
  // The surface sized to the client area at the current device pixel ratio, and shown.
  void FitSurface();
  // The view changed a device rectangle of its surface.
  void SurfaceChanged(const QRect& Device);
  TViewPoint DevicePoint(const QPointF& Logical) const;
  void ApplyLayout(const TScrollLayout& Layout);
  void ScrollBarMoved();
  void PlaceScrollBars();
  TToolEvent ToolEvent(const QMouseEvent& Event) const;
  void MouseUsed(const QMouseEvent& Event);
  void TemporaryModesChanged();

  TDrawWindowHost& Host_;
  TToolSet Tools_;
  TDrawingEngine Engine_;
  TDrawView View_;
  QScrollBar* HorizontalBar_ = nullptr;
  QScrollBar* VerticalBar_ = nullptr;
  bool SettingBars_ = false;

 public:
  // ---- the window's own input state ----
  int32_t PressX = 0, PressY = 0;
  bool SkipNextPress = false;
  uint32_t AltDownTime = 0;
  int32_t AltPressCount = 0;
  bool ButtonHeld = false;
};

}  // namespace quillora
