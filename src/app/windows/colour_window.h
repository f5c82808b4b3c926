#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include "app/windows/colour_field.h"

class QKeyEvent;
class QPainter;
class QMouseEvent;
class QPaintEvent;

namespace quillora {

class SettingsStore;
class TToolWindowHost;

// The colour window: hue bar, field of the chosen hue, the current colour on
// the paper colour and a palette of sixteen; it sets the brush colour.
class TColorWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr QRect kPaletteArea{4, 2, 40, 96};
  static constexpr QRect kPreviewArea{4, 100, 40, 25};
  static constexpr QRect kFieldArea{49, 0, 128, 128};
  static constexpr QRect kHueArea{181, 0, 20, 128};
  static constexpr QSize kClientSize{202, 129};

  explicit TColorWindow(TToolWindowHost& Host, QWidget* Parent = nullptr);

  // Redraws everything; the preview shows the field colour when UseField,
  // else Colour. Answers the field colour.
  uint32_t ShowColors(bool UseField, uint32_t Colour);
  // The brush colour changed elsewhere: found in the field and shown.
  void ShowBrushColour(uint32_t Colour);
  void LocateColor(uint32_t Colour) { Field_.LocateColor(Colour); }

  void PlaceDefault(const QRect& BrushFrame);
  void Place(const QRect& BrushFrame, const SettingsStore& Settings);
  void SaveSettings(SettingsStore& Settings) const;

  TColourField& Field() { return Field_; }
  uint32_t PreviewColour() const { return PreviewColour_; }
  // What the window shows, at the ratio.
  QImage Picture(qreal DevicePixelRatio);

 protected:
  bool event(QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;

 private:
  struct TArt {
    qreal Ratio = 0;
    QImage HueBar, HueMarker, FieldMarker;
  };
  const TArt& ArtAt(qreal Ratio);
  void Paint(QPainter& P);
  void SetBrushColour(uint32_t Colour);
  void DragTo(QPoint At);

  TToolWindowHost& Host_;
  TColourField Field_;
  bool DraggingField_ = false;
  bool DraggingHue_ = false;
  uint32_t PreviewColour_ = 0;
  QImage FieldImage_;
  TArt Art_;
};

}  // namespace quillora
