#include "app/frame/input_filter.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QInputEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "app/frame/main_frame.h"

namespace quillora {

namespace {

// The keys the tools and the drawing rules answer; others go on to the
// window under them (lists, buttons).
bool ProgramKey(int Key) {
  switch (Key) {
    case Qt::Key_Tab:
    case Qt::Key_Space:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_M:
    case Qt::Key_X:
    case Qt::Key_B:
    case Qt::Key_N:
    case Qt::Key_I:
    case Qt::Key_V:
    case Qt::Key_H:
    case Qt::Key_A:
    case Qt::Key_S:
    case Qt::Key_D:
    case Qt::Key_F:
    case Qt::Key_E:
    case Qt::Key_R:
    case Qt::Key_Delete:
    case Qt::Key_Insert:
    case Qt::Key_F5:
    case Qt::Key_F6:
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Minus: return true;
    default: return false;
  }
}

bool TextField(const QWidget* W) {
  if (qobject_cast<const QLineEdit*>(W) || qobject_cast<const QAbstractSpinBox*>(W) ||
      qobject_cast<const QTextEdit*>(W) || qobject_cast<const QPlainTextEdit*>(W))
    return true;
  const auto* Combo = qobject_cast<const QComboBox*>(W);
  return Combo && Combo->isEditable();
}

bool PointerEvent(QEvent::Type Type) {
  switch (Type) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TabletMove:
    case QEvent::TabletPress:
    case QEvent::TabletRelease: return true;
    default: return false;
  }
}

}  // namespace

TInputFilter::TInputFilter(TQuilloraMain& Frame) : Frame_(Frame) {
  qApp->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* Now) { FocusChanged(Now); });
}

TInputFilter::~TInputFilter() { qApp->removeEventFilter(this); }

bool TInputFilter::OwnWindow(const QWidget* Window) const {
  if (!Window) return false;
  Window = Window->window();
  if (Window == &Frame_) return true;
  // The tool windows: tool windows of the frame, not its dialogs.
  return Window->windowType() == Qt::Tool && Window->parentWidget() && Window->parentWidget()->window() == &Frame_;
}

bool TInputFilter::TakesKeys(const QWidget* Receiver) const {
  return OwnWindow(Receiver) && !QApplication::activeModalWidget() && !QApplication::activePopupWidget() &&
         !TextField(Receiver);
}

void TInputFilter::ReleaseHeld() {
  Frame_.KeyState().ReleaseAll();
  TToolMode& Tools = Frame_.ToolMode();
  Tools.HandRelease();
  Tools.RotateRelease();
  Tools.PenWidthRelease();
  TDrawWindow* W = Frame_.ActiveDrawWindow();
  if (W) W->EndMoveDrag();
  Tools.UpdateTemporaryModes(THeldKeys{});
  if (W) W->UpdateCursor();
}

void TInputFilter::FocusChanged(QWidget* Now) {
  if (!OwnWindow(Now)) ReleaseHeld();
}

bool TInputFilter::FrameShortcut(const QKeyEvent& Event) const {
  const QKeySequence Typed(Event.keyCombination());
  for (const QAction* A : Frame_.findChildren<QAction*>())
    for (const QKeySequence& Keys : A->shortcuts())
      if (Keys == Typed) return true;
  return false;
}

bool TInputFilter::KeyPress(QWidget& Receiver, QKeyEvent& Event) {
  if (!TakesKeys(&Receiver)) return false;
  const int Key = Event.key();
  Frame_.KeyState().Press(Key);
  // Tab toggles the tool windows (the update step repeats it while held); it moves no focus.
  if (Key == Qt::Key_Tab) return true;
  if (!ProgramKey(Key)) return false;
  if (TDrawWindow* W = Frame_.ActiveDrawWindow()) {
    W->KeyDown(Key);
  } else {
    Frame_.HandleKey(Key);
    Frame_.ToolMode().UpdateTemporaryModes(Frame_.KeyState().Held());
  }
  return true;
}

bool TInputFilter::KeyRelease(QWidget& Receiver, QKeyEvent& Event) {
  // A release only ever lets go, wherever it arrives.
  if (!Event.isAutoRepeat()) Frame_.KeyState().Release(Event.key());
  // Releases go on to the window under them too: the tool windows keep rules of their own for them.
  if (!TakesKeys(&Receiver) || Event.isAutoRepeat()) return false;
  TDrawWindow* W = Frame_.ActiveDrawWindow();
  if (W && Receiver.window() == &Frame_) {
    W->KeyUp(Event.key());
  } else {
    Frame_.ToolMode().UpdateTemporaryModes(Frame_.KeyState().Held());
    if (W) W->UpdateCursor();
  }
  return false;
}

bool TInputFilter::eventFilter(QObject* Watched, QEvent* Event) {
  const QEvent::Type Type = Event->type();
  if (Type == QEvent::ApplicationDeactivate) ReleaseHeld();
  if (Type == QEvent::ApplicationActivate) Frame_.KeyState().SyncModifiers(QGuiApplication::queryKeyboardModifiers());
  // Events reach the window system's window first, then the widget: the widget's is the one to read.
  auto* Receiver = qobject_cast<QWidget*>(Watched);
  if (!Receiver) return false;
  switch (Type) {
    case QEvent::KeyPress: return KeyPress(*Receiver, *static_cast<QKeyEvent*>(Event));
    case QEvent::KeyRelease: return KeyRelease(*Receiver, *static_cast<QKeyEvent*>(Event));
    case QEvent::ShortcutOverride:
      // A key typed into a text field, or into a dialog, is the field's even
      // where the frame's menu has it too.
      if ((TextField(Receiver) || !OwnWindow(Receiver)) && FrameShortcut(*static_cast<QKeyEvent*>(Event)))
        Event->accept();
      return false;
    case QEvent::WindowBlocked:
      // A modal box opened over the frame: the keys' releases go to it.
      if (Receiver == &Frame_) ReleaseHeld();
      return false;
    case QEvent::WindowUnblocked:
      if (Receiver == &Frame_) Frame_.KeyState().SyncModifiers(QGuiApplication::queryKeyboardModifiers());
      return false;
    case QEvent::Show:
      // A menu takes the keyboard without taking the focus.
      if (Receiver->windowType() == Qt::Popup) ReleaseHeld();
      return false;
    default: break;
  }
  if (PointerEvent(Type)) Frame_.KeyState().SyncModifiers(static_cast<QInputEvent*>(Event)->modifiers());
  return false;
}

}  // namespace quillora
