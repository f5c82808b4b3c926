/*
 * Carries out the commands of the main window's menu on the active drawing window. Run checks each
 * command against the current menu state and hands it to a method. Commands that change the whole
 * canvas or the paper colour write an event to the local packet and make the same change to the
 * live paper, so that the recording follows the picture. Saves run on a writer thread under a
 * nested event loop, while Saving_ turns away further commands. Unsaved work is detected by
 * comparing the packet's size with the size noted in Marks_, plus a flag for pastes, which write
 * no event.
 */
#include "app/frame/document_commands.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProgressDialog>
#include <QScreen>
#include <QTimer>
#include <cstring>

#include "app/dialogs/canvas_size_dialog.h"
#include "app/dialogs/file_type_suffix.h"
#include "app/dialogs/new_document_dialog.h"
#include "app/dialogs/number_box.h"
#include "app/dialogs/replay_options_dialog.h"
#include "app/dialogs/resolution_dialog.h"
#include "app/dialogs/timelapse_dialog.h"
#include "app/frame/background_save.h"
#include "app/frame/main_frame.h"
#include "app/windows/draw_window.h"
#include "core/settings_store.h"
#include "events/image_document.h"
#include "interchange/ora_file.h"
#include "interchange/timelapse.h"

namespace quillora {

namespace {

const QString kPictureFilter = "Picture (*.wpb)";
const QString kBmpFilter = "BMP (*.bmp)";
const QString kJpegFilter = "JPEG (*.jpg *.jpeg)";
const QString kPngFilter = "PNG (*.png)";
const QString kEventFilter = "Events (*.wpe)";
const QString kOraFilter = "OpenRaster (*.ora)";

// Tested by name apart from PictureKindOf, which the save paths consult for the other formats.
bool IsOra(const QString& Name) { return Name.endsWith(".ora", Qt::CaseInsensitive); }

// Saves that take longer show their progress.
constexpr int kProgressDelayMs = 500;
constexpr int kProgressStepMs = 100;

// Qt's file dialogs expect their filters in one string, separated by ";;".
QString Filters(std::initializer_list<QString> List) { return QStringList(List).join(";;"); }

// The wait cursor while a whole-picture command runs.
class TWaitCursor {
 public:
  // Qt keeps override cursors on a stack, so each one set needs one restore. The destructor
  // supplies it on every way out of a command, early returns included.
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// A reference into the engine's streams, not a copy: what is written through it lands in the
// window's own recording.
TEventPacket& LocalPacket(TDrawWindow& W) { return W.Engine().Streams[size_t(W.Engine().LocalSlot())]; }

// Kinds the save command writes by a document's name.
bool SavesByName(const QString& Name) {
  // A document without a name of its own has nowhere to go, so Save asks for a name. The same
  // happens for a name whose kind is not listed below, such as an events file.
  if (Name.isEmpty() || Name == kNoNameDocument) return false;
  switch (PictureKindOf(Name.toStdString())) {
    case TPictureKind::Picture:
    case TPictureKind::Bmp:
    case TPictureKind::Jpeg:
    case TPictureKind::Png: return true;
    default: return IsOra(Name);
  }
}

// The composite's picture area as a Qt image.
QImage CompositeImage(const TPaper& Paper) {
  const int W = Paper.Width(), H = Paper.Height();
  QImage Image(W, H, QImage::Format_RGB32);
  for (int y = 0; y < H; ++y) {
    const uint32_t* From = Paper.Composite().Row(y);
    auto* To = reinterpret_cast<uint32_t*>(Image.scanLine(y));
    // Format_RGB32 wants the top byte to be 0xFF, so a pixel 0x00123456 is handed over as
    // 0xFF123456.
    for (int x = 0; x < W; ++x) To[x] = From[x] | 0xFF000000u;
  }
  return Image;
}

}  // namespace

TDocumentCommands::TDocumentCommands(TQuilloraMain& Frame, SettingsStore& Settings)
    : Frame_(Frame), Settings_(Settings), Recent_(Settings) {
  Preferences_.Read(Settings);
  // The four dialogs are made once and reused, so each command prepares its dialog before running
  // it. The frame is their Qt parent and deletes them.
  NewWindow_ = new TNewWindow(Frame.Language(), Settings, &Frame);
  SizeWindow_ = new TSizeWindow(Frame.Language(), &Frame);
  ResoWindow_ = new TResoWindow(Frame.Language(), &Frame);
  EnvWindow_ = new TEnvWindow(Frame.Language(), &Frame);
  // Gives an empty string when the user cancels, which the callers take as the sign to stop
  // without changing anything.
  AskFileName_ = [this](const TFileQuestion& Q) {
    QFileDialog Dialog(&Frame_, Q.Title, Q.Folder, Q.Filters);
    Dialog.setAcceptMode(Q.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    Dialog.setFileMode(Q.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Only the save questions carry a suffix; opening leaves the dialog's file name as chosen.
    if (!Q.DefaultSuffix.isEmpty()) {
      Dialog.setDefaultSuffix(Q.DefaultSuffix);
      FollowChosenFileType(Dialog);
    }
    if (!Q.Proposed.isEmpty()) Dialog.selectFile(Q.Proposed);
    return Dialog.exec() == QDialog::Accepted && !Dialog.selectedFiles().isEmpty() ? Dialog.selectedFiles().front()
                                                                                   : QString();
  };
  RunDialog_ = [](QDialog& Dialog) { return Dialog.exec(); };
}

TDocumentCommands::~TDocumentCommands() = default;

// ---- the menu's view ----

TMenuState TDocumentCommands::MenuState() const {
  // The first three fields hold for the frame as a whole. The rest describe the active window and
  // keep their defaults when there is none.
  TMenuState S;
  S.AnyWindow = !Frame_.DrawWindows().empty();
  S.EventWait = Frame_.EventWaitOn();
  S.Language = Frame_.Language().Code();
  TDrawWindow* W = Frame_.ActiveDrawWindow();
  if (!W) return S;
  const TDrawingEngine& E = W->Engine();
  S.Active = true;
  S.Replaying = E.Replaying;
  S.InSession = E.Paper.Session() == 1;
  S.Converted = E.Paper.Converted();
  const TLayerMng* Layers = E.Paper.Layers();
  // Undo is asked of the active layer alone, so the menu item can change when another layer
  // becomes active.
  S.CanUndo = Layers && Layers->CanUndo(Layers->ActiveIndex());
  return S;
}

QStringList TDocumentCommands::RecentFiles() {
  QStringList Files;
  for (const std::string& F : Recent_.Files()) Files << QString::fromStdString(F);
  return Files;
}

void TDocumentCommands::OpenRecent(const QString& FileName) {
  // This entry does not pass through Run, so it needs its own check against opening a file while a
  // save's event loop is running.
  if (Saving_) return;
  StorePath(FileName);
  OpenChosen(FileName);
}

void TDocumentCommands::OpenChosen(const QString& FileName) {
  // Checked first, so that a recent file that has since been deleted or moved gets its own message
  // instead of a failed open.
  if (!QFileInfo(FileName).isFile()) {
    Failed("msgFileNotFound", FileName, {});
    return;
  }
  const TWaitCursor Wait;
  bool Unknown = false;
  // Only an unknown extension is reported here; other failures to open pass without a message from
  // this method.
  if (!Frame_.OpenByExtension(FileName, &Unknown) && Unknown) Failed("msgUnknownFormat", FileName, {});
}

void TDocumentCommands::Run(TCommand Command) {
  using enum TCommand;
  // Null when no drawing window is active. Undo and StopReplay below use it unchecked, as do many
  // of the methods called, so the rules in ItemEnabled have to refuse those commands in that case.
  TDrawWindow* W = Frame_.ActiveDrawWindow();
  // Items the rules disable may still arrive by their keys: the rules hold here too.
  if (Saving_ || !ItemEnabled(Command, MenuState())) return;
  switch (Command) {
    case New: NewDocument(); break;
    // The enumerators brought in by "using enum" hide methods of the same name inside this
    // function, hence the explicit this-> on Open, Save, Copy and the like.
    case Open: this->Open(); break;
    case Close:
      if (QMdiSubWindow* Sub = Frame_.Area().activeSubWindow()) Sub->close();
      break;
    case Save: this->Save(false); break;
    case SaveAs: this->Save(true); break;
    case SaveCopy: this->SaveCopy(); break;
    case ImportEvents: this->ImportEvents(); break;
    case ExportEvents: this->ExportEvents(); break;
    case Timelapse: this->Timelapse(); break;
    case Preferences: EditPreferences(); break;
    case Exit: Frame_.close(); break;
    case Undo: W->UndoActive(); break;
    case Copy: this->Copy(); break;
    case Paste: this->Paste(); break;
    case CanvasSize: this->CanvasSize(); break;
    case Resolution: this->Resolution(); break;
    case PaperColour: this->PaperColour(); break;
    case FlipVertical:
    case Mirror:
    case Rotate180:
    case Negative:
    case RotateRight:
    case RotateLeft: WholeCanvas(Command); break;
    case ZoomIn: Zoom(true); break;
    case ZoomOut: Zoom(false); break;
    case EventWait: Frame_.SetEventWait(!Frame_.EventWaitOn()); break;
    // Only raises a flag on the engine; nothing here waits for the replay to end.
    case StopReplay: W->Engine().StopReplay = true; break;
    case Capture: this->Capture(); break;
    case Cascade: Frame_.Cascade(); break;
    case Tile: Frame_.Area().tileSubWindows(); break;
    case Arrange: ArrangeIcons(); break;
    case MinimiseAll: this->MinimiseAll(); break;
    case ShowAllTools: ToolWindows_.ShowAll(); break;
    case DefaultToolPositions: ToolWindows_.MoveAllToDefault(); break;
    case ToolsWindow: ToolWindows_.Toggle(TToolWindowKind::Tools); break;
    case ColourWindow: ToolWindows_.Toggle(TToolWindowKind::Colour); break;
    case BrushWindow: ToolWindows_.Toggle(TToolWindowKind::Brush); break;
    case PreviewWindow: ToolWindows_.Toggle(TToolWindowKind::Preview); break;
    case LayerWindow: ToolWindows_.Toggle(TToolWindowKind::Layer); break;
    case Help: Frame_.ShowHelp(); break;
    case Korean: Frame_.SetLanguage(TLanguage::kKorean); break;
    case English: Frame_.SetLanguage(TLanguage::kEnglish); break;
  }
  Frame_.UpdateFrameCaption();
}

// ---- paths and messages ----

QString TDocumentCommands::PathSetting() const {
  // A setting that was never stored reads as an empty path.
  return QString::fromStdString(Settings_.ReadString("", "Path").value_or(""));
}

void TDocumentCommands::StorePath(const QString& FileName) {
  // Keeps the folder alone, with a closing slash: "/home/art/cat.wpb" is stored as "/home/art/".
  Settings_.WriteString("", "Path", QFileInfo(FileName).absolutePath().toStdString() + "/");
}

void TDocumentCommands::Failed(const std::string& Key, const QString& FileName, const std::string& Reason) {
  QString Text = QString::fromStdString(Frame_.Text(Key)) + "\n" + QDir::toNativeSeparators(FileName);
  if (!Reason.empty()) Text += "\n" + QString::fromStdString(Reason);
  Frame_.Inform(Text);
}

// Shared end of the picture saves: it tells the user the outcome either way, but only a written
// file enters the recent list. Detail is preferred to Message because it is shown as the reason
// when present.
bool TDocumentCommands::Saved(const TPictureResult& Result, const QString& FileName) {
  if (!Result.Ok) {
    Failed("msgSaveFailed", FileName, Result.Detail.empty() ? Result.Message : Result.Detail);
    return false;
  }
  Recent_.Add(FileName.toStdString());
  Frame_.Inform(QString::fromStdString(Frame_.Text("msgImageSaved")));
  return true;
}

// ---- file commands ----

void TDocumentCommands::NewDocument() {
  NewWindow_->Prepare();
  if (RunDialog_(*NewWindow_) != QDialog::Accepted) return;
  const TSide Size = NewWindow_->Chosen();
  // A size without area is refused, and sides that are too long are cut to kMaxCanvasSide below
  // instead of being refused.
  if (Size.Width <= 0 || Size.Height <= 0) return;
  if (TDrawWindow* W =
          Frame_.CreateDocument(std::min(Size.Width, kMaxCanvasSide), std::min(Size.Height, kMaxCanvasSide)))
    MarkSaved(*W);
  NewWindow_->StoreChosen();
}

void TDocumentCommands::Open() {
  const QString Chosen =
      AskFileName_({false, PathSetting(), QString(), DialogTitle("FileOpenItem"),
                    Filters({"Readable files (*.wpb *.wpe *.bmp *.jpg *.jpeg *.png *.ora)", kPictureFilter, kEventFilter,
                             kBmpFilter, kJpegFilter, kPngFilter, kOraFilter}),
                    QString()});
  if (Chosen.isEmpty()) return;
  StorePath(Chosen);
  OpenChosen(Chosen);
}

// Save works on whichever window is active, so the wanted one is activated first. If that does not
// take effect, the method gives up rather than save a different document.
bool TDocumentCommands::SaveDocument(TDrawWindow& Window) {
  if (auto* Sub = qobject_cast<QMdiSubWindow*>(Window.parentWidget())) Frame_.Area().setActiveSubWindow(Sub);
  if (Frame_.ActiveDrawWindow() != &Window) return false;
  return Save(false);
}

QString TDocumentCommands::DialogTitle(const char* MenuItem) const {
  // Reuses the menu item's text in the current language; "FileOpenItem" looks up the key
  // "QuilloraMain.FileOpenItem".
  return MenuCaptionText(Frame_.Text(std::string("QuilloraMain.") + MenuItem));
}

// Returns true only when the file was written and the window still exists. A cancelled question,
// an open stroke and a failed write all give false, so a caller can tell that the work is not
// saved yet.
bool TDocumentCommands::Save(bool AskName) {
  TDrawWindow* W = Frame_.ActiveDrawWindow();
  if (W->Engine().LocalStrokeOpen()) return false;
  TPaper& P = W->Paper();
  QString Name = QString::fromStdString(P.Name());
  if (AskName || !SavesByName(Name)) {
    Name = AskFileName_({true, PathSetting(), QString(), DialogTitle(AskName ? "FileSaveAsItem" : "FileSaveItem"),
                         Filters({kPictureFilter, kBmpFilter, kJpegFilter, kPngFilter, kOraFilter}), "wpb"});
    if (Name.isEmpty()) return false;
    // A name whose kind is not recognised gets the picture suffix appended, not replaced. The .ora
    // test is needed because that format is recognised separately.
    if (PictureKindOf(Name.toStdString()) == TPictureKind::Unknown && !IsOra(Name)) Name += ".wpb";
  }
  StorePath(Name);
  // The save runs an event loop, during which the window may be deleted. The guarded pointer then
  // turns null, and neither W nor P may be touched after that.
  const QPointer<TDrawWindow> Window(W);
  const TPictureResult Result = WriteInBackground(*W, Name);
  // Saved comes first in the test, so the user hears of the outcome even if the window is gone.
  if (!Saved(Result, Name) || !Window) return false;
  // A layered exchange file holds no recording: like a copy, the document
  // keeps its own name and its changed mark, unless that name is the file.
  if (IsOra(Name) && Name.toStdString() != P.Name()) return true;
  // The new name has to be in place before the caption is rebuilt from the document.
  P.SetName(Name.toStdString());
  W->UpdateCaption();
  MarkSaved(*W);
  return true;
}

// Writes a flat picture beside the document: the document's name, caption and saved mark stay as
// they were.
void TDocumentCommands::SaveCopy() {
  TDrawWindow* W = Frame_.ActiveDrawWindow();
  if (W->Engine().LocalStrokeOpen()) return;
  TPaper& P = W->Paper();
  const QString Proposed =
      P.Name() == kNoNameDocument ? QString() : QFileInfo(QString::fromStdString(P.Name())).completeBaseName();
  QString Name = AskFileName_(
      {true, PathSetting(), Proposed, DialogTitle("FileSaveCopyItem"), Filters({kBmpFilter, kJpegFilter, kPngFilter}), "bmp"});
  if (Name.isEmpty()) return;
  const TPictureKind Kind = PictureKindOf(Name.toStdString());
  // Only the three flat formats are accepted; "cat.wpb" becomes "cat.wpb.bmp", so a copy cannot
  // end up in another format.
  if (Kind != TPictureKind::Bmp && Kind != TPictureKind::Jpeg && Kind != TPictureKind::Png) Name += ".bmp";
  StorePath(Name);
  Saved(WriteInBackground(*W, Name), Name);
}

// Looks like a plain blocking call to its callers, yet events keep being handled until the writer
// is done. The snapshot is taken before that, so events handled during the save do not alter what
// is written.
TPictureResult TDocumentCommands::WriteInBackground(TDrawWindow& W, const QString& FileName) {
  auto Snapshot = std::make_unique<TDocumentSnapshot>(W.Paper(), LocalPacket(W));
  // Set before the loop starts, since Run and OpenRecent rely on it to refuse commands that arrive
  // meanwhile.
  Saving_ = true;
  QEventLoop Loop;
  // A range of 0 to 0 makes Qt show a busy bar; it stays that way until a percentage is known.
  QProgressDialog Progress(QString::fromStdString(Frame_.Text("msgSavingImage")), QString(), 0, 0, &Frame_);
  Progress.setCancelButton(nullptr);
  // Without these two settings the dialog would reset and hide itself on reaching 100, which can
  // be before the file is finished.
  Progress.setAutoReset(false);
  Progress.setAutoClose(false);
  TPictureResult Result;
  {
    // Declared before Job and so destroyed after it: input stays blocked until the writer thread
    // has been joined.
    const TInputPause Pause;
    // The writer may finish before Loop.exec is reached. Its callback is queued to this thread and
    // delivered only when events are handled, so the quit is not lost.
    TBackgroundSave Job(std::move(Snapshot), FileName.toStdString(), Preferences_.JpegQuality,
                        [&Loop] { Loop.quit(); });
    // Shown once the save has taken a while; a kind that cannot tell how
    // far it is shows a busy bar.
    const auto Update = [&] {
      // A value of -1 means that the format reports no progress, and the bar keeps its busy range.
      if (const int32_t Percent = Job.Percent(); Percent >= 0) {
        Progress.setMaximum(100);
        Progress.setValue(Percent);
      }
    };
    // Declared after Job and Update, which their handlers use by reference, so the timers are gone
    // before either of those is.
    QTimer Show, Poll;
    Show.setSingleShot(true);
    QObject::connect(&Show, &QTimer::timeout, &Progress, [&] {
      // Brings the bar up to date before it is first seen. A save shorter than the 500 ms delay
      // ends without reaching this handler; a longer one is polled every 100 ms from here.
      Update();
      Progress.show();
      Poll.start(kProgressStepMs);
    });
    QObject::connect(&Poll, &QTimer::timeout, &Progress, Update);
    Show.start(kProgressDelayMs);
    Loop.exec();
    // Joins the writer, after which its result may be read from this thread.
    Result = Job.Wait();
  }
  Saving_ = false;
  return Result;
}

std::optional<float> TDocumentCommands::AskReplayScale() {
  TFormEventMul Dialog(&Frame_);
  // No value means that the user cancelled, which is different from any scale the dialog could
  // give.
  if (RunDialog_(Dialog) != QDialog::Accepted) return std::nullopt;
  return Dialog.Scale();
}

void TDocumentCommands::ImportEvents() {
  const QString Chosen =
      AskFileName_({false, PathSetting(), QString(), DialogTitle("EventImportItem"), kEventFilter, QString()});
  if (Chosen.isEmpty()) return;
  Frame_.OpenRecording(Chosen);
  StorePath(Chosen);
}

void TDocumentCommands::ExportEvents() {
  TDrawWindow* W = Frame_.ActiveDrawWindow();
  TDrawingEngine& E = W->Engine();
  if (E.LocalStrokeOpen()) return;
  const QString Name = QString::fromStdString(E.Paper.Name());
  const QString Proposed = Name == kNoNameDocument ? QString() : QFileInfo(Name).completeBaseName() + ".wpe";
  QString Chosen = AskFileName_({true, PathSetting(), Proposed, DialogTitle("EventExportItem"), kEventFilter, "wpe"});
  if (Chosen.isEmpty()) return;
  // Appends to whatever was typed, so "cat.wpb" is exported as "cat.wpb.wpe" and does not land on
  // the picture file.
  if (PictureKindOf(Chosen.toStdString()) != TPictureKind::Events) Chosen += ".wpe";
  const TEngineResult Result = E.ExportEvents(Chosen.toStdString());
  if (!Result.Ok) {
    Failed("msgEventExportFailed", Chosen, Result.Detail.empty() ? Result.Message : Result.Detail);
    return;
  }
  Frame_.Inform(QString::fromStdString(Frame_.Text("msgEventFileExported")));
  StorePath(Chosen);
}

void TDocumentCommands::Timelapse() {
  TDrawWindow* W = Frame_.ActiveDrawWindow();
  TDrawingEngine& E = W->Engine();
  if (E.LocalStrokeOpen()) return;
  const QString Name = QString::fromStdString(E.Paper.Name());
  // Gives the proposed file name: "cat.wpb" leads to "cat.mp4", and an unnamed document to
  // "timelapse.mp4", both in the remembered folder.
  const QString Base = Name == kNoNameDocument ? QString("timelapse") : QFileInfo(Name).completeBaseName();
  TTimelapseDialog Dialog(Frame_.Language().Code(), QDir(PathSetting()).filePath(Base + ".mp4"), &Frame_);
  if (RunDialog_(Dialog) != QDialog::Accepted) return;
  const TTimelapseOptions Options = Dialog.Options();
  // A checked copy of the recording as it stands; the window goes on with its own.
  const TEventPacket& Source = E.Paper.Session() == 1 ? E.Recording : LocalPacket(*W);
  TEventPacket Ended, Recording;
  Ended.Memory().WriteBlock(Source.Memory().Memory(), Source.Memory().Size());
  // The end is written to the copy, because the live packet will go on receiving events after this
  // command.
  Ended.WriteEnd();
  // Used for messages and the remembered path: with no video file asked for, the frames folder
  // stands in for it.
  const QString Target = QString::fromStdString(Options.VideoFile.empty() ? Options.FramesFolder : Options.VideoFile);
  std::string Why;
  if (!Recording.CheckAndLoad(Ended.Memory(), &Why)) {
    Failed("msgSaveFailed", Target, Why);
    return;
  }
  QProgressDialog Progress(Dialog.windowTitle(), QString(), 0, 100, &Frame_);
  // The timelapse is made on this thread. Qt handles events in setValue when the dialog is modal,
  // which keeps the bar painted, while the modality keeps input from the other windows.
  Progress.setWindowModality(Qt::ApplicationModal);
  Progress.setCancelButton(nullptr);
  const TTimelapseResult Made = MakeTimelapse(Recording, Options, [&](int32_t Percent) { Progress.setValue(Percent); });
  Progress.reset();
  if (!Made.Ok) {
    Failed("msgSaveFailed", Target, Made.Error);
    return;
  }
  // A run that wrote only frames leaves the remembered folder unchanged.
  if (!Options.VideoFile.empty()) StorePath(Target);
  Frame_.Inform(QString::fromStdString(Frame_.Text("msgImageSaved")));
}

void TDocumentCommands::EditPreferences() {
  EnvWindow_->Prepare(Preferences_.JpegQuality);
  // The size has to be settled before centring, which uses it: a dialog 400 wide on a screen 1920
  // wide goes to x = 960 - 200 = 760.
  EnvWindow_->adjustSize();
  const QRect Screen = QGuiApplication::primaryScreen()->geometry();
  EnvWindow_->move(Screen.width() / 2 - EnvWindow_->width() / 2, Screen.height() / 2 - EnvWindow_->height() / 2);
  if (RunDialog_(*EnvWindow_) != QDialog::Accepted) return;
  Preferences_.JpegQuality = EnvWindow_->Quality();
  if (TDrawWindow* W = Frame_.ActiveDrawWindow()) {
    W->Paper().RecompositeAll();
    W->Paper().PaintWindow(W->PaperView());
  }
  Frame_.ReopenTablet();
}

// ---- edit commands ----

void TDocumentCommands::Copy() {
  TDrawWindow* W = Frame_.ActiveDrawWindow();
  TPaper& P = W->Paper();
  // The clipboard picture is read from the composite, so that is rebuilt from the layers first.
  // The whole picture is copied, not just the active layer.
  P.RecompositeAll();
  P.UpdatePreview();
  P.PaintWindow(W->PaperView());
  QGuiApplication::clipboard()->setImage(CompositeImage(P));
  W->RefreshView();
}

void TDocumentCommands::Paste() {
  TDrawWindow* W = Frame_.ActiveDrawWindow();
  if (!W->Engine().CanWriteEvents()) return;
  const QImage Picture = QGuiApplication::clipboard()->image();
  if (Picture.isNull()) {
    Frame_.Inform(QString::fromStdString(Frame_.Text("msgClipboardNotBitmap")));
    return;
  }
  // Asked only once a usable picture has been found, and before anything is changed, so that
  // declining leaves the document untouched.
  if (!Frame_.Ask(QString::fromStdString(Frame_.Text("msgNoExportAfterThis")))) return;
  const TWaitCursor Wait;
  // Brings any clipboard format to four bytes a pixel, which the row copy below depends on: a row
  // of 10 pixels is 40 bytes. Copying row by row avoids assuming that both images space their rows
  // alike.
  const QImage Pixels = Picture.convertToFormat(QImage::Format_RGB32);
  TTC Bitmap;
  Bitmap.SetSize(Pixels.width(), Pixels.height());
  for (int y = 0; y < Pixels.height(); ++y)
    std::memcpy(Bitmap.Row(y), Pixels.constScanLine(y), size_t(Pixels.width()) * 4);
  TPaper& P = W->Paper();
  TLayerMng& Layers = *P.Layers();
  const int32_t Active = Layers.ActiveIndex();
  // The area about to be covered is saved before the paste; afterwards the old pixels would no
  // longer be there to save.
  Layers.SaveUndoRect(Active, 0, 0, Bitmap.Width(), Bitmap.Height());
  Layers.PasteBitmap(Active, Bitmap);
  // No event is written for a paste, so the recording alone can no longer reproduce the picture;
  // this mark notes that.
  P.SetConverted(true);
  P.RecompositeAll();
  P.UpdatePreview();
  W->RefreshView();
  W->UpdateCaption();
  // The packet has not grown, so comparing sizes would miss the paste. The flag makes Changed
  // report it.
  MarkChanged(*W);
  Frame_.RefreshToolWindows();
}

// Common end of the canvas size and resolution commands, called after the event is written and the
// paper changed. Undo is dropped both in the recording and in the layers, so that a replay and the
// live document agree on what can be undone.
void TDocumentCommands::AfterGeometryChange(TDrawWindow& W) {
  TDrawingEngine& E = W.Engine();
  LocalPacket(W).WriteResetUndo();
  E.Paper.Layers()->ResetAllUndo();
  W.UpdateCaption();
  Frame_.FitDrawWindow(W);
  W.RedrawAll();
  Frame_.RefreshToolWindows();
  Frame_.Recorded(W);
}

void TDocumentCommands::CanvasSize() {
  TDrawWindow* W = Frame_.ActiveDrawWindow();
  TPaper& P = W->Paper();
  SizeWindow_->Prepare(P.Name(), P.Width(), P.Height());
  // The right to write events is checked after the dialog, because it may have changed while the
  // dialog was open.
  if (RunDialog_(*SizeWindow_) != QDialog::Accepted || !W->Engine().CanWriteEvents()) return;
  const int32_t Width = SizeWindow_->WidthBox().value(), Height = SizeWindow_->HeightBox().value();
  const int32_t Anchor = SizeWindow_->Anchor();
  if (!CanvasSizeFits(Width, Height)) return;
  const TWaitCursor Wait;
  // The event carries the same three values as the change below; if they differed, a replay would
  // produce another canvas.
  LocalPacket(*W).WriteCanvasSize(Width, Height, Anchor);
  P.ChangeCanvasSize(Width, Height, Anchor);
  AfterGeometryChange(*W);
}

void TDocumentCommands::Resolution() {
  TDrawWindow* W = Frame_.ActiveDrawWindow();
  TPaper& P = W->Paper();
  ResoWindow_->Prepare(P.Name(), P.Width(), P.Height());
  if (RunDialog_(*ResoWindow_) != QDialog::Accepted || !W->Engine().CanWriteEvents()) return;
  // The target comes from the dialog and is checked before the event is written, so a refused size
  // leaves no trace in the recording.
  const TSide Size = ResoWindow_->Target();
  if (!CanvasSizeFits(Size.Width, Size.Height)) return;
  const TWaitCursor Wait;
  LocalPacket(*W).WriteResolution(Size.Width, Size.Height);
  P.Rescale(Size.Width, Size.Height);
  AfterGeometryChange(*W);
}

void TDocumentCommands::PaperColour() {
  TDrawWindow* W = Frame_.ActiveDrawWindow();
  if (!W->Engine().CanWriteEvents()) return;
  // There is no colour dialog here: the brush's current colour becomes the paper's.
  const uint32_t Colour = Frame_.Brush().Colour;
  LocalPacket(*W).WritePaperColor(Colour);
  W->Paper().Layers()->SetPaperColor(Colour);
  W->FullRefresh(false);
  Frame_.RefreshToolWindows();
  Frame_.Recorded(*W);
}

// Each case pairs one event with the matching change to the live picture, and the shared steps
// after the switch close both. A new command needs both halves, or the recording and the picture
// part ways.
void TDocumentCommands::WholeCanvas(TCommand Command) {
  TDrawWindow* W = Frame_.ActiveDrawWindow();
  if (!W->Engine().CanWriteEvents()) return;
  const TWaitCursor Wait;
  TEventPacket& Packet = LocalPacket(*W);
  TPaper& P = W->Paper();
  TLayerMng& Layers = *P.Layers();
  // Stays true only for the three rotations; the flips and the negative leave the view where it
  // is.
  bool Recentre = true;
  switch (Command) {
    case TCommand::FlipVertical:
      Packet.WriteFlipV();
      Layers.FlipVisibleVertical();
      Recentre = false;
      break;
    case TCommand::Mirror:
      Packet.WriteMirror();
      Layers.FlipVisibleHorizontal();
      Recentre = false;
      break;
    case TCommand::Rotate180:
      Packet.WriteRotate180();
      Layers.Rotate180Visible();
      break;
    case TCommand::Negative:
      Packet.WriteNegative();
      Layers.NegateVisible();
      Recentre = false;
      break;
    case TCommand::RotateRight:
      Packet.WriteRotateRight();
      P.RotateCanvas(true);
      break;
    case TCommand::RotateLeft:
      Packet.WriteRotateLeft();
      P.RotateCanvas(false);
      break;
    // Leaves before the undo reset, so a command not handled here changes and records nothing.
    default: return;
  }
  Packet.WriteResetUndo();
  P.Layers()->ResetAllUndo();
  W->UpdateCaption();
  // Recomposites and brings the preview up to date (also after a left turn).
  W->FullRefresh(Recentre);
  Frame_.RefreshToolWindows();
  Frame_.Recorded(*W);
}

// ---- view and window commands ----

void TDocumentCommands::Zoom(bool In) {
  TDrawWindow* W = Frame_.ActiveDrawWindow();
  if (!W) return;
  const TDisplay& D = W->Paper().Display();
  // Zooming about the middle of the visible area keeps what the user is looking at in place.
  const TViewPoint C = D.ViewCenter(W->ClientSize().Width, W->ClientSize().Height);
  if (In && D.CanZoomIn()) W->ZoomInAt(false, C.X, C.Y);
  if (!In && D.CanZoomOut()) W->ZoomOutAt(false, C.X, C.Y);
}

void TDocumentCommands::Capture() {
  TDrawWindow* W = Frame_.ActiveDrawWindow();
  const QString Path = PathSetting();
  const QDir Folder(Path.isEmpty() ? Frame_.Folder().Path() : Path);
  const QDate Today = QDate::currentDate();
  const QString Stem = QString("%1-%2-%3-").arg(Today.year()).arg(Today.month()).arg(Today.day());
  QString Name;
  // Takes the first free number, so earlier captures are not overwritten. With numbers 0 and 1
  // present on 5 March 2024, the name is "2024-3-5-2.bmp"; month and day are not padded.
  for (int n = 0;; ++n) {
    Name = Folder.filePath(Stem + QString::number(n) + ".bmp");
    if (!QFileInfo::exists(Name)) break;
  }
  // The composite is what gets written, so it is brought up to date first.
  W->Paper().RecompositeAll();
  const TPictureResult Result = SaveCompositeBmp(W->Paper(), Name.toStdString());
  if (!Result.Ok) {
    Failed("msgSaveFailed", Name, Result.Detail.empty() ? Result.Message : Result.Detail);
    return;
  }
  Frame_.Inform(QString::fromStdString(Frame_.Text("msgCaptured")) + " - " + QDir::toNativeSeparators(Name));
}

void TDocumentCommands::ArrangeIcons() {
  // The minimised windows in a row along the bottom of the area.
  QMdiArea& Area = Frame_.Area();
  // The left edge of the next window: two minimised windows, each 160 wide, go to 0 and 160.
  // Windows that are not minimised take no room in the row.
  int X = 0;
  for (QMdiSubWindow* Sub : Area.subWindowList()) {
    if (!Sub->isMinimized()) continue;
    Sub->move(X, Area.viewport()->height() - Sub->height());
    X += Sub->width();
  }
}

void TDocumentCommands::MinimiseAll() {
  // The list is in creation order, so going backwards minimises the newest window first.
  const QList<QMdiSubWindow*> Subs = Frame_.Area().subWindowList();
  for (auto It = Subs.rbegin(); It != Subs.rend(); ++It) (*It)->showMinimized();
}

// ---- unsaved changes ----

void TDocumentCommands::MarkSaved(TDrawWindow& W) {
  // During a replay the packet's size is not yet a fair measure, so -1 is noted and Changed fills
  // in the real size later. Marking also clears an earlier paste.
  Marks_[&W] = {W.Engine().Replaying ? -1 : LocalPacket(W).Memory().Size(), false};
  Frame_.UpdateFrameCaption();
}

void TDocumentCommands::MarkChanged(TDrawWindow& W) {
  // The lookup creates an entry if the window has none yet; Changed reports such a window as
  // changed either way.
  Marks_[&W].Pasted = true;
  Frame_.UpdateFrameCaption();
}

// Entries are keyed by address. One left behind could be taken for the mark of a later window
// created at the same address.
void TDocumentCommands::Forget(TDrawWindow& W) { Marks_.erase(&W); }

bool TDocumentCommands::Changed(TDrawWindow& W) {
  auto It = Marks_.find(&W);
  // Documents no file holds: recovered work, sessions.
  if (It == Marks_.end()) return true;
  TSavedMark& Mark = It->second;
  if (Mark.Pasted) return true;
  // The size was left open by a replay. While it runs the document counts as unchanged; the first
  // call after it ends takes the size of that moment as the saved state.
  if (Mark.Bytes < 0) {
    if (W.Engine().Replaying) return false;
    Mark.Bytes = LocalPacket(W).Memory().Size();
  }
  // If 5000 bytes were noted and a stroke brings the packet to 5200, the document has changed. The
  // contents are not compared, only the sizes.
  return LocalPacket(W).Memory().Size() != Mark.Bytes;
}

}  // namespace quillora
