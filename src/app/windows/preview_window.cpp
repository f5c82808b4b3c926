/*
 * Draws the active document's preview with its view frame and turns drags in it into view changes.
 * DrawPreview lays out if needed, brings the paper's preview up to date, draws the frame on a copy
 * and keeps the result in Shown_, which PaintBox paints. Resizing just marks the layout as stale
 * for the next DrawPreview. A press starts a drag, and PollDrag compares cursor positions until
 * the release. Layout_ is in device pixels while widgets and the cursor use logical ones, hence
 * the ratio conversions.
 */
#include "app/windows/preview_window.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "app/art/art_style.h"
#include "app/windows/draw_window.h"
#include "app/windows/tool_window_host.h"
#include "app/language/language.h"
#include "core/settings_store.h"

namespace quillora {

namespace {

// Passes painting and mouse buttons on to the window, which holds the state. It takes no focus, so
// that keys stay with the window, and as an opaque widget it is not erased by Qt before PaintBox
// runs.
class TPreviewBoxView : public QWidget {
 public:
  explicit TPreviewBoxView(TPreviewWindow& Window) : QWidget(&Window), Window_(Window) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter P(this);
    Window_.PaintBox(P);
  }
  void mousePressEvent(QMouseEvent* Event) override { Window_.BoxPressed(Event->button()); }
  void mouseReleaseEvent(QMouseEvent*) override { Window_.BoxReleased(); }

 private:
  TPreviewWindow& Window_;
};

}  // namespace

TPreviewWindow::TPreviewWindow(TToolWindowHost& Host, QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::WindowMinimizeButtonHint), Host_(Host),
      Cursor_([] { return QCursor::pos(); }) {
  setObjectName("PreviewWindow");
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(40, 40);
  Box_ = new TPreviewBoxView(*this);
  Box_->setGeometry(QRect(QPoint(0, 1), kDesignBox));
  resize(kDesignBox.width(), kDesignBox.height() + 1);
  Host_.Language().Bind(this, "PreviewWindow.Caption", [this](const QString& Text) { setWindowTitle(Text); });
}

void TPreviewWindow::PlaceDefault() { move(DefaultFrame().topLeft()); }

void TPreviewWindow::Place(const SettingsStore& Settings) {
  // The default comes first, so each missing key keeps its default value on its own.
  PlaceDefault();
  QRect At(pos(), size());
  if (const auto V = Settings.ReadInt("", "PreviewX")) At.moveLeft(*V);
  if (const auto V = Settings.ReadInt("", "PreviewY")) At.moveTop(*V);
  if (const auto V = Settings.ReadInt("", "PreviewWidth")) At.setWidth(*V);
  if (const auto V = Settings.ReadInt("", "PreviewHeight")) At.setHeight(*V);
  move(At.topLeft());
  resize(At.size());
}

void TPreviewWindow::SaveSettings(SettingsStore& Settings) const {
  Settings.WriteInt("", "PreviewX", pos().x());
  Settings.WriteInt("", "PreviewY", pos().y());
  Settings.WriteInt("", "PreviewWidth", width());
  Settings.WriteInt("", "PreviewHeight", height());
}

void TPreviewWindow::ClearPreview() {
  // Shown_ keeps the old picture; the flag makes PaintBox ignore it until a DrawPreview gets
  // through.
  Cleared_ = true;
  Box_->setGeometry(rect());
  Box_->update();
}

void TPreviewWindow::LayOut(TDrawWindow& Window) {
  TPaper& Paper = Window.Paper();
  const qreal Ratio = devicePixelRatioF();
  const int32_t W = Paper.Width(), H = Paper.Height();
  // In device pixels, so the preview is as sharp as the screen.
  Layout_ = TPreviewLayout::Layout(W, H, int32_t(width() * Ratio), int32_t(height() * Ratio));
  // Equal sizes, because DrawPreview copies one canvas onto the other at (0, 0).
  Paper.Preview().SetSize(Layout_.Width, Layout_.Height);
  Paper.PreviewFrame().SetSize(Layout_.Width, Layout_.Height);
  Box_->setGeometry(QRectF(Layout_.Left / Ratio, Layout_.Top / Ratio, Layout_.Width / Ratio, Layout_.Height / Ratio)
                        .toRect());
  Paper.Preview().SetMarkerAll(0xFF000000u);
  Paper.PreviewFrame().SetMarkerAll(0xFF000000u);
  Paper.Composite().ScaleBoxTo(Paper.Preview());
  LaidOutWidth_ = W;
  LaidOutHeight_ = H;
  NeedsLayout_ = false;
}

