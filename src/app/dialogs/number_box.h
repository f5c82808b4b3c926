#pragma once

#include <QSpinBox>

class QKeyEvent;

namespace quillora {

// A text field with an up-down, 1..Max, that takes digits and backspace
// only; on each key release the field rule rewrites it (NumberFieldValue).
// Edited follows every key release and arrow step.
class TNumberBox : public QSpinBox {
  Q_OBJECT

 public:
  TNumberBox(int Max, int Start, QWidget* Parent = nullptr);

  void stepBy(int Steps) override;
  QLineEdit* Edit() const { return lineEdit(); }

 signals:
  void Edited();

 protected:
  QValidator::State validate(QString& Input, int& Pos) const override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
};

// The dialogs' key rule: printable keys other than digits and backspace are
// dropped; moving between controls, OK and Cancel keep their keys.
bool IsDiscardedKey(const QKeyEvent& Event);

}  // namespace quillora
