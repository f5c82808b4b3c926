/*
 * Runs the main window: it holds the documents in an MDI area and ties them to the menu, tool
 * windows, tablet, session and crash journals. The open methods share one path: fill the engine of
 * a window not yet shown, discard it on failure, then show it, start its journal and note it as
 * opened. WindowClosing undoes those ties and has to run while the window and its engine still
 * exist. Activation starts the update timer and the tablet, and deactivation stops both. Keys
 * arrive in HandleKey, whichever window they were pressed over.
 */
#include "app/frame/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QUrl>
#include <cmath>

#include "app/frame/input_filter.h"
#include "app/language/help_window.h"
#include "app/platform/tablet_adapter.h"
#include "app/frame/session_frame.h"
#include "app/frame/window_layout.h"
#include "app/platform/single_instance.h"
#include "app/windows/replay_bar.h"
#include "app/windows/selection_window.h"
#include "app/windows/tools_window.h"
#include "core/settings_store.h"
#include "events/image_document.h"
#include "events/picture_file.h"
#include "interchange/ora_file.h"
#include "net/session.h"

namespace quillora {

namespace {

constexpr const char* kProgramTitle = "Quillora1.1";

// Captions and start-up on the log (QT_LOGGING_RULES="quillora.frame.info=true"),
// so what a running program shows can be followed from outside it.
Q_LOGGING_CATEGORY(lcFrame, "quillora.frame", QtWarningMsg)

TCursorId CursorIdOf(TToolCursor Cursor) {
  switch (Cursor) {
    case TToolCursor::Spoit: return TCursorId::Spoit;
    case TToolCursor::SizeAll: return TCursorId::SizeAll;
    case TToolCursor::HandPoint: return TCursorId::Hand;
    case TToolCursor::Cross: return TCursorId::Cross;
    case TToolCursor::Plus: return TCursorId::Plus;
    case TToolCursor::Minus: return TCursorId::Minus;
    case TToolCursor::Point2: break;
  }
  return TCursorId::Point2;
}

// The suffix is what follows the last dot, in capitals: "a.b.png" gives ".PNG", and a name without
// a suffix gives just ".", which matches no known type.
QString Upper(const QString& FileName) { return "." + QFileInfo(FileName).suffix().toUpper(); }

}  // namespace

TQuilloraMain::TQuilloraMain(SettingsStore& Settings, TDataFolder Folder, QWidget* Parent)
    : QMainWindow(Parent),
      Settings_(Settings),
      Folder_(std::move(Folder)),
      Journals_(EngineFileName(Folder_.JournalFolder())) {
  setObjectName("QuilloraMain");
  setWindowTitle(kProgramTitle);
  connect(this, &QWidget::windowTitleChanged, this,
          [](const QString& Title) { qCInfo(lcFrame).noquote() << "caption:" << Title; });
  setAttribute(Qt::WA_InputMethodEnabled, false);
  Started_.start();
  // The elapsed time is narrowed to 32 bits, so the clock wraps round to 0 after 4294967295;
  // compare times by their difference.
  Clock_ = [this] { return uint32_t(Started_.elapsed()); };
  Ask_ = [this](const QString& Text) {
    qCInfo(lcFrame).noquote() << "question:" << Text;
    return QMessageBox::question(this, kProgramTitle, Text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  // Asks with three answers. Save is the default button and Escape counts as No, so leaving the
  // box without a choice keeps the document open.
  AskClose_ = [this](const QString& Text) {
    qCInfo(lcFrame).noquote() << "question:" << Text;
    QMessageBox Box(QMessageBox::Question, kProgramTitle, Text, QMessageBox::NoButton, this);
    QPushButton* Save = Box.addButton(MenuCaptionText(Language_.Text("QuilloraMain.FileSaveItem")),
                                      QMessageBox::AcceptRole);
    QPushButton* Yes = Box.addButton(QMessageBox::Yes);
    QPushButton* No = Box.addButton(QMessageBox::No);
    Box.setDefaultButton(Save);
    Box.setEscapeButton(No);
    Box.exec();
    const QAbstractButton* Clicked = Box.clickedButton();
    if (Clicked == Save) return TCloseAnswer::Save;
    return Clicked == Yes ? TCloseAnswer::Close : TCloseAnswer::Keep;
  };
  Inform_ = [this](const QString& Text) {
    qCInfo(lcFrame).noquote() << "message:" << Text;
    QMessageBox::information(this, kProgramTitle, Text);
  };

  Area_ = new QMdiArea(this);
  Area_->setBackground(QColor(0x80, 0x80, 0x80));
  setCentralWidget(Area_);
  connect(Area_, &QMdiArea::subWindowActivated, this, [this] { ActiveWindowChanged(); });
  statusBar();

  // The tablet, cursors and brush are made before the windows below, whose handlers and settings
  // work on them.
  Tablet_ = std::make_unique<TTabletAdapter>(this);
  connect(Tablet_.get(), &TTabletAdapter::LeftProximity, this, &TQuilloraMain::PenLeftProximity);
  Cursors_ = std::make_unique<TCursorSet>(devicePixelRatioF(), Folder_.CursorFile());
  Brush_.SetColour(0);
  Brush_.SetBrushTool(btPen);
  BrushRows_.LoadCurrent(Brush_, Settings_);
  setAcceptDrops(true);

  Settings_.WriteString("", "LastExecute", QApplication::applicationFilePath().toStdString());
  EventWait_ = Settings_.ReadBool("", "EventWait").value_or(false);

  ToolsWindow_ = new TToolsWindow(this);
  ToolsWindow_->SetDrawWindowActive([this] { return ActiveDrawWindow() != nullptr; });
  ToolsWindow_->SetHints([this](TPaletteCell Cell) {
    static constexpr const char* kHints[][2] = {
        {"hintToolPen", "hintToolMove"},           {"hintToolPick", "hintToolLine"},
        {"hintToolRectFill", "hintToolRectClear"}, {"hintToolPolygonFill", "hintToolPolygonClear"},
        {"hintToolHand", "hintToolRotate"},        {"hintToolZoomIn", "hintToolZoomOut"}};
    if (Cell.Row < 0 || Cell.Row >= int32_t(std::size(kHints))) return QString();
    return QString::fromStdString(Text(kHints[Cell.Row][Cell.Column]));
  });
  // Wraps an action so that the active document is looked up when the signal fires, not when it is
  // connected. Without a document the button does nothing.
  auto OnActive = [this](auto&& Do) {
    return [this, Do] {
      if (TDrawWindow* W = ActiveDrawWindow()) Do(*W);
    };
  };
  connect(ToolsWindow_, &TToolsWindow::RefreshViewRequested, this, OnActive([](TDrawWindow& W) { W.RefreshView(); }));
  connect(ToolsWindow_, &TToolsWindow::RotationResetRequested, this, OnActive([](TDrawWindow& W) {
            W.ResetRotation();
            W.RefreshView();
          }));
  // A button in the tool window says nothing about a place in the picture, so its zooming keeps
  // the middle of the view fixed.
  auto AtCentre = [](TDrawWindow& W) {
    return W.Paper().Display().ViewCenter(W.ClientSize().Width, W.ClientSize().Height);
  };
  connect(ToolsWindow_, &TToolsWindow::ZoomInRequested, this, OnActive([AtCentre](TDrawWindow& W) {
            const TViewPoint C = AtCentre(W);
            W.ZoomInAt(false, C.X, C.Y);
          }));
  connect(ToolsWindow_, &TToolsWindow::ZoomOutRequested, this, OnActive([AtCentre](TDrawWindow& W) {
            const TViewPoint C = AtCentre(W);
            W.ZoomOutAt(false, C.X, C.Y);
          }));
  connect(ToolsWindow_, &TToolsWindow::ZoomResetRequested, this, OnActive([AtCentre](TDrawWindow& W) {
            const TViewPoint C = AtCentre(W);
            W.ZoomResetAt(false, C.X, C.Y);
          }));
  connect(ToolsWindow_, &TToolsWindow::ToolChanged, this, [this] { ToolChosen(); });
  // Keys pressed over the tool windows act as over the drawing window.
  auto HeldKeysChanged = [this] {
    ToolMode().UpdateTemporaryModes(Keys_.Held());
    if (TDrawWindow* W = ActiveDrawWindow()) W->UpdateCursor();
  };
  connect(ToolsWindow_, &TToolsWindow::KeyPressed, this, [this, HeldKeysChanged](QKeyEvent* Event) {
    HandleKey(Event->key());
    HeldKeysChanged();
  });
  connect(ToolsWindow_, &TToolsWindow::KeyReleased, this, HeldKeysChanged);

  SelectWindow_ = new TSelectWindow(this);
  // The selection is asked for anew at each call and is null without a document; a stored pointer
  // would outlive the document it came from.
  SelectWindow_->SetSelection([this]() -> TSelectMng* {
    TDrawWindow* W = ActiveDrawWindow();
    return W ? W->Paper().Selection() : nullptr;
  });
  connect(SelectWindow_, &TSelectWindow::RefreshViewRequested, this, OnActive([](TDrawWindow& W) { W.RefreshView(); }));
  connect(SelectWindow_, &TSelectWindow::KeyPressed, this, [this](QKeyEvent* Event) { HandleKey(Event->key()); });
  HelpWindow_ = new TEzHelpWindow(Language_, this);

  // The commands come before the menu, which holds a reference to them, and before the tool
  // windows, which register themselves with the commands' set.
  Commands_ = std::make_unique<TDocumentCommands>(*this, Settings_);
  Menu_ = new TMainMenu(*menuBar(), Language_, *Commands_);
  CreateSessionWindows();
  AddNetworkItems(Menu_->NetworkMenu());
  Area_->viewport()->installEventFilter(this);

  const QRect Screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The preview window's place, until it exists: the screen's top right.
  ToolsWindow_->Place(QRect(Screen.right() - 200, Screen.top(), 200, 200), Settings_);
  SelectWindow_->Place(ToolsWindow_->frameGeometry(), Settings_);

  ToolWindows_ = std::make_unique<TToolWindows>(*this, Settings_);
  ToolWindows_->Register(Commands_->ToolWindows());
  // The first start's documents stay clear of the tool windows' final places.
  ToolWindows_->SetPlaced([this] { KeepDocumentsClear(); });

  // Watching the whole application lets the frame see the Close events of its document widgets. Qt
  // runs the filter installed last first, so the input filter made next sees events ahead of this
  // one.
  qApp->installEventFilter(this);
  Input_ = std::make_unique<TInputFilter>(*this);
  // With automatic updates off the timer may tick on, but no step runs. KeepPace follows each
  // step, so the pace can be adjusted to what the step did.
  connect(&Pacing_, &QTimer::timeout, this, [this] {
    if (!AutoUpdate_) return;
    Step_.Run();
    KeepPace();
  });
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState State) {
    if (State == Qt::ApplicationActive)
      Activate();
    else
      Deactivate();
  });
}

TQuilloraMain::~TQuilloraMain() {
  qApp->removeEventFilter(this);
  // The document windows outlive the members their signals reach (the menu,
  // the tool windows): they go first, unheard.
  qApp->disconnect(this);
  Area_->disconnect(this);
  // DrawWindows returns a list of its own, so deleting windows inside the loop does not disturb
  // it. Deleting the parent, the MDI sub-window, takes the drawing window with it.
  for (TDrawWindow* W : DrawWindows()) {
    WindowClosing(*W);
    delete W->parentWidget();
  }
  // The session's last calls reach the chat window and the frame.
  delete NetWindow_;
  NetWindow_ = nullptr;
  Session_ = nullptr;
  Journals_.RemoveAll();
}

void TQuilloraMain::SetAutoUpdate(bool On) { AutoUpdate_ = On; }

// Replaces both questions: the closing question then has only yes for Close and no for Keep, and
// Save is no longer an answer. The lambda reads Ask_ when it is called.
void TQuilloraMain::SetAsk(TAsk Ask) {
  Ask_ = std::move(Ask);
  AskClose_ = [this](const QString& Text) { return Ask_(Text) ? TCloseAnswer::Close : TCloseAnswer::Keep; };
}

TToolMode& TQuilloraMain::ToolMode() { return ToolsWindow_->ToolMode(); }

// ---- menu and language ----

void TQuilloraMain::SetLanguage(int Code) {
  // The texts change first, because the menu and the captions below read them again. A replaying
  // document is left out here.
  Language_.ApplyLanguage(Code);
  QtTexts_.Apply(Code);
  Menu_->Update();
  // The documents' captions in the new language (a replay's own come with its next step).
  for (TDrawWindow* W : DrawWindows())
    if (!W->Engine().Replaying) W->UpdateCaption();
}

void TQuilloraMain::ShowHelp() {
  HelpWindow_->show();
  HelpWindow_->raise();
}

void TQuilloraMain::ChooseLanguage() {
  SetLanguage(ChooseStartLanguage(Settings_.ReadBool("", std::string(kLanguageSettingName)), SystemLanguageCode()));
}

// Runs when the MDI area reports another active sub-window and again at the end of ShowDrawWindow,
// when the new document has its name and caption. The menu and caption are refreshed without a
// document too, so they fall back to their empty state.
void TQuilloraMain::ActiveWindowChanged() {
  Menu_->Update();
  UpdateFrameCaption();
  if (TDrawWindow* W = ActiveDrawWindow()) {
    W->UpdateCursor();
    Reschedule();
  }
}

// ---- placement and activation ----

void TQuilloraMain::PlaceFromSettings() {
  // A first start has no stored value and opens maximised; the stored place is read only when the
  // window was last left unmaximised.
  if (Settings_.ReadBool("", "Maximized").value_or(true)) {
    setWindowState(Qt::WindowMaximized);
    return;
  }
  const QRect Screen = QGuiApplication::primaryScreen()->geometry();
  // Each missing value leaves that part of the present geometry as it is. The edges are moved
  // before the sizes are set, since moving keeps the size and setting a size keeps the left and
  // top edges.
  QRect Place = geometry();
  if (auto V = Settings_.ReadInt("", "WinLeft")) Place.moveLeft(*V);
  if (auto V = Settings_.ReadInt("", "WinTop")) Place.moveTop(*V);
  if (auto V = Settings_.ReadInt("", "WinWidth")) Place.setWidth(*V);
  if (auto V = Settings_.ReadInt("", "WinHeight")) Place.setHeight(*V);
  int Left = Place.left(), Top = Place.top();
  // A corner left of or above the screen, or beyond three quarters of it, goes back to 0, so
  // enough of the window stays in reach. On a screen 1920 wide the limit is 480 * 3 = 1440: a left
  // edge of 1400 is kept and 1500 becomes 0.
  if (Left < 0 || Left > (Screen.width() / 4) * 3) Left = 0;
  if (Top < 0 || Top > (Screen.height() / 4) * 3) Top = 0;
  setWindowState(Qt::WindowNoState);
  setGeometry(Left, Top, std::min(Place.width(), kMaxFrameSide), std::min(Place.height(), kMaxFrameSide));
}

void TQuilloraMain::FirstActivation(const QStringList& Arguments) {
  // Cleared before the rest, since recovery and opening can show message boxes, and an activation
  // arriving meanwhile must not start all this again.
  FirstActivation_ = false;
  // The language comes first because the recovery messages below are already shown in it. Recovery
  // precedes the file from the command line, so that file ends up as the active document.
  ChooseLanguage();
  SelectBrushRow(0);
  ToolWindowsShown_ = true;
  ToolWindows_->FirstActivation();
  Recover();
  if (!Arguments.isEmpty()) OpenByExtension(Arguments.front());
  activateWindow();
  qCInfo(lcFrame) << "started";
}

void TQuilloraMain::Activate() {
  if (FirstActivation_) FirstActivation(Arguments_);
  IsActive_ = true;
  SetPacing(true);
  OpenTablet();
}

// The corrected area is passed on only when the preference is on. ReopenTablet calls this again
// after closing the context, so changed preferences take effect without leaving the program.
void TQuilloraMain::OpenTablet() {
  const TPreferences& P = Commands_->Preferences();
  if (P.TabletCorrect)
    Tablet_->OpenContext(TWindowHandle(winId()), P.TabletCorrectX, P.TabletCorrectY, P.TabletCorrectWidth,
                         P.TabletCorrectHeight);
  else
    Tablet_->OpenContext(TWindowHandle(winId()));
}

void TQuilloraMain::ReopenTablet() {
  Tablet_->CloseContext();
  OpenTablet();
}

void TQuilloraMain::Deactivate() {
  IsActive_ = false;
  SetPacing(false);
  Tablet_->CloseContext();
  // Releases that happen while another program has the keyboard never arrive here, so a key left
  // in the set would seem held on return.
  Keys_.ReleaseAll();
}

// Turning the pacing on while it already runs restarts the timer with the interval that holds now,
// which is how callers make a changed interval take effect.
void TQuilloraMain::SetPacing(bool On) {
  Pacing_.stop();
  if (!On) return;
  Pacing_.start(UpdateInterval());
}

// ---- drawing windows ----

TDrawWindow* TQuilloraMain::ActiveDrawWindow() const {
  // The area may report no active sub-window while the focus is elsewhere, for instance in a tool
  // window; the current one then stands in. The result is null without documents or when the
  // sub-window holds another kind of widget.
  QMdiSubWindow* Sub = Area_->activeSubWindow();
  if (!Sub && !Area_->subWindowList().isEmpty()) Sub = Area_->currentSubWindow();
  return Sub ? qobject_cast<TDrawWindow*>(Sub->widget()) : nullptr;
}

std::vector<TDrawWindow*> TQuilloraMain::DrawWindows() const {
  std::vector<TDrawWindow*> Windows;
  for (QMdiSubWindow* Sub : Area_->subWindowList())
    if (auto* W = qobject_cast<TDrawWindow*>(Sub->widget())) Windows.push_back(W);
  return Windows;
}

TDrawWindow* TQuilloraMain::NewDrawWindow() { return new TDrawWindow(*this); }

void TQuilloraMain::ShowDrawWindow(TDrawWindow& Window) {
  // From here the sub-window owns the drawing window, and closing the one deletes both. Before
  // this call the window has no parent, and DiscardDrawWindow is the way to get rid of it.
  QMdiSubWindow* Sub = Area_->addSubWindow(&Window);
  connect(&Window, &QWidget::windowTitleChanged, this,
          [](const QString& Title) { qCInfo(lcFrame).noquote() << "document caption:" << Title; });
  Sub->setAttribute(Qt::WA_DeleteOnClose);
  Sub->show();
  // The new window is already in the list, so the count less one is its index from 0: the third
  // document gets 2. It is shown before being placed because placing measures its real frame.
  PlaceDrawWindow(Window, int(Area_->subWindowList().size()) - 1);
  Area_->setActiveSubWindow(Sub);
  Window.setFocus();
  Window.FullRefresh(true);
  Window.UpdateCaption();
  ActiveWindowChanged();
}

// Only for a window that was never shown: it has no sub-window, journal or saved mark yet, so
// there is nothing for WindowClosing to undo.
void TQuilloraMain::DiscardDrawWindow(TDrawWindow& Window) { delete &Window; }

// Returns false both when nothing opens the extension and when opening failed or was cancelled;
// Unknown tells the first case from the others. Dropped and handed-over files pass no Unknown, so
// an unfamiliar extension is passed over without a message.
bool TQuilloraMain::OpenByExtension(const QString& FileName, bool* Unknown) {
  if (Unknown) *Unknown = false;
  const QString Ext = Upper(FileName);
  if (Ext == ".WPB") return OpenPicture(FileName);
  if (Ext == ".BMP" || Ext == ".JPG" || Ext == ".JPEG" || Ext == ".PNG") return OpenImage(FileName);
  if (Ext == ".WPE") return OpenRecording(FileName);
  if (Ext == ".ORA") return OpenLayered(FileName);
  if (Unknown) *Unknown = true;
  return false;
}

bool TQuilloraMain::OpenPicture(const QString& FileName) {
  TDrawWindow* Window = NewDrawWindow();
  TDrawingEngine& E = Window->Engine();
  const TPictureResult Result = LoadPicture(E.Paper, EngineFileName(FileName), E.Streams[0]);
  if (!Result.Ok) {
    DiscardDrawWindow(*Window);
    OpenFailed(Result.Message, Result.Detail, FileName);
    return false;
  }
  // The picture itself loaded, only its recording was refused: the user is told and the document
  // opens all the same.
  if (Result.RecordingRejected) Inform_(QString::fromStdString(Result.Message));
  // The name is set before showing and journalling, as the caption and the journal both take it
  // from the paper.
  E.Paper.SetName(FileName.toStdString());
  ShowDrawWindow(*Window);
  StartJournal(*Window);
  Opened(*Window, FileName);
  return true;
}

bool TQuilloraMain::OpenImage(const QString& FileName) {
  TDrawWindow* Window = NewDrawWindow();
  TDrawingEngine& E = Window->Engine();
  const TPictureResult Result = OpenImageDocument(E.Paper, EngineFileName(FileName), E.Streams[0]);
  if (!Result.Ok) {
    DiscardDrawWindow(*Window);
    OpenFailed(Result.Message, Result.Detail, FileName);
    return false;
  }
  // Asked once the file is known to open.
  if (!Ask_(QString::fromStdString(Text("msgNoExportAfterThis")))) {
    // Declining drops the loaded window before it was shown, so no journal or entry in the recent
    // list is left behind.
    DiscardDrawWindow(*Window);
    return false;
  }
  E.Paper.SetName(FileName.toStdString());
  E.Paper.RecompositeAll();
  ShowDrawWindow(*Window);
  StartJournal(*Window);
  Opened(*Window, FileName);
  return true;
}

bool TQuilloraMain::OpenLayered(const QString& FileName) {
  TDrawWindow* Window = NewDrawWindow();
  TDrawingEngine& E = Window->Engine();
  const TOraResult Result = LoadOra(E.Paper, EngineFileName(FileName), E.Streams[0]);
  if (!Result.Ok) {
    DiscardDrawWindow(*Window);
    OpenFailed({}, Result.Error, FileName);
    return false;
  }
  if (!Ask_(QString::fromStdString(Text("msgNoExportAfterThis")))) {
    DiscardDrawWindow(*Window);
    return false;
  }
  // What another program's file held that the picture cannot.
  if (!Result.Warning.empty()) Inform_(QString::fromStdString(Result.Warning));
  E.Paper.SetName(FileName.toStdString());
  ShowDrawWindow(*Window);
  StartJournal(*Window);
  Opened(*Window, FileName);
  return true;
}

bool TQuilloraMain::OpenRecording(const QString& FileName) {
  // The scale is asked before a window is made, so Cancel has nothing to clean up.
  const std::optional<float> Scale = Commands_->AskReplayScale();
  if (!Scale) return false;
  TDrawWindow* Window = NewDrawWindow();
  TDrawingEngine& E = Window->Engine();
  // The window is not shown yet, so the import draws to a view that goes nowhere; ShowDrawWindow
  // paints the whole picture afterwards.
  TNullPaperView Nowhere;
  const TEngineResult Result = E.ImportAndReplay(EngineFileName(FileName), *Scale, Now(), Nowhere);
  if (!Result.Ok) {
    DiscardDrawWindow(*Window);
    OpenFailed(Result.Message, Result.Detail, FileName);
    return false;
  }
  E.Paper.SetName(FileName.toStdString());
  ShowDrawWindow(*Window);
  StartJournal(*Window);
  Opened(*Window, FileName);
  // The document may now be replaying, so the timer is restarted with the interval that suits it,
  // or left stopped while the program is inactive.
  SetPacing(IsActive_);
  // Replay bar: pause, speed and seeking in the replayed recording.
  TReplayBar::Attach(*Window, {[this](std::string_view Key) { return Text(Key); }, [this] { return Now(); },
                               [this](const std::string& Question) { return Confirm(Question); },
                               [this] {
                                 SetPacing(IsActive_);
                                 RefreshToolWindows();
                               }});
  return true;
}

void TQuilloraMain::OpenFailed(const std::string& Message, const std::string& Detail, const QString& FileName) {
  // The local Text hides the method of the same name, hence this->. An empty message, as
  // OpenLayered passes, becomes the general one, and the detail is added only when it says
  // something else.
  QString Text = QString::fromStdString(Message.empty() ? this->Text("msgOpenFailed") : Message);
  Text += "\n" + QDir::toNativeSeparators(FileName);
  if (!Detail.empty() && Detail != Message) Text += "\n" + QString::fromStdString(Detail);
  Inform_(Text);
}

void TQuilloraMain::Opened(TDrawWindow& Window, const QString& FileName) {
  // Recovered work is held by no file of the user's: it stays unsaved.
  if (QFileInfo(FileName) == QFileInfo(Folder_.RecoveryFile())) return;
  // The path is made absolute so the entry still works when the program is later started from
  // another folder.
  Commands_->Recent().Add(QFileInfo(FileName).absoluteFilePath().toStdString());
  Commands_->MarkSaved(Window);
}

TDrawWindow* TQuilloraMain::CreateDocument(int32_t Width, int32_t Height) {
  if (!CanvasSizeFits(Width, Height)) return nullptr;
  // A maximised sub-window is restored first, so the new document can be seen beside it at a size
  // of its own.
  if (QMdiSubWindow* Active = Area_->activeSubWindow(); Active && Active->isMaximized()) Active->showNormal();
  TDrawWindow* Window = NewDrawWindow();
  TDrawingEngine& E = Window->Engine();
  E.Paper.NewDocument(kNoNameDocument, Width, Height);
  // The new canvas goes into the recording as well as the paper, so that the recording rebuilds
  // the document from its start.
  E.Streams[0].WriteNewCanvas(Width, Height);
  ShowDrawWindow(*Window);
  StartJournal(*Window);
  return Window;
}

QRect TQuilloraMain::DocumentRoom() const {
  const QWidget* View = Area_->viewport();
  // The tool windows' frames are in screen coordinates, so the room is worked out there, moved
  // back and clipped to the viewport. With the viewport at (100, 80), a room starting at (300, 80)
  // on the screen comes back as (200, 0).
  const QRect Global(View->mapToGlobal(QPoint(0, 0)), View->size());
  return quillora::DocumentRoom(Global, ToolWindows_->ShownFrames()).translated(-Global.topLeft()) & View->rect();
}

void TQuilloraMain::PlaceDrawWindow(TDrawWindow& Window, int Index) {
  auto* Sub = qobject_cast<QMdiSubWindow*>(Window.parentWidget());
  if (!Sub || Sub->isMaximized() || Sub->isMinimized()) return;
  // The whole picture with its margins at the current zoom, the sub-window's
  // own frame measured, not guessed.
  const TPaper& P = Window.Paper();
  const TViewSize Fit = P.Display().FitWindow(P.Width(), P.Height());
  const qreal Ratio = Window.devicePixelRatioF();
  // The fit is divided by the device pixel ratio and rounded up so no picture edge is cut: 1001
  // pixels at a ratio of 2 give 501.
  const QSize Client(int(std::ceil(Fit.Width / Ratio)), int(std::ceil(Fit.Height / Ratio)));
  // The frame is the sub-window's size less the client's: 420 x 340 around 400 x 300 leaves 20 x
  // 40. It is measured again after the resize, since the layout may have changed by then.
  Sub->resize(Client + (Sub->size() - Window.size()));
  const QSize Wanted = Client + (Sub->size() - Window.size());
  Sub->setGeometry(DocumentPlace(DocumentRoom(), Index, Wanted, kLeastDrawWindow));
  LogPlace(*Sub);
}

void TQuilloraMain::LogPlace(const QWidget& Sub) {
  const QPoint At = Sub.mapToGlobal(QPoint(0, 0));
  qCInfo(lcFrame) << "document window:" << At.x() << At.y() << Sub.width() << Sub.height();
}

void TQuilloraMain::KeepDocumentsClear() {
  const std::vector<QRect> Tools = ToolWindows_->ShownFrames();
  const QList<QMdiSubWindow*> Subs = Area_->subWindowList();
  for (int i = 0; i < Subs.size(); ++i) {
    QMdiSubWindow* Sub = Subs[i];
    // A maximised or minimised sub-window has its place from the MDI area; setting a geometry
    // would break that state.
    if (Sub->isMaximized() || Sub->isMinimized()) continue;
    const QRect Global(Sub->mapToGlobal(QPoint(0, 0)), Sub->size());
    // Only documents that a tool window covers are moved, and they keep their size as the wanted
    // one; those already clear stay where they are.
    if (std::none_of(Tools.begin(), Tools.end(), [&](const QRect& T) { return T.intersects(Global); })) continue;
    Sub->setGeometry(DocumentPlace(DocumentRoom(), i, Sub->size(), kLeastDrawWindow));
    LogPlace(*Sub);
  }
}

void TQuilloraMain::FitDrawWindow(TDrawWindow& Window) { PlaceDrawWindow(Window, 0); }

void TQuilloraMain::Cascade() {
  std::vector<QMdiSubWindow*> Subs;
  std::vector<QSize> Sizes;
  for (QMdiSubWindow* Sub : Area_->subWindowList()) {
    if (Sub->isMinimized()) continue;
    // Restored before its size is read, or the maximised size would go into the cascade.
    if (Sub->isMaximized()) Sub->showNormal();
    Subs.push_back(Sub);
    Sizes.push_back(Sub->size());
  }
  // The step is a title bar's height, so each window leaves the title of the one behind it in
  // view. Raising them in list order puts the last on top.
  const int Step = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
  const std::vector<QRect> Places = CascadePlaces(DocumentRoom(), Sizes, Step, kLeastDrawWindow);
  for (size_t i = 0; i < Subs.size(); ++i) {
    Subs[i]->setGeometry(Places[i]);
    Subs[i]->raise();
  }
}

void TQuilloraMain::UpdateFrameCaption() {
  TDrawWindow* W = ActiveDrawWindow();
  if (!W) {
    setWindowModified(false);
    setWindowTitle(kProgramTitle);
    return;
  }
  // Qt shows its modified mark where [*] stands and hides the marker otherwise. The name
  // "/pics/cat.wpb" gives "Quillora1.1 - cat.wpb[*]".
  const QString Title = QString(kProgramTitle) + " - " + QFileInfo(QString::fromStdString(W->Paper().Name())).fileName() + "[*]";
  const bool Changed = Commands_->Changed(*W);
  if (windowTitle() != Title) setWindowTitle(Title);
  if (isWindowModified() != Changed) setWindowModified(Changed);
}

void TQuilloraMain::SetPacingOn() {
  SetPacing(true);
  // A replay ended or stopped: the editing items come back.
  Menu_->Update();
  UpdateFrameCaption();
}

void TQuilloraMain::HandOver(const QString& FileName) {
  setWindowTitle("OK");
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  if (!FileName.isEmpty()) OpenByExtension(FileName);
}

void TQuilloraMain::DropFiles(const QStringList& Files) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Files beyond kMaxDroppedFiles are ignored, and a file that fails does not stop the next one.
  for (int i = 0; i < Files.size() && i < kMaxDroppedFiles; ++i) OpenByExtension(Files[i]);
  QApplication::restoreOverrideCursor();
}