void TPreviewWindow::DrawPreview() {
  TDrawWindow* Window = Host_.ActiveDrawWindow();
  // Without a document the last picture, or the cleared state, stays as it is.
  if (!Window || !Window->Paper().HasDocument()) return;
  TPaper& Paper = Window->Paper();
  // A new picture size needs a new layout, whoever changed it.
  if (NeedsLayout_ || Paper.Width() != LaidOutWidth_ || Paper.Height() != LaidOutHeight_ ||
      Paper.Preview().Width() != Layout_.Width || Paper.Preview().Height() != Layout_.Height)
    LayOut(*Window);
  Cleared_ = false;
  // Strokes only mark what they change; the preview catches up here, once.
  Paper.UpdatePendingPreview();
  // The full copy at 255 wipes the last red frame; the new one is drawn on the copy, so the
  // preview itself stays free of it.
  Paper.Preview().BlendAllTo(Paper.PreviewFrame(), 0, 0, 255);
  const TViewSize Client = Window->ClientSize();
  TPreviewLayout::DrawFrame(Paper.PreviewFrame(), Paper.Display(), Layout_.Width, Layout_.Height, Paper.Width(),
                            Client.Width, Client.Height);
  Shown_ = CanvasImage(Paper.PreviewFrame());
  // At ratio 2 a picture 200 pixels wide is thus painted 100 units wide, one picture pixel to one
  // screen pixel.
  Shown_.setDevicePixelRatio(devicePixelRatioF());
  Box_->update();
}

void TPreviewWindow::PaintBox(QPainter& P) {
  if (Cleared_ || Shown_.isNull()) {
    P.fillRect(Box_->rect(), palette().color(QPalette::Button));
    return;
  }
  P.drawImage(QPoint(0, 0), Shown_);
}

void TPreviewWindow::PollDrag() {
  if (!Dragging_) return;
  const QPoint Cursor = Cursor_();
  if (Cursor == LastCursor_) return;
  // Noted before the checks below, so a movement made without a document is dropped and not acted
  // on later.
  LastCursor_ = Cursor;
  TDrawWindow* Window = Host_.ActiveDrawWindow();
  if (!Window || !Window->Paper().HasDocument() || Layout_.Width < 1) return;
  const qreal Ratio = devicePixelRatioF();
  const QPoint Local = Box_->mapFromGlobal(Cursor);
  // The cursor may leave the box during a drag, so these can be negative or past its size.
  const int32_t PX = int32_t(Local.x() * Ratio), PY = int32_t(Local.y() * Ratio);
  TPaper& Paper = Window->Paper();
  TDisplay& Display = Paper.Display();
  if (!Display.IsRotated()) {
    const TViewSize Client = Window->ClientSize();
    Window->SetScrollPositions(TPreviewLayout::DragScroll(Display, PX, PY, Paper.Width(), Layout_.Width,
                                                          Window->View().ScrollMargin(), Client.Width, Client.Height));
  } else {
    const TPreviewPoint Centre = TPreviewLayout::DragCentre(PX, PY, Paper.Width(), Layout_.Width);
    Display.SetRotationCenter(Centre.X, Centre.Y);
  }
  Window->RefreshView();
}

void TPreviewWindow::BoxPressed(Qt::MouseButton Button) {
  // The press itself scrolls nothing; the first movement does.
  if (Button == Qt::LeftButton) {
    LastCursor_ = Cursor_();
    Dragging_ = true;
  }
  DrawPreview();
}

// Any button's release ends the drag, since the box does not pass on which one it was.
void TPreviewWindow::BoxReleased() { Dragging_ = false; }

void TPreviewWindow::resizeEvent(QResizeEvent*) { NeedsLayout_ = true; }

void TPreviewWindow::keyPressEvent(QKeyEvent* Event) { Host_.KeyDown(Event->key()); }

void TPreviewWindow::keyReleaseEvent(QKeyEvent* Event) {
  Host_.KeyUp();
  // Holding Alt down can send auto-repeat releases; those reach the host but leave the rotation
  // alone.
  if (Event->key() != Qt::Key_Alt || Event->isAutoRepeat()) return;
  // Every Alt release here sets the view upright, however long Alt was held.
  if (TDrawWindow* Window = Host_.ActiveDrawWindow()) {
    Window->ResetRotation();
    Window->RefreshView();
    DrawPreview();
  }
}

}  // namespace quillora
