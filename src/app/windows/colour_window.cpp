/*
 * Shows the colour picker and turns mouse input in it into the brush colour. A press or drag moves
 * the position in Field_, ShowColors refreshes the field image and preview, and the resulting
 * colour goes to the host's brush. A colour coming from elsewhere takes the opposite path through
 * ShowBrushColour, which looks up its position and leaves the brush alone. Painting reads the
 * stored positions, palette and images, with the markers redrawn when the pixel ratio changes.
 */
#include "app/windows/colour_window.h"

#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

#include "app/art/art_style.h"
#include "app/art/colour_art.h"
#include "app/language/language.h"
#include "app/language/language_table.h"
#include "app/windows/draw_window.h"
#include "app/windows/tool_window_host.h"
#include "core/settings_store.h"

namespace quillora {

namespace {

constexpr double kMarkerOpacity = 180 / 255.0;

QColor Rgb(uint32_t Colour) { return QColor::fromRgb(QRgb(0xFF000000u | Colour)); }

}  // namespace

TColorWindow::TColorWindow(TToolWindowHost& Host, QWidget* Parent)
    : QWidget(Parent, Qt::Tool), Host_(Host), Field_(HueBarCanvas()) {
  setObjectName("ColorWindow");
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(kClientSize);
  // The palette is loaded before the first paint, and ShowColors at the end fills FieldImage_,
  // which Paint draws without checking.
  Field_.LoadPalette(Host_.Settings());
  Host_.Language().Bind(this, "ColorWindow.Caption", [this](const QString& Text) { setWindowTitle(Text); });
  ShowColors(true, 0);
}

// The returned value is the field's colour even when the preview shows Colour; DragTo relies on
// this to set the brush. The image is converted again because the hue may have changed since the
// last call.
uint32_t TColorWindow::ShowColors(bool UseField, uint32_t Colour) {
  const uint32_t FieldColour = Field_.FieldColour();
  PreviewColour_ = (UseField ? FieldColour : Colour) & 0xFFFFFFu;
  FieldImage_ = CanvasImage(Field_.Field());
  update();
  return FieldColour;
}

// The position found is only the nearest match, so the preview is given the exact Colour instead
// of the field's.
void TColorWindow::ShowBrushColour(uint32_t Colour) {
  Field_.LocateColor(Colour);
  ShowColors(false, Colour);
}

// Ratio starts at 0, so the first call draws the images; later calls reuse them until the ratio
// differs, as after a move to another screen.
const TColorWindow::TArt& TColorWindow::ArtAt(qreal Ratio) {
  if (Art_.Ratio != Ratio) {
    Art_.Ratio = Ratio;
    Art_.HueBar = DrawHueBar(Ratio);
    Art_.HueMarker = DrawHueMarker(Ratio);
    Art_.FieldMarker = DrawFieldMarker(Ratio);
  }
  return Art_;
}

void TColorWindow::Paint(QPainter& P) {
  const TArt& Art = ArtAt(P.device()->devicePixelRatioF());
  P.fillRect(QRect(QPoint(0, 0), kClientSize), art::kCell);
  const TFieldPosition& At = Field_.Position();

  P.drawImage(kHueArea.topLeft(), Art.HueBar);
  P.setOpacity(kMarkerOpacity);
  // The offset of 5 puts the chosen row 5 pixels below the marker's top edge.
  P.drawImage(kHueArea.topLeft() + QPoint(0, At.Hue - 5), Art.HueMarker);
  P.setOpacity(1);

  P.drawImage(kFieldArea, FieldImage_);
  P.save();
  // Near an edge the field marker reaches past the field, and the clip keeps it off the
  // neighbouring areas.
  P.setClipRect(kFieldArea);
  P.setOpacity(kMarkerOpacity);
  P.drawImage(kFieldArea.topLeft() + QPoint(At.X - 5, At.Y - 5), Art.FieldMarker);
  P.restore();

  // Without an active drawing window, or without layers in it, the preview stands on white.
  TDrawWindow* W = Host_.ActiveDrawWindow();
  const TLayerMng* Layers = W ? W->Paper().Layers() : nullptr;
  P.fillRect(kPreviewArea, Rgb(Layers ? Layers->PaperColor() : 0xFFFFFFu));
  P.save();
  P.setRenderHint(QPainter::Antialiasing);
  P.setPen(Qt::NoPen);
  P.setBrush(Rgb(PreviewColour_));
  P.drawEllipse(QPointF(kPreviewArea.x() + 20, kPreviewArea.y() + 12), 10, 10);
  P.restore();
  P.setPen(QColor(0x60, 0x60, 0x60));
  P.setBrush(Qt::NoBrush);
  P.drawRect(kPreviewArea.adjusted(0, 0, -1, -1));

  const QPoint Palette = kPaletteArea.topLeft();
  for (int32_t n = 1; n <= TColourField::kColours; ++n) {
    // Number 11 lands in column 1, row 2, at offset (20, 24). This must stay in step with
    // TColourField::SwatchAt, which maps clicks back to numbers.
    const int32_t Column = n <= 8 ? 0 : 1, Row = (n - 1) % 8;
    P.fillRect(QRect(Palette + QPoint(20 * Column, 12 * Row), QSize(20, 12)), Rgb(Field_.PaletteColour(n)));
  }
  const QColor Line(0x20, 0x20, 0x20);
  // The grid is drawn after the swatches, which would otherwise cover it. The row lines sit on
  // each swatch's first pixel row, so the bottom edge needs its own line at 95.
  for (int32_t Row = 0; Row < 8; ++Row) P.fillRect(QRect(Palette + QPoint(0, 12 * Row), QSize(40, 1)), Line);
  for (const int32_t X : {0, 19, 39}) P.fillRect(QRect(Palette + QPoint(X, 0), QSize(1, 96)), Line);
  P.fillRect(QRect(Palette + QPoint(0, 95), QSize(40, 1)), Line);
}

// Picture skips this step and shows PreviewColour_ as it was last set.
void TColorWindow::paintEvent(QPaintEvent*) {
  // Painting shows the brush colour in the preview.
  PreviewColour_ = Host_.Brush().Colour & 0xFFFFFFu;
  QPainter P(this);
  Paint(P);
}

QImage TColorWindow::Picture(qreal DevicePixelRatio) {
  QImage Image = NewPicture(kClientSize.width(), kClientSize.height(), DevicePixelRatio);
  QPainter P(&Image);
  Paint(P);
  return Image;
}

void TColorWindow::SetBrushColour(uint32_t Colour) {
  Host_.Brush().SetColour(Colour);
}

// With no drag under way this does nothing, so mouseMoveEvent can call it for plain hovering.
// Points outside the area are fine: the field holds them to its edges, and a drag past the border
// slides along it.
void TColorWindow::DragTo(QPoint At) {
  if (DraggingField_) Field_.SetFieldPoint(At.x() - kFieldArea.x(), At.y() - kFieldArea.y());
  if (DraggingHue_) Field_.SetHue(At.y() - kHueArea.y());
  if (DraggingField_ || DraggingHue_) SetBrushColour(ShowColors(true, 0));
}

void TColorWindow::mousePressEvent(QMouseEvent* Event) {
  const QPoint At = Event->position().toPoint();
  if (kFieldArea.contains(At)) {
    DraggingField_ = true;
    DragTo(At);
  } else if (kHueArea.contains(At)) {
    DraggingHue_ = true;
    DragTo(At);
  } else if (kPaletteArea.contains(At)) {
    const int32_t Swatch = TColourField::SwatchAt(At.x() - kPaletteArea.x(), At.y() - kPaletteArea.y());
    // The left button takes the swatch's colour into the brush and finds it in the field; the
    // right button stores the brush colour in the swatch and leaves the field position alone.
    if (Event->button() == Qt::LeftButton) {
      const uint32_t Colour = Field_.PaletteColour(Swatch);
      SetBrushColour(Colour);
      ShowBrushColour(Colour);
    } else if (Event->button() == Qt::RightButton) {
      const uint32_t Colour = Host_.Brush().Colour & 0xFFFFFFu;
      Field_.SetPaletteColour(Swatch, Colour);
      ShowColors(false, Colour);
    }
  }
}

void TColorWindow::mouseMoveEvent(QMouseEvent* Event) { DragTo(Event->position().toPoint()); }

void TColorWindow::mouseReleaseEvent(QMouseEvent*) {
  DraggingField_ = false;
  DraggingHue_ = false;
}

bool TColorWindow::event(QEvent* Event) {
  if (Event->type() == QEvent::ToolTip) {
    auto* Help = static_cast<QHelpEvent*>(Event);
    QString Text;
    if (kPaletteArea.contains(Help->pos()))
      Text = QString::fromStdString(Host_.Language().Text("ColorWindow.PaintBox3.Hint"));
    else if (kPreviewArea.contains(Help->pos()))
      Text = QString::fromUtf8(kHintColorPreview.data(), qsizetype(kHintColorPreview.size()));
    // Hiding on empty text removes a tip left over from another area.
    if (Text.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(Help->globalPos(), Text, this);
    return true;
  }
  return QWidget::event(Event);
}

// Keys are passed to the host, so they still reach it while this window has the focus.
void TColorWindow::keyPressEvent(QKeyEvent* Event) { Host_.KeyDown(Event->key()); }
void TColorWindow::keyReleaseEvent(QKeyEvent*) { Host_.KeyUp(); }

void TColorWindow::PlaceDefault(const QRect& BrushFrame) {
  const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
  const QSize Frame = frameGeometry().size();
  // QRect::right() is the last column inside the area, hence the + 1: with an area 1920 wide from
  // x 0 and a 210 wide frame, x is 1710. The frame's bottom meets the top of the brush window.
  move(Area.right() + 1 - Frame.width(), BrushFrame.top() - Frame.height());
}

void TColorWindow::Place(const QRect& BrushFrame, const SettingsStore& Settings) {
  // The default place comes first so that a coordinate missing from the settings keeps its default
  // while the other is still restored.
  PlaceDefault(BrushFrame);
  QPoint At = pos();
  if (const auto X = Settings.ReadInt("", "ColorX")) At.setX(*X);
  if (const auto Y = Settings.ReadInt("", "ColorY")) At.setY(*Y);
  move(At);
}

void TColorWindow::SaveSettings(SettingsStore& Settings) const {
  Field_.SavePalette(Settings);
  Settings.WriteInt("", "ColorX", pos().x());
  Settings.WriteInt("", "ColorY", pos().y());
}

}  // namespace quillora