// ---- recovery and the crash journal ----

void TQuilloraMain::Recover() {
  const QString RecoveryPath = Folder_.RecoveryFile();
  const bool HasRecovery = QFile::exists(RecoveryPath);
  // The journals left behind are listed before any new one is started, and the same list serves to
  // discard them at the end.
  const std::vector<TJournalSet::TFound> Found = Journals_.Find();
  if (!HasRecovery && Found.empty()) return;
  QStringList Report;
  const auto Named = [](const std::string& Name) {
    return Name.empty() ? QString(kNoNameDocument) : QFileInfo(QString::fromStdString(Name)).fileName();
  };
  std::vector<TDrawWindow*> Recovered;
  std::vector<std::vector<uint8_t>> Recordings;
  for (const TJournalSet::TFound& F : Found) {
    TDrawWindow* Window = NewDrawWindow();
    TNullPaperView Nowhere;
    const TJournalSet::TRecovered R = TJournalSet::Recover(F, Window->Engine(), Nowhere);
    if (!R.Ok) {
      DiscardDrawWindow(*Window);
      Report << QString::fromStdString(Text("msgNotRecovered")) + Named(R.Name) + " (" +
                    QString::fromStdString(R.Why) + ")";
      continue;
    }
    // A recovered document gets the no-name title so that saving asks where to put it; its old
    // name appears only in the report.
    Window->Paper().SetName(kNoNameDocument);
    Window->Paper().RecompositeAll();
    ShowDrawWindow(*Window);
    Recovered.push_back(Window);
    // Kept to tell below whether the recovery file holds nothing beyond what a journal has already
    // brought back.
    Recordings.push_back(R.Recording);
    QString Line = QString::fromStdString(Text("msgRecovered")) + Named(R.Name);
    if (R.Partial) Line += " (" + QString::fromStdString(R.Why) + ")";
    Report << Line;
  }
  if (HasRecovery && OpenPicture(RecoveryPath)) {
    TDrawWindow* Window = ActiveDrawWindow();
    // Opening appends evResetUndo to the saved recording.
    const TMyMemory& Memory = Window->Engine().Streams[0].Memory();
    std::vector<uint8_t> Saved(Memory.Memory(), Memory.Memory() + Memory.Size());
    // An event code is stored low byte first: the bytes 34 12 (hex) read as 0x1234. The event that
    // opening added is cut off, or the comparison below would fail at the saved recording's end.
    if (Saved.size() >= 2 && uint16_t(Saved[Saved.size() - 2] | Saved.back() << 8) == evResetUndo)
      Saved.resize(Saved.size() - 2);
    // A journal already brought back the same document, with what followed:
    // its recording starts with the saved one. Only a recording that builds
    // the whole picture tells the document; a converted one's does not.
    const bool Covered = !Window->Paper().Converted() && !Saved.empty() &&
                         std::any_of(Recordings.begin(), Recordings.end(), [&](const std::vector<uint8_t>& R) {
                           // The length is tested first so the comparison cannot run past R. A
                           // saved recording of 100 bytes is covered by a journal's 140 bytes when
                           // the first 100 are equal.
                           return R.size() >= Saved.size() && std::equal(Saved.begin(), Saved.end(), R.begin());
                         });
    if (Covered) {
      // OpenPicture has already shown this window and started its journal, so it needs the full
      // closing, not DiscardDrawWindow.
      WindowClosing(*Window);
      delete Window->parentWidget();
    } else {
      Window->Paper().SetName(kNoNameDocument);
      Recovered.push_back(Window);
      Report << QString::fromStdString(Text("msgRecovered")) + TDataFolder::kRecoveryFileName;
    }
  }
  QString Notice = QString::fromUtf8(kTextRecoveryNotice.data(), int(kTextRecoveryNotice.size()));
  if (!Report.isEmpty()) Notice += "\n" + Report.join("\n");
  Inform_(Notice);
  for (TDrawWindow* Window : Recovered) {
    Window->FullRefresh(true);
    Window->UpdateCaption();
    // For the picture from the recovery file this replaces the journal OpenPicture started, which
    // carried the recovery file's name.
    StartJournal(*Window);
  }
  // Only now that the recovered documents have journals of their own.
  for (const TJournalSet::TFound& F : Found) TJournalSet::Discard(F);
}

