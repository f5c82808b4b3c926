/*
 * Builds the dialog for a new picture size, with one tab of pixel boxes and one of percent boxes.
 * Prepare comes first, because it stores the document's size from which Edited and Target
 * calculate. An edit in one of the boxes reaches Edited, which gathers all four values, lets
 * SynchroniseResolution adjust them and writes them back. Target reads the same four boxes and
 * returns the size for the tab that is showing.
 */
#include "app/dialogs/resolution_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/dialogs/canvas_size_dialog.h"
#include "app/dialogs/number_box.h"
#include "app/language/language.h"

namespace quillora {

TResoWindow::TResoWindow(TLanguage& Language, QWidget* Parent) : QDialog(Parent), Language_(Language) {
  setObjectName("ResoWindow");
  Tabs_ = new QTabWidget(this);
  // Builds one tab and hands its two boxes back through X and Y, which are references to the
  // member pointers.
  auto Page = [&](const char* Title, const char* WidthKey, const char* HeightKey, int Max, const char* Unit,
                  TNumberBox*& X, TNumberBox*& Y) {
    auto* P = new QWidget(Tabs_);
    auto* Grid = new QGridLayout(P);
    X = new TNumberBox(Max, 100, P);
    Y = new TNumberBox(Max, 100, P);
    int R = 0;
    for (auto [Key, Box] : {std::pair{WidthKey, X}, std::pair{HeightKey, Y}}) {
      auto* Label = new QLabel(P);
      Language.Bind(Label, Key, [Label](const QString& Text) { Label->setText(Text); });
      Grid->addWidget(Label, R, 0);
      Grid->addWidget(Box, R, 1);
      Grid->addWidget(new QLabel(Unit, P), R, 2);
      ++R;
    }
    Grid->setColumnStretch(3, 1);
    Tabs_->addTab(P, Title);
  };
  Page("[pixel]", "ResoWindow.LabelWidth", "ResoWindow.LabelHeight", kMaxPixelField, "[pixel]", PixelX_, PixelY_);
  Page("[%]", "ResoWindow.LabelWidth2", "ResoWindow.LabelHeight2", kMaxPercentField, "[%]", PercentX_, PercentY_);
  PixelX_->setObjectName("EditPixelX");
  PixelY_->setObjectName("EditPixelY");
  PercentX_->setObjectName("EditPercentX");
  PercentY_->setObjectName("EditPercentY");
  // Both tabs report only the axis that changed. Pixels follow pixels and percents follow
  // percents; neither is converted into the other.
  for (auto [Box, Axis] : {std::pair{PixelX_, TAxis::X}, std::pair{PercentX_, TAxis::X}, std::pair{PixelY_, TAxis::Y},
                           std::pair{PercentY_, TAxis::Y}})
    connect(Box, &TNumberBox::Edited, this, [this, Axis = Axis] { Edited(Axis); });

  Fixed_ = new QCheckBox(this);
  Fixed_->setObjectName("CheckFixed");
  Fixed_->setChecked(true);
  Language.Bind(Fixed_, "ResoWindow.CheckFixed", [this](const QString& Text) { Fixed_->setText(Text); });
  auto* Caution = new QLabel(this);
  Caution->setStyleSheet("color: maroon");
  Language.Bind(Caution, "ResoWindow.LabelCaution", [Caution](const QString& Text) { Caution->setText(Text); });

  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(Tabs_);
  Layout->addWidget(Fixed_);
  Layout->addWidget(Caution);
  Layout->addWidget(Buttons);
}

void TResoWindow::Prepare(const std::string& DocumentName, int Width, int Height) {
  setWindowTitle(DocumentTitle(Language_.Text("titleResolution"), DocumentName, Width, Height));
  // Stored before the focus moves below: a box that loses the focus commits its text and emits
  // Edited, which must already see the new size.
  Width_ = Width;
  Height_ = Height;
  PixelX_->setValue(Width);
  PixelY_->setValue(Height);
  PercentX_->setValue(100);
  PercentY_->setValue(100);
  (Tabs_->currentIndex() == 1 ? PercentX_ : PixelX_)->FocusForTyping();
}

void TResoWindow::Edited(TAxis Axis) {
  TResolutionFields F{PixelX_->value(), PixelY_->value(), PercentX_->value(), PercentY_->value()};
  SynchroniseResolution(F, Width_, Height_, Fixed_->isChecked(), Axis);
  // setValue does not emit Edited, so writing back cannot start another round. With 800 x 600 and
  // the ratio fixed, typing 400 as the width puts 300 into the height here.
  PixelX_->setValue(F.PixelX);
  PixelY_->setValue(F.PixelY);
  PercentX_->setValue(F.PercentX);
  PercentY_->setValue(F.PercentY);
}

TSide TResoWindow::Target() const {
  const TResolutionFields F{PixelX_->value(), PixelY_->value(), PercentX_->value(), PercentY_->value()};
  // Index 1 is the percent page, as it was added second. For 800 x 600 and 50 in both percent
  // boxes it gives 400 x 300.
  return ResolutionTarget(F, Width_, Height_, Tabs_->currentIndex() == 1);
}

}  // namespace quillora
