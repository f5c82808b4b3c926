#pragma once

#include <QObject>

class QKeyEvent;
class QWidget;

namespace quillora {

class TQuilloraMain;

// The program's keyboard, seen once for all its windows: keys pressed over
// the frame or a tool window drive the tools; keys typed into a dialog or
// a text field are theirs alone. Whenever the keyboard goes elsewhere (a
// modal box, a menu, another program) every held key and every tool a held
// key lent is given back, since the releases will not come here.
class TInputFilter : public QObject {
  Q_OBJECT

 public:
  explicit TInputFilter(TQuilloraMain& Frame);
  ~TInputFilter() override;

  // The frame and its tool windows; not dialogs, menus or other programs.
  bool OwnWindow(const QWidget* Window) const;
  // Keys over Receiver drive the tools: one of the program's windows, no
  // modal box or menu open, and no text field to type into.
  bool TakesKeys(const QWidget* Receiver) const;
  // Every held key up, lent tools back, drags ended.
  void ReleaseHeld();

  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  bool KeyPress(QWidget& Receiver, QKeyEvent& Event);
  bool KeyRelease(QWidget& Receiver, QKeyEvent& Event);
  void FocusChanged(QWidget* Now);
  // One of the frame's menu items has the key as its shortcut.
  bool FrameShortcut(const QKeyEvent& Event) const;

  TQuilloraMain& Frame_;
};

}  // namespace quillora