void TQuilloraMain::StartJournal(TDrawWindow& Window) {
  Journals_.Start(Window.Engine(), Window.Paper().Name());
  TellJournalTrouble();
}

void TQuilloraMain::TellJournalTrouble() {
  if (const std::optional<std::string> Why = Journals_.TakeTrouble())
    Inform_(QString::fromStdString(Text("msgJournalFailed")) + "\n" + QString::fromStdString(*Why));
}

void TQuilloraMain::RecoverySaved(TUpdateTarget&) {
  // Every journal stands on its own: the recovery file changes none.
}

void TQuilloraMain::Journal(TUpdateTarget& Target) {
  auto* Window = dynamic_cast<TDrawWindow*>(&Target);
  if (!Window) return;
  // Append can fail and give the journal up, so trouble is looked for straight after it.
  Journals_.Append(Window->Engine());
  TellJournalTrouble();
}

void TQuilloraMain::Recorded(TDrawWindow& Window) {
  Journal(Window);
  Menu_->Update();
  UpdateFrameCaption();
}

// ---- sessions ----

bool TQuilloraMain::SessionPass(TUpdateTarget& Window) {
  // A document that is not the session's passes with true, so its update goes on as without a
  // session. The two methods below do nothing for such a document.
  if (!Session_ || Session_->Document() != &Window.Engine()) return true;
  return Session_->NetworkPass();
}

