/*
 * Tracks held keys as a set of normalised key codes, filled by Press and Release, corrected by
 * SyncModifiers, and read as a snapshot through Held or as a yes or no through HotkeyHeld.
 */
#include "app/frame/key_state.h"

#include <utility>

namespace quillora {

// For example 'b' (98) becomes 98 - 97 + 65 = 66, which is Qt::Key_B.
int TKeyState::Normalise(int Key) {
  // Letters arrive in either case; the keypad's plus and minus are their own keys.
  if (Key >= 'a' && Key <= 'z') return Key - 'a' + 'A';
  return Key;
}

void TKeyState::Press(int Key) {
  Down_.insert(Normalise(Key));
  // Remembered apart from the set, so a release before the next update step does not lose the tap.
  if (Key == Qt::Key_Tab) TabTapped_ = true;
}

void TKeyState::SyncModifiers(Qt::KeyboardModifiers Modifiers) {
  for (auto [Key, Modifier] : {std::pair{int(Qt::Key_Shift), Qt::ShiftModifier},
                               std::pair{int(Qt::Key_Control), Qt::ControlModifier},
                               std::pair{int(Qt::Key_Alt), Qt::AltModifier}}) {
    // Both directions matter: a modifier missing from the event is erased even if its release was
    // never seen.
    if (Modifiers & Modifier)
      Down_.insert(Key);
    else
      Down_.erase(Key);
  }
}

THeldKeys TKeyState::Held() const {
  THeldKeys Keys;
  Keys.Shift = Down(Qt::Key_Shift);
  Keys.Ctrl = Down(Qt::Key_Control);
  Keys.Alt = Down(Qt::Key_Alt);
  Keys.Space = Down(Qt::Key_Space);
  Keys.X = Down(Qt::Key_X);
  Keys.M = Down(Qt::Key_M);
  return Keys;
}

bool TKeyState::HotkeyHeld() const {
  for (int Key : {int(Qt::Key_Shift), int(Qt::Key_Space), int(Qt::Key_Control), int(Qt::Key_Alt), int(Qt::Key_M),
                  int(Qt::Key_X), int(Qt::Key_A), int(Qt::Key_S), int(Qt::Key_D), int(Qt::Key_F), int(Qt::Key_E),
                  int(Qt::Key_R)})
    if (Down(Key)) return true;
  return false;
}

}  // namespace quillora
