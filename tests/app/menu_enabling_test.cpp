// The main menu's enabling rules as a user meets them: each menu opened with
// no window, an ordinary document, a replaying one and a networked one.
#include <QMdiArea>

#include "app/windows/tools_window.h"
#include "menu_fixture.h"

namespace quillora::test {
namespace {

// Checks which menu items are enabled for each state of the active document, and what the items do
// when clicked. A table pairs each state with item lists; Prepare builds the state in the frame,
// then the test opens four menus and compares each named action with the lists. The single tests
// after the table change one thing, such as the undo history, a running replay or the language,
// and read the items again. A mark or an enabled state is mostly read after Look or Enabled has
// visited the menu.
enum class TDocument { None, Ordinary, Replaying, Networked, Converted };

struct TEnablingCase {
  TDocument Document;
  const char* Name;
  // Items of File1, Edit1, Show1 and Window1 expected enabled; the others named below disabled.
  std::vector<std::string> EnabledItems;
  // An item in neither list is not checked at all, as with UndoItem in the Converted case.
  std::vector<std::string> DisabledItems;
};

// GoogleTest finds this overload by the argument's type and prints the case's name on a failure,
// where it would otherwise dump the object's bytes.
void PrintTo(const TEnablingCase& Case, std::ostream* Out) { *Out << Case.Name; }

// The names have to equal the actions' object names exactly. The test searches the lists for each
// action, so an entry that fits no action checks nothing.
const std::vector<std::string> kCanvasEdits = {
    "PasteItem", "PaperResizeItem", "PaperResolutionItem", "PaperColorItem",  "VFlipItem",
    "HFlipItem", "Rotate180Item",   "NegaPosiItem",        "RotateRightItem", "RotateLeftItem"};

// A is taken by value, so the shared lists stay as they are and calls can be nested. The lists are
// only searched, so order and duplicates do not matter.
std::vector<std::string> With(std::vector<std::string> A, const std::vector<std::string>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

class MenuEnablingTest : public MenuTest, public ::testing::WithParamInterface<TEnablingCase> {
 protected:
  // A failed ASSERT in here leaves only this method; the calling test still goes on to its checks.
  void Prepare(TDocument Document) {
    switch (Document) {
      // Returns at once, since without a window there is no active document to take the undo step
      // below.
      case TDocument::None: return;
      case TDocument::Ordinary: OpenCanvas(200, 150); break;
      case TDocument::Replaying: {
        // Long enough that it is still replaying when the menus open.
        ASSERT_TRUE(Frame->OpenByExtension(QString::fromStdString(WriteDrawing("long.wpe"))));
        ASSERT_TRUE(Frame->ActiveDrawWindow()->Engine().Replaying);
        break;
      }
      case TDocument::Networked: OpenCanvas(200, 150).Paper().SetSession(1); break;
      case TDocument::Converted: OpenCanvas(200, 150).Paper().SetConverted(true); break;
    }
    // The active layer has something to undo.
    if (Document != TDocument::Replaying) Frame->ActiveDrawWindow()->Paper().Layers()->SaveUndo(0);
  }
};

TEST_P(MenuEnablingTest, ItemsFollowTheActiveDocument) {
  const TEnablingCase& Case = GetParam();
  Prepare(Case.Document);
  for (const char* Menu : {"File1", "Edit1", "Show1", "Window1"}) {
    // The menu is opened before its actions are read, so the states compared are those a user
    // would see in it.
    Look(Menu);
    for (QAction* A : Frame->Menu().Menu(Menu)->actions()) {
      const std::string Name = A->objectName().toStdString();
      // Separators and other actions without an object name cannot be listed, so they are passed
      // over.
      if (Name.empty()) continue;
      SCOPED_TRACE(Menu + std::string(" ") + Name);
      const auto In = [&](const std::vector<std::string>& List) {
        return std::find(List.begin(), List.end(), Name) != List.end();
      };
      // Two separate checks instead of an else: an item in neither list passes unseen, and one put
      // in both by mistake fails one of them.
      if (In(Case.EnabledItems)) {
        EXPECT_TRUE(A->isEnabled());
      }
      if (In(Case.DisabledItems)) {
        EXPECT_FALSE(A->isEnabled());
      }
    }
  }
}

const std::vector<std::string> kAlways = {"FileNewItem",     "FileOpenItem",       "EventImportItem",
                                          "EnvWinItem",      "FileExitItem",       "EventWaitItem",
                                          "ShowAllToolItem", "DefaultToolPosItem", "ToolWinItem"};
// Disabled only in the None case; a replaying or networked document still allows these.
const std::vector<std::string> kWithWindow = {"FileCloseItem",  "CopyItem",          "ZoomInItem",
                                              "ZoomOutItem",    "CaptureSaveItem",   "WindowCascadeItem",
                                              "WindowTileItem", "WindowArrangeItem", "WindowMinimizeItem"};
// Follows kCanvasEdits in all the cases: enabled for the Ordinary and Converted documents,
// disabled for the other three.
const std::vector<std::string> kSaving = {"FileSaveItem", "FileSaveAsItem", "FileSaveCopyItem"};

// The last argument turns each case's name into the end of its test name, as in
// ItemsFollowTheActiveDocument/Replaying. GoogleTest requires these names to be unique and without
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Documents, MenuEnablingTest,
    ::testing::Values(TEnablingCase{TDocument::None, "None", kAlways,
                                    With(With(With(kWithWindow, kSaving), kCanvasEdits),
                                         {"UndoItem", "EventExportItem", "EventStopItem"})},
                      TEnablingCase{TDocument::Ordinary,
                                    "Ordinary",
                                    With(With(With(With(kAlways, kWithWindow), kSaving), kCanvasEdits),
                                         {"UndoItem", "EventExportItem"}),
                                    {"EventStopItem"}},
                      TEnablingCase{TDocument::Replaying, "Replaying",
                                    With(With(kAlways, kWithWindow), {"EventStopItem"}),
                                    With(With(kSaving, kCanvasEdits), {"UndoItem", "EventExportItem"})},
                      TEnablingCase{TDocument::Networked, "Networked",
                                    With(With(kAlways, kWithWindow), {"EventExportItem", "UndoItem"}),
                                    With(With(kSaving, kCanvasEdits), {"EventStopItem"})},
                      TEnablingCase{TDocument::Converted,
                                    "Converted",
                                    With(With(With(kAlways, kWithWindow), kSaving), kCanvasEdits),
                                    {"EventExportItem"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(MenuTest, UndoFollowsTheActiveLayersHistory) {
  OpenCanvas(100, 80);
  EXPECT_FALSE(Enabled("Edit1", "UndoItem"));
  TDrawWindow& W = *Frame->ActiveDrawWindow();
  W.FillActiveLayer();
  EXPECT_TRUE(Enabled("Edit1", "UndoItem"));
  // Measured after the fill, so the list below holds the undo's event alone.
  const int32_t Before = StreamSize(W);
  Click("UndoItem");
  EXPECT_EQ(OpcodesAfter(W, Before), std::vector<uint16_t>{evUndo});
  // The fill was the only step, so one undo uses up the history.
  EXPECT_FALSE(Enabled("Edit1", "UndoItem"));
}

TEST_F(MenuTest, DisabledItemsDoNothingThroughTheirKeys) {
  ASSERT_TRUE(Frame->OpenByExtension(QString::fromStdString(WriteDrawing("long.wpe"))));
  TDrawWindow& W = *Frame->ActiveDrawWindow();
  const int32_t Before = StreamSize(W);
  // The rules hold even for a stale enabled state.
  Item("VFlipItem")->setEnabled(true);
  // The action is enabled by now, so the command itself has to turn the click down while the
  // recording replays. A single recorded event would make the stream longer.
  Click("VFlipItem");
  EXPECT_EQ(StreamSize(W), Before);
}

TEST_F(MenuTest, StopReplayIsHonouredAndTheEditsComeBack) {
  ASSERT_TRUE(Frame->OpenByExtension(QString::fromStdString(WriteDrawing("long.wpe"))));
  TDrawWindow& W = *Frame->ActiveDrawWindow();
  ASSERT_TRUE(Enabled("Show1", "EventStopItem"));
  Click("EventStopItem");
  // The stop takes effect in the frame's steps and not in the click. The limit of 1000 makes a
  // stop that is never honoured fail below instead of hanging the test.
  for (int i = 0; i < 1000 && W.Engine().Replaying; ++i) Frame->Step().Run();
  ASSERT_FALSE(W.Engine().Replaying);
  EXPECT_FALSE(Enabled("Show1", "EventStopItem"));
  EXPECT_TRUE(Item("VFlipItem")->isEnabled());
}

TEST_F(MenuTest, EventWaitTogglesItsMarkAndTheFlag) {
  ASSERT_FALSE(Frame->EventWaitOn());
  Click("EventWaitItem");
  EXPECT_TRUE(Frame->EventWaitOn());
  EXPECT_TRUE(Item("EventWaitItem")->isChecked());
  Click("EventWaitItem");
  EXPECT_FALSE(Frame->EventWaitOn());
}

TEST_F(MenuTest, ToolWindowItemsToggleAndShowTheirMarks) {
  QWidget& Tools = Frame->ToolsWindow();
  // Shown first, so that the first click on the item is known to be the one that hides it.
  Tools.show();
  Look("Window1");
  EXPECT_TRUE(Item("ToolWinItem")->isChecked());
  Click("ToolWinItem");
  EXPECT_FALSE(Tools.isVisible());
  Look("Window1");
  EXPECT_FALSE(Item("ToolWinItem")->isChecked());
  // Show all tools leaves the tools window as it is.
  Click("ShowAllToolItem");
  EXPECT_FALSE(Tools.isVisible());
  Click("ToolWinItem");
  EXPECT_TRUE(Tools.isVisible());
  // Moved well away from where it stood, so that the reset has something to undo. The check only
  // asks that the window left this place, not where it went.
  Tools.move(Tools.pos() + QPoint(300, 200));
  const QPoint Moved = Tools.pos();
  Click("DefaultToolPosItem");
  EXPECT_NE(Tools.pos(), Moved);
}

TEST_F(MenuTest, LanguageItemsSwitchTheCaptionsAndMarkThemselves) {
  // Both languages are chosen in turn, so at least one click really changes the captions whichever
  // was active at the start.
  Click("EnglishItem");
  EXPECT_EQ(Frame->Menu().Menu("File1")->title(), "File(&F)");
  EXPECT_TRUE(Item("EnglishItem")->isChecked());
  EXPECT_FALSE(Item("JapaneseItem")->isChecked());
  Click("JapaneseItem");
  EXPECT_EQ(Frame->Menu().Menu("File1")->title(), QString::fromUtf8("파일(&F)"));
  EXPECT_TRUE(Item("JapaneseItem")->isChecked());
}

TEST_F(MenuTest, ShortcutsAreThoseOfTheMenuTable) {
  // Save As has Ctrl+A and Save Copy has Ctrl+Y, so neither key is free for selecting all or for a
  // redo.
  const std::pair<const char*, QKeySequence> Cases[] = {
      {"FileNewItem", QKeySequence(Qt::CTRL | Qt::Key_N)},    {"FileOpenItem", QKeySequence(Qt::CTRL | Qt::Key_O)},
      {"FileCloseItem", QKeySequence(Qt::CTRL | Qt::Key_W)},  {"FileSaveItem", QKeySequence(Qt::CTRL | Qt::Key_S)},
      {"FileSaveAsItem", QKeySequence(Qt::CTRL | Qt::Key_A)}, {"FileSaveCopyItem", QKeySequence(Qt::CTRL | Qt::Key_Y)},
      {"FileExitItem", QKeySequence(Qt::CTRL | Qt::Key_Q)},   {"UndoItem", QKeySequence(Qt::CTRL | Qt::Key_Z)},
      {"CopyItem", QKeySequence(Qt::CTRL | Qt::Key_C)},       {"PasteItem", QKeySequence(Qt::CTRL | Qt::Key_V)},
  };
  for (const auto& [Name, Keys] : Cases) EXPECT_EQ(Item(Name)->shortcut(), Keys) << Name;
}

TEST_F(MenuTest, DoubleClickOnTheEmptyAreaAsksForAFileToOpen) {
  // A QMdiArea is a scroll area whose mouse events arrive at its viewport, so the double click is
  // sent there and not to the area.
  QTest::mouseDClick(Frame->Area().viewport(), Qt::LeftButton, {}, QPoint(30, 30));
  ASSERT_EQ(FileQuestions.size(), 1u);
  EXPECT_FALSE(FileQuestions[0].Save);
  // No file was given as the answer, so the question is asked but nothing opens.
  EXPECT_TRUE(Frame->DrawWindows().empty());
}

}  // namespace
}  // namespace quillora::test
