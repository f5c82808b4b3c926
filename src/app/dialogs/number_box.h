#pragma once

#include <QSpinBox>

class QKeyEvent;

namespace quillora {

// A text field with an up-down, 1..Max, that takes digits and backspace
// only. A number typed within the range counts at once; the field rule
// (NumberFieldValue) rewrites the field when it is left or the dialog
// accepted with Enter, so clearing a field to type anew keeps it empty.
// Edited follows every value the field takes and every arrow step.
class TNumberBox : public QSpinBox {
  Q_OBJECT

 public:
  TNumberBox(int Max, int Start, QWidget* Parent = nullptr);

  void stepBy(int Steps) override;
  QLineEdit* Edit() const { return lineEdit(); }
  // The field rule applied to the text as it stands.
  void Commit();
  // The field a dialog opens in: focused, its text selected for typing over.
  void FocusForTyping();

 signals:
  void Edited();

 protected:
  QValidator::State validate(QString& Input, int& Pos) const override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
};

// The dialogs' key rule: printable keys other than digits and backspace are
// dropped; moving between controls, OK and Cancel keep their keys.
bool IsDiscardedKey(const QKeyEvent& Event);

}  // namespace quillora
