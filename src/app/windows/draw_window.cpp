/*
 * Runs one drawing window: it turns mouse, pen, wheel and key events into tool and stroke calls,
 * and keeps the view, scroll bars and overlay up to date. Picture changes pass from
 * Engine_.Paper's layers to its composite, from there into View_, and reach the screen when View_
 * reports damage and Qt repaints. Points come in logical pixels and are converted to device pixels
 * before use. Bar changes made by the code are bracketed by SettingBars_, so that the user's own
 * scrolling is what triggers ScrollBarMoved. Edits are written to the local event stream as well
 * as applied to the layers.
 */
#include "app/windows/draw_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPointingDevice>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTabletEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/frame/key_state.h"
#include "app/windows/pointer_input.h"

namespace quillora {

namespace {

constexpr int kScrollBarThickness = 16;
// A quick tap of Alt, shorter than this, sets a rotated view upright.
constexpr uint32_t kAltTapTime = 250;

}  // namespace

TDrawWindow::TDrawWindow(TDrawWindowHost& Host, QWidget* Parent)
    : QWidget(Parent), Host_(Host), Tools_(Host.ToolMode()), View_([this](const QRect& Device) { SurfaceChanged(Device); }) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setAttribute(Qt::WA_TabletTracking);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // The lookup keeps a reference to Host, so the host must outlive the engine.
  Engine_.SetTextLookup([&Host](std::string_view Key) { return Host.Text(Key); });
  HorizontalBar_ = new QScrollBar(Qt::Horizontal, this);
  VerticalBar_ = new QScrollBar(Qt::Vertical, this);
  for (QScrollBar* Bar : {HorizontalBar_, VerticalBar_}) {
    Bar->setCursor(Qt::ArrowCursor);
    Bar->setFocusPolicy(Qt::NoFocus);
    connect(Bar, &QScrollBar::valueChanged, this, [this] {
      // Without this test, setting one bar from code would start a layout and repaint while the
      // other still holds its old value.
      if (!SettingBars_) ScrollBarMoved();
    });
  }
  setCursor(Host_.CursorFor(TToolCursor::Point2));
}

TDrawWindow::~TDrawWindow() = default;

// ---- coordinates ----

TViewPoint TDrawWindow::DevicePoint(const QPointF& Logical) const {
  const qreal Ratio = devicePixelRatioF();
  // Rounding down, not towards zero, keeps points left of or above the window negative: -0.4
  // becomes -1, not 0. At ratio 1.5, 10.6 becomes 15.
  return {int32_t(std::floor(Logical.x() * Ratio)), int32_t(std::floor(Logical.y() * Ratio))};
}

TViewPoint TDrawWindow::ToPicture(TViewPoint Window) const {
  return Engine_.Paper.Display().WindowToPicture(View_.ClientWidth(), View_.ClientHeight(), Window);
}

// Undoes margin, zoom and scroll, with no rotation taken into account. With margin 20, zoom 2 and
// scroll 100, window x 60 gives 120.
TViewPoint TDrawWindow::ZoomPoint(TViewPoint Window) const {
  const TDisplay& D = Engine_.Paper.Display();
  const long double z = D.ZoomFactor();
  return {int32_t((Window.X - D.MarginX) / z + D.ScrollX), int32_t((Window.Y - D.MarginY) / z + D.ScrollY)};
}

TViewPoint TDrawWindow::CursorWindowPoint() const { return DevicePoint(mapFromGlobal(QCursor::pos())); }

TViewPoint TDrawWindow::ScreenPoint(const QPointF& Global) {
  // Whole logical pixels, as the cursor's position.
  const QPoint P = Global.toPoint();
  // A point on no screen is taken at ratio 1.
  const QScreen* Screen = QGuiApplication::screenAt(P);
  const qreal Ratio = Screen ? Screen->devicePixelRatio() : 1.0;
  return {int32_t(std::floor(P.x() * Ratio)), int32_t(std::floor(P.y() * Ratio))};
}

// ---- view ----

void TDrawWindow::SurfaceChanged(const QRect& Device) {
  const qreal Ratio = devicePixelRatioF();
  // Rounded outward so that a partly touched logical pixel is repainted too: at ratio 1.5, device
  // column 1 covers 0.67 to 1.33 and gives logical columns 0 and 1.
  QRegion Changed(
      QRectF(Device.x() / Ratio, Device.y() / Ratio, Device.width() / Ratio, Device.height() / Ratio).toAlignedRect());
  // The bars hide the surface under them, and repainting them costs more
  // than the picture beside them.
  for (const QScrollBar* Bar : {HorizontalBar_, VerticalBar_})
    if (Bar->isVisibleTo(this)) Changed -= Bar->geometry();
  if (!Changed.isEmpty()) update(Changed);
}

