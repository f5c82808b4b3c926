#pragma once

#include <QDialog>
#include <cstdint>

class QLabel;
class QSlider;

namespace quillora {

class SettingsStore;
class TLanguage;

// The preferences kept under the program's key: read at start (each only
// when present), written at the end. Only the JPEG quality has a control;
// the grid width and the tablet correction pass through unchanged.
struct TPreferences {
  int32_t JpegQuality = 80;
  int32_t GridWidth = 25;
  bool TabletCorrect = false;
  int32_t TabletCorrectX = 0;
  int32_t TabletCorrectY = 0;
  int32_t TabletCorrectWidth = 100;
  int32_t TabletCorrectHeight = 100;

  void Read(const SettingsStore& Settings);
  void Write(SettingsStore& Settings) const;
};

class TEnvWindow : public QDialog {
  Q_OBJECT

 public:
  TEnvWindow(TLanguage& Language, QWidget* Parent = nullptr);

  // On showing: the slider at the stored quality.
  void Prepare(int32_t JpegQuality);
  QSlider& Slider() { return *Slider_; }
  QLabel& ValueLabel() { return *Value_; }
  int32_t Quality() const;

 private:
  QSlider* Slider_ = nullptr;
  QLabel* Value_ = nullptr;
};

}  // namespace quillora
