/*
 * Builds the dialog that asks for the scale of a replay and turns the answer into a number.
 * Choosing the scaled button enables the group with the factor list and its warnings; Scale later
 * looks at the same button first and reads the list only if it is checked.
 */
#include "app/dialogs/replay_options_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/language/language_table.h"

namespace quillora {

namespace {

// Matched to the combo box by position, so a factor has to be added in both places and in the same
// order: row 2 shows "3.0" and gives 3.0f.
constexpr float kFactors[] = {0.5f, 2.0f, 3.0f, 4.0f, 5.0f};
// A row of the list, not a factor: row 1 is 2.0.
constexpr int kPreselected = 1;

// The length is passed along because a string_view need not end in a null character.
QString Text(std::string_view Fixed) { return QString::fromUtf8(Fixed.data(), qsizetype(Fixed.size())); }

}  // namespace

TFormEventMul::TFormEventMul(QWidget* Parent) : QDialog(Parent) {
  setObjectName("FormEventMul");
  setWindowTitle(Text(kTitleReplayOptions));
  auto* Choice = new QGroupBox(Text(kCaptionReplayScaleGroup), this);
  Same_ = new QRadioButton(Text(kCaptionReplayUnscaled), Choice);
  Scaled_ = new QRadioButton(Text(kCaptionReplayScaled), Choice);
  Same_->setChecked(true);
  auto* ChoiceLayout = new QVBoxLayout(Choice);
  ChoiceLayout->addWidget(Same_);
  ChoiceLayout->addWidget(Scaled_);

  Group_ = new QGroupBox(Text(kCaptionScaleSettingGroup), this);
  Factors_ = new QComboBox(Group_);
  for (const char* Text : {"0.5", "2.0", "3.0", "4.0", "5.0"}) Factors_->addItem(Text);
  Factors_->setCurrentIndex(kPreselected);
  auto* FactorRow = new QHBoxLayout;
  FactorRow->addWidget(Factors_);
  FactorRow->addWidget(new QLabel(Text(kCaptionScaleSuffix), Group_));
  FactorRow->addStretch(1);
  auto* GroupLayout = new QVBoxLayout(Group_);
  GroupLayout->addLayout(FactorRow);
  for (std::string_view Warning : {kWarningScaledReplay, kWarningAddAfterReplay}) {
    auto* Label = new QLabel(Text(Warning), Group_);
    Label->setStyleSheet("color: red");
    GroupLayout->addWidget(Label);
  }
  // Disabled by hand, since toggled reports only later changes and Scaled_ starts unchecked.
  Group_->setEnabled(false);
  connect(Scaled_, &QRadioButton::toggled, Group_, &QWidget::setEnabled);

  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(Choice);
  Layout->addWidget(Group_);
  Layout->addWidget(Buttons);
}

float TFormEventMul::Scale() const {
  if (!Scaled_->isChecked()) return 1.0f;
  const int Index = Factors_->currentIndex();
  // currentIndex is -1 when no row is selected; that replays unscaled.
  return Index >= 0 && Index < int(std::size(kFactors)) ? kFactors[Index] : 1.0f;
}

}  // namespace quillora
