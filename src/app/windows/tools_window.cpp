/*
 * Shows the tool palette and turns clicks on it into a tool choice plus signals. A press updates
 * the tool mode, and the repaint it schedules reads that state back through PaletteImage. View
 * requests go out only while the callback reports an active drawing window, but picking a tool
 * works without one.
 */
#include "app/windows/tools_window.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "app/art/palette_art.h"

namespace quillora {

namespace {

QImage CanvasImage(const TTC& Canvas) {
  QImage image(Canvas.Width(), Canvas.Height(), QImage::Format_RGB32);
  for (int32_t y = 0; y < Canvas.Height(); ++y) {
    const uint32_t* from = Canvas.Row(y);
    auto* to = reinterpret_cast<uint32_t*>(image.scanLine(y));
    // Format_RGB32 expects 0xFF in the top byte, whatever the canvas holds there.
    for (int32_t x = 0; x < Canvas.Width(); ++x) to[x] = from[x] | 0xFF000000u;
  }
  return image;
}

}  // namespace

TToolsWindow::TToolsWindow(QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ToolMode_(PalettePictureCanvas()) {
  setAttribute(Qt::WA_InputMethodEnabled, false);
  // Qt no longer clears the background, so paintEvent must cover the whole widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(kPaletteWidth, kPaletteHeight);
}

void TToolsWindow::Place(const QRect& PreviewFrame, const SettingsStore& Settings) {
  // bottom() is the last row inside the frame: top 100 and height 200 give 299, so the palette
  // starts at 300. Each stored coordinate then replaces its own axis alone.
  QPoint at(PreviewFrame.left(), PreviewFrame.bottom() + 1);
  if (const auto x = Settings.ReadInt("", "ToolX")) at.setX(*x);
  if (const auto y = Settings.ReadInt("", "ToolY")) at.setY(*y);
  move(at);
}

void TToolsWindow::SaveSettings(SettingsStore& Settings) const {
  Settings.WriteInt("", "ToolX", pos().x());
  Settings.WriteInt("", "ToolY", pos().y());
}

QImage TToolsWindow::PaletteImage(qreal DevicePixelRatio) {
  if (DevicePixelRatio == 1) return CanvasImage(ToolMode_.PaintPalette());
  // One ratio is cached; a different one redraws the picture.
  if (ScaledPicture_.isNull() || ScaledPicture_.devicePixelRatio() != DevicePixelRatio)
    ScaledPicture_ = DrawPalettePicture(DevicePixelRatio);
  // The canvas's marks, laid over the sharper picture in logical pixels.
  QImage image = ScaledPicture_;
  // Painting detaches this copy, so the cached picture stays free of marks.
  QPainter p(&image);
  const std::optional<TPaletteCell> current = ToolMode_.CurrentCell();
  const QColor dark(0, 0, 0, kPaletteDarkenAlpha);
  for (int32_t row = 0; row < kPaletteRows; ++row)
    for (int32_t column = 0; column < kPaletteColumns; ++column) {
      const TPaletteCell cell{column, row};
      // With no current cell the comparison holds for every cell, so all are darkened.
      if (cell != current) p.fillRect(QRect(cell.X(), cell.Y(), kPaletteCellWidth, kPaletteCellHeight), dark);
    }
  if (current) {
    const QColor red(0xFF, 0, 0, kPaletteFrameAlpha);
    const int32_t x = current->X(), y = current->Y();
    // The four strips share no pixel, corners included, so the red is blended just once
    // everywhere.
    p.fillRect(QRect(x, y, 30, 1), red);
    p.fillRect(QRect(x, y + 1, 1, 23), red);
    p.fillRect(QRect(x + 1, y + 23, 29, 1), red);
    p.fillRect(QRect(x + 29, y + 1, 1, 22), red);
  }
  return image;
}

bool TToolsWindow::event(QEvent* Event) {
  if (Event->type() != QEvent::ToolTip) return QWidget::event(Event);
  auto* Help = static_cast<QHelpEvent*>(Event);
  const QPoint At = Help->pos();
  const int32_t Row = (At.y() - 1) / kPaletteCellHeight;
  // The y >= 1 test is needed because (0 - 1) / height truncates to row 0.
  const QString Text = Hint_ && At.y() >= 1 && Row < kPaletteRows ? Hint_({At.x() < 32 ? 0 : 1, Row}) : QString();
  if (Text.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(Help->globalPos(), Text, this);
  return true;
}

void TToolsWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(QPoint(0, 0), PaletteImage(devicePixelRatioF()));
}

void TToolsWindow::Press(int32_t X, int32_t Y) {
  // Points are dropped before any signal or tool change.
  ToolMode_.DropPoints();
  if (DrawWindowActive()) {
    emit RefreshViewRequested();
    if (TToolMode::IsRotateResetCell(X, Y)) emit RotationResetRequested();
    if (TToolMode::IsZoomInCell(X, Y)) emit ZoomInRequested();
    if (TToolMode::IsZoomOutCell(X, Y)) emit ZoomOutRequested();
  }
  ToolMode_.PickTool(X, Y);
  update();
  emit ToolChanged();
}

void TToolsWindow::mousePressEvent(QMouseEvent* Event) {
  const QPoint at = Event->position().toPoint();
  Press(at.x(), at.y());
}

void TToolsWindow::mouseDoubleClickEvent(QMouseEvent* Event) {
  // The second click of a double click is a press as well.
  const QPoint at = Event->position().toPoint();
  Press(at.x(), at.y());
  // Press has already run, so the reset follows any zoom request it emitted.
  if (at.y() > 100 && at.y() <= 124 && at.x() >= 1 && at.x() <= 62 && DrawWindowActive()) emit ZoomResetRequested();
}

// Qt owns the event and it lives only for this call, so receivers must not keep the pointer or use
// a queued connection.
void TToolsWindow::keyPressEvent(QKeyEvent* Event) { emit KeyPressed(Event); }
void TToolsWindow::keyReleaseEvent(QKeyEvent* Event) { emit KeyReleased(Event); }

}  // namespace quillora