void TQuilloraMain::SessionMerge(TUpdateTarget& Window) {
  if (Session_ && Session_->Document() == &Window.Engine()) Session_->MergeRecording();
}

void TQuilloraMain::SessionSend(TUpdateTarget& Window) {
  if (Session_ && Session_->Document() == &Window.Engine()) Session_->SendOwnEvents();
}

// ---- input ----

bool TQuilloraMain::AcceptsPointer(const TDrawWindow& Window) const {
  return ActiveDrawWindow() == &Window && (IsActive_ || QApplication::activeWindow() != nullptr);
}

bool TQuilloraMain::TabletInProximity() const { return Tablet_->Enabled() && Tablet_->InProximity(); }

std::optional<TPenPacket> TQuilloraMain::TabletPacket(const QTabletEvent& Event) {
  return Tablet_->HandleTabletEvent(Event);
}

void TQuilloraMain::EraserEndUsed() {
  // With the eraser already chosen there is nothing to lend. While the switch is on, further calls
  // must not overwrite the remembered tool, or the pen's leaving would bring back the wrong one.
  if (Brush_.BrushTool == btEraser || EraserSwitch_) return;
  ToolBeforeEraser_ = Brush_.BrushTool;
  EraserSwitch_ = true;
  SelectBrushRow(TBrushSelection::RowOf(btEraser));
}

