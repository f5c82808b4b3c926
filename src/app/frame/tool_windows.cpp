#include "app/frame/tool_windows.h"

#include <QMessageBox>

#include "app/frame/main_frame.h"
#include "app/frame/window_commands.h"
#include "app/windows/brush_window.h"
#include "app/windows/colour_window.h"
#include "app/windows/layer_window.h"
#include "app/windows/preview_window.h"
#include "app/windows/tools_window.h"

namespace quillora {

TToolWindows::TToolWindows(TQuilloraMain& Frame, SettingsStore& Settings) : Frame_(Frame), Settings_(Settings) {
  Warn_ = [this](const QString& Title, const QString& Text) { QMessageBox::warning(&Frame_, Title, Text); };
  Brush_ = new TPenWindow2(*this, &Frame_);
  Colour_ = new TColorWindow(*this, &Frame_);
  Layer_ = new TLayerWindow(*this, &Frame_);
  Preview_ = new TPreviewWindow(*this, &Frame_);
  Brush_->Place(Settings_);
  Colour_->Place(Brush_->frameGeometry(), Settings_);
  Layer_->Place(Settings_);
  Preview_->Place(Settings_);
  Frame_.ToolsWindow().Place(Preview_->frameGeometry(), Settings_);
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
  for (const TToolWindowKind Kind : {TToolWindowKind::Tools, TToolWindowKind::Colour, TToolWindowKind::Brush,
                                     TToolWindowKind::Preview, TToolWindowKind::Layer})
    Set.Register(Kind, &Window(Kind), [this, Kind] { PlaceDefault(Kind); });
}

void TToolWindows::Show(TToolWindowKind Kind, bool Visible) { Window(Kind).setVisible(Visible); }
bool TToolWindows::IsShown(TToolWindowKind Kind) { return Window(Kind).isVisible(); }

void TToolWindows::ShowAll() {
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

// Each default place stands by itself, whichever window goes there first:
// the colour window above the brush window's default place, the tools
// window below the preview window's.
void TToolWindows::PlaceDefault(TToolWindowKind Kind) {
  switch (Kind) {
    case TToolWindowKind::Tools: {
      const QRect Preview = Preview_->DefaultFrame();
      Frame_.ToolsWindow().move(Preview.left(), Preview.bottom() + 1);
      break;
    }
    case TToolWindowKind::Colour: Colour_->PlaceDefault(Brush_->DefaultFrame()); break;
    case TToolWindowKind::Brush: Brush_->PlaceDefault(); break;
    case TToolWindowKind::Preview: Preview_->PlaceDefault(); break;
    case TToolWindowKind::Layer: Layer_->PlaceDefault(); break;
  }
}

void TToolWindows::PlaceDefaults() {
  for (const TToolWindowKind Kind : {TToolWindowKind::Tools, TToolWindowKind::Colour, TToolWindowKind::Brush,
                                     TToolWindowKind::Preview, TToolWindowKind::Layer})
    PlaceDefault(Kind);
}

void TToolWindows::SaveSettings() {
  Brush_->SaveSettings(Settings_);
  Colour_->SaveSettings(Settings_);
  Layer_->SaveSettings(Settings_);
  Preview_->SaveSettings(Settings_);
}

// ---- what the frame and the update step tell them ----

void TToolWindows::FirstActivation() {
  SetShown(true);
  Preview_->ClearPreview();
  Brush_->Redraw(true);
}

void TToolWindows::FollowActiveWindow(TDrawWindow& Window) {
  if (Preview_->ShownWindow() == &Window) return;
  Preview_->SetNeedsLayout();
  Preview_->SetShownWindow(&Window);
  Preview_->DrawPreview();
  Layer_->RefreshList();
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
  if (Brush_->Panel().ShowsOtherBrush() && !(W && W->Engine().Replaying)) {
    Brush_->Panel().ShowOwnBrush();
    Brush_->Redraw(true);
  }
}

void TToolWindows::LayerSelected() { Layer_->RefreshList(); }

void TToolWindows::ReplayBrushChanged(const TStroke& Brush) {
  Brush_->Panel().ShowBrush(Brush);
  Brush_->Redraw(true);
}

void TToolWindows::ReplayColourShown(uint32_t Colour) { Colour_->ShowBrushColour(Colour); }

void TToolWindows::ColourPicked() { Colour_->ShowBrushColour(Brush().Colour); }

void TToolWindows::RefreshToolWindows() {
  Preview_->DrawPreview();
  Layer_->RefreshList();
}

void TToolWindows::ShowMemory(const std::string& Caption, const std::string& Status) {
  Layer_->ShowMemory(QString::fromStdString(Caption), QString::fromStdString(Status));
}

void TToolWindows::WindowClosing(TDrawWindow& Window) {
  if (Preview_->ShownWindow() == &Window) {
    Preview_->SetShownWindow(nullptr);
    Preview_->ClearPreview();
  }
  Layer_->ClearList();
}

// ---- the windows' host ----

TDrawWindow* TToolWindows::ActiveDrawWindow() const { return Frame_.ActiveDrawWindow(); }
TStroke& TToolWindows::Brush() { return Frame_.Brush(); }
TBrushSelection& TToolWindows::BrushRows() { return Frame_.BrushRows(); }
TLanguage& TToolWindows::Language() { return Frame_.Language(); }
uint32_t TToolWindows::Now() const { return Frame_.Now(); }
bool TToolWindows::Confirm(const QString& Text) { return Frame_.Confirm(Text.toStdString()); }

void TToolWindows::KeyDown(int Key) {
  Frame_.HandleKey(Key);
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
