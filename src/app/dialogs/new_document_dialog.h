#pragma once

#include <QDialog>

#include "app/dialogs/number_field.h"

class QTabBar;

namespace quillora {

class SettingsStore;
class TLanguage;
class TNumberBox;

// Asks for a new document's size: five tabs of stored sizes and one that
// takes the size of the clipboard's picture.
class TNewWindow : public QDialog {
  Q_OBJECT

 public:
  TNewWindow(TLanguage& Language, SettingsStore& Settings, QWidget* Parent = nullptr);

  // On showing: the current tab's size.
  void Prepare();
  int Tab() const;
  // Selects a tab; the clipboard tab falls back to the first without a picture.
  void SetTab(int Tab);
  TNumberBox& WidthBox() { return *Width_; }
  TNumberBox& HeightBox() { return *Height_; }
  TSide Chosen() const;
  // The chosen size stored under the current tab.
  void StoreChosen();

 private:
  void ShowTab(int Tab);

  SettingsStore& Settings_;
  QTabBar* Tabs_ = nullptr;
  TNumberBox* Width_ = nullptr;
  TNumberBox* Height_ = nullptr;
};

}  // namespace quillora