TScrollPositions TDrawWindow::ScrollPositions() const { return {HorizontalBar_->value(), VerticalBar_->value()}; }

void TDrawWindow::SetScrollPositions(TScrollPositions Positions) {
  SettingBars_ = true;
  // The range may not yet reach the new position; layout sets it properly.
  HorizontalBar_->setRange(0, std::max(HorizontalBar_->maximum(), Positions.Horizontal));
  // The range is only widened here, because QScrollBar::setValue would cut a position beyond the
  // maximum.
  VerticalBar_->setRange(0, std::max(VerticalBar_->maximum(), Positions.Vertical));
  HorizontalBar_->setValue(Positions.Horizontal);
  VerticalBar_->setValue(Positions.Vertical);
  SettingBars_ = false;
}

void TDrawWindow::SetScrollBarsVisible(bool Visible) {
  HorizontalBar_->setVisible(Visible);
  VerticalBar_->setVisible(Visible);
}

// Each bar stops short of the corner where the two would meet: a window 300 wide gets a horizontal
// bar of 284. The lower limit of 0 covers windows smaller than a bar.
void TDrawWindow::PlaceScrollBars() {
  HorizontalBar_->setGeometry(0, height() - kScrollBarThickness, std::max(width() - kScrollBarThickness, 0),
                              kScrollBarThickness);
  VerticalBar_->setGeometry(width() - kScrollBarThickness, 0, kScrollBarThickness,
                            std::max(height() - kScrollBarThickness, 0));
}

void TDrawWindow::ApplyLayout(const TScrollLayout& Layout) {
  SetScrollBarsVisible(Layout.Visible);
  // A layout without bars leaves their old ranges and values alone and fills no strips.
  if (!Layout.Visible) return;
  SettingBars_ = true;
  auto Set = [](QScrollBar* Bar, const TScrollBarSetting& S) {
    // The range goes in before the value, which would otherwise be cut to the old range.
    Bar->setRange(0, S.MaxPosition);
    Bar->setPageStep(std::max(S.LargeChange, 1));
    Bar->setSingleStep(std::max(S.SmallChange, 1));
    Bar->setValue(S.Position);
  };
  Set(HorizontalBar_, Layout.Horizontal);
  Set(VerticalBar_, Layout.Vertical);
  SettingBars_ = false;
  View_.FillStrips(Layout);
}

// Lays out the bars before painting, so the picture is drawn for the positions they end up with.
// Without a document or surface it just asks for a repaint, which shows whatever the surface
// holds.
void TDrawWindow::RefreshView() {
  TPaper& P = Engine_.Paper;
  if (!P.HasDocument() || !View_.CanShow()) {
    update();
    return;
  }
  ApplyLayout(P.Display().LayoutScrollBars(View_.ClientWidth(), View_.ClientHeight(), P.Width(), P.Height(),
                                           View_.ScrollMargin(), ScrollPositions()));
  P.PaintWindow(View_);
}

void TDrawWindow::RefreshViewRect(int32_t X, int32_t Y, int32_t W, int32_t H) {
  TPaper& P = Engine_.Paper;
  if (!P.HasDocument() || !View_.CanShow()) return;
  ApplyLayout(P.Display().LayoutScrollBars(View_.ClientWidth(), View_.ClientHeight(), P.Width(), P.Height(),
                                           View_.ScrollMargin(), ScrollPositions()));
  // Shows one picture rectangle from the composite as it stands; a caller that changed layers must
  // recomposite first, as RedrawRect does.
  P.ShowRect(View_, X, Y, W, H);
}

void TDrawWindow::RedrawAll() {
  Engine_.Paper.RecompositeAll();
  RefreshView();
  Engine_.Paper.UpdatePreview();
}

void TDrawWindow::RedrawRect(int32_t X, int32_t Y, int32_t W, int32_t H) {
  Engine_.Paper.RecompositeRect(X, Y, W, H);
  Engine_.Paper.UpdatePreviewRect(X, Y, W, H);
  RefreshViewRect(X, Y, W, H);
}

