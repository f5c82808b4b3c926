#pragma once

#include <QDialog>

class QComboBox;
class QGroupBox;
class QRadioButton;

namespace quillora {

// Asks how an event file replays: at its own size or scaled by a factor
// from the list. Its texts are fixed, in every language.
class TFormEventMul : public QDialog {
  Q_OBJECT

 public:
  explicit TFormEventMul(QWidget* Parent = nullptr);

  QRadioButton& SameSize() { return *Same_; }
  QRadioButton& Scaled() { return *Scaled_; }
  QComboBox& Factors() { return *Factors_; }
  QGroupBox& FactorGroup() { return *Group_; }
  // 1 for the first choice, else the listed factor.
  float Scale() const;

 private:
  QRadioButton* Same_ = nullptr;
  QRadioButton* Scaled_ = nullptr;
  QComboBox* Factors_ = nullptr;
  QGroupBox* Group_ = nullptr;
};

}  // namespace quillora
