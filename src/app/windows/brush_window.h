#pragma once

#include <QImage>
#include <QWidget>
#include <array>

#include "app/windows/brush_panel.h"

class QKeyEvent;
class QMouseEvent;
class QPaintEvent;
class QPainter;
class QTimer;

namespace quillora {

class SettingsStore;
class TToolWindowHost;

// The brush window: one 200 x 128 panel that edits the program's brush (its
// tool rows, presets, width, curve, tool values and switches); the caption
// doubles as its status line.
class TPenWindow2 : public QWidget {
  Q_OBJECT

 public:
  explicit TPenWindow2(TToolWindowHost& Host, QWidget* Parent = nullptr);

  // Row 0..3: the row's tool with its selected preset, fading from the old settings.
  void SelectToolRow(int32_t Row);
  // Composes and shows the panel; with Caption the caption names the tool.
  void Redraw(bool Caption);
  int32_t CurrentPreset() const;

  void PlaceDefault();
  // Where PlaceDefault puts the window's frame.
  QRect DefaultFrame() const;
  void Place(const SettingsStore& Settings);
  void SaveSettings(SettingsStore& Settings) const;

  TBrushPanel& Panel() { return Panel_; }
  const QImage& PanelImage() const { return Image_; }
  const QTimer& RepeatTimer() const { return *Repeat_; }
  const QTimer& FadeTimer() const { return *Fade_; }
  // The timers' work, also for tests that drive the clock.
  void RepeatStep();
  void FadeStep();

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;

 private:
  struct TArt {
    qreal Ratio = 0;
    QImage Background, PreviewBack, LongBar, ShortBar, Knob, Save;
    std::array<QImage, kBrushSwitches> SwitchOn, SwitchOff;
    std::array<QImage, 4> Icons;
    std::array<QImage, 5> Selected, Plain;
  };
  const TArt& ArtAt(qreal Ratio);
  bool Replaying() const;
  void Apply(const TPanelResult& Result);
  // The panel as it stands into Image_, the fade laid over it.
  void ComposeImage();
  void Compose(QPainter& P, qreal Ratio);
  void DrawPreview(QPainter& P, qreal Ratio);
  void DrawCurve(QPainter& P);

  TToolWindowHost& Host_;
  TBrushPanel Panel_;
  QTimer* Repeat_ = nullptr;
  QTimer* Fade_ = nullptr;
  QImage Image_;
  QImage FadeCopy_;
  TArt Art_;
};

}  // namespace quillora
