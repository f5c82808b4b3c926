#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <string>

#include "app/frame/window_commands.h"

class QAction;
class QMenu;
class QMenuBar;

namespace quillora {

class TLanguage;

enum class TCommand {
  New,
  Open,
  Close,
  Save,
  SaveAs,
  SaveCopy,
  ImportEvents,
  ExportEvents,
  Timelapse,
  Preferences,
  Exit,
  Undo,
  Copy,
  Paste,
  CanvasSize,
  Resolution,
  PaperColour,
  FlipVertical,
  Mirror,
  Rotate180,
  Negative,
  RotateRight,
  RotateLeft,
  ZoomIn,
  ZoomOut,
  EventWait,
  StopReplay,
  Capture,
  Cascade,
  Tile,
  Arrange,
  MinimiseAll,
  ShowAllTools,
  DefaultToolPositions,
  ToolsWindow,
  ColourWindow,
  BrushWindow,
  PreviewWindow,
  LayerWindow,
  Help,
  Korean,
  English,
};

// What the enabling rules look at.
struct TMenuState {
  bool AnyWindow = false;  // at least one drawing window
  bool Active = false;     // an active drawing window
  bool Replaying = false;
  bool InSession = false;
  bool Converted = false;
  bool CanUndo = false;  // the active layer has an undo step
  bool EventWait = false;
  int Language = 0;
};

// Whether each item is enabled in a state; items the rules do not name are.
bool ItemEnabled(TCommand Command, const TMenuState& State);

// What the menu asks of the program.
class TMenuCommands {
 public:
  virtual ~TMenuCommands() = default;
  virtual void Run(TCommand Command) = 0;
  virtual void OpenRecent(const QString& FileName) = 0;
  virtual TMenuState MenuState() const = 0;
  virtual QStringList RecentFiles() = 0;
  virtual bool ToolWindowVisible(TToolWindowKind Kind) const = 0;
};

// The main menu: every item by its component name, its shortcut and its
// caption from the language table; enabling follows the rules whenever the
// active window changes, a command ran or a menu opens.
class TMainMenu : public QObject {
 public:
  TMainMenu(QMenuBar& Bar, TLanguage& Language, TMenuCommands& Commands);

  QAction* Item(const std::string& Name) const;
  QMenu* Menu(const std::string& Name) const;
  // The network menu, made before Help on first use, for the session's items.
  QMenu& NetworkMenu();
  // Enabling and check marks from the program's state.
  void Update();

 private:
  QMenu* AddMenu(const char* Name);
  QAction* AddItem(QMenu* Menu, const char* Name, TCommand Command, QKeySequence Keys = {});
  void FillRecent();

  QMenuBar& Bar_;
  TLanguage& Language_;
  TMenuCommands& Commands_;
  std::map<std::string, QMenu*> Menus_;
  std::map<std::string, QAction*> Items_;
  std::map<QAction*, TCommand> CommandOf_;
  QMenu* Recent_ = nullptr;
  QMenu* Network_ = nullptr;
};

}  // namespace quillora
