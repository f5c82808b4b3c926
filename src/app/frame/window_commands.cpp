/*
 * Keeps one slot per tool window kind, indexed by the enum's value, and shows, hides or places the
 * widgets through it. A slot's QPointer turns null when its widget is destroyed, so the methods
 * that act on a widget test it first.
 */
#include "app/frame/window_commands.h"

namespace quillora {

void TToolWindowSet::Register(TToolWindowKind Kind, QWidget* Window, std::function<void()> MoveToDefault) {
  Entries_[size_t(Kind)] = {Window, std::move(MoveToDefault)};
}

QWidget* TToolWindowSet::Window(TToolWindowKind Kind) const { return Entries_[size_t(Kind)].Window; }

bool TToolWindowSet::Visible(TToolWindowKind Kind) const {
  const QWidget* W = Window(Kind);
  return W && W->isVisible();
}

void TToolWindowSet::Toggle(TToolWindowKind Kind) {
  if (QWidget* W = Window(Kind)) W->setVisible(!W->isVisible());
}

void TToolWindowSet::ShowAll() {
  for (TToolWindowKind Kind :
       {TToolWindowKind::Colour, TToolWindowKind::Brush, TToolWindowKind::Preview, TToolWindowKind::Layer})
    if (QWidget* W = Window(Kind)) W->show();
}

void TToolWindowSet::MoveAllToDefault() {
  // The callback stays in its slot after the widget is gone, hence both tests.
  for (const TEntry& E : Entries_)
    if (E.Window && E.MoveToDefault) E.MoveToDefault();
}

}  // namespace quillora
