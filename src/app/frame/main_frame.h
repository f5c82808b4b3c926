#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "app/art/cursors.h"
#include "app/frame/document_commands.h"
#include "app/frame/key_state.h"
#include "app/frame/main_menu.h"
#include "app/frame/tool_windows.h"
#include "app/frame/update_step.h"
#include "app/language/language.h"
#include "app/language/qt_translation.h"
#include "app/platform/data_folder.h"
#include "app/windows/brush_selection.h"
#include "app/windows/draw_window.h"
#include "brush/stroke.h"
#include "app/frame/journal_set.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QUrl;

namespace quillora {

class SettingsStore;
class TChatWindow;
class TEzHelpWindow;
class TInputFilter;
class TLobbyNotifier;
class TNetWindow;
class TSingleInstance;
class TSelectWindow;
class TSession;
class TTabletAdapter;
class TToolsWindow;

// The program's top-level window: the drawing windows in a multiple-document
// area, the menu, the tool windows, the one brush, the keys held, the
// update step and its pacing, the recovery file and the crash journal.
class TQuilloraMain : public QMainWindow, public TDrawWindowHost, public TUpdateHost {
  Q_OBJECT

 public:
  static constexpr int kMaxDroppedFiles = 31;
  static constexpr int kUpdateInterval = 20;
  // While a session has events to draw: short enough for the fastest pace.
  static constexpr int kSessionBusyInterval = 1;
  // While a replay waits for its pace or is paused: fine enough for its fastest pace.
  static constexpr int kHeldReplayInterval = 5;
  static constexpr int32_t kMaxFrameSide = 5000;
  static constexpr QSize kLeastDrawWindow{240, 180};

  // Questions and notices go through these so tests can answer them.
  using TAsk = std::function<bool(const QString& Text)>;
  using TInform = std::function<void(const QString& Text)>;
  // A closing question with a Save choice: save, then close; close without
  // saving; or keep the window.
  enum class TCloseAnswer { Save, Close, Keep };
  using TAskClose = std::function<TCloseAnswer(const QString& Text)>;
  using TClock = std::function<uint32_t()>;

  TQuilloraMain(SettingsStore& Settings, TDataFolder Folder, QWidget* Parent = nullptr);
  ~TQuilloraMain() override;

  // Also answers the closing questions Yes (close) or No (keep) until SetAskClose.
  void SetAsk(TAsk Ask);
  void SetAskClose(TAskClose Ask) { AskClose_ = std::move(Ask); }
  void SetInform(TInform Inform) { Inform_ = std::move(Inform); }
  bool Ask(const QString& Text) { return Ask_(Text); }
  void Inform(const QString& Text) { Inform_(Text); }
  void SetClock(TClock Clock) { Clock_ = std::move(Clock); }
  // The update step runs on its timer; tests may stop it and step by hand.
  void SetAutoUpdate(bool On);

  // The frame's placement from the settings, with the correction rules.
  void PlaceFromSettings();
  // The first activation's work: language, pen preset, recovery, the file
  // given on the command line (Arguments without the program's name).
  void FirstActivation(const QStringList& Arguments);
  // The command line the first activation opens.
  void SetArguments(const QStringList& Arguments) { Arguments_ = Arguments; }
  bool FirstActivationDone() const { return !FirstActivation_; }
  void Activate();
  void Deactivate();
  // Opens a picture, image or recording by its extension; false when
  // nothing was opened, with Unknown set for an extension it does not open.
  bool OpenByExtension(const QString& FileName, bool* Unknown = nullptr);
  // An event file replayed in a new window at the scale the replay options give.
  bool OpenRecording(const QString& FileName);
  // A new Width x Height document "NONAME" in its own window; none for a size outside 1..5000.
  TDrawWindow* CreateDocument(int32_t Width, int32_t Height);
  // The drawing window's frame sized to its canvas, at the document room's top left, when not maximised.
  void FitDrawWindow(TDrawWindow& Window);
  // Document window number Index sized to its canvas within the document
  // room (the area beside the tool windows), placed as the Index-th opened.
  void PlaceDrawWindow(TDrawWindow& Window, int Index);
  // The document windows one below the other, each keeping its size.
  void Cascade();
  // The part of the area's viewport no tool window stands over at its sides.
  QRect DocumentRoom() const;
  void ShowHelp();
  void SetLanguage(int Code);
  // The tablet context opened again with the preferences' correction.
  void ReopenTablet();
  // The frame's caption names the active document and marks unsaved changes.
  void UpdateFrameCaption();
  TDocumentCommands& Commands() { return *Commands_; }
  TMainMenu& Menu() { return *Menu_; }
  // A second instance handed a file over.
  void HandOver(const QString& FileName);
  // The session ends (a logout, SIGTERM): nothing is asked and no work is
  // discarded; changed work stays in the journal and the recovery file for
  // the next start.
  void CloseForLogout();

