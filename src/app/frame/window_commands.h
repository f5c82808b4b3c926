#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>

namespace quillora {

// The five tool windows the Window menu shows, hides and places.
enum class TToolWindowKind { Tools, Colour, Brush, Preview, Layer };
inline constexpr int kToolWindowKinds = 5;

// The tool windows as the menu knows them: each one once it exists, with
// the way it goes to its default place. A kind not registered yet is never
// shown and reads as hidden.
class TToolWindowSet {
 public:
  void Register(TToolWindowKind Kind, QWidget* Window, std::function<void()> MoveToDefault);
  QWidget* Window(TToolWindowKind Kind) const;
  bool Visible(TToolWindowKind Kind) const;
  void Toggle(TToolWindowKind Kind);
  // Colour, brush, preview and layer windows shown; the tools window stays as it is.
  void ShowAll();
  void MoveAllToDefault();

 private:
  struct TEntry {
    QPointer<QWidget> Window;
    std::function<void()> MoveToDefault;
  };
  std::array<TEntry, kToolWindowKinds> Entries_;
};

}  // namespace quillora