// Recentring happens before the repaint, so the picture is shown once, at its new place. The host
// is told last.
void TDrawWindow::FullRefresh(bool Recenter) {
  TPaper& P = Engine_.Paper;
  if (Recenter && P.HasDocument())
    SetScrollPositions(
        P.Display().CenterPositions(P.Width() / 2.0, P.Height() / 2.0, View_.ClientWidth(), View_.ClientHeight(),
                                    View_.ScrollMargin()));
  P.RecompositeAll();
  P.UpdatePreview();
  RefreshView();
  Host_.ViewMoved();
}

void TDrawWindow::ZoomInAt(bool Resize, int32_t X, int32_t Y) {
  // At the zoom limit nothing happens at all: the view is not recentred and the host hears
  // nothing.
  if (!Engine_.Paper.Display().CanZoomIn()) return;
  Engine_.Paper.Display().ZoomIn();
  CenterOn(Resize, X, Y);
}

void TDrawWindow::ZoomOutAt(bool Resize, int32_t X, int32_t Y) {
  if (!Engine_.Paper.Display().CanZoomOut()) return;
  Engine_.Paper.Display().ZoomOut();
  CenterOn(Resize, X, Y);
}

void TDrawWindow::ZoomResetAt(bool Resize, int32_t X, int32_t Y) {
  Engine_.Paper.Display().ZoomReset();
  CenterOn(Resize, X, Y);
}

// Brings picture point (X, Y) to the centre after a zoom, first fitting the window around the
// picture when Resize asks for it. A maximized or minimized frame keeps its size.
void TDrawWindow::CenterOn(bool Resize, int32_t X, int32_t Y) {
  TPaper& P = Engine_.Paper;
  QWidget* Frame = parentWidget() ? parentWidget() : this;
  if (Resize && !(Frame->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))) {
    const TViewSize Fit = P.Display().FitWindow(P.Width(), P.Height());
    const qreal Ratio = devicePixelRatioF();
    // Rounded up so that the whole picture fits: 1001 device pixels at ratio 1.5 need 668 logical
    // ones.
    const QSize Client(int(std::ceil(Fit.Width / Ratio)), int(std::ceil(Fit.Height / Ratio)));
    // Subtracting this widget's size leaves the borders and title around it, which are kept and
    // added to the new client size.
    Frame->resize(Frame->size() - size() + Client);
    // The surface is fitted here too, so that the centring below uses the new client size without
    // depending on when the resize event arrives.
    View_.Resize(int32_t(width() * Ratio), int32_t(height() * Ratio), Ratio);
    PlaceScrollBars();
  }
  X = std::clamp(X, 0, P.Width());
  Y = std::clamp(Y, 0, P.Height());
  SetScrollPositions(P.Display().CenterPositions(X, Y, View_.ClientWidth(), View_.ClientHeight(), View_.ScrollMargin()));
  UpdateCaption();
  Host_.ZoomChanged();
  RefreshView();
  Host_.ViewMoved();
}

void TDrawWindow::ResetRotation() {
  TDisplay& D = Engine_.Paper.Display();
  if (!D.IsRotated()) return;
  // The centre is copied before the angle changes, so that the upright view is placed around the
  // point the rotated one was centred on. Repainting is left to the caller; KeyUp does it.
  const float CX = D.CenterX, CY = D.CenterY;
  D.SetAngle(0);
  SetScrollPositions(D.CenterPositions(CX, CY, View_.ClientWidth(), View_.ClientHeight(), View_.ScrollMargin()));
  SetScrollBarsVisible(true);
}

void TDrawWindow::UpdateCaption() { SetCaption(Engine_.Paper.CaptionText()); }

void TDrawWindow::SetCaption(const std::string& Caption) { setWindowTitle(QString::fromStdString(Caption)); }

void TDrawWindow::ScrollBarMoved() {
  Host_.ViewMoved();
  RefreshView();
}

// ---- edits ----

void TDrawWindow::UndoActive() {
  if (!Engine_.CanWriteEvents()) return;
  TLayerMng& Layers = *Engine_.Paper.Layers();
  const int32_t Active = Layers.ActiveIndex();
  Engine_.Streams[size_t(Engine_.LocalSlot())].WriteUndo(Active);
  // Undo fills these in with the area it changed, and the redraw is limited to that area.
  int32_t X, Y, W, H;
  Layers.Undo(Active, X, Y, W, H);
  Engine_.Paper.RecompositeRect(X, Y, W, H);
  Engine_.Paper.UpdatePreviewRect(X, Y, W, H);
  Engine_.Paper.ShowRect(View_, X, Y, W, H);
  Host_.Recorded(*this);
}

