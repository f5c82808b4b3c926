/*
 * Builds the dialog that asks for a new document's width and height and fills both boxes from the
 * selected tab. A tab click, Prepare and SetTab all end in ShowTab, which reads either the
 * clipboard's picture or the size stored for that tab. Settings are written only by StoreChosen,
 * so numbers typed under one tab are replaced as soon as another is shown.
 */
#include "app/dialogs/new_document_dialog.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

#include "app/dialogs/number_box.h"
#include "app/language/language.h"

namespace quillora {

TNewWindow::TNewWindow(TLanguage& Language, SettingsStore& Settings, QWidget* Parent)
    : QDialog(Parent), Settings_(Settings) {
  setObjectName("NewWindow");
  Tabs_ = new QTabBar(this);
  for (const char* Name : {"*1", "*2", "*3", "*4", "*5", "*Clipboard's Size"}) Tabs_->addTab(Name);
  Tabs_->setExpanding(false);
  Width_ = new TNumberBox(kMaxPixelField, 480, this);
  Height_ = new TNumberBox(kMaxPixelField, 320, this);
  Width_->setObjectName("EditWidth");
  Height_->setObjectName("EditHeight");
  auto* WidthLabel = new QLabel(this);
  auto* HeightLabel = new QLabel(this);
  auto* Fields = new QGridLayout;
  Fields->addWidget(WidthLabel, 0, 0);
  Fields->addWidget(Width_, 0, 1);
  Fields->addWidget(new QLabel("[pixel]", this), 0, 2);
  Fields->addWidget(HeightLabel, 1, 0);
  Fields->addWidget(Height_, 1, 1);
  Fields->addWidget(new QLabel("[pixel]", this), 1, 2);
  Fields->setColumnStretch(3, 1);
  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(Tabs_);
  Layout->addLayout(Fields);
  Layout->addWidget(Buttons);
  setSizeGripEnabled(false);

  // Connected only after the tabs and boxes exist: adding the first tab already emits
  // currentChanged, and ShowTab needs both boxes.
  connect(Tabs_, &QTabBar::currentChanged, this, [this](int Tab) { ShowTab(Tab); });
  Language.Bind(this, "NewWindow.Caption", [this](const QString& Text) { setWindowTitle(Text); });
  Language.Bind(WidthLabel, "NewWindow.Label3", [WidthLabel](const QString& Text) { WidthLabel->setText(Text); });
  Language.Bind(HeightLabel, "NewWindow.Label4", [HeightLabel](const QString& Text) { HeightLabel->setText(Text); });
}

void TNewWindow::Prepare() {
  ShowTab(Tab());
  Width_->FocusForTyping();
}

int TNewWindow::Tab() const { return Tabs_->currentIndex(); }

void TNewWindow::SetTab(int Tab) {
  // setCurrentIndex emits nothing for the tab that is already current, so its size is reloaded
  // directly.
  if (Tab == Tabs_->currentIndex())
    ShowTab(Tab);
  else
    Tabs_->setCurrentIndex(Tab);
}

void TNewWindow::ShowTab(int Tab) {
  if (Tab == kClipboardTab) {
    const QImage Picture = QGuiApplication::clipboard()->image();
    if (!Picture.isNull()) {
      // The box holds the value to its range: a picture of 6000 x 400 shows as 5000 x 400.
      Width_->setValue(Picture.width());
      Height_->setValue(Picture.height());
      return;
    }
    // Without the blocker, going back to the first tab would enter ShowTab a second time through
    // currentChanged. Setting Tab to 0 lets the code below load that tab's size instead.
    const QSignalBlocker Quiet(Tabs_);
    Tabs_->setCurrentIndex(0);
    Tab = 0;
  }
  const TSide Size = StoredNewSize(Settings_, Tab);
  Width_->setValue(Size.Width);
  Height_->setValue(Size.Height);
}

TSide TNewWindow::Chosen() const { return {Width_->value(), Height_->value()}; }

void TNewWindow::StoreChosen() { StoreNewSize(Settings_, Tab(), Chosen()); }

}  // namespace quillora
