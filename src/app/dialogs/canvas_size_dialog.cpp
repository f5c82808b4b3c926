/*
 * Builds the window that asks for a new pixel size and for one of nine anchor positions. The
 * constructor creates the fields and binds their captions to the language; Prepare then loads a
 * document's title and size before the window is shown. OK and Cancel only close the window, so
 * applying the values is left to the caller.
 */
#include "app/dialogs/canvas_size_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/dialogs/number_box.h"
#include "app/dialogs/number_field.h"
#include "app/language/language.h"

namespace quillora {

QString DocumentTitle(const std::string& Prefix, const std::string& DocumentName, int Width, int Height) {
  return QString::fromStdString(Prefix) + " - " + QFileInfo(QString::fromStdString(DocumentName)).fileName() + " " +
         QString::number(Width) + "*" + QString::number(Height);
}

TSizeWindow::TSizeWindow(TLanguage& Language, QWidget* Parent) : QDialog(Parent), Language_(Language) {
  setObjectName("SizeWindow");
  Width_ = new TNumberBox(kMaxPixelField, 1, this);
  Height_ = new TNumberBox(kMaxPixelField, 1, this);
  Width_->setObjectName("EditWidth");
  Height_->setObjectName("EditHeight");
  auto* Fields = new QGridLayout;
  auto Row = [&](int R, const char* Key, TNumberBox* Box) {
    auto* Label = new QLabel(this);
    // Label is captured by value because it is a local of Row and the setter may run after Row has
    // returned.
    Language.Bind(Label, Key, [Label](const QString& Text) { Label->setText(Text); });
    Fields->addWidget(Label, R, 0);
    Fields->addWidget(Box, R, 1);
    Fields->addWidget(new QLabel("[ pixel ]", this), R, 2);
  };
  Row(0, "SizeWindow.LabelWidth", Width_);
  Row(1, "SizeWindow.LabelHeight", Height_);
  Fields->setColumnStretch(3, 1);

  auto* Grid = new QGridLayout;
  Anchors_ = new QButtonGroup(this);
  for (int Code = 0; Code < 9; ++Code) {
    auto* Button = new QRadioButton(this);
    // The name must be set before Bind, which builds its key from it. Codes count from 0 by rows
    // and names from 1: code 5 is RadioButton6, in row 1, column 2.
    Button->setObjectName(QString("RadioButton%1").arg(Code + 1));
    Language.Bind(Button, "SizeWindow." + Button->objectName().toStdString(),
                  [Button](const QString& Text) { Button->setText(Text); });
    Anchors_->addButton(Button, Code);
    Grid->addWidget(Button, Code / 3, Code % 3);
  }
  Anchors_->button(kCentreAnchor)->setChecked(true);
  auto* AnchorBox = new QGroupBox(this);
  AnchorBox->setLayout(Grid);

  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Fields);
  Layout->addWidget(AnchorBox);
  Layout->addWidget(Buttons);
}

// The anchor is not reset here, so a window used again keeps the last choice.
void TSizeWindow::Prepare(const std::string& DocumentName, int Width, int Height) {
  setWindowTitle(DocumentTitle(Language_.Text("titleResize"), DocumentName, Width, Height));
  Width_->setValue(Width);
  Height_->setValue(Height);
  Width_->FocusForTyping();
}

int TSizeWindow::Anchor() const {
  const int Code = Anchors_->checkedId();
  // checkedId() is -1 when no button is checked; the centre stands in for it.
  return Code < 0 ? kCentreAnchor : Code;
}

}  // namespace quillora