void TDrawWindow::ClearActiveLayer() {
  if (!Engine_.CanWriteEvents()) return;
  TLayerMng& Layers = *Engine_.Paper.Layers();
  const int32_t Active = Layers.ActiveIndex();
  // The undo copy must be taken before the layer is cleared, or there would be nothing left to
  // bring back.
  Layers.SaveUndo(Active);
  Engine_.Streams[size_t(Engine_.LocalSlot())].WriteClearLayer(Active);
  Layers.ClearLayer(Active);
  Engine_.Paper.RecompositeAll();
  Engine_.Paper.UpdatePreview();
  Engine_.Paper.PaintWindow(View_);
  Host_.Recorded(*this);
}

void TDrawWindow::FillActiveLayer() {
  if (!Engine_.CanWriteEvents()) return;
  TLayerMng& Layers = *Engine_.Paper.Layers();
  const int32_t Active = Layers.ActiveIndex();
  // Read once, so the recorded event and the layer get the same colour.
  const uint32_t Colour = Host_.Brush().Colour;
  Layers.SaveUndo(Active);
  Engine_.Streams[size_t(Engine_.LocalSlot())].WriteFillLayer(Active, Colour);
  Layers.FillLayer(Engine_.Paper.Selection()->CurrentEntry(), Active, Colour);
  Engine_.Paper.RecompositeAll();
  Engine_.Paper.UpdatePreview();
  Engine_.Paper.PaintWindow(View_);
  Host_.Recorded(*this);
}

void TDrawWindow::PickColourAt(TViewPoint Picture, bool FromLayer) {
  TPaper& P = Engine_.Paper;
  // No colour is picked while a local stroke is open, so a stroke keeps the colour it began with
  // as far as this method goes.
  if (!P.HasDocument() || Engine_.LocalStrokeOpen()) return;
  uint32_t Colour;
  if (FromLayer)
    Colour = P.Layers()->LayerPixels(P.Layers()->ActiveIndex())->GetPixel(Picture.X, Picture.Y);
  else
    Colour = P.Composite().GetPixel(Picture.X, Picture.Y);
  Colour &= 0xFFFFFF;
  TStroke& Brush = Host_.Brush();
  // Picking the colour already in the brush is not reported to the host.
  if (Colour == Brush.Colour) return;
  Brush.SetColour(Colour);
  Host_.ColourPicked();
}

// ---- pointer routines ----

void TDrawWindow::PointerMove(TViewPoint Window, float Pressure) {
  if (!Host_.AcceptsPointer(*this) || Host_.Keys().HotkeyHeld() || Engine_.Replaying ||
      Host_.ToolMode().Tool() != kToolPen || !Engine_.Paper.HasDocument())
    return;
  const TViewPoint Picture = ToPicture(Window);
  // Hovering counts as input as well: the time is noted before the button is checked, while a
  // sample is taken only with the button held.
  Engine_.LastInputTime = Host_.Now();
  if (!ButtonHeld) return;
  TPointerInput::Sample(Engine_, Host_.Brush(), View_, Picture, Pressure);
}

void TDrawWindow::PointerUp(TViewPoint Window, float Orientation) {
  // Unlike PointerMove, this does not ask about the tool, hotkeys or whether the window accepts
  // the pointer, so a stroke already begun can still be ended after one of them changes.
  if (Engine_.Replaying || !Engine_.Paper.HasDocument()) return;
  if (Orientation < 0) Host_.EraserEndUsed();
  // The host is told of a recording only when Release reports success, so repeated calls without a
  // stroke to finish need not announce one.
  if (TPointerInput::Release(Engine_, Host_.Brush(), View_, ToPicture(Window))) {
    Engine_.LastInputTime = Host_.Now();
    Host_.Recorded(*this);
  }
}

// Ends a move-tool drag at its last known screen point, for callers such as KeyUp that have no
// pointer event at hand.
void TDrawWindow::EndMoveDrag() { Tools_.MoveTool().Finish(*this, Tools_.MoveTool().LastScreen()); }

