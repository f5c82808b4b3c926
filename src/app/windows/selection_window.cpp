/*
 * Draws the selection's entries as a strip of 50-pixel cells and lets a click choose the current
 * one. A timer calls Redraw, which paints the strip into the in-memory Picture_ and requests an
 * update; paintEvent then copies that picture to the screen. The selection is fetched anew through
 * a callback at each redraw and click, and a null one leaves the picture as it was.
 */
#include "app/windows/selection_window.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QTimer>

#include "document/selection.h"

namespace quillora {

namespace {

constexpr uint32_t kBackground = 0xC0C0FF;
constexpr uint32_t kFrame = 0xFF0000;
constexpr uint8_t kEmptyShade = 64;

}  // namespace

TSelectWindow::TSelectWindow(QWidget* Parent)
    : QWidget(Parent, Qt::Tool), Picture_(kCellSide, 6 * kCellSide, 0xFF000000u | kBackground) {
  setAttribute(Qt::WA_InputMethodEnabled, false);
  // QRect::right() and bottom() name the last pixel inside, hence the + 1: the client area becomes
  // 81 x 201.
  resize(kBox.right() + 1, kBox.bottom() + 1);
  TrackBar_ = new QSlider(Qt::Horizontal, this);
  TrackBar_->setRange(0, 40);
  TrackBar_->setValue(10);
  TrackBar_->setGeometry(0, 0, kBox.width(), kBox.top());
  Timer_ = new QTimer(this);
  connect(Timer_, &QTimer::timeout, this, &TSelectWindow::Redraw);
  Timer_->start(kRedrawInterval);
}

void TSelectWindow::Place(const QRect& ToolsFrame, const SettingsStore& Settings) {
  QPoint at(ToolsFrame.left() - frameGeometry().width(), ToolsFrame.top());
  // Each coordinate is overridden on its own, so a lone SelectY keeps the computed x.
  if (const auto x = Settings.ReadInt("", "SelectX")) at.setX(*x);
  if (const auto y = Settings.ReadInt("", "SelectY")) at.setY(*y);
  move(at);
}

void TSelectWindow::SaveSettings(SettingsStore& Settings) const {
  Settings.WriteInt("", "SelectX", pos().x());
  Settings.WriteInt("", "SelectY", pos().y());
}

void TSelectWindow::Redraw() {
  const TSelectMng* selection = Selection();
  if (!selection) return;
  Picture_.Fill(kBackground);
  // Every thumbnail is placed by the size of entry 0's.
  const TTC* first = selection->Thumbnail(0);
  // A 40 x 30 first thumbnail puts each one at 5, 10 within its cell.
  const int32_t w = first ? first->Width() : 0, h = first ? first->Height() : 0;
  for (int32_t i = 0; i <= selection->LastEntry(); ++i) {
    const int32_t top = kCellSide * i;
    if (const TTC* thumbnail = selection->Thumbnail(i))
      thumbnail->BlendAllTo(Picture_, kCellSide / 2 - w / 2, top + kCellSide / 2 - h / 2, 255);
    if (selection->IsEmpty(i)) Picture_.BlendFillRect(0, top, kCellSide, kCellSide, 0, kEmptyShade);
    // The frame comes last so that the shade of an empty entry does not dim it.
    if (i == selection->Current()) Picture_.DrawRectOutline(0, top, kCellSide, kCellSide, kFrame);
  }
  update(kBox);
}

void TSelectWindow::paintEvent(QPaintEvent*) {
  QImage image(Picture_.Width(), Picture_.Height(), QImage::Format_RGB32);
  for (int32_t y = 0; y < Picture_.Height(); ++y) {
    const uint32_t* from = Picture_.Row(y);
    auto* to = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int32_t x = 0; x < Picture_.Width(); ++x) to[x] = from[x] | 0xFF000000u;
  }
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  p.setClipRect(kBox);
  p.drawImage(kBox.topLeft(), image);
}

void TSelectWindow::mouseReleaseEvent(QMouseEvent* Event) {
  const QPoint at = Event->position().toPoint();
  TSelectMng* selection = Selection();
  // Testing the box first also keeps out y 39, where (39 - 40) / 50 would truncate to entry 0.
  if (!kBox.contains(at) || !selection) return;
  const int32_t index = (at.y() - kBox.top()) / kCellSide;
  if (index >= 0 && index <= selection->LastEntry()) selection->SetCurrent(index);
  emit RefreshViewRequested();
  Redraw();
}

void TSelectWindow::keyPressEvent(QKeyEvent* Event) { emit KeyPressed(Event); }

}  // namespace quillora
