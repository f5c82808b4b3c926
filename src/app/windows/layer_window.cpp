/*
 * Shows the active document's layers as rows and turns mouse, menu, timer and scroll bar input
 * into changes to them. A small view widget forwards painting and mouse events to the window,
 * which hands presses, moves and releases to the row list and carries out the returned outcome in
 * Apply: timer, recording, redraw. Menu commands take their own path through RunCommand, with
 * confirmations before and refreshes after. RefreshList keeps the scroll bar, the list's scroll
 * offset and the view in step, and has to run whenever the layer count or the view's height
 * changes.
 */
#include "app/windows/layer_window.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "app/art/art_style.h"
#include "app/art/layer_art.h"
#include "app/language/language.h"
#include "app/language/language_table.h"
#include "app/windows/draw_window.h"
#include "app/windows/tool_window_host.h"
#include "core/settings_store.h"

namespace quillora {

namespace {

constexpr QRgb kListBackground = 0xFF808080;

// Passes the length explicitly, because a string_view need not end in a null character.
QString Fixed(std::string_view Text) { return QString::fromUtf8(Text.data(), qsizetype(Text.size())); }

// The list's paint surface: forwards the mouse and painting to the window.
class TLayerListView : public QWidget {
 public:
  explicit TLayerListView(TLayerWindow& Window) : QWidget(&Window), Window_(Window) {
    // Qt does not clear the background of an opaque widget, so PaintList must cover the whole
    // view; it starts with a full grey fill for that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves arrive with no button held as well, so ListMoved is also called while the pointer
    // merely hovers.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setFixedWidth(TLayerList::RowWidth);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter P(this);
    Window_.PaintList(P);
  }
  void mousePressEvent(QMouseEvent* Event) override {
    const QPoint At = Event->position().toPoint();
    Window_.ListPressed(At.x(), At.y(), Event->modifiers() & Qt::ControlModifier);
  }
  void mouseMoveEvent(QMouseEvent* Event) override {
    const QPoint At = Event->position().toPoint();
    Window_.ListMoved(At.x(), At.y());
  }
  void mouseReleaseEvent(QMouseEvent* Event) override { Window_.ListReleased(Event->position().toPoint().y()); }
  bool event(QEvent* Event) override {
    // Tooltip requests are answered here and the rest goes to QWidget. An empty hint hides a
    // tooltip still showing from another spot, and the event counts as handled either way.
    if (Event->type() != QEvent::ToolTip) return QWidget::event(Event);
    auto* Help = static_cast<QHelpEvent*>(Event);
    const QString Text = Window_.ListHint(Help->pos().x(), Help->pos().y());
    if (Text.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(Help->globalPos(), Text, this);
    return true;
  }

 private:
  TLayerWindow& Window_;
};

// The wait cursor for as long as a command runs.
class TWaitCursor {
 public:
  // Qt keeps override cursors on a stack, so each push needs exactly one pop. The destructor
  // supplies it on early returns too, and copying is deleted because a copy would pop a second
  // time.
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

}  // namespace

// Builds the menu bar, list view, scroll bar and status bar before connecting anything, since the
// handlers use these members. The width is fixed by equal minimum and maximum widths; only the
// height can change.
TLayerWindow::TLayerWindow(TToolWindowHost& Host, QWidget* Parent)
    : QWidget(Parent, Qt::Tool), Host_(Host) {
  setObjectName("LayerWindow");
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(kWindowWidth, kMinHeight);
  setMaximumWidth(kWindowWidth);
  auto* Column = new QVBoxLayout(this);
  Column->setContentsMargins(0, 0, 0, 0);
  Column->setSpacing(0);
  MenuBar_ = new QMenuBar(this);
  MenuBar_->setNativeMenuBar(false);
  Column->setMenuBar(MenuBar_);
  auto* Row = new QHBoxLayout;
  Row->setSpacing(0);
  View_ = new TLayerListView(*this);
  ScrollBar_ = new QScrollBar(Qt::Vertical, this);
  ScrollBar_->setSingleStep(25);
  ScrollBar_->setPageStep(25);
  // Stays disabled with an empty range until RefreshList finds a document with enough rows to
  // scroll.
  ScrollBar_->setEnabled(false);
  ScrollBar_->setFocusPolicy(Qt::NoFocus);
  Row->addWidget(View_);
  Row->addStretch();
  Row->addWidget(ScrollBar_);
  Column->addLayout(Row, 1);
  Status_ = new QStatusBar(this);
  Status_->setSizeGripEnabled(false);
  Column->addWidget(Status_);
  QPalette Back = palette();
  Back.setColor(QPalette::Window, QColor(kListBackground));
  setPalette(Back);

  Timer_ = new QTimer(this);
  Timer_->setInterval(kTimerInterval);
  connect(Timer_, &QTimer::timeout, this, [this] { TimerTick(); });
  // User scrolling and TimerTick both arrive here. RefreshList sets the bar again with its signals
  // blocked, so this handler does not call itself.
  connect(ScrollBar_, &QScrollBar::valueChanged, this, [this](int Value) {
    List_.SetScroll(Value);
    RefreshList();
  });
  BuildMenu();
  Host_.Language().Bind(this, "LayerWindow.Caption", [this](const QString& Text) { setWindowTitle(Text); });
  resize(kWindowWidth, kDefaultHeight);
}

// Builds the menus from a table. An entry with a null name becomes a separator and its command
// value is not read. The names serve both as object names and, after "LayerWindow.", as language
// keys, so renaming one changes both.
void TLayerWindow::BuildMenu() {
  struct TItem {
    const char* Name;
    TLayerCommand Command;
  };
  struct TTop {
    const char* Name;
    std::vector<TItem> Items;
  };
  const TTop Tops[] = {
      {"LayerItem",
       {{"MultiItem", TLayerCommand::NewMultiply},
        {"AddItem", TLayerCommand::NewAdd},
        {"SubItem", TLayerCommand::NewSubtract},
        {nullptr, TLayerCommand::Delete},
        {"DeleteItem", TLayerCommand::Delete}}},
      {"EditItem",
       {{"CombineItem", TLayerCommand::Combine},
        {"CopyItem", TLayerCommand::Copy},
        {"CombLowerItem", TLayerCommand::CombineLower}}},
      {"FilterItem",
       {{"UpsideDownItem", TLayerCommand::FlipVertical},
        {"MirrorItem", TLayerCommand::Mirror},
        {"NegaposiItem", TLayerCommand::Negative},
        {"Rot180Item", TLayerCommand::Rotate180}}},
  };
  TLanguage& Language = Host_.Language();
  for (const TTop& Top : Tops) {
    QMenu* Menu = MenuBar_->addMenu(QString());
    Menu->setObjectName(Top.Name);
    Language.Bind(Menu, std::string("LayerWindow.") + Top.Name, [Menu](const QString& Text) { Menu->setTitle(Text); });
    for (const TItem& Item : Top.Items) {
      if (!Item.Name) {
        Menu->addSeparator();
        continue;
      }
      QAction* Action = Menu->addAction(QString());
      Action->setObjectName(Item.Name);
      // UpdateEnabling reads the command back from this integer, so it must match the one captured
      // by the triggered handler below.
      Action->setData(int(Item.Command));
      Language.Bind(Action, std::string("LayerWindow.") + Item.Name,
                    [Action](const QString& Text) { Action->setText(Text); });
      connect(Action, &QAction::triggered, this, [this, Command = Item.Command] { RunCommand(Command); });
    }
    // The active document can change between openings, so the enabled states are worked out each
    // time a menu is about to show.
    connect(Menu, &QMenu::aboutToShow, this, [this, Menu] { UpdateEnabling(Menu); });
  }
}

// Without an active window the engine is null, and LayerCommandEnabled decides from that.
// Separators carry no command and are passed over, as their empty data would read as command 0.
void TLayerWindow::UpdateEnabling(QMenu* Menu) {
  const TDrawWindow* W = Host_.ActiveDrawWindow();
  const TDrawingEngine* Engine = W ? &W->Engine() : nullptr;
  for (QAction* Action : Menu->actions())
    if (!Action->isSeparator()) Action->setEnabled(LayerCommandEnabled(Engine, TLayerCommand(Action->data().toInt())));
}

// Gives null without an active window, during a replay or without a document. The mouse handlers
// then drop the input, so a replay cannot be disturbed from the list.
TDrawingEngine* TLayerWindow::ActingEngine() const {
  TDrawWindow* W = Host_.ActiveDrawWindow();
  if (!W || W->Engine().Replaying || !W->Paper().HasDocument()) return nullptr;
  return &W->Engine();
}

// Checks the command against the current document again, asks for confirmation where layers are
// deleted or combined, runs it, then records and refreshes. A declined question returns before
// anything has changed.
void TLayerWindow::RunCommand(TLayerCommand Command) {
  TDrawWindow* W = Host_.ActiveDrawWindow();
  if (!W || !LayerCommandEnabled(&W->Engine(), Command)) return;
  TLanguage& Language = Host_.Language();
  if (Command == TLayerCommand::Delete) {
    TWaitCursor Busy;
    if (!Host_.Confirm(QString::fromStdString(Language.Text("msgNoUndoAfterThis")))) return;
  } else if (Command == TLayerCommand::Combine || Command == TLayerCommand::CombineLower) {
    if (!Host_.Confirm(Fixed(kTextConfirmCombine))) return;
  }
  TLayerCommandResult Result;
  {
    // The block ends the wait cursor before a warning can open below.
    TWaitCursor Busy;
    Result = RunLayerCommand(W->Engine(), Command);
  }
  // A command that did not run leaves nothing to record or redraw. A refused one did run: it shows
  // the warning and still goes on to the recording and refresh.
  if (!Result.Ran) return;
  if (Result.Refused) Host_.Warn(Fixed(kTextWarningTitle), Fixed(kTextCannotCombineModes));
  Host_.Recorded(*W);
  const bool NewLayer = Command == TLayerCommand::NewMultiply || Command == TLayerCommand::NewAdd ||
                        Command == TLayerCommand::NewSubtract;
  // An empty new layer leaves the picture as it was.
  if (NewLayer)
    RefreshList();
  else {
    W->FullRefresh(false);
    Host_.LayersChanged();
  }
  if (Command != TLayerCommand::FlipVertical) Host_.ActivateFrame();
}

void TLayerWindow::RefreshList() {
  TDrawWindow* W = Host_.ActiveDrawWindow();
  RefreshList(W && W->Paper().HasDocument() ? &W->Paper() : nullptr);
}

// Recomputes the scroll bar from the layer count, the view's height and the present offset, then
// schedules a repaint. A missing paper or layer set clears the list instead.
void TLayerWindow::RefreshList(const TPaper* Paper) {
  if (!Paper || !Paper->Layers()) {
    ClearList();
    return;
  }
  Cleared_ = false;
  const TLayerScrollBar Bar =
      TLayerList::ScrollBarFor(Paper->Layers()->LayerCount(), View_->height(), List_.Scroll());
  {
    // Without the blocker, setRange and setValue could emit valueChanged, whose handler calls
    // RefreshList again in the middle of this update.
    const QSignalBlocker Quiet(ScrollBar_);
    // Qt's maximum is the last scroll position, not the end of the content, so the page is taken
    // off: a Max of 300 with a Page of 100 gives the range 0 to 200.
    ScrollBar_->setRange(0, Bar.Enabled ? Bar.Max - Bar.Page : 0);
    ScrollBar_->setPageStep(Bar.Enabled ? Bar.Page : 25);
    ScrollBar_->setValue(Bar.Position);
    ScrollBar_->setEnabled(Bar.Enabled);
  }
  // The list takes over the position the calculation returned, which can differ from the one
  // passed in, so rows and bar agree.
  List_.SetScroll(Bar.Position);
  View_->update();
}

// The flag keeps PaintList blank, even if the active window has layers, until RefreshList gets a
// paper again. Stopping the timer ends any automatic scrolling left over from a drag.
void TLayerWindow::ClearList() {
  Cleared_ = true;
  List_.Reset();
  Timer_->stop();
  {
    const QSignalBlocker Quiet(ScrollBar_);
    ScrollBar_->setRange(0, 0);
    ScrollBar_->setValue(0);
    ScrollBar_->setEnabled(false);
  }
  List_.SetScroll(0);
  View_->update();
}

// Keeps the icons for one pixel ratio and redraws them when another is asked for. The stored ratio
// starts at 0, which no real device has, so the first call draws them. The returned reference
// shows new pictures after a call with a different ratio.
const TLayerWindow::TArt& TLayerWindow::ArtAt(qreal Ratio) {
  if (Art_.Ratio != Ratio) {
    Art_.Ratio = Ratio;
    // Index 0 is the hidden eye and 1 the shown one; DrawRow picks by that order.
    Art_.Eyes = {DrawEyeIcon(false, Ratio), DrawEyeIcon(true, Ratio)};
    for (int Mode = 0; Mode < 4; ++Mode) Art_.Badges[size_t(Mode)] = DrawModeBadge(TBlendMode(Mode), Ratio);
    Art_.Template = DrawRowTemplate(Ratio);
  }
  return Art_;
}

// Paints one 50-pixel row in layers, so the order matters: the active row's blue tint goes over
// the template but under the eye, badge, opacity marker and thumbnail, while the dark veil for
// others' layers goes over everything.
void TLayerWindow::DrawRow(QPainter& P, const TPaper& Paper, int32_t Y, int32_t Index) {
  const TLayerMng& Layers = *Paper.Layers();
  const TArt& Art = ArtAt(P.device()->devicePixelRatioF());
  P.drawImage(QPoint(50, Y), Art.Template);
  if (Index == Layers.ActiveIndex()) P.fillRect(QRect(0, Y, TLayerList::RowWidth, 50), QColor(0, 0, 0xFF, 64));
  P.drawImage(QPoint(0, Y), Art.Eyes[Layers.LayerVisible(Index) ? 1 : 0]);
  // There are four badges, so a mode above 3 uses the last one instead of reading past the array.
  P.drawImage(QPoint(25, Y), Art.Badges[std::min<size_t>(Layers.LayerMode(Index), 3)]);
  P.fillRect(QRect(TLayerList::MarkerX(Layers.LayerOpacity(Index)), Y + 11, 3, 3), QColor(0xFF, 0, 0));
  if (const TTC* Thumb = Layers.LayerThumbnail(Index); Thumb && Thumb->HasPixels()) {
    const int32_t W = Thumb->Width(), H = Thumb->Height();
    // Centres the thumbnail on x 81 and the middle of the row: one of 50 by 40 starts at x 56 and
    // Y + 5.
    const QRect Box(81 - W / 2, Y + 25 - H / 2, W, H);
    P.drawImage(Box, CanvasImage(*Thumb));
    P.setPen(QColor(0x60, 0x60, 0x60));
    P.setBrush(Qt::NoBrush);
    // A one-pixel outline drawn by drawRect reaches one pixel past the rectangle's width and
    // height, so the box is reduced to keep the frame on the thumbnail's edge.
    P.drawRect(Box.adjusted(0, 0, -1, -1));
  }
  if (TLayerList::OthersLayer(Paper, Index)) P.fillRect(QRect(0, Y, TLayerList::RowWidth, 50), QColor(0, 0, 0, 96));
}

void TLayerWindow::PaintList(QPainter& P) {
  P.fillRect(QRect(0, 0, TLayerList::RowWidth, View_->height()), QColor(kListBackground));
  TDrawWindow* W = Host_.ActiveDrawWindow();
  if (Cleared_ || !W || !W->Paper().Layers()) return;
  const TPaper& Paper = W->Paper();
  // Rows partly scrolled out are still painted; those wholly above or below the view are skipped.
  for (const TLayerRowPlace& Row : List_.Rows(Paper))
    if (Row.Y > -TLayerList::RowHeight && Row.Y < View_->height()) DrawRow(P, Paper, Row.Y, Row.Layer);
  if (List_.GapOpen(Paper)) {
    // The dragged row floats at the pointer, red-tinted.
    QImage Floating = NewPicture(TLayerList::RowWidth, TLayerList::RowHeight, P.device()->devicePixelRatioF());
    {
      // The painter ends with this block, so the picture is finished before P draws it.
      QPainter F(&Floating);
      DrawRow(F, Paper, 0, List_.DragLayer());
    }
    // Centres the floating row on the pointer.
    const QPoint At(List_.DragX() - TLayerList::RowWidth / 2, List_.DragY() - TLayerList::RowHeight / 2);
    P.setOpacity(200 / 255.0);
    P.drawImage(At, Floating);
    // Back to full opacity, because the red tint has its own alpha of 64 and would otherwise be
    // weakened twice.
    P.setOpacity(1);
    P.fillRect(QRect(At, QSize(TLayerList::RowWidth, TLayerList::RowHeight)), QColor(0xFF, 0, 0, 64));
  }
}

// Allocates device pixels but paints in logical ones: at ratio 2 a view 100 high gives 200 pixel
// rows. The new image has undefined contents until PaintList's first fill.
QImage TLayerWindow::ListImage(qreal DevicePixelRatio) {
  QImage Image(int(TLayerList::RowWidth * DevicePixelRatio), int(View_->height() * DevicePixelRatio),
               QImage::Format_RGB32);
  Image.setDevicePixelRatio(DevicePixelRatio);
  QPainter P(&Image);
  PaintList(P);
  return Image;
}

// Carries out what the list decided, recording before redrawing. None returns at once; the other
// refresh kinds end in RefreshList, with Full and OpacityDone redrawing the picture and telling
// the host first.
void TLayerWindow::Apply(const TLayerOutcome& Outcome) {
  if (Outcome.TimerOn) Timer_->start();
  if (Outcome.TimerOff) Timer_->stop();
  TDrawWindow* W = Host_.ActiveDrawWindow();
  if (Outcome.Recorded && W) Host_.Recorded(*W);
  switch (Outcome.Refresh) {
    case TLayerRefresh::None: return;
    case TLayerRefresh::List: break;
    case TLayerRefresh::Full:
      if (W) W->FullRefresh(false);
      Host_.LayersChanged();
      break;
    case TLayerRefresh::OpacityDone:
      if (W) W->RedrawAll();
      Host_.LayersChanged();
      break;
  }
  RefreshList();
}

void TLayerWindow::ListPressed(int32_t X, int32_t Y, bool Ctrl) {
  if (TDrawingEngine* Engine = ActingEngine()) Apply(List_.Press(*Engine, X, Y, Ctrl));
}

// Builds a first line such as layer name, number, mode and opacity, then a second line for the
// column. Layer 0 at 50 percent reads as 1 and 50%. The picture column adds no second line, and no
// hint gives an empty string, which hides the tooltip.
QString TLayerWindow::ListHint(int32_t X, int32_t Y) const {
  TDrawWindow* W = Host_.ActiveDrawWindow();
  const std::optional<TLayerHint> Hint = W ? List_.HintAt(W->Paper(), X, Y) : std::nullopt;
  if (!Hint) return {};
  TLanguage& L = Host_.Language();
  // In the blend modes' order; the reserved mode shows as the normal one.
  static constexpr const char* kModes[] = {"hintModeMultiply", "hintModeAdd", "hintModeSubtract", "hintModeNormal"};
  const char* Mode = kModes[std::clamp(Hint->Mode, 0, 3)];
  QString Text = QString::fromStdString(L.Text("hintLayer")) + QString::number(Hint->Layer + 1) + " : " +
                 QString::fromStdString(L.Text(Mode)) + ", " + QString::number(Hint->OpacityPercent) + "%";
  const char* Column = nullptr;
  switch (Hint->Column) {
    case TLayerHint::TColumn::Eye: Column = Hint->Visible ? "hintLayerShown" : "hintLayerHidden"; break;
    case TLayerHint::TColumn::Mode: Column = "hintLayerMode"; break;
    case TLayerHint::TColumn::Opacity: Column = "hintLayerOpacity"; break;
    case TLayerHint::TColumn::Picture: break;
  }
  if (Column) Text += "\n" + QString::fromStdString(L.Text(Column));
  return Text;
}

void TLayerWindow::ListMoved(int32_t X, int32_t Y) {
  if (TDrawingEngine* Engine = ActingEngine()) Apply(List_.Move(*Engine, X, Y));
}

void TLayerWindow::ListReleased(int32_t Y) {
  if (TDrawingEngine* Engine = ActingEngine()) Apply(List_.Release(*Engine, Y));
}

// Moves the scroll bar rather than the list, so Qt limits the value to the range and valueChanged
// does the rest. At either end the value stays put and no signal follows.
void TLayerWindow::TimerTick() {
  if (const int32_t Delta = List_.AutoScrollDelta(ScrollBar_->height()))
    ScrollBar_->setValue(ScrollBar_->value() + Delta);
}

void TLayerWindow::ShowMemory(const QString& Caption, const QString& Status) {
  setWindowTitle(Caption);
  // The window's width is fixed, so large memory figures shrink the text
  // rather than lose its end. The bar draws its message 6 pixels in from
  // the left and leaves 12 on the right.
  QFont Font = font();
  // Each call starts again from the window's own font, so the text grows back when the figures get
  // shorter. The loop goes down in half points and stops at 6 even if the text is still too wide.
  const int Room = Status_->width() - 18;
  while (Font.pointSizeF() > 6 && QFontMetrics(Font).horizontalAdvance(Status) > Room)
    Font.setPointSizeF(Font.pointSizeF() - 0.5);
  Status_->setFont(Font);
  Status_->showMessage(Status);
}

// Puts the window at the bottom left of the primary screen: a screen 1080 high and a frame of 200
// give y 880.
void TLayerWindow::PlaceDefault() {
  const QRect Screen = QGuiApplication::primaryScreen()->geometry();
  move(0, Screen.height() - frameGeometry().height());
}

// The height is set first because the default position depends on it. A saved X or Y then replaces
// its own coordinate, so one may be missing without losing the other.
void TLayerWindow::Place(const SettingsStore& Settings) {
  resize(kWindowWidth, Settings.ReadInt("", "LayerHeight").value_or(kDefaultHeight));
  PlaceDefault();
  QPoint At = pos();
  if (const auto X = Settings.ReadInt("", "LayerX")) At.setX(*X);
  if (const auto Y = Settings.ReadInt("", "LayerY")) At.setY(*Y);
  move(At);
}

void TLayerWindow::SaveSettings(SettingsStore& Settings) const {
  Settings.WriteInt("", "LayerX", pos().x());
  Settings.WriteInt("", "LayerY", pos().y());
  Settings.WriteInt("", "LayerWidth", width());
  Settings.WriteInt("", "LayerHeight", height());
}

void TLayerWindow::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  // The layout has sized the list: the scroll bar follows its new height.
  if (layout()) layout()->activate();
  RefreshList();
}

// Keys pressed while this window has the focus go to the host instead of QWidget's own handling.
void TLayerWindow::keyPressEvent(QKeyEvent* Event) { Host_.KeyDown(Event->key()); }
void TLayerWindow::keyReleaseEvent(QKeyEvent*) { Host_.KeyUp(); }

}  // namespace quillora
