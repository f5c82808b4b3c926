#pragma once

#include <Qt>
#include <set>

namespace quillora {

// The keys the tools and the drawing rules look at, as one snapshot.
struct THeldKeys {
  bool Shift = false, Ctrl = false, Alt = false, Space = false, X = false, M = false;

  // None of Space, Ctrl, Alt, X and M.
  bool NoKey() const { return !(Space || Ctrl || Alt || X || M); }
  // NoKey, and Shift up as well.
  bool NoModifier() const { return NoKey() && !Shift; }
};

// Which keys are down, kept from the key events the program sees. Shift,
// Ctrl and Alt are also taken from every other input event, which carries
// their state: a release that went to a window the program does not watch
// (a modal box, another program) must not leave them down. Keys are Qt key
// codes.
class TKeyState {
 public:
  void Press(int Key);
  void Release(int Key) { Down_.erase(Normalise(Key)); }
  // The program lost the keyboard: nothing it knows of is down any more.
  void ReleaseAll() {
    Down_.clear();
    TabTapped_ = false;
  }
  // Shift, Ctrl and Alt as an input event or the platform reports them.
  void SyncModifiers(Qt::KeyboardModifiers Modifiers);
  bool Down(int Key) const { return Down_.count(Normalise(Key)) != 0; }
  // Tab is down, or was pressed since TabHandled: a tap quicker than the
  // update step's tick still counts.
  bool TabDown() const { return TabTapped_ || Down(Qt::Key_Tab); }
  void TabHandled() { TabTapped_ = false; }

  THeldKeys Held() const;
  // Shift, Space, Ctrl, Alt or one of M, X, A, S, D, F, E, R: the pointer
  // draws nothing and the recovery save waits while one is down.
  bool HotkeyHeld() const;

 private:
  static int Normalise(int Key);
  std::set<int> Down_;
  bool TabTapped_ = false;
};

}  // namespace quillora
