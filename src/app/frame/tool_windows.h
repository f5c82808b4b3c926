#pragma once

#include <QRect>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>
#include <vector>

#include "app/frame/window_commands.h"
#include "app/windows/tool_window_host.h"

class QWidget;

namespace quillora {

class TColorWindow;
class TLayerWindow;
class TPenWindow2;
class TPreviewWindow;
class TQuilloraMain;
class TToolWindowSet;
class TToolsWindow;

// The brush, colour, layer and preview windows with the tools window: their
// creation and places, their shared visibility, and what the frame and the
// update step tell them.
class TToolWindows final : public TToolWindowHost {
 public:
  using TWarn = std::function<void(const QString& Title, const QString& Text)>;

  // Creates the brush, colour, layer and preview windows in that order and
  // places all five (the tools window below the preview window).
  TToolWindows(TQuilloraMain& Frame, SettingsStore& Settings);
  ~TToolWindows() override;
  TToolWindows(const TToolWindows&) = delete;
  TToolWindows& operator=(const TToolWindows&) = delete;

  TPenWindow2& BrushWindow() { return *Brush_; }
  TColorWindow& ColourWindow() { return *Colour_; }
  TLayerWindow& LayerWindow() { return *Layer_; }
  TPreviewWindow& PreviewWindow() { return *Preview_; }
  QWidget& Window(TToolWindowKind Kind);

  // ---- visibility and places ----
  // Each window with its default place into the Window menu's set.
  void Register(TToolWindowSet& Set);
  void Show(TToolWindowKind Kind, bool Visible);
  bool IsShown(TToolWindowKind Kind);
  // The colour, brush, preview and layer windows shown; the tools window as it is.
  void ShowAll();
  // Tab: all five shown or hidden together.
  void SetShown(bool Visible);
  // Whether Window is one of the five.
  bool Owns(const QWidget* Window);
  void PlaceDefault(TToolWindowKind Kind);
  void PlaceDefaults();
  // Every window at its stored place kept on a screen, or at its default
  // place; once more when the window manager has framed them all.
  void PlaceAll();
  // The frames of the windows shown, as the screen has them.
  std::vector<QRect> ShownFrames();
  void SaveSettings();
  void SetWarn(TWarn Warn) { Warn_ = std::move(Warn); }
  // Told once the first start's places are final.
  void SetPlaced(std::function<void()> Placed) { Placed_ = std::move(Placed); }

  // ---- what the frame and the update step tell them ----
  void FirstActivation();
  // The update step: the windows follow a newly active drawing window.
  void FollowActiveWindow(TDrawWindow& Window);
  void ViewMoved();
  void ZoomChanged();
  void BrushChanged(bool Caption);
  void SelectToolRow(int32_t Row);
  void PreviewTick();
  void LayerSelected();
  void ReplayBrushChanged(const TStroke& Brush);
  void ReplayColourShown(uint32_t Colour);
  void ColourPicked();
  void RefreshToolWindows();
  void ShowMemory(const std::string& Caption, const std::string& Status);
  void WindowClosing(TDrawWindow& Window);

  // ---- the windows' host ----
  TDrawWindow* ActiveDrawWindow() const override;
  TStroke& Brush() override;
  TBrushSelection& BrushRows() override;
  SettingsStore& Settings() override { return Settings_; }
  TLanguage& Language() override;
  uint32_t Now() const override;
  bool Confirm(const QString& Text) override;
  void Warn(const QString& Title, const QString& Text) override { Warn_(Title, Text); }
  void KeyDown(int Key) override;
  void KeyUp() override;
  void ActivateFrame() override;
  void Recorded(TDrawWindow& Window) override;
  void LayersChanged() override { RefreshToolWindows(); }

 private:
  // The frame of Kind's window with the window manager's decoration, or an
  // estimate from the main frame's while it has none yet.
  QSize FrameSize(TToolWindowKind Kind);
  QRect WorkArea() const;
  QRect DefaultPlace(TToolWindowKind Kind);
  void MoveFrame(TToolWindowKind Kind, const QRect& Place);
  void PlaceOnce();
  void Placed();
  bool AllFramed();

  TQuilloraMain& Frame_;
  SettingsStore& Settings_;
  TWarn Warn_;
  std::function<void()> Placed_;
  TPenWindow2* Brush_ = nullptr;
  TColorWindow* Colour_ = nullptr;
  TLayerWindow* Layer_ = nullptr;
  TPreviewWindow* Preview_ = nullptr;
  bool ShowingReplayBrush_ = false;
  // Which windows the settings gave a place to.
  std::array<bool, kToolWindowKinds> Stored_{};
  QTimer Framing_;
  int FramingTicks_ = 0;
};

}  // namespace quillora