void TQuilloraMain::PenLeftProximity() {
  if (!EraserSwitch_) return;
  // Cleared before the tool is restored, so a second report of the same departure changes nothing.
  // PenLeft relies on this: it tells the tablet, whose signal may already have led here, and then
  // calls this itself.
  EraserSwitch_ = false;
  SelectBrushRow(TBrushSelection::RowOf(ToolBeforeEraser_));
}

void TQuilloraMain::PenLeft() {
  Tablet_->HandleProximity(false);
  PenLeftProximity();
}

QCursor TQuilloraMain::CursorFor(TToolCursor Cursor) const { return Cursors_->Cursor(CursorIdOf(Cursor)); }

void TQuilloraMain::SelectBrushRow(int32_t Row) { ToolWindows_->SelectToolRow(Row); }

void TQuilloraMain::StepPreset(bool Forward) {
  const int32_t Current = BrushRows_.CurrentPreset(Brush_);
  // The presets stop at both ends and do not wrap: with five of them, numbered 0 to 4, stepping
  // forward from 4 or back from 0 returns before anything is reloaded.
  if (Forward ? Current >= TBrushSelection::kPresets - 1 : Current <= 0) return;
  if (Forward)
    BrushRows_.NextPreset(Brush_);
  else
    BrushRows_.PreviousPreset(Brush_);
  BrushRows_.LoadCurrent(Brush_, Settings_);
  ToolWindows_->BrushChanged(true);
}