void TDrawWindow::UpdateCursor() {
  setCursor(Host_.CursorFor(Tools_.Cursor()));
  Tools_.PenTool().Refresh(*this);
}

void TDrawWindow::TemporaryModesChanged() {
  // The modes follow the keys held now, so they are updated before the cursor is chosen from them.
  Host_.ToolMode().UpdateTemporaryModes(Host_.Keys().Held());
  UpdateCursor();
}

// ---- events ----

void TDrawWindow::paintEvent(QPaintEvent* Event) {
  // A move to a screen of another ratio keeps the logical size, so no
  // resize event follows it.
  if (!View_.Surface().isNull() && View_.Surface().devicePixelRatio() != devicePixelRatioF()) FitSurface();
  QPainter Painter(this);
  const QImage& Surface = View_.Surface();
  if (Surface.isNull()) {
    // The widget is marked as painting opaquely, so Qt does not clear it beforehand and this fill
    // has to cover the area.
    Painter.fillRect(Event->rect(), QColor::fromRgb(kViewBackground));
    return;
  }
  // At the surface's own ratio the painter copies device pixels one to one.
  Painter.drawImage(QPointF(0, 0), Surface);
  // One device pixel per overlay line, as on the surface.
  Painter.scale(1 / devicePixelRatioF(), 1 / devicePixelRatioF());
  Tools_.Overlay(Painter, *this);
}

void TDrawWindow::resizeEvent(QResizeEvent*) { FitSurface(); }

// The surface gets its new size first, since the refresh at the end lays out and paints for that
// size. The margin is half the screen's available width in device pixels: 1920 at ratio 1.5 gives
// 1440.
void TDrawWindow::FitSurface() {
  const qreal Ratio = devicePixelRatioF();
  View_.Resize(int32_t(width() * Ratio), int32_t(height() * Ratio), Ratio);
  if (const QScreen* Screen = screen())
    View_.SetScrollMargin(int32_t(Screen->availableGeometry().width() * Ratio) / 2);
  PlaceScrollBars();
  RefreshView();
}

void TDrawWindow::MouseUsed(const QMouseEvent& Event) {
  // Mouse events made of pen packets carry the pen; one from the mouse
  // itself means the pen has left, whether or not the platform said so.
  const QPointingDevice* Device = Event.pointingDevice();
  if (Device && Device->type() == QInputDevice::DeviceType::Mouse && Host_.TabletInProximity()) Host_.PenLeft();
}

TToolEvent TDrawWindow::ToolEvent(const QMouseEvent& Event) const {
  TToolEvent E;
  E.Window = DevicePoint(Event.position());
  E.Screen = ScreenPoint(Event.globalPosition());
  E.Button = Event.button();
  E.Keys = Host_.Keys().Held();
  return E;
}

void TDrawWindow::mousePressEvent(QMouseEvent* Event) {
  // Swallows one press completely: ButtonHeld stays as it was and the tools do not see it.
  if (SkipNextPress) {
    SkipNextPress = false;
    return;
  }
  MouseUsed(*Event);
  const TToolEvent E = ToolEvent(*Event);
  PressX = E.Window.X;
  PressY = E.Window.Y;
  // Set before the tool runs, so the tool already finds the button marked as held.
  if (E.Button == Qt::LeftButton) ButtonHeld = true;
  Tools_.Press(*this, E);
}

void TDrawWindow::mouseMoveEvent(QMouseEvent* Event) {
  MouseUsed(*Event);
  // The button came up where this window did not see it (a box opened
  // over it, another window took the release): the release happens here.
  if (ButtonHeld && !(Event->buttons() & Qt::LeftButton)) {
    // Going through the normal release handler ends the stroke or drag as usual and clears
    // ButtonHeld, so this runs once per missed release. The move itself is then handled as
    // hovering.
    QMouseEvent Release(QEvent::MouseButtonRelease, Event->position(), Event->globalPosition(), Qt::LeftButton,
                        Event->buttons(), Event->modifiers());
    mouseReleaseEvent(&Release);
  }
  UpdateCursor();
  Tools_.Move(*this, ToolEvent(*Event));
}

void TDrawWindow::mouseReleaseEvent(QMouseEvent* Event) {
  const bool Finished = Tools_.Release(*this, ToolEvent(*Event));
  if (Finished) TemporaryModesChanged();
  // Cleared after the tool has handled the release, so during that call the button still counts as
  // held.
  ButtonHeld = false;
}

