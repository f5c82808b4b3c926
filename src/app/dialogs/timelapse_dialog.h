#pragma once

#include <QDialog>

#include "interchange/timelapse.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace quillora {

// Asks how a recording becomes a video: the same choices as the tool's
// timelapse command (the file, the length, frames a second, the frame size,
// how long the finished picture stays, and a folder for PNG frames), in the
// interface's language. OK stays disabled while the choices cannot make a
// video, with the reason beside it.
class TTimelapseDialog : public QDialog {
  Q_OBJECT

 public:
  // Language: TLanguage::kKorean or kEnglish. VideoFile is proposed.
  TTimelapseDialog(int Language, const QString& VideoFile, QWidget* Parent = nullptr);

  TTimelapseOptions Options() const;

  QLineEdit& VideoFile() { return *Video_; }
  QPushButton& BrowseVideo() { return *BrowseVideo_; }
  QDoubleSpinBox& Seconds() { return *Seconds_; }
  QSpinBox& FramesPerSecond() { return *Fps_; }
  QSpinBox& FrameWidth() { return *Width_; }
  QSpinBox& FrameHeight() { return *Height_; }
  QDoubleSpinBox& HoldSeconds() { return *Hold_; }
  QCheckBox& WriteFrames() { return *WriteFrames_; }
  QLineEdit& FramesFolder() { return *Folder_; }
  QPushButton& BrowseFolder() { return *BrowseFolder_; }
  QPushButton& OkButton() { return *Ok_; }
  QLabel& Problem() { return *Problem_; }

 private:
  void Check();

  int Language_;
  QLineEdit* Video_ = nullptr;
  QPushButton* BrowseVideo_ = nullptr;
  QDoubleSpinBox* Seconds_ = nullptr;
  QSpinBox* Fps_ = nullptr;
  QSpinBox* Width_ = nullptr;
  QSpinBox* Height_ = nullptr;
  QDoubleSpinBox* Hold_ = nullptr;
  QCheckBox* WriteFrames_ = nullptr;
  QLineEdit* Folder_ = nullptr;
  QPushButton* BrowseFolder_ = nullptr;
  QPushButton* Ok_ = nullptr;
  QLabel* Problem_ = nullptr;
};

}  // namespace quillora