  void SetPacing(bool On);
  bool Continuous() const { return Pacing_.interval() == 0 && Pacing_.isActive(); }
  // The update step's timer interval now (session_frame.cpp): continuous
  // while a window replays, the busy interval while a session has events to
  // draw or send, else the idle interval; a session's sockets wake it.
  int UpdateInterval() const;
  void KeepPace();
  TUpdateStep& Step() { return Step_; }

  TDrawWindow* ActiveDrawWindow() const;
  std::vector<TDrawWindow*> DrawWindows() const;
  QMdiArea& Area() { return *Area_; }
  TLanguage& Language() { return Language_; }
  TKeyState& KeyState() { return Keys_; }
  TToolsWindow& ToolsWindow() { return *ToolsWindow_; }
  // The brush, colour, layer and preview windows, with the tools window.
  TToolWindows& ToolWindows() { return *ToolWindows_; }
  TBrushSelection& BrushRows() { return BrushRows_; }
  bool EventWaitOn() const { return EventWait_; }
  void SetEventWait(bool On) { EventWait_ = On; }
  bool ToolWindowsShown() const { return ToolWindowsShown_; }
  const TDataFolder& Folder() const { return Folder_; }
  // The session of a networked document; none offline.
  void SetSession(TSession* Session) { Session_ = Session; }

  // ---- sessions (session_frame.cpp) ----
  TNetWindow& NetWindow() { return *NetWindow_; }
  TChatWindow& ChatWindow() { return *ChatWindow_; }
  using TChooseFile = std::function<QString()>;
  using TOpenUrl = std::function<bool(const QUrl& Url)>;
  // The save dialog for the session's events, and the web browser; tests
  // answer them.
  void SetChooseEventFile(TChooseFile Choose) { ChooseEventFile_ = std::move(Choose); }
  void SetOpenUrl(TOpenUrl Open) { OpenUrl_ = std::move(Open); }
  // The session's clock and tick; only between sessions.
  bool SetSessionTiming(std::function<uint32_t()> Ticks, uint32_t TickInterval);
  // The lobby program's values, and the channel name its notices go to.
  void SetLobby(const SettingsStore* Values, const QString& NoticeKey);
  // The lobby's hand-over command on the single instance's channel.
  void ListenForLobby(TSingleInstance& Instance);
  bool LobbyHandOver();
  bool NetworkedDocumentOpen() const;
  // A page of the picture site (its address is the NetSiteAddress setting).
  bool OpenWebPage(const QString& Path);

  // ---- the drawing window's host ----
  TStroke& Brush() override { return Brush_; }
  TToolMode& ToolMode() override;
  const TKeyState& Keys() const override { return Keys_; }
  uint32_t Now() const override { return Clock_(); }
  bool AcceptsPointer(const TDrawWindow& Window) const override;
  bool TabletInProximity() const override;
  void HandleKey(int Key) override;
  QCursor CursorFor(TToolCursor Cursor) const override;
  std::string Text(std::string_view Key) const override { return Language_.Text(Key); }
  void ColourPicked() override { ToolWindows_->ColourPicked(); }
  void ViewMoved() override { ToolWindows_->ViewMoved(); }
  void ZoomChanged() override { ToolWindows_->ZoomChanged(); }
  void Reschedule() override { SetPacing(IsActive_); }
  void WindowClosing(TDrawWindow& Window) override;
  void Recorded(TDrawWindow& Window) override;
  bool Confirm(const std::string& Text) override { return Ask_(QString::fromStdString(Text)); }
  std::optional<TPenPacket> TabletPacket(const QTabletEvent& Event) override;
  void EraserEndUsed() override;
  void PenLeftProximity() override;
  void PenLeft() override;

