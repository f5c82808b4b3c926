#pragma once

#include <QDialog>

class QPlainTextEdit;
class QTabWidget;

namespace quillora {

class TLanguage;

// The shortcut help: a stay-on-top dialog, centred on the screen, with one
// tab (TabSheet1) holding the read-only list of keys (Memo1). Its texts
// follow the language it is given, which must outlive it.
class TEzHelpWindow : public QDialog {
  Q_OBJECT

 public:
  explicit TEzHelpWindow(TLanguage& Language, QWidget* Parent = nullptr);

  QTabWidget* Tabs() const { return Tabs_; }
  QPlainTextEdit* Memo1() const { return Memo1_; }

 private:
  void ShowLanguage(const QString& TabCaption);

  TLanguage& Language_;
  QTabWidget* Tabs_;
  QPlainTextEdit* Memo1_;
};

}  // namespace quillora
