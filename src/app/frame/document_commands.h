#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <map>
#include <optional>

#include "app/dialogs/preferences_dialog.h"
#include "app/frame/main_menu.h"
#include "app/frame/recent_files.h"
#include "app/frame/window_commands.h"
#include "events/picture_file.h"

namespace quillora {

class SettingsStore;
class TDrawWindow;
class TEnvWindow;
class TNewWindow;
class TQuilloraMain;
class TResoWindow;
class TSizeWindow;

// A file-name question of the open and save dialogs.
struct TFileQuestion {
  bool Save = false;
  QString Folder;
  QString Proposed;  // file name proposed in the folder
  QString Title;     // the dialog's title; empty for the platform's own
  QString Filters;   // first one selected
  QString DefaultSuffix;
};

// The frame's menu commands on the active document as a whole: files,
// whole-canvas edits, view, windows and help; the dialogs behind them, the
// recent list, the preferences, and which documents have unsaved changes.
class TDocumentCommands : public TMenuCommands {
 public:
  // Answers a file-name question; empty for Cancel.
  using TAskFileName = std::function<QString(const TFileQuestion& Question)>;
  // Runs a dialog modally; QDialog::Accepted for OK.
  using TRunDialog = std::function<int(QDialog& Dialog)>;

  TDocumentCommands(TQuilloraMain& Frame, SettingsStore& Settings);
  ~TDocumentCommands() override;

  void SetAskFileName(TAskFileName Ask) { AskFileName_ = std::move(Ask); }
  void SetRunDialog(TRunDialog Run) { RunDialog_ = std::move(Run); }

  // ---- the menu's view of the program ----
  void Run(TCommand Command) override;
  void OpenRecent(const QString& FileName) override;
  TMenuState MenuState() const override;
  QStringList RecentFiles() override;
  bool ToolWindowVisible(TToolWindowKind Kind) const override { return ToolWindows_.Visible(Kind); }

  TToolWindowSet& ToolWindows() { return ToolWindows_; }
  TRecentFiles& Recent() { return Recent_; }
  TPreferences& Preferences() { return Preferences_; }
  TSizeWindow& SizeWindow() { return *SizeWindow_; }

  // Window's document saved as the Save command does (asking for a name
  // where it has none); false when it was not saved.
  bool SaveDocument(TDrawWindow& Window);

  // The replay-options dialog for an event file: the scale, none for Cancel.
  std::optional<float> AskReplayScale();

  // ---- unsaved changes ----
  // A document as it stands is what its file holds; one that replays is
  // once its replay ends.
  void MarkSaved(TDrawWindow& Window);
  // Pasted pictures change a document without an event.
  void MarkChanged(TDrawWindow& Window);
  void Forget(TDrawWindow& Window);
  bool Changed(TDrawWindow& Window);

 private:
  void NewDocument();
  void Open();
  // A file the user chose: a missing file or an extension nothing opens is told.
  void OpenChosen(const QString& FileName);
  bool Save(bool AskName);
  void SaveCopy();
  // Writes the document as it stands now on the workers while the event
  // loop runs, so the windows go on repainting; input waits meanwhile, and
  // a save that takes long shows its progress.
  TPictureResult WriteInBackground(TDrawWindow& Window, const QString& FileName);
  void ImportEvents();
  void ExportEvents();
  // The timelapse dialog, then the video of the recording as it stands.
  void Timelapse();
  void EditPreferences();
  void Copy();
  void Paste();
  void CanvasSize();
  void Resolution();
  void PaperColour();
  void WholeCanvas(TCommand Command);
  void Zoom(bool In);
  void Capture();
  void ArrangeIcons();
  void MinimiseAll();

  QString PathSetting() const;
  // A file dialog's title: its menu item's caption.
  QString DialogTitle(const char* MenuItem) const;
  void StorePath(const QString& FileName);
  // The save result shown: "Saved image." or the file and the reason.
  bool Saved(const TPictureResult& Result, const QString& FileName);
  void Failed(const std::string& Key, const QString& FileName, const std::string& Reason);
  // The geometry change's common ending: the undo history gone, window and tools refreshed.
  void AfterGeometryChange(TDrawWindow& Window);

  struct TSavedMark {
    int32_t Bytes = -1;  // the local stream's size when saved; -1 until a replay ends
    bool Pasted = false;
  };

  TQuilloraMain& Frame_;
  SettingsStore& Settings_;
  TToolWindowSet ToolWindows_;
  TRecentFiles Recent_;
  TPreferences Preferences_;
  TNewWindow* NewWindow_ = nullptr;
  TSizeWindow* SizeWindow_ = nullptr;
  TResoWindow* ResoWindow_ = nullptr;
  TEnvWindow* EnvWindow_ = nullptr;
  TAskFileName AskFileName_;
  TRunDialog RunDialog_;
  std::map<const TDrawWindow*, TSavedMark> Marks_;
  bool Saving_ = false;  // commands wait while a save runs
};

}  // namespace quillora
