/*
 * Creates four of the tool windows, places all five and passes news between them and the frame;
 * the fifth, the tools window, is reached through the frame. FirstActivation shows them and has
 * PlaceAll position them. If the window manager has not yet framed them, the Framing_ timer waits
 * and places them a second time, because only then are the real frame sizes known. Later the frame
 * reports changes of window, view, brush and replay here, and the tool windows concerned are
 * redrawn. Requests from the windows for the brush, the language or the active window are
 * forwarded to the frame.
 */
#include "app/frame/tool_windows.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMdiArea>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>

#include "app/frame/main_frame.h"
#include "app/frame/window_commands.h"
#include "app/frame/window_layout.h"
#include "app/windows/brush_window.h"
#include "app/windows/colour_window.h"
#include "app/windows/layer_window.h"
#include "app/windows/preview_window.h"
#include "app/windows/tools_window.h"

namespace quillora {

namespace {

constexpr std::array<TToolWindowKind, kToolWindowKinds> kKinds = {
    TToolWindowKind::Tools, TToolWindowKind::Colour, TToolWindowKind::Brush, TToolWindowKind::Preview,
    TToolWindowKind::Layer};

// The settings that hold each window's left and top.
struct TPlaceKeys {
  const char* X;
  const char* Y;
};
TPlaceKeys PlaceKeys(TToolWindowKind Kind) {
  switch (Kind) {
    // The tools window's answer stands after the switch, so that every path returns a value;
    // Window and DefaultPlace are built the same way.
    case TToolWindowKind::Tools: break;
    case TToolWindowKind::Colour: return {"ColorX", "ColorY"};
    case TToolWindowKind::Brush: return {"PenX", "PenY"};
    case TToolWindowKind::Preview: return {"PreviewX", "PreviewY"};
    case TToolWindowKind::Layer: return {"LayerX", "LayerY"};
  }
  return {"ToolX", "ToolY"};
}

// The threshold is warning, so the info line in Placed appears only when logging rules enable this
// category.
Q_LOGGING_CATEGORY(lcPlaces, "quillora.frame", QtWarningMsg)

// The preview window's distance from the top of the screen's work area.
constexpr int kPreviewTop = 40;
// How long the window manager may take to frame the windows, in 20 ms ticks.
constexpr int kFramingTicks = 150;

// There is no window handle before the native window exists, and null margins mean that no
// decoration has been reported yet.
bool Framed(const QWidget& Window) {
  return Window.windowHandle() && !Window.windowHandle()->frameMargins().isNull();
}

QRect AreaOfScreenAt(const QRect& Frame, const QRect& Fallback) {
  // The centre decides for a window that spans two screens. The corner is tried when the centre
  // lies off every screen, and the fallback serves when both do.
  if (const QScreen* S = QGuiApplication::screenAt(Frame.center())) return S->availableGeometry();
  if (const QScreen* S = QGuiApplication::screenAt(Frame.topLeft())) return S->availableGeometry();
  return Fallback;
}

}  // namespace

TToolWindows::TToolWindows(TQuilloraMain& Frame, SettingsStore& Settings) : Frame_(Frame), Settings_(Settings) {
  Warn_ = [this](const QString& Title, const QString& Text) { QMessageBox::warning(&Frame_, Title, Text); };
  Brush_ = new TPenWindow2(*this, &Frame_);
  Colour_ = new TColorWindow(*this, &Frame_);
  Layer_ = new TLayerWindow(*this, &Frame_);
  Preview_ = new TPreviewWindow(*this, &Frame_);
  // The order matters: the colour window is placed from the brush window's frame, and the tools
  // window from the preview window's.
  Brush_->Place(Settings_);
  Colour_->Place(Brush_->frameGeometry(), Settings_);
  Layer_->Place(Settings_);
  Preview_->Place(Settings_);
  Frame_.ToolsWindow().Place(Preview_->frameGeometry(), Settings_);
  for (const TToolWindowKind Kind : kKinds) {
    const TPlaceKeys Keys = PlaceKeys(Kind);
    // Read once at construction; PlaceOnce uses it to choose between the default place and the one
    // the window already has.
    Stored_[size_t(Kind)] = Settings_.ReadInt("", Keys.X) || Settings_.ReadInt("", Keys.Y);
  }
  Framing_.setInterval(20);
  QObject::connect(&Framing_, &QTimer::timeout, &Frame_, [this] {
    // Waits while a visible window lacks its frame, but at most 150 ticks of 20 ms, which is 3
    // seconds. After that the windows are placed with the sizes known so far.
    if (!AllFramed() && ++FramingTicks_ < kFramingTicks) return;
    Framing_.stop();
    PlaceOnce();
    Placed();
  });
}

TToolWindows::~TToolWindows() = default;

QWidget& TToolWindows::Window(TToolWindowKind Kind) {
  switch (Kind) {
    case TToolWindowKind::Tools: break;
    case TToolWindowKind::Colour: return *Colour_;
    case TToolWindowKind::Brush: return *Brush_;
    case TToolWindowKind::Preview: return *Preview_;
    case TToolWindowKind::Layer: return *Layer_;
  }
  return Frame_.ToolsWindow();
}

void TToolWindows::Register(TToolWindowSet& Set) {
  // The callback lets the set put a single window back to its default place.
  for (const TToolWindowKind Kind : {TToolWindowKind::Tools, TToolWindowKind::Colour, TToolWindowKind::Brush,
                                     TToolWindowKind::Preview, TToolWindowKind::Layer})
    Set.Register(Kind, &Window(Kind), [this, Kind] { PlaceDefault(Kind); });
}

void TToolWindows::Show(TToolWindowKind Kind, bool Visible) { Window(Kind).setVisible(Visible); }
bool TToolWindows::IsShown(TToolWindowKind Kind) { return Window(Kind).isVisible(); }

void TToolWindows::ShowAll() {
  // The tools window is left out here, whereas SetShown covers all five.
  for (const TToolWindowKind Kind :
       {TToolWindowKind::Colour, TToolWindowKind::Brush, TToolWindowKind::Preview, TToolWindowKind::Layer})
    Show(Kind, true);
}

void TToolWindows::SetShown(bool Visible) {
  for (const TToolWindowKind Kind : {TToolWindowKind::Tools, TToolWindowKind::Brush, TToolWindowKind::Colour,
                                     TToolWindowKind::Layer, TToolWindowKind::Preview})
    Show(Kind, Visible);
}

bool TToolWindows::Owns(const QWidget* Window) {
  return Window && (Window == Brush_ || Window == Colour_ || Window == Layer_ || Window == Preview_ ||
                    Window == &Frame_.ToolsWindow());
}

QRect TToolWindows::WorkArea() const {
  const QScreen* Screen = Frame_.screen() ? Frame_.screen() : QGuiApplication::primaryScreen();
  return Screen->availableGeometry();
}

QSize TToolWindows::FrameSize(TToolWindowKind Kind) {
  QWidget& W = Window(Kind);
  if (Framed(W)) return W.frameGeometry().size();
  // Before the window manager has framed it, the frame's own decoration is the best guess.
  const QMargins Margins = Framed(Frame_) ? Frame_.windowHandle()->frameMargins() : QMargins();
  // A client area of 200 by 300 with margins of 4 left, right and below and 30 above counts as 208
  // by 334.
  return W.size().grownBy(Margins);
}

QRect TToolWindows::DefaultPlace(TToolWindowKind Kind) {
  const QRect Area = WorkArea();
  // Below the frame's menu bar where the frame stands at the top of the screen.
  int Top = kPreviewTop;
  if (Frame_.isVisible()) {
    const int Below = Frame_.Area().mapToGlobal(QPoint(0, 0)).y() - Area.top();
    // The limit is 120 pixels. An area starting 70 below the top of the screen moves Top to 70,
    // one at 25 leaves it at 40, and one at 300 is too far down to matter and leaves it at 40 as
    // well.
    if (Below <= 3 * kPreviewTop) Top = std::max(Top, Below);
  }
  TToolFrameSizes Sizes{FrameSize(TToolWindowKind::Tools), FrameSize(TToolWindowKind::Colour),
                        FrameSize(TToolWindowKind::Brush), FrameSize(TToolWindowKind::Preview),
                        FrameSize(TToolWindowKind::Layer), 0};
  // The minimum height is that of the client area, so the height of the decoration is added: a
  // minimum of 150, with a frame of 334 around a client height of 300, gives 184.
  Sizes.LayerMinimumHeight = Layer_->minimumHeight() + (Sizes.Layer.height() - Layer_->height());
  const TToolPlaces P = DefaultToolPlaces(Area, Top, Sizes);
  switch (Kind) {
    case TToolWindowKind::Tools: break;
    case TToolWindowKind::Colour: return P.Colour;
    case TToolWindowKind::Brush: return P.Brush;
    case TToolWindowKind::Preview: return P.Preview;
    case TToolWindowKind::Layer: return P.Layer;
  }
  return P.Tools;
}

void TToolWindows::MoveFrame(TToolWindowKind Kind, const QRect& Place) {
  QWidget& W = Window(Kind);
  // Place describes the whole frame, but resize() sets the client area, so only the difference is
  // applied. For a frame height of 334 and a place of 300, a client height of 300 becomes 266.
  // move() does count from the frame's corner and needs no such correction.
  const QSize Frame = FrameSize(Kind);
  // Only the layer window's height gives way to the room at hand.
  if (Kind == TToolWindowKind::Layer && Place.height() != Frame.height())
    W.resize(W.width(), W.height() + Place.height() - Frame.height());
  W.move(Place.topLeft());
}

void TToolWindows::PlaceDefault(TToolWindowKind Kind) { MoveFrame(Kind, DefaultPlace(Kind)); }

void TToolWindows::PlaceDefaults() {
  for (const TToolWindowKind Kind : kKinds) PlaceDefault(Kind);
}

void TToolWindows::PlaceOnce() {
  const QRect Area = WorkArea();
  for (const TToolWindowKind Kind : kKinds) {
    if (!Stored_[size_t(Kind)]) {
      PlaceDefault(Kind);
      continue;
    }
    // For a top-level window pos() is the corner of the frame, so together with FrameSize it gives
    // the whole outer rectangle.
    const QRect Stored(Window(Kind).pos(), FrameSize(Kind));
    // The window is fitted to the screen it stands on, not the main frame's, so one left on a
    // second screen is not pulled over.
    MoveFrame(Kind, KeepInside(Stored, AreaOfScreenAt(Stored, Area)));
  }
}

bool TToolWindows::AllFramed() {
  // Hidden windows do not count, as they may never get a frame and would hold up the placing until
  // the time runs out.
  for (const TToolWindowKind Kind : kKinds)
    if (Window(Kind).isVisible() && !Framed(Window(Kind))) return false;
  return true;
}

void TToolWindows::PlaceAll() {
  // Placed at once, even if frames are missing, so that the windows do not stand in the wrong
  // place during the wait.
  PlaceOnce();
  // Without a window manager (or offscreen) no frame ever comes: the places stand.
  const QString Platform = QGuiApplication::platformName();
  if (Platform == "offscreen" || Platform == "minimal" || AllFramed()) {
    Placed();
    return;
  }
  // Starting from zero gives every call the full waiting time.
  FramingTicks_ = 0;
  Framing_.start();
}

void TToolWindows::Placed() {
  // The callback is optional. It runs once the final places stand, either straight from PlaceAll
  // or from the timer.
  if (Placed_) Placed_();
  qCInfo(lcPlaces) << "tool windows placed";
}

std::vector<QRect> TToolWindows::ShownFrames() {
  std::vector<QRect> Frames;
  for (const TToolWindowKind Kind : kKinds)
    if (Window(Kind).isVisible()) Frames.push_back(Window(Kind).frameGeometry());
  return Frames;
}

void TToolWindows::SaveSettings() {
  Brush_->SaveSettings(Settings_);
  Colour_->SaveSettings(Settings_);
  Layer_->SaveSettings(Settings_);
  Preview_->SaveSettings(Settings_);
}

// ---- what the frame and the update step tell them ----

void TToolWindows::FirstActivation() {
  // Showing comes before placing. AllFramed passes over hidden windows, so placing them first
  // would end without waiting for their frames.
  SetShown(true);
  PlaceAll();
  Preview_->ClearPreview();
  Brush_->Redraw(true);
}

void TToolWindows::FollowActiveWindow(TDrawWindow& Window) {
  // Activating the window already shown changes nothing, which spares the redraws below.
  if (Preview_->ShownWindow() == &Window) return;
  Preview_->SetNeedsLayout();
  // The preview is given its new window before it draws; otherwise it would draw the previous one.
  Preview_->SetShownWindow(&Window);
  Preview_->DrawPreview();
  Layer_->RefreshList();
  // The panel may still show a replay's brush from the window left behind, so the program's own
  // returns before the redraw.
  Brush_->Panel().ShowOwnBrush();
  Brush_->Redraw(false);
  Colour_->ShowColors(false, Brush().Colour);
}

void TToolWindows::ViewMoved() { Preview_->DrawPreview(); }

void TToolWindows::ZoomChanged() {
  Brush_->Redraw(false);
  Preview_->DrawPreview();
}

void TToolWindows::BrushChanged(bool Caption) { Brush_->Redraw(Caption); }

void TToolWindows::SelectToolRow(int32_t Row) {
  Brush_->SelectToolRow(Row);
  Brush_->Redraw(true);
}

void TToolWindows::PreviewTick() {
  Preview_->PollDrag();
  if (Preview_->Dragging()) Preview_->DrawPreview();
  // A finished replay hands the panel back to the program's own brush.
  const TDrawWindow* W = ActiveDrawWindow();
  // This holds with no active window as well as with one that is not replaying. Testing the panel
  // first avoids a redraw on every tick.
  if (Brush_->Panel().ShowsOtherBrush() && !(W && W->Engine().Replaying)) {
    Brush_->Panel().ShowOwnBrush();
    Brush_->Redraw(true);
  }
}

void TToolWindows::LayerSelected() { Layer_->RefreshList(); }

void TToolWindows::ReplayBrushChanged(const TStroke& Brush) {
  // Only the display changes; the program's own brush stays as it is, and PreviewTick brings it
  // back after the replay.
  Brush_->Panel().ShowBrush(Brush);
  Brush_->Redraw(true);
}

void TToolWindows::ReplayColourShown(uint32_t Colour) { Colour_->ShowBrushColour(Colour); }

// Takes the colour from the program's own brush, while ReplayColourShown is given the replay's.
void TToolWindows::ColourPicked() { Colour_->ShowBrushColour(Brush().Colour); }

void TToolWindows::RefreshToolWindows() {
  Preview_->DrawPreview();
  Layer_->RefreshList();
}

void TToolWindows::ShowMemory(const std::string& Caption, const std::string& Status) {
  Layer_->ShowMemory(QString::fromStdString(Caption), QString::fromStdString(Status));
}

void TToolWindows::WindowClosing(TDrawWindow& Window) {
  // The preview must let go of the window before it is destroyed. If it shows another one, it is
  // left alone.
  if (Preview_->ShownWindow() == &Window) {
    Preview_->SetShownWindow(nullptr);
    Preview_->ClearPreview();
  }
  // The list is cleared whichever window closes; FollowActiveWindow fills it again when the
  // preview moves to another window.
  Layer_->ClearList();
}

// ---- the windows' host ----

TDrawWindow* TToolWindows::ActiveDrawWindow() const { return Frame_.ActiveDrawWindow(); }
// Hands out the frame's own brush by reference, so a change made in a tool window applies to the
// whole program.
TStroke& TToolWindows::Brush() { return Frame_.Brush(); }
TBrushSelection& TToolWindows::BrushRows() { return Frame_.BrushRows(); }
TLanguage& TToolWindows::Language() { return Frame_.Language(); }
uint32_t TToolWindows::Now() const { return Frame_.Now(); }
bool TToolWindows::Confirm(const QString& Text) { return Frame_.Confirm(Text.toStdString()); }

void TToolWindows::KeyDown(int Key) {
  Frame_.HandleKey(Key);
  // The temporary modes depend on which keys are held, so a press needs the same update as a
  // release, once the frame has handled the key.
  KeyUp();
}

void TToolWindows::KeyUp() {
  // Held keys change the temporary tool modes, as over the drawing window.
  Frame_.ToolMode().UpdateTemporaryModes(Frame_.KeyState().Held());
  if (TDrawWindow* W = ActiveDrawWindow()) W->UpdateCursor();
}

void TToolWindows::ActivateFrame() { Frame_.activateWindow(); }
void TToolWindows::Recorded(TDrawWindow& Window) { Frame_.Recorded(Window); }

}  // namespace quillora