  // ---- the update step's host ----
  bool TabDown() const override { return Keys_.TabDown(); }
  void HandleTab() override;
  bool HotkeyHeld() const override { return Keys_.HotkeyHeld(); }
  bool EventWait() const override { return EventWait_; }
  TUpdateTarget* ActiveWindow() override { return ActiveDrawWindow(); }
  std::string RecoveryFile() const override { return EngineFileName(Folder_.RecoveryFile()); }
  void RecoverySaved(TUpdateTarget& Window) override;
  void Journal(TUpdateTarget& Window) override;
  bool SessionPass(TUpdateTarget& Window) override;
  void SessionMerge(TUpdateTarget& Window) override;
  void SessionSend(TUpdateTarget& Window) override;
  void FollowActiveWindow(TUpdateTarget& Window) override;
  void BrushWidthChanged() override { ToolWindows_->BrushChanged(false); }
  void PreviewTick() override { ToolWindows_->PreviewTick(); }
  void LayerSelected() override { ToolWindows_->LayerSelected(); }
  void ReplayBrushChanged(const TStroke& Brush) override { ToolWindows_->ReplayBrushChanged(Brush); }
  void ReplayColourShown(uint32_t Colour) override { ToolWindows_->ReplayColourShown(Colour); }
  void RefreshToolWindows() override { ToolWindows_->RefreshToolWindows(); }
  void ShowMemory(const std::string& Caption, const std::string& Status) override {
    ToolWindows_->ShowMemory(Caption, Status);
  }
  void SetPacingOn() override;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void ChooseLanguage();
  TDrawWindow* NewDrawWindow();
  void ShowDrawWindow(TDrawWindow& Window);
  void DiscardDrawWindow(TDrawWindow& Window);
  bool OpenPicture(const QString& FileName);
  bool OpenImage(const QString& FileName);
  // A layered exchange file (.ora), as a converted picture.
  bool OpenLayered(const QString& FileName);
  void Opened(TDrawWindow& Window, const QString& FileName);
  void OpenFailed(const std::string& Message, const std::string& Detail, const QString& FileName);
  void OpenTablet();
  void Recover();
  void StartJournal(TDrawWindow& Window);
  // Tells the user, once a run, that a journal could not be written.
  void TellJournalTrouble();
  void WriteSettings();
  void DropFiles(const QStringList& Files);
  // A document window's close: unchanged ones close at once, changed ones
  // after the question (with its Save choice). False keeps the window.
  bool CloseDrawWindow(TDrawWindow& Window);
  bool AnyChanged();
  // Document windows a tool window stands over moved into the document room.
  void KeepDocumentsClear();
  void LogPlace(const QWidget& Sub);
  void ActiveWindowChanged();
  void ToolChosen();
  void SelectBrushRow(int32_t Row);
  void StepPreset(bool Forward);
  struct TSessionHost;
  void CreateSessionWindows();
  void AddNetworkItems(QMenu& Network);
  TDrawWindow* WindowOf(const TDrawingEngine& Engine) const;
  void CloseLostSessionWindow();

  SettingsStore& Settings_;
  TDataFolder Folder_;
  TLanguage Language_;
  TQtTranslation QtTexts_;
  TKeyState Keys_;
  TStroke Brush_;
  TBrushSelection BrushRows_;
  std::unique_ptr<TTabletAdapter> Tablet_;
  std::unique_ptr<TCursorSet> Cursors_;
  QMdiArea* Area_ = nullptr;
  TToolsWindow* ToolsWindow_ = nullptr;
  std::unique_ptr<TToolWindows> ToolWindows_;
  TSelectWindow* SelectWindow_ = nullptr;
  TEzHelpWindow* HelpWindow_ = nullptr;
  std::unique_ptr<TDocumentCommands> Commands_;
  TMainMenu* Menu_ = nullptr;
  TUpdateStep Step_{*this};
  QTimer Pacing_;
  bool AutoUpdate_ = true;
  QElapsedTimer Started_;
  TClock Clock_;
  TAsk Ask_;
  TAskClose AskClose_;
  TInform Inform_;
  bool LoggingOut_ = false;
  TSession* Session_ = nullptr;
  std::unique_ptr<TSessionHost> SessionHost_;
  TChatWindow* ChatWindow_ = nullptr;
  TNetWindow* NetWindow_ = nullptr;
  std::unique_ptr<TLobbyNotifier> LobbyNotifier_;
  const SettingsStore* LobbyValues_ = nullptr;
  TChooseFile ChooseEventFile_;
  TOpenUrl OpenUrl_;
  QAction* NetFinishItem_ = nullptr;
  TJournalSet Journals_;
  QStringList Arguments_;
  bool FirstActivation_ = true;
  bool IsActive_ = false;
  bool ToolWindowsShown_ = true;
  bool EventWait_ = false;
  bool EraserSwitch_ = false;
  uint8_t ToolBeforeEraser_ = 0;
  // Last: it reads the tools and keys above until it goes.
  std::unique_ptr<TInputFilter> Input_;
};

}  // namespace quillora