void TQuilloraMain::ToolChosen() {
  if (TDrawWindow* W = ActiveDrawWindow()) {
    W->UpdateCursor();
    W->RefreshView();
  }
}

void TQuilloraMain::FollowActiveWindow(TUpdateTarget& Window) {
  if (auto* W = dynamic_cast<TDrawWindow*>(&Window)) ToolWindows_->FollowActiveWindow(*W);
}

void TQuilloraMain::HandleTab() {
  // The remembered tap is cleared first, so one tap toggles the tool windows once and not again at
  // the next step.
  Keys_.TabHandled();
  HandleKey(Qt::Key_Tab);
}

void TQuilloraMain::HandleKey(int Key) {
  if (Key == Qt::Key_Tab) {
    QWidget* Active = QApplication::activeWindow();
    // Tab counts only while the frame or one of its tool windows is active; over a dialog it
    // leaves the tool windows alone.
    if (Active == this || ToolWindows_->Owns(Active)) {
      ToolWindowsShown_ = !ToolWindowsShown_;
      ToolWindows_->SetShown(ToolWindowsShown_);
    }
    return;
  }
  TDrawWindow* W = ActiveDrawWindow();
  // A key must not change the tool or brush under a stroke that is still being drawn.
  if (W && W->Engine().LocalStrokeOpen()) return;
  TToolMode& Tools = ToolMode();
  // Sets the tool and repaints what shows it: the palette always, the document's cursor and view
  // only when there is a document.
  auto ChooseTool = [&](uint8_t Tool) {
    Tools.SetTool(Tool);
    ToolsWindow_->update();
    if (W) {
      W->UpdateCursor();
      W->RefreshView();
    }
  };
  switch (Key) {
    case Qt::Key_B: ChooseTool(kToolPen); break;
    case Qt::Key_N: ChooseTool(kToolLine); break;
    case Qt::Key_I: ChooseTool(kToolPick); break;
    case Qt::Key_V: ChooseTool(kToolMove); break;
    case Qt::Key_H: ChooseTool(kToolHand); break;
    case Qt::Key_X:
      // The variant is set before the tool, so the refresh in ChooseTool already sees the clearing
      // rectangle.
      Tools.SetVariant(kVariantClear);
      ChooseTool(kToolRect);
      break;
    case Qt::Key_A: SelectBrushRow(0); break;
    case Qt::Key_S: SelectBrushRow(1); break;
    case Qt::Key_D: SelectBrushRow(2); break;
    case Qt::Key_F: SelectBrushRow(3); break;
    case Qt::Key_E: StepPreset(false); break;
    case Qt::Key_R: StepPreset(true); break;
    default: break;
  }
  // Tools and brushes can be chosen without a document; everything below needs one.
  if (!W) return;
  const bool Ctrl = Keys_.Down(Qt::Key_Control), Alt = Keys_.Down(Qt::Key_Alt);
  const TDisplay& D = W->Paper().Display();
  const TViewPoint Centre = D.ViewCenter(W->ClientSize().Width, W->ClientSize().Height);
  // Key_Equal counts as plus because many keyboards have the plus sign on that key with Shift.
  const bool PlusKey = Key == Qt::Key_Plus || Key == Qt::Key_Equal;
  if ((Ctrl && PlusKey) || Key == Qt::Key_F5) {
    if (D.CanZoomIn()) W->ZoomInAt(Alt, Centre.X, Centre.Y);
  } else if ((Ctrl && Key == Qt::Key_Minus) || Key == Qt::Key_F6) {
    if (D.CanZoomOut()) W->ZoomOutAt(Alt, Centre.X, Centre.Y);
  }
  // Zooming stays possible during a replay, but the keys below change the picture or the colour
  // and have to wait until it ends.
  if (W->Engine().Replaying || W->Engine().LocalStrokeOpen()) return;
  if (Key == Qt::Key_Delete) W->ClearActiveLayer();
  if (Key == Qt::Key_Insert) W->FillActiveLayer();
  if (Key == Qt::Key_Shift) W->PickColourAt(W->ToPicture(W->CursorWindowPoint()), Ctrl);
}

