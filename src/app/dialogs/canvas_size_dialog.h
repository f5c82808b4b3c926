#pragma once

#include <QDialog>
#include <string>

class QButtonGroup;
class QLabel;

namespace quillora {

class TLanguage;
class TNumberBox;

// Asks for a new canvas size and where the old picture stays in it.
class TSizeWindow : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kCentreAnchor = 4;

  TSizeWindow(TLanguage& Language, QWidget* Parent = nullptr);

  // On activation: the title with the document's name and size, the fields its size.
  void Prepare(const std::string& DocumentName, int Width, int Height);
  TNumberBox& WidthBox() { return *Width_; }
  TNumberBox& HeightBox() { return *Height_; }
  QButtonGroup& Anchors() { return *Anchors_; }
  // The selected anchor 0..8 row by row; the centre when none is selected.
  int Anchor() const;

 private:
  TLanguage& Language_;
  TNumberBox* Width_ = nullptr;
  TNumberBox* Height_ = nullptr;
  QButtonGroup* Anchors_ = nullptr;
};

// The dialogs' title: Prefix + " - " + the file name without folders + " " + W*H.
QString DocumentTitle(const std::string& Prefix, const std::string& DocumentName, int Width, int Height);

}  // namespace quillora
