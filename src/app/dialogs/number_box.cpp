#include "app/dialogs/number_box.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "app/dialogs/number_field.h"

namespace quillora {

bool IsDiscardedKey(const QKeyEvent& Event) {
  switch (Event.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: return false;
    default: break;
  }
  // Select all, copy, paste and their kind edit the field; the field's
  // validator still keeps what a paste brings to digits.
  if (Event.modifiers() & Qt::ControlModifier) return false;
  const QString Text = Event.text();
  if (Text.isEmpty()) return false;
  for (QChar C : Text)
    if (C < '0' || C > '9') return true;
  return false;
}

TNumberBox::TNumberBox(int Max, int Start, QWidget* Parent) : QSpinBox(Parent) {
  setRange(1, Max);
  setValue(Start);
  setAccelerated(true);
  setMinimumWidth(fontMetrics().horizontalAdvance("00000") + 40);
}

QValidator::State TNumberBox::validate(QString& Input, int&) const {
  for (QChar C : Input)
    if (C < '0' || C > '9') return QValidator::Invalid;
  // Any digits may stand until the key is released and the rule applies.
  bool Ok = false;
  const int Value = Input.toInt(&Ok);
  return Ok && Value >= minimum() && Value <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

void TNumberBox::stepBy(int Steps) {
  QSpinBox::stepBy(Steps);
  emit Edited();
}

void TNumberBox::Commit() {
  const int Value = NumberFieldValue(lineEdit()->text().toStdString(), maximum());
  setValue(Value);
  // setValue leaves the text alone when the value did not change.
  lineEdit()->setText(QString::number(Value));
  emit Edited();
}

void TNumberBox::FocusForTyping() {
  setFocus(Qt::OtherFocusReason);
  selectAll();
}

void TNumberBox::keyPressEvent(QKeyEvent* Event) {
  if (IsDiscardedKey(*Event)) {
    Event->accept();
    return;
  }
  if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) Commit();
  QSpinBox::keyPressEvent(Event);
}

void TNumberBox::keyReleaseEvent(QKeyEvent* Event) {
  QSpinBox::keyReleaseEvent(Event);
  // Shortcuts (select all, paste) leave the field to its rule when it is left.
  // Tab and Enter carry text too; their release reaches the field Tab moved
  // to, whose selected text must stay selected for typing over.
  const bool Typed = !Event->text().isEmpty() && Event->text().front().isPrint();
  const bool Edits = !(Event->modifiers() & Qt::ControlModifier) &&
                     (Typed || Event->key() == Qt::Key_Backspace || Event->key() == Qt::Key_Delete);
  if (Event->isAutoRepeat() || !Edits || IsDiscardedKey(*Event)) return;
  // An empty field or one past the range waits for the rule.
  bool Ok = false;
  const int Value = lineEdit()->text().toInt(&Ok);
  if (!Ok || Value < minimum() || Value > maximum()) return;
  const int Cursor = lineEdit()->cursorPosition();
  setValue(Value);
  lineEdit()->setCursorPosition(Cursor);
  emit Edited();
}

void TNumberBox::focusOutEvent(QFocusEvent* Event) {
  Commit();
  QSpinBox::focusOutEvent(Event);
}

}  // namespace quillora