void TQuilloraMain::keyPressEvent(QKeyEvent* Event) { HandleKey(Event->key()); }

bool TQuilloraMain::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::MouseButtonDblClick:
      if (Watched == Area_->viewport()) {
        Commands_->Run(TCommand::Open);
        return true;
      }
      break;
    case QEvent::Close:
      // Only this frame's own documents: tests run two frames in one program.
      if (auto* W = qobject_cast<TDrawWindow*>(Watched); W && Area_->isAncestorOf(W)) {
        // Returning true keeps the event from the window, so CloseDrawWindow alone decides. A
        // refused event leaves the sub-window open.
        Event->setAccepted(CloseDrawWindow(*W));
        return true;
      }
      break;
    default: break;
  }
  return QMainWindow::eventFilter(Watched, Event);
}

// ---- drops and closing ----

void TQuilloraMain::dragEnterEvent(QDragEnterEvent* Event) {
  if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TQuilloraMain::dropEvent(QDropEvent* Event) {
  QStringList Files;
  for (const QUrl& Url : Event->mimeData()->urls())
    if (Url.isLocalFile()) Files << Url.toLocalFile();
  DropFiles(Files);
  Event->acceptProposedAction();
}

// Cuts every tie to a document that is about to go: tool windows, session, saved mark and journal.
// The marks and journals are keyed by address, so this has to come before the deletion. The
// journal's files are removed unless Keep let go of them earlier.
void TQuilloraMain::WindowClosing(TDrawWindow& Window) {
  ToolWindows_->WindowClosing(Window);
  if (NetWindow_ != nullptr && NetWindow_->IsSessionDocument(Window.Engine())) NetWindow_->SharedDocumentClosing();
  Commands_->Forget(Window);
  Journals_.Forget(Window.Engine());
  Reschedule();
}

void TQuilloraMain::WriteSettings() {
  Settings_.WriteBool("", "EventWait", EventWait_);
  Settings_.WriteBool("", std::string(kLanguageSettingName), Language_.Code() == TLanguage::kKorean);
  Commands_->Preferences().Write(Settings_);
  // The place is written only when not maximised, so the last normal place stays in the settings.
  const bool Maximised = isMaximized();
  Settings_.WriteBool("", "Maximized", Maximised);
  if (!Maximised) {
    const QRect Place = geometry();
    Settings_.WriteInt("", "WinLeft", Place.left());
    Settings_.WriteInt("", "WinTop", Place.top());
    Settings_.WriteInt("", "WinWidth", Place.width());
    Settings_.WriteInt("", "WinHeight", Place.height());
  }
  ToolsWindow_->SaveSettings(Settings_);
  ToolWindows_->SaveSettings();
  SelectWindow_->SaveSettings(Settings_);
  NetWindow_->SaveSettings(Settings_);
}

bool TQuilloraMain::AnyChanged() {
  for (TDrawWindow* W : DrawWindows())
    if (Commands_->Changed(*W)) return true;
  return false;
}

bool TQuilloraMain::CloseDrawWindow(TDrawWindow& Window) {
  // A picture its file holds as it stands closes without a question.
  if (Commands_->Changed(Window)) {
    switch (AskClose_(QString::fromStdString(Text("msgConfirmClose")))) {
      case TCloseAnswer::Keep: return false;
      case TCloseAnswer::Save:
        // A save that was cancelled or failed keeps the document open, so its changes are not
        // lost.
        if (!Commands_->SaveDocument(Window)) return false;
        break;
      case TCloseAnswer::Close: break;
    }
  }
  WindowClosing(Window);
  return true;
}

void TQuilloraMain::CloseForLogout() {
  LoggingOut_ = true;
  close();
}

void TQuilloraMain::closeEvent(QCloseEvent* Event) {
  // A logout asks nothing, and neither does closing with no documents open.
  if (!LoggingOut_ && !DrawWindows().empty()) {
    const QString Question = QString::fromStdString(Text("msgConfirmExit"));
    bool Close = true;
    if (!AnyChanged()) {
      Close = Ask_(Question);
    } else {
      switch (AskClose_(Question)) {
        case TCloseAnswer::Keep: Close = false; break;
        case TCloseAnswer::Close: break;
        case TCloseAnswer::Save:
          // One failed save calls off the closing, but the loop still offers the remaining
          // documents their save.
          for (TDrawWindow* W : DrawWindows())
            if (Commands_->Changed(*W) && !Commands_->SaveDocument(*W)) Close = false;
          break;
      }
    }
    if (!Close) {
      Event->ignore();
      return;
    }
  }
  Tablet_->CloseContext();
  Pacing_.stop();
  WriteSettings();
  // Work no file holds stays for the next start: a logout asks nothing.
  const bool KeepRecovery = LoggingOut_ && AnyChanged();
  for (TDrawWindow* W : DrawWindows()) {
    if (KeepRecovery && Commands_->Changed(*W)) {
      // The last edits are appended before the journal is let go. Once Keep has dropped the entry,
      // neither WindowClosing nor RemoveAll below finds files to delete, and the next start can
      // recover them.
      Journal(*W);
      Journals_.Keep(W->Engine());
    }
  }
  // The documents close without asking once more.
  for (TDrawWindow* W : DrawWindows()) {
    // Deleting the sub-window directly sends no close event, so CloseDrawWindow does not ask about
    // each document again.
    WindowClosing(*W);
    delete W->parentWidget();
  }
  if (!KeepRecovery) QFile::remove(Folder_.RecoveryFile());
  Journals_.RemoveAll();
  Event->accept();
}

}  // namespace quillora
