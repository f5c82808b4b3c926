#pragma once

#include <QDialog>
#include <string>

#include "app/dialogs/number_field.h"

class QCheckBox;
class QTabWidget;

namespace quillora {

class TLanguage;
class TNumberBox;

// Asks for a new picture size in pixels or in percent, the ratio kept when
// CheckFixed is set.
class TResoWindow : public QDialog {
  Q_OBJECT

 public:
  TResoWindow(TLanguage& Language, QWidget* Parent = nullptr);

  // On activation: the title, the pixel fields the document's size, the percents 100.
  void Prepare(const std::string& DocumentName, int Width, int Height);
  TNumberBox& PixelX() { return *PixelX_; }
  TNumberBox& PixelY() { return *PixelY_; }
  TNumberBox& PercentX() { return *PercentX_; }
  TNumberBox& PercentY() { return *PercentY_; }
  QCheckBox& CheckFixed() { return *Fixed_; }
  QTabWidget& Tabs() { return *Tabs_; }
  // The size asked for, from the tab that is showing.
  TSide Target() const;

 private:
  void Edited(TAxis Axis);

  TLanguage& Language_;
  QTabWidget* Tabs_ = nullptr;
  TNumberBox* PixelX_ = nullptr;
  TNumberBox* PixelY_ = nullptr;
  TNumberBox* PercentX_ = nullptr;
  TNumberBox* PercentY_ = nullptr;
  QCheckBox* Fixed_ = nullptr;
  int Width_ = 1, Height_ = 1;
};

}  // namespace quillora
