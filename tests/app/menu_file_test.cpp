// The File menu through the frame: new documents from the dialog's tabs,
// open, save, save copy and event export compared byte for byte with what
// quillora-cli writes for the same recording, images that ask first, the
// recent list, failures that name the file, and the unsaved-changes marker.
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/dialogs/new_document_dialog.h"
#include "app/dialogs/number_box.h"
#include "app/dialogs/replay_options_dialog.h"
#include "events/recovery_journal.h"
#include "file_size_limit.h"
#include "menu_fixture.h"

namespace quillora::test {
namespace {

// The crash journals left in the data folder.
int JournalsKept(const TDataFolder& Data) {
  // A folder that does not exist gives an empty list, so it counts as 0 as well.
  return int(QDir(Data.JournalFolder()).entryList({"*.wpj"}, QDir::Files).size());
}

using MenuFileTest = MenuTest;

TEST_F(MenuFileTest, NewDocumentFromEachTabStoresItsSize) {
  // Tabs 0 to 4 are covered here. The clipboard's tab stores its size under number 5 and has its
  // own test.
  for (int Tab = 0; Tab < 5; ++Tab) {
    SCOPED_TRACE(Tab);
    RunDialog = [Tab](QDialog& D) {
      auto& New = dynamic_cast<TNewWindow&>(D);
      New.SetTab(Tab);
      // Every tab starts at the default size the first time.
      EXPECT_EQ(New.Chosen().Width, 480);
      EXPECT_EQ(New.Chosen().Height, 320);
      // Each tab gets its own size, such as 103 x 203 on tab 3, so a value stored under the wrong
      // tab would show.
      New.WidthBox().setValue(100 + Tab);
      New.HeightBox().setValue(200 + Tab);
      return int(QDialog::Accepted);
    };
    Click("FileNewItem");
    TDrawWindow* W = Frame->ActiveDrawWindow();
    ASSERT_NE(W, nullptr);
    EXPECT_EQ(W->Paper().Width(), 100 + Tab);
    EXPECT_EQ(W->Paper().Height(), 200 + Tab);
    EXPECT_EQ(W->Paper().Name(), "NONAME");
    // Counted from the start of the stream: a new document holds its canvas event and nothing
    // else.
    EXPECT_EQ(OpcodesAfter(*W, 0), std::vector<uint16_t>{evNewCanvas});
    // Beside the tool windows, each further right and down.
    EXPECT_EQ(W->parentWidget()->pos(), Frame->DocumentRoom().topLeft() + QPoint(16 * Tab, 16 * Tab));
  }
  // The key ends in the tab's number, so tab 3 keeps 100 + 3 and tab 0 keeps 200 + 0.
  EXPECT_EQ(Settings.ReadInt("", "NewWidth3"), 103);
  EXPECT_EQ(Settings.ReadInt("", "NewHeight0"), 200);
  // The next time each tab shows what was chosen on it.
  RunDialog = [](QDialog& D) {
    auto& New = dynamic_cast<TNewWindow&>(D);
    New.SetTab(3);
    EXPECT_EQ(New.Chosen().Width, 103);
    EXPECT_EQ(New.Chosen().Height, 203);
    return int(QDialog::Rejected);
  };
  // The five documents from the loop are still open; a cancelled dialog must not add a sixth.
  const size_t Windows = Frame->DrawWindows().size();
  Click("FileNewItem");
  EXPECT_EQ(Frame->DrawWindows().size(), Windows);
}

TEST_F(MenuFileTest, ClipboardTabTakesThePicturesSizeOrFallsBack) {
  // Stored before the dialog opens, and unlike both the 480 x 320 default and the picture's size,
  // so the fallback can be told apart from either.
  StoreNewSize(Settings, 0, {321, 123});
  QImage Picture(640, 480, QImage::Format_RGB32);
  Picture.fill(Qt::white);
  QGuiApplication::clipboard()->setImage(Picture);
  RunDialog = [](QDialog& D) {
    auto& New = dynamic_cast<TNewWindow&>(D);
    New.SetTab(kClipboardTab);
    EXPECT_EQ(New.Tab(), kClipboardTab);
    return int(QDialog::Accepted);
  };
  Click("FileNewItem");
  ASSERT_NE(Frame->ActiveDrawWindow(), nullptr);
  EXPECT_EQ(Frame->ActiveDrawWindow()->Paper().Width(), 640);
  // An accepted clipboard size is remembered like a typed one, under the clipboard tab's number.
  EXPECT_EQ(Settings.ReadInt("", "NewHeight5"), 480);

  QGuiApplication::clipboard()->setText("no picture");
  RunDialog = [](QDialog& D) {
    auto& New = dynamic_cast<TNewWindow&>(D);
    New.SetTab(kClipboardTab);
    // Without a picture the clipboard tab cannot be chosen: the dialog lands on tab 0 and shows
    // the size stored for that tab.
    EXPECT_EQ(New.Tab(), 0);
    EXPECT_EQ(New.Chosen().Width, 321);
    EXPECT_EQ(New.Chosen().Height, 123);
    return int(QDialog::Rejected);
  };
  Click("FileNewItem");
}

TEST_F(MenuFileTest, SavedOpenedAndExportedFilesMatchTheCommandLine) {
  const std::string Recording = WriteDrawing("drawing.wpe");
  FileAnswer = QString::fromStdString(Recording);
  Click("EventImportItem");
  ReplayToEnd();
  TDrawWindow& W = *Frame->ActiveDrawWindow();
  // The folder of the last file used is remembered with its trailing slash.
  EXPECT_EQ(Settings.ReadString("", "Path"), Folder.Path().string() + "/");

  FileAnswer = Path("saved.wpb");
  Click("FileSaveAsItem");
  // Save As gives the document the new name, while the copies saved below leave it at saved.wpb.
  EXPECT_EQ(W.Paper().Name(), Folder / "saved.wpb");
  // Each dialog is titled by its command and proposes no wildcard for a name.
  EXPECT_EQ(FileQuestions.back().Title, MenuCaptionText(Frame->Text("QuilloraMain.FileSaveAsItem")));
  EXPECT_FALSE(FileQuestions.back().Proposed.contains('*'));
  FileAnswer = Path("copy.bmp");
  Click("FileSaveCopyItem");
  EXPECT_EQ(W.Paper().Name(), Folder / "saved.wpb");
  EXPECT_EQ(FileQuestions.back().Title, MenuCaptionText(Frame->Text("QuilloraMain.FileSaveCopyItem")));
  FileAnswer = Path("copy.png");
  Click("FileSaveCopyItem");
  FileAnswer = Path("exported.wpe");
  Click("EventExportItem");
  // The proposal is built from the document's current name with the extension changed, so
  // saved.wpb gives saved.wpe.
  EXPECT_EQ(FileQuestions.back().Proposed, "saved.wpe");

  // The command line renders from the first recording and not from the files saved above, so an
  // error in the frame's saving cannot carry over into the files it is compared with.
  for (const char* Out : {"cli.wpb", "cli.bmp", "cli.png", "cli.wpe"})
    ASSERT_EQ(Cli({"render", QString::fromStdString(Recording), Path(Out)}), 0) << Out;
  EXPECT_EQ(FileBytes(Folder / "saved.wpb"), FileBytes(Folder / "cli.wpb"));
  EXPECT_EQ(FileBytes(Folder / "copy.bmp"), FileBytes(Folder / "cli.bmp"));
  EXPECT_EQ(FileBytes(Folder / "copy.png"), FileBytes(Folder / "cli.png"));
  EXPECT_EQ(FileBytes(Folder / "exported.wpe"), FileBytes(Folder / "cli.wpe"));
  EXPECT_EQ(FileBytes(Folder / "exported.wpe"), FileBytes(Recording));

  // Reopened through the open dialog, the picture saves the same copy again.
  FileAnswer = Path("saved.wpb");
  Click("FileOpenItem");
  TDrawWindow& Reopened = *Frame->ActiveDrawWindow();
  // Opening a file that is already shown makes a second window, so W stays valid and separate.
  ASSERT_NE(&Reopened, &W);
  EXPECT_EQ(Reopened.Paper().Name(), Folder / "saved.wpb");
  // A .wpb carries its events along, so export stays possible, unlike after opening a plain image.
  EXPECT_TRUE(Enabled("File1", "EventExportItem"));
  FileAnswer = Path("again.bmp");
  Click("FileSaveCopyItem");
  EXPECT_EQ(FileBytes(Folder / "again.bmp"), FileBytes(Folder / "cli.bmp"));
  // Save writes to its own name without asking; the reopened recording
  // carries the undo reset of a loaded picture, as the command line's does.
  std::filesystem::rename(Folder / "saved.wpb", Folder / "first.wpb");
  // Both sides load the same picture, now first.wpb, and save it once. With saved.wpb moved away,
  // Save has to write that file anew, so the old bytes cannot pass for its output.
  ASSERT_EQ(Cli({"render", Path("first.wpb"), Path("cli-again.wpb")}), 0);
  const size_t Asked = FileQuestions.size();
  Click("FileSaveItem");
  EXPECT_EQ(FileQuestions.size(), Asked);
  EXPECT_EQ(FileBytes(Folder / "saved.wpb"), FileBytes(Folder / "cli-again.wpb"));
  EXPECT_EQ(Notices.back(), Frame->Text("msgImageSaved"));
}

TEST_F(MenuFileTest, ImagesAskFirstAndDisableTheEventExport) {
  const std::string Recording = WriteDrawing("drawing.wpe");
  for (const char* Name : {"picture.bmp", "picture.jpg", "picture.png"}) {
    SCOPED_TRACE(Name);
    ASSERT_EQ(Cli({"render", QString::fromStdString(Recording), Path(Name)}), 0);
    const size_t Windows = Frame->DrawWindows().size();
    // Emptied in each pass, so that the comparison below finds just the one question of this file.
    Questions.clear();
    Answer = false;
    FileAnswer = Path(Name);
    Click("FileOpenItem");
    EXPECT_EQ(Questions, std::vector<std::string>{Frame->Text("msgNoExportAfterThis")});
    EXPECT_EQ(Frame->DrawWindows().size(), Windows);
    // FileAnswer still names the image, so only the reply differs between the two attempts.
    Answer = true;
    Click("FileOpenItem");
    ASSERT_EQ(Frame->DrawWindows().size(), Windows + 1);
    TDrawWindow& W = *Frame->ActiveDrawWindow();
    EXPECT_EQ(W.Paper().Name(), Folder / Name);
    EXPECT_EQ(W.Paper().Width(), 160);
    EXPECT_TRUE(W.Paper().Converted());
    EXPECT_FALSE(Enabled("File1", "EventExportItem"));
    EXPECT_TRUE(Item("FileSaveItem")->isEnabled());
  }
  // Bytes that are no image: told so, with no question first.
  {
    // The inner block closes the stream, so the bytes are on disk before the file is opened.
    std::ofstream Noise(Folder / "noise.png", std::ios::binary);
    // A fixed formula gives the same noise in every run. It starts with 13 and then 252, which is
    // not how a PNG begins.
    for (int i = 0; i < 4096; ++i) Noise.put(char((i * 7919 + 13) & 0xFF));
  }
  Questions.clear();
  Notices.clear();
  FileAnswer = Path("noise.png");
  Click("FileOpenItem");
  EXPECT_TRUE(Questions.empty());
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_NE(Notices.back().find("noise.png"), std::string::npos);
}

TEST_F(MenuFileTest, ReplayOptionsGiveTheScaleOrOpenNothing) {
  const std::string Recording = WriteDrawing("drawing.wpe", 100, 60);
  // Cancelling the replay options cancels the whole import, although a file was already chosen.
  RunDialog = [](QDialog&) { return int(QDialog::Rejected); };
  FileAnswer = QString::fromStdString(Recording);
  Click("EventImportItem");
  EXPECT_TRUE(Frame->DrawWindows().empty());
  RunDialog = [](QDialog& D) {
    auto& Options = dynamic_cast<TFormEventMul&>(D);
    Options.Scaled().setChecked(true);
    Options.Factors().setCurrentIndex(2);  // 3.0
    return int(QDialog::Accepted);
  };
  Click("EventImportItem");
  ASSERT_NE(Frame->ActiveDrawWindow(), nullptr);
  // Three times 100 x 60. The canvas has its scaled size as soon as the window exists, so the
  // replay need not be finished here.
  EXPECT_EQ(Frame->ActiveDrawWindow()->Paper().Width(), 300);
  EXPECT_EQ(Frame->ActiveDrawWindow()->Paper().Height(), 180);
}

TEST_F(MenuFileTest, RecentFilesKeepTenAndDropWhatIsGone) {
  // Twelve files for ten places: the newest comes first, so file11 leads, file2 is last, and file0
  // and file1 have dropped out.
  for (int i = 0; i < 12; ++i) {
    const std::string Name = Folder / ("file" + std::to_string(i) + ".wpb");
    // The files have to exist, because the list drops missing ones. The temporary stream closes
    // the file at the end of the statement.
    std::ofstream(Name) << "x";
    Frame->Commands().Recent().Add(Name);
  }
  QStringList Files = Frame->Commands().RecentFiles();
  ASSERT_EQ(Files.size(), 10);
  EXPECT_EQ(Files.front(), Path("file11.wpb"));
  EXPECT_EQ(Files.back(), Path("file2.wpb"));
  std::filesystem::remove(Folder / "file5.wpb");
  // Asking for the list is what drops the missing file; removing it from the disk alone tells the
  // list nothing.
  Files = Frame->Commands().RecentFiles();
  EXPECT_EQ(Files.size(), 9);
  EXPECT_FALSE(Files.contains(Path("file5.wpb")));
  // The stored list closes the gap too. Counting from File0, the last of nine entries is File8,
  // and it holds file2.
  EXPECT_EQ(Settings.ReadString("Recent", "File8"), Folder / "file2.wpb");
  // A file listed already moves to the front and stays listed once.
  Frame->Commands().Recent().Add(Folder / "file7.wpb");
  Files = Frame->Commands().RecentFiles();
  EXPECT_EQ(Files.size(), 9);
  EXPECT_EQ(Files.front(), Path("file7.wpb"));
  EXPECT_EQ(Files.count(Path("file7.wpb")), 1);

  // Opening through the list moves the file to the front.
  const std::string Recording = WriteDrawing("drawing.wpe");
  ASSERT_TRUE(Frame->OpenByExtension(QString::fromStdString(Recording)));
  ReplayToEnd();
  FileAnswer = Path("kept.wpb");
  Click("FileSaveAsItem");
  // Saving under a new name enters the file in the list, just as opening does.
  EXPECT_EQ(Frame->Commands().RecentFiles().front(), Path("kept.wpb"));
  Frame->Commands().OpenRecent(Path("kept.wpb"));
  EXPECT_EQ(Frame->ActiveDrawWindow()->Paper().Name(), Folder / "kept.wpb");
}

TEST_F(MenuFileTest, CaptureTwiceCountsOnAndSavesTheComposite) {
  OpenCanvas(64, 48);
  // Captures go to the folder kept in this setting, so it is pointed at the test's own folder
  // before the clicks.
  Settings.WriteString("", "Path", Folder.Path().string() + "/");
  Click("CaptureSaveItem");
  Click("CaptureSaveItem");
  const QDate Today = QDate::currentDate();
  // The month and day are not padded: March gives 3 and not 03. The count follows the last dash.
  const QString Stem = QString("%1-%2-%3-").arg(Today.year()).arg(Today.month()).arg(Today.day());
  // The second capture finds 0 taken and counts on to 1, so the first picture is not overwritten.
  for (const QString& Name : {Stem + "0.bmp", Stem + "1.bmp"}) {
    EXPECT_TRUE(QFile::exists(Path(Name.toStdString()))) << Name.toStdString();
  }
  ASSERT_EQ(Notices.size(), 2u);
  EXPECT_EQ(QString::fromStdString(Notices[1]),
            QString::fromStdString(Frame->Text("msgCaptured")) + " - " + Path((Stem + "1.bmp").toStdString()));
  // The canvas is untouched, so rendering its recording gives the picture that the capture should
  // hold.
  ASSERT_EQ(Cli({"render", QString::fromStdString(Folder / "canvas.wpe"), Path("cli.bmp")}), 0);
  EXPECT_EQ(FileBytes(Folder / (Stem + "0.bmp").toStdString()), FileBytes(Folder / "cli.bmp"));
}

TEST_F(MenuFileTest, FailuresNameTheFileAndTheReason) {
  OpenCanvas(64, 48);
  // The folder is missing, so the write fails whatever rights the user running the test has.
  const QString Unwritable = Path("no-such-folder/picture.wpb");
  FileAnswer = Unwritable;
  Click("FileSaveAsItem");
  ASSERT_FALSE(Notices.empty());
  EXPECT_TRUE(QString::fromStdString(Notices.back()).startsWith(QString::fromStdString(Frame->Text("msgSaveFailed"))));
  EXPECT_TRUE(QString::fromStdString(Notices.back()).contains(Unwritable));
  // More than one line break means that the notice goes on beyond the message and the file's name,
  // which is where the reason stands.
  EXPECT_GT(QString::fromStdString(Notices.back()).count('\n'), 1);
  // A failed save leaves the document's old name, so a later Save does not aim at the path that
  // failed.
  EXPECT_EQ(Frame->ActiveDrawWindow()->Paper().Name(), Folder / "canvas.wpe");

  std::ofstream(Folder / "broken.wpb") << "WPB2 but nothing after it";
  FileAnswer = Path("broken.wpb");
  // Counted once here; the last check of the test uses it again, so none of the failures below may
  // open a window.
  const size_t Windows = Frame->DrawWindows().size();
  Click("FileOpenItem");
  EXPECT_EQ(Frame->DrawWindows().size(), Windows);
  EXPECT_TRUE(QString::fromStdString(Notices.back()).contains(Path("broken.wpb")));

  FileAnswer = Path("no-such-folder/events.wpe");
  Click("EventExportItem");
  EXPECT_TRUE(QString::fromStdString(Notices.back()).contains(FileAnswer));

  // What the open command cannot open is told, with the file's name.
  const std::pair<const char*, const char*> Refused[] = {{"notes.txt", "msgUnknownFormat"},
                                                         {"gone.wpb", "msgFileNotFound"}};
  // Only notes.txt is written. The other file has an extension the program opens but does not
  // exist, so the two reach different messages.
  std::ofstream(Folder / "notes.txt") << "words";
  for (const auto& [Name, Key] : Refused) {
    FileAnswer = Path(Name);
    Click("FileOpenItem");
    EXPECT_EQ(QString::fromStdString(Notices.back()),
              QString::fromStdString(Frame->Text(Key)) + "\n" + Path(Name)) << Name;
  }
  EXPECT_EQ(Frame->DrawWindows().size(), Windows);
}

TEST_F(MenuFileTest, CaptionMarksChangesAndOnlyChangedPicturesAsk) {
  RunDialog = [](QDialog&) { return int(QDialog::Accepted); };
  Click("FileNewItem");
  TDrawWindow* W = Frame->ActiveDrawWindow();
  ASSERT_NE(W, nullptr);
  // Qt puts its modified mark where the [*] stands. windowTitle returns the text with the
  // placeholder still in it, so the mark itself is checked through isWindowModified.
  EXPECT_EQ(Frame->windowTitle(), "Quillora1.1 - NONAME[*]");
  EXPECT_FALSE(Frame->isWindowModified());
  Click("NegaPosiItem");
  EXPECT_TRUE(Frame->isWindowModified());
  FileAnswer = Path("marked.wpb");
  // A document without a name cannot be saved in place, so Save asks for one as Save As does.
  Click("FileSaveItem");
  EXPECT_TRUE(FileQuestions.back().Proposed.isEmpty());  // an untitled picture proposes no name
  EXPECT_FALSE(Frame->isWindowModified());
  EXPECT_EQ(Frame->windowTitle(), "Quillora1.1 - marked.wpb[*]");

  // Unchanged: closes without a question.
  Questions.clear();
  Click("FileCloseItem");
  // The closed window leaves the frame's list only once pending events have run, so the count is
  // read after them.
  QApplication::processEvents();
  EXPECT_TRUE(Questions.empty());
  EXPECT_TRUE(Frame->DrawWindows().empty());
  EXPECT_EQ(Frame->windowTitle(), "Quillora1.1");

  // Changed: one question, and No keeps it.
  FileAnswer = Path("marked.wpb");
  Click("FileOpenItem");
  Click("HFlipItem");
  EXPECT_TRUE(Frame->isWindowModified());
  Answer = false;
  Click("FileCloseItem");
  EXPECT_EQ(Questions, std::vector<std::string>{Frame->Text("msgConfirmClose")});
  EXPECT_EQ(Frame->DrawWindows().size(), 1u);
  Answer = true;
  Click("FileCloseItem");
  // The questions are not cleared between the two attempts, so this is one for No and one for Yes.
  EXPECT_EQ(Questions.size(), 2u);
  QApplication::processEvents();
  EXPECT_TRUE(Frame->DrawWindows().empty());
}

// Both closing questions keep their texts and offer Save: the picture is
// saved (under a name asked for where it has none), then the window closes;
// a save that is cancelled keeps the window.
TEST_F(MenuFileTest, ClosingAChangedPictureOffersToSaveItFirst) {
  std::vector<std::string> Asked;
  // This local Answer hides the fixture's reply of the same name. The callback holds it by
  // reference, so assigning to it later changes what the next question is told.
  TQuilloraMain::TCloseAnswer Answer = TQuilloraMain::TCloseAnswer::Save;
  Frame->SetAskClose([&](const QString& Text) {
    Asked.push_back(Text.toStdString());
    return Answer;
  });
  RunDialog = [](QDialog&) { return int(QDialog::Accepted); };
  Click("FileNewItem");
  Click("NegaPosiItem");
  FileAnswer.clear();  // the save dialog cancelled
  Click("FileCloseItem");
  EXPECT_EQ(Asked, std::vector<std::string>{Frame->Text("msgConfirmClose")});
  // The user chose Save but gave no file name. Closing here would lose the work, so the window
  // stays.
  EXPECT_EQ(Frame->DrawWindows().size(), 1u);

  // The picture still has no name, so closing asks for the file again and this time gets one.
  FileAnswer = Path("closed.wpb");
  Click("FileCloseItem");
  QApplication::processEvents();
  EXPECT_TRUE(Frame->DrawWindows().empty());
  EXPECT_TRUE(std::filesystem::exists(Folder / "closed.wpb"));

  // The program's close: the same choice for every changed picture.
  Click("FileNewItem");
  Click("HFlipItem");
  // RunDialog still accepts, so a new changed picture is open. Keep makes close() return false,
  // and the program stays up.
  Answer = TQuilloraMain::TCloseAnswer::Keep;
  EXPECT_FALSE(Frame->close());
  EXPECT_EQ(Asked.back(), Frame->Text("msgConfirmExit"));
  Answer = TQuilloraMain::TCloseAnswer::Save;
  FileAnswer = Path("exit.wpb");
  EXPECT_TRUE(Frame->close());
  EXPECT_TRUE(std::filesystem::exists(Folder / "exit.wpb"));
  // Work that was saved on the way out needs no recovery, so its journal is removed.
  EXPECT_EQ(JournalsKept(TDataFolder(Path(""))), 0);
}

// A logout (SIGTERM) asks nothing and keeps the changed work: the next
// start brings it back.
TEST_F(MenuFileTest, ALogoutKeepsChangedWorkForTheNextStart) {
  RunDialog = [](QDialog&) { return int(QDialog::Accepted); };
  Click("FileNewItem");
  Click("NegaPosiItem");
  Frame->Step().Run();  // the journal takes the change
  Questions.clear();
  Frame->CloseForLogout();
  EXPECT_TRUE(Questions.empty());
  // Destroying the frame stands for the end of the process. The journal has to stay on disk here,
  // in contrast to an ordinary close.
  Frame.reset();
  EXPECT_EQ(JournalsKept(TDataFolder(Path(""))), 1);
  // Cleared so that the check below sees only what the second start reports.
  Notices.clear();
  MakeFrame();
  ASSERT_NE(Frame->ActiveDrawWindow(), nullptr);
  EXPECT_FALSE(Notices.empty());
  EXPECT_TRUE(Frame->isWindowModified());
}

TEST_F(MenuFileTest, RecoveredWorkStaysUnsavedAndOutOfTheRecentList) {
  // Recovery runs when a frame is made, so the old frame goes first and the file is in place
  // before the new one starts.
  DestroyFrame();
  TPaper Paper;
  TEventPacket Packet;
  ASSERT_TRUE(Paper.NewDocument("NONAME", 40, 30));
  // Paper and packet describe the same 40 x 30 canvas, since SavePicture takes the picture and its
  // events together.
  Packet.WriteNewCanvas(40, 30);
  ASSERT_TRUE(SavePicture(Paper, TDataFolder(Path("")).RecoveryFile().toStdString(), Packet).Ok);
  MakeFrame();
  ASSERT_NE(Frame->ActiveDrawWindow(), nullptr);
  // The recovered document does not take the recovery file's path as its name, so it counts as
  // untitled.
  EXPECT_EQ(Frame->ActiveDrawWindow()->Paper().Name(), "NONAME");
  EXPECT_TRUE(Frame->isWindowModified());
  EXPECT_TRUE(Frame->Commands().RecentFiles().isEmpty());
}

TEST_F(MenuFileTest, SaveAsAsksForANamedPictureTooAndNoSaveActsInsideAStroke) {
  // The canvas starts out named canvas.wpe, a recording, so the first Save As gives it a picture's
  // name.
  TDrawWindow& W = OpenCanvas(64, 48);
  FileAnswer = Path("named.wpb");
  Click("FileSaveAsItem");
  ASSERT_EQ(W.Paper().Name(), Folder / "named.wpb");
  // Named as a picture already: Save As still asks, and saves where told.
  FileQuestions.clear();
  FileAnswer = Path("other.wpb");
  Click("FileSaveAsItem");
  EXPECT_EQ(FileQuestions.size(), 1u);
  EXPECT_EQ(W.Paper().Name(), Folder / "other.wpb");
  ASSERT_TRUE(std::filesystem::exists(Folder / "other.wpb"));

  // Half a stroke: neither save writes its events, nor asks.
  const std::vector<char> Before = FileBytes(Folder / "other.wpb");
  // Pressed and moved but not released, which leaves the stroke open while the items are clicked.
  QTest::mousePress(&W, Qt::LeftButton, {}, WindowPoint(W, 10, 10));
  QTest::mouseMove(&W, WindowPoint(W, 40, 30));
  ASSERT_TRUE(W.Engine().LocalStrokeOpen());
  FileQuestions.clear();
  // A path is ready, so a save that did ask would leave inside.wpb behind and be noticed below.
  FileAnswer = Path("inside.wpb");
  for (const char* Item : {"FileSaveItem", "FileSaveAsItem"}) Click(Item);
  EXPECT_TRUE(FileQuestions.empty());
  EXPECT_EQ(FileBytes(Folder / "other.wpb"), Before);
  EXPECT_FALSE(std::filesystem::exists(Folder / "inside.wpb"));
  QTest::mouseRelease(&W, Qt::LeftButton, {}, WindowPoint(W, 50, 30));
  Click("FileSaveItem");
  EXPECT_NE(FileBytes(Folder / "other.wpb"), Before) << "the stroke is saved once it is whole";
}

TEST_F(MenuFileTest, AStartSaysWhatItRecoveredAndWhatNot) {
  DestroyFrame();
  const QString Journals = TDataFolder(Path("")).JournalFolder();
  ASSERT_TRUE(QDir().mkpath(Journals));
  // One journal whose second record has a flipped byte, and one that is no
  // journal at all.
  TEventPacket P;
  P.WriteNewCanvas(60, 40);
  WriteStroke(P, ExactBrush(0, 0, 0x203080), {{10, 10, 1}, {50, 30, 1}});
  // Copied before the second stroke goes into the same packet, so Kept is the canvas and the first
  // stroke: what recovery should bring back.
  const std::vector<uint8_t> Kept(P.Memory().Memory(), P.Memory().Memory() + P.Memory().Size());
  const std::string Damaged = QDir(Journals).filePath("a.wpj").toStdString();
  {
    // The block ends the journal's life, which closes the file and lets go of it before its bytes
    // are changed and a new frame looks for it.
    TRecoveryJournal J;
    ASSERT_TRUE(J.Start(Damaged, P, TJournalOrigin::FreshDocument, 60, 40, Folder / "sketch.wpb"));
    WriteStroke(P, ExactBrush(0, 0, 0xC02010), {{50, 10, 1}, {10, 30, 1}});
    ASSERT_TRUE(J.Append(P));
  }
  std::vector<char> Bytes = FileBytes(Damaged);
  // The third byte from the end lies in the record added last, so the first record stays whole.
  // The xor flips a single bit and leaves the length as it was.
  Bytes[Bytes.size() - 3] ^= 0x40;
  std::ofstream(Damaged, std::ios::binary | std::ios::trunc).write(Bytes.data(), std::streamsize(Bytes.size()));
  std::ofstream(QDir(Journals).filePath("b.wpj").toStdString()) << "not a journal at all";

  MakeFrame();
  // The damaged journal gives one window for its good part, and the file that is no journal gives
  // none.
  ASSERT_EQ(Frame->DrawWindows().size(), 1u);
  const TMyMemory& Recovered = Frame->ActiveDrawWindow()->Engine().Streams[0].Memory();
  EXPECT_EQ(std::vector<uint8_t>(Recovered.Memory(), Recovered.Memory() + Recovered.Size()), Kept)
      << "the damaged stroke is left out";
  // One notice tells of both files: the recovered picture by its bare file name, and the one that
  // could not be read.
  ASSERT_EQ(Notices.size(), 1u);
  const QString Notice = QString::fromStdString(Notices[0]);
  EXPECT_TRUE(Notice.contains(QString::fromStdString(Frame->Text("msgRecovered")) + "sketch.wpb")) << Notices[0];
  EXPECT_TRUE(Notice.contains(QString::fromStdString(Frame->Text("msgNotRecovered")))) << Notices[0];
  // Dealt with: the next start finds only the recovered picture's own journal.
  EXPECT_EQ(QDir(Journals).entryList({"*.wpj"}, QDir::Files).size(), 1);
}

TEST_F(MenuFileTest, TheRecoveryFileOpensUnlessAJournalBroughtItsDocumentBack) {
  // The journal's document: a canvas and two strokes; the recovery file was
  // saved after the first stroke, of the same document or of another one.
  for (const bool Same : {true, false}) {
    SCOPED_TRACE(Same ? "the same document" : "another document");
    // Each pass needs a fresh start, since the choice between journal and recovery file is made
    // while the frame is built.
    DestroyFrame();
    const QString Journals = TDataFolder(Path("")).JournalFolder();
    ASSERT_TRUE(QDir().mkpath(Journals));
    TEventPacket P;
    P.WriteNewCanvas(60, 40);
    WriteStroke(P, ExactBrush(0, 0, 0x203080), {{10, 10, 1}, {50, 30, 1}});
    TEventPacket Saved;
    // One row more in the first event makes it another document, although the stroke is the same.
    // With 40 the saved events are exactly the beginning of the journal's.
    Saved.WriteNewCanvas(60, Same ? 40 : 41);
    WriteStroke(Saved, ExactBrush(0, 0, 0x203080), {{10, 10, 1}, {50, 30, 1}});
    TPaper Paper;
    ASSERT_TRUE(Paper.NewDocument("NONAME", 60, Same ? 40 : 41));
    ASSERT_TRUE(SavePicture(Paper, TDataFolder(Path("")).RecoveryFile().toStdString(), Saved).Ok);
    {
      TRecoveryJournal J;
      ASSERT_TRUE(J.Start(QDir(Journals).filePath("a.wpj").toStdString(), P, TJournalOrigin::FreshDocument, 60, 40));
      // The journal goes one stroke further than the recovery file, so where both hold the same
      // document the journal has the later state.
      WriteStroke(P, ExactBrush(0, 0, 0xC02010), {{50, 10, 1}, {10, 30, 1}});
      ASSERT_TRUE(J.Append(P));
    }
    MakeFrame();
    // For the same document the recovery file would only open an older copy, so one window is
    // enough. For another document both are needed, or work would be lost.
    EXPECT_EQ(Frame->DrawWindows().size(), Same ? 1u : 2u);
  }
}

TEST_F(MenuFileTest, AJournalAnotherRunningProgramHoldsIsLeftAlone) {
  DestroyFrame();
  const QString Journals = TDataFolder(Path("")).JournalFolder();
  ASSERT_TRUE(QDir().mkpath(Journals));
  TEventPacket P;
  P.WriteNewCanvas(60, 40);
  WriteStroke(P, ExactBrush(0, 0, 0x203080), {{10, 10, 1}, {50, 30, 1}});
  const std::string Held = QDir(Journals).filePath("held.wpj").toStdString();
  // Lives until the end of the test, so the file is still held while the frame starts. The
  // journals in the tests above are let go in an inner block first.
  TRecoveryJournal Other;
  ASSERT_TRUE(Other.Start(Held, P, TJournalOrigin::FreshDocument, 60, 40));
  MakeFrame();
  EXPECT_TRUE(Frame->DrawWindows().empty());
  // The held journal is not reported as damaged either, since its owner is still using it.
  EXPECT_TRUE(Notices.empty());
  EXPECT_TRUE(std::filesystem::exists(Held));
}

TEST_F(MenuFileTest, AJournalThatCannotBeWrittenIsToldOnce) {
  TDrawWindow& W = OpenCanvas(120, 90);
  const QString Journals = Frame->Folder().JournalFolder();
  const QStringList Files = QDir(Journals).entryList({"*.wpj"}, QDir::Files);
  ASSERT_EQ(Files.size(), 1);
  // The size once the open document has its journal, before any stroke; the limit below is set
  // from it.
  const qint64 Written = QFileInfo(QDir(Journals).filePath(Files[0])).size();
  {
    // As on a full disk: nothing more fits.
    const TFileSizeLimit Full(rlim_t(Written) + 4);
    // Three whole strokes, 20 rows apart, each of which gives the journal something it cannot
    // store.
    for (int32_t i = 0; i < 3; ++i) {
      QTest::mousePress(&W, Qt::LeftButton, {}, WindowPoint(W, 10, 10 + 20 * i));
      QTest::mouseMove(&W, WindowPoint(W, 60, 20 + 20 * i));
      QTest::mouseRelease(&W, Qt::LeftButton, {}, WindowPoint(W, 100, 20 + 20 * i));
    }
  }
  // The strokes themselves still count as changes: a journal that fails does not stop the drawing.
  ASSERT_EQ(W.Engine().ChangeCount, 3);
  const std::string Told = Frame->Text("msgJournalFailed");
  // Finds the notices that begin with the message, so text after it does not matter and other
  // notices are not counted.
  const auto Telling = std::count_if(Notices.begin(), Notices.end(),
                                     [&](const std::string& N) { return N.rfind(Told, 0) == 0; });
  EXPECT_EQ(Telling, 1) << "told once, not at every stroke";
}

}  // namespace
}  // namespace quillora::test
