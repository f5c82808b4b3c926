/*
 * Moves the preferences between the settings store and a plain struct, and builds the dialog whose
 * slider sets the JPEG quality. The two do not know each other: the dialog is given a quality
 * through Prepare and hands one back from Quality, so its caller carries the value between them.
 */
#include "app/dialogs/preferences_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include "app/language/language.h"
#include "core/settings_store.h"

namespace quillora {

void TPreferences::Read(const SettingsStore& S) {
  // A missing entry leaves the field as it was, so reading into a fresh struct keeps its defaults.
  JpegQuality = S.ReadInt("", "JpegQuality").value_or(JpegQuality);
  GridWidth = S.ReadInt("", "GridWidth").value_or(GridWidth);
  TabletCorrect = S.ReadBool("", "TabletCorrect").value_or(TabletCorrect);
  TabletCorrectX = S.ReadInt("", "TabletCorrectX").value_or(TabletCorrectX);
  TabletCorrectY = S.ReadInt("", "TabletCorrectY").value_or(TabletCorrectY);
  TabletCorrectWidth = S.ReadInt("", "TabletCorrectWidth").value_or(TabletCorrectWidth);
  TabletCorrectHeight = S.ReadInt("", "TabletCorrectHeight").value_or(TabletCorrectHeight);
}

// Each key must match the one used in Read, or a changed value would not come back.
void TPreferences::Write(SettingsStore& S) const {
  S.WriteInt("", "JpegQuality", JpegQuality);
  S.WriteInt("", "GridWidth", GridWidth);
  S.WriteBool("", "TabletCorrect", TabletCorrect);
  S.WriteInt("", "TabletCorrectX", TabletCorrectX);
  S.WriteInt("", "TabletCorrectY", TabletCorrectY);
  S.WriteInt("", "TabletCorrectWidth", TabletCorrectWidth);
  S.WriteInt("", "TabletCorrectHeight", TabletCorrectHeight);
}

TEnvWindow::TEnvWindow(TLanguage& Language, QWidget* Parent) : QDialog(Parent) {
  setObjectName("EnvWindow");
  auto* Caption = new QLabel(this);
  Slider_ = new QSlider(Qt::Horizontal, this);
  Slider_->setObjectName("TrackJpeg");
  Slider_->setRange(1, 100);
  Slider_->setTickInterval(10);
  Slider_->setTickPosition(QSlider::TicksBelow);
  Slider_->setMinimumWidth(220);
  Value_ = new QLabel(this);
  // Room for the longest text is reserved, so the slider beside it keeps its width while the
  // number of digits changes.
  Value_->setMinimumWidth(Value_->fontMetrics().horizontalAdvance("[100%]") + 4);
  connect(Slider_, &QSlider::valueChanged, this, [this](int V) { Value_->setText(QString("[%1%]").arg(V)); });
  Language.Bind(Caption, "EnvWindow.LabelJpeg", [Caption](const QString& Text) { Caption->setText(Text); });
  Language.Bind(this, "EnvWindow.Caption", [this](const QString& Text) { setWindowTitle(Text); });

  auto* Row = new QHBoxLayout;
  Row->addWidget(Slider_, 1);
  Row->addWidget(Value_);
  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(Caption);
  Layout->addLayout(Row);
  Layout->addWidget(Buttons);
  Prepare(80);
}

void TEnvWindow::Prepare(int32_t JpegQuality) {
  Slider_->setValue(JpegQuality);
  // Set directly too, because valueChanged stays silent when the slider already stands at this
  // value. The text is taken from the slider, not the argument, so it shows the value as held to
  // 1..100: a quality of 0 reads "[1%]".
  Value_->setText(QString("[%1%]").arg(Slider_->value()));
}

int32_t TEnvWindow::Quality() const { return Slider_->value(); }

}  // namespace quillora