// Qt sends the second press of a quick pair as a double click. Unless a tool uses it, it is
// treated as a press, so fast repeated strokes are not lost.
void TDrawWindow::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (!Tools_.DoubleClick(*this, ToolEvent(*Event))) mousePressEvent(Event);
}

void TDrawWindow::KeyDown(int Key) {
  if (Key == Qt::Key_Alt) {
    AltDownTime = Host_.Now();
    // Every Alt press event counts, including key repeats that get here, so a count above 1 rules
    // out a tap.
    ++AltPressCount;
  }
  Host_.HandleKey(Key);
  TemporaryModesChanged();
}

// Alt pressed at 1000 and released at 1200 is a tap and sets the view upright; released at 1300 it
// is not. Releasing any key resets the count, finishes a move drag and works out the temporary
// modes again.
void TDrawWindow::KeyUp(int Key) {
  TToolMode& Tools = Host_.ToolMode();
  Tools.HandRelease();
  if (Key == Qt::Key_Alt && AltPressCount == 1 && Host_.Now() - AltDownTime < kAltTapTime) {
    ResetRotation();
    RefreshView();
    Host_.ViewMoved();
  }
  AltPressCount = 0;
  EndMoveDrag();
  TemporaryModesChanged();
}

void TDrawWindow::wheelEvent(QWheelEvent* Event) {
  const int Turn = Event->angleDelta().y();
  // Purely horizontal turns are ignored. Otherwise one event makes one zoom step whatever its
  // angle: a negative turn zooms in, a positive one out, and the point under the pointer becomes
  // the centre.
  if (Turn == 0) return;
  const TViewPoint At = ZoomPoint(DevicePoint(Event->position()));
  if (Turn < 0)
    ZoomInAt(false, At.X, At.Y);
  else
    ZoomOutAt(false, At.X, At.Y);
}

void TDrawWindow::tabletEvent(QTabletEvent* Event) {
  // Presses and releases still reach the tools as mouse events.
  Event->ignore();
  // Each packet says which end of the pen sends it; the platform may never
  // say that the eraser end left.
  if (Event->pointerType() != QPointingDevice::PointerType::Eraser) Host_.PenLeftProximity();
  const std::optional<TPenPacket> Packet = Host_.TabletPacket(*Event);
  if (!Packet) return;
  if (!Packet->InProximity) Host_.PenLeftProximity();
  const TViewPoint Window = DevicePoint(mapFromGlobal(QPointF(Packet->X, Packet->Y)));
  // Pressure alone decides: a packet with pressure adds to the stroke, and one without ends it, so
  // hovering packets reach PointerUp too. PointerMove still needs ButtonHeld, which comes from the
  // mouse press.
  if (Packet->Pressure > 0)
    PointerMove(Window, Packet->Pressure);
  else
    PointerUp(Window, Packet->Orientation);
  Tools_.PenTool().Track(*this, Window);
}

void TDrawWindow::leaveEvent(QEvent* Event) {
  QWidget::leaveEvent(Event);
  // An empty point tells the pen tool that the pointer is no longer over the window.
  Tools_.PenTool().Track(*this, std::nullopt);
}

void TDrawWindow::closeEvent(QCloseEvent* Event) {
  // Refusing the question ignores the event, which keeps the window open, and the host is not
  // told.
  if (!Host_.Confirm(Host_.Text("msgConfirmClose"))) {
    Event->ignore();
    return;
  }
  Host_.WindowClosing(*this);
  Event->accept();
}

// ParentChange is the moment to do this, since the sub window with its menu exists only once this
// widget has been placed in it. The event still goes on to QWidget.
bool TDrawWindow::event(QEvent* Event) {
  // The document window's own menu closes with the same keys as the File
  // menu's Close; two owners of one key make it do nothing at all.
  if (Event->type() == QEvent::ParentChange)
    if (auto* Sub = qobject_cast<QMdiSubWindow*>(parentWidget()); Sub && Sub->systemMenu())
      for (QAction* A : Sub->systemMenu()->actions())
        if (A->shortcuts() == QKeySequence::keyBindings(QKeySequence::Close)) A->setShortcuts({});
  return QWidget::event(Event);
}

void TDrawWindow::focusInEvent(QFocusEvent* Event) {
  QWidget::focusInEvent(Event);
  // Receiving keyboard focus is what announces this window as the active one.
  emit Activated();
}

}  // namespace quillora
