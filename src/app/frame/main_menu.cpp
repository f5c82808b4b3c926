/*
 * Builds the menu bar's menus and keeps enabled states and check marks in step with the program.
 * The constructor creates the items through AddMenu and AddItem, which bind their captions to the
 * language table and record each action with its command in CommandOf_. Choosing such an item runs
 * its command through TMenuCommands and then calls Update, which takes a fresh TMenuState and asks
 * ItemEnabled about each recorded action. Opening a menu made by AddMenu calls Update too. The
 * recent files are listed anew when their submenu opens.
 */
#include "app/frame/main_menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

#include "app/language/language.h"

namespace quillora {

namespace {

QString Fixed(std::string_view Text) { return QString::fromUtf8(Text.data(), qsizetype(Text.size())); }

bool IsAny(TCommand C, std::initializer_list<TCommand> List) {
  return std::find(List.begin(), List.end(), C) != List.end();
}

}  // namespace

bool ItemEnabled(TCommand C, const TMenuState& S) {
  using enum TCommand;
  // Document edits that rebuild or replace the picture: not while replaying,
  // not in a session, where every participant must apply the same events.
  if (IsAny(C, {Paste, CanvasSize, Resolution, PaperColour, FlipVertical, Mirror, Rotate180, Negative, RotateRight,
                RotateLeft}))
    return S.Active && !S.Replaying && !S.InSession;
  switch (C) {
    case Close: return S.Active;
    // A session or a replay blocks the three save commands, while Close above needs only an active
    // window.
    case Save:
    case SaveAs:
    case SaveCopy: return S.Active && !S.InSession && !S.Replaying;
    // A session lifts the other conditions. With Active and Converted set the result is false
    // outside a session and true inside one, even during a replay.
    case ExportEvents:
    case Timelapse: return S.Active && (S.InSession || (!S.Replaying && !S.Converted));
    // Unlike the edits above, undo stays available in a session.
    case Undo: return S.Active && !S.Replaying && S.CanUndo;
    case StopReplay: return S.Active && S.Replaying;
    // These ask for any drawing window, not an active one, so they stay enabled while windows
    // exist but none is active.
    case Copy:
    case ZoomIn:
    case ZoomOut:
    case Capture:
    case Cascade:
    case Tile:
    case Arrange:
    case MinimiseAll: return S.AnyWindow;
    default: return true;
  }
}

TMainMenu::TMainMenu(QMenuBar& Bar, TLanguage& Language, TMenuCommands& Commands)
    : QObject(&Bar), Bar_(Bar), Language_(Language), Commands_(Commands) {
  using enum TCommand;
  QMenu* FileMenu = AddMenu("File1");
  AddItem(FileMenu, "FileNewItem", New, Qt::CTRL | Qt::Key_N);
  AddItem(FileMenu, "FileOpenItem", Open, Qt::CTRL | Qt::Key_O);
  // Made directly and not through AddMenu, so Menu() does not find it, and opening it runs
  // FillRecent instead of Update.
  Recent_ = FileMenu->addMenu(QString());
  Recent_->setObjectName("FileRecentItem");
  Language_.Bind(Recent_, "QuilloraMain.FileRecentItem", [this](const QString& Text) { Recent_->setTitle(Text); });
  connect(Recent_, &QMenu::aboutToShow, this, [this] { FillRecent(); });
  // The submenu's own action is not in CommandOf_, so Update passes it by; its state is set here
  // each time the File menu opens.
  connect(FileMenu, &QMenu::aboutToShow, this,
          [this] { Recent_->menuAction()->setEnabled(!Commands_.RecentFiles().isEmpty()); });
  AddItem(FileMenu, "FileCloseItem", Close, Qt::CTRL | Qt::Key_W);
  FileMenu->addSeparator();
  AddItem(FileMenu, "FileSaveItem", Save, Qt::CTRL | Qt::Key_S);
  AddItem(FileMenu, "FileSaveAsItem", SaveAs, Qt::CTRL | Qt::Key_A);
  AddItem(FileMenu, "FileSaveCopyItem", SaveCopy, Qt::CTRL | Qt::Key_Y);
  FileMenu->addSeparator();
  AddItem(FileMenu, "EventImportItem", ImportEvents);
  AddItem(FileMenu, "EventExportItem", ExportEvents);
  AddItem(FileMenu, "TimelapseItem", Timelapse);
  FileMenu->addSeparator();
  AddItem(FileMenu, "EnvWinItem", Preferences);
  FileMenu->addSeparator();
  AddItem(FileMenu, "FileExitItem", Exit, Qt::CTRL | Qt::Key_Q);

  QMenu* EditMenu = AddMenu("Edit1");
  AddItem(EditMenu, "UndoItem", Undo, Qt::CTRL | Qt::Key_Z);
  EditMenu->addSeparator();
  AddItem(EditMenu, "CopyItem", Copy, Qt::CTRL | Qt::Key_C);
  AddItem(EditMenu, "PasteItem", Paste, Qt::CTRL | Qt::Key_V);
  EditMenu->addSeparator();
  AddItem(EditMenu, "PaperResizeItem", CanvasSize);
  AddItem(EditMenu, "PaperResolutionItem", Resolution);
  AddItem(EditMenu, "PaperColorItem", PaperColour);
  EditMenu->addSeparator();
  AddItem(EditMenu, "VFlipItem", FlipVertical);
  AddItem(EditMenu, "HFlipItem", Mirror);
  AddItem(EditMenu, "Rotate180Item", Rotate180);
  AddItem(EditMenu, "NegaPosiItem", Negative);
  EditMenu->addSeparator();
  AddItem(EditMenu, "RotateRightItem", RotateRight);
  AddItem(EditMenu, "RotateLeftItem", RotateLeft);

  // The zoom keys are the drawing window's own (their captions show them).
  QMenu* ShowMenu = AddMenu("Show1");
  AddItem(ShowMenu, "ZoomInItem", ZoomIn);
  AddItem(ShowMenu, "ZoomOutItem", ZoomOut);
  ShowMenu->addSeparator();
  // Qt flips the mark of a checkable item on a click. The Update after Run then sets it from the
  // reported state, so the program has the last word.
  AddItem(ShowMenu, "EventWaitItem", EventWait)->setCheckable(true);
  AddItem(ShowMenu, "EventStopItem", StopReplay);
  ShowMenu->addSeparator();
  AddItem(ShowMenu, "CaptureSaveItem", Capture);

  QMenu* WindowMenu = AddMenu("Window1");
  AddItem(WindowMenu, "WindowCascadeItem", Cascade);
  AddItem(WindowMenu, "WindowTileItem", Tile);
  AddItem(WindowMenu, "WindowArrangeItem", Arrange);
  AddItem(WindowMenu, "WindowMinimizeItem", MinimiseAll);
  WindowMenu->addSeparator();
  AddItem(WindowMenu, "ShowAllToolItem", ShowAllTools);
  AddItem(WindowMenu, "DefaultToolPosItem", DefaultToolPositions);
  WindowMenu->addSeparator();
  // Update looks these items up by the same names and uses the result directly, so a name changed
  // here must be changed there too.
  for (auto [Name, Command] : {std::pair{"ToolWinItem", ToolsWindow}, std::pair{"ColorWinItem", ColourWindow},
                               std::pair{"BrushWinItem", BrushWindow}, std::pair{"PreviewWinItem", PreviewWindow},
                               std::pair{"LayerWinItem", LayerWindow}})
    AddItem(WindowMenu, Name, Command)->setCheckable(true);

  QMenu* HelpMenu = AddMenu("Help1");
  AddItem(HelpMenu, "N24", Help);
  HelpMenu->addSeparator();
  QAction* KoreanItem = AddItem(HelpMenu, "JapaneseItem", Korean);
  QAction* EnglishItem = AddItem(HelpMenu, "EnglishItem", English);
  // Captions that stay in every language.
  KoreanItem->setText(Fixed(kCaptionKoreanItem));
  EnglishItem->setText(Fixed(kCaptionEnglishItem));
  // No action group ties the two together; Update marks the one that matches the current language.
  for (QAction* A : {KoreanItem, EnglishItem}) A->setCheckable(true);
  // Must come last: Update looks up items by name, and all of them have to exist by then.
  Update();
}

QMenu* TMainMenu::AddMenu(const char* Name) {
  QMenu* Menu = Bar_.addMenu(QString());
  Menu->setObjectName(Name);
  Menus_[Name] = Menu;
  Language_.Bind(Menu, "QuilloraMain." + std::string(Name), [Menu](const QString& Text) { Menu->setTitle(Text); });
  connect(Menu, &QMenu::aboutToShow, this, [this] { Update(); });
  return Menu;
}

QAction* TMainMenu::AddItem(QMenu* Menu, const char* Name, TCommand Command, QKeySequence Keys) {
  QAction* A = Menu->addAction(QString());
  A->setObjectName(Name);
  if (!Keys.isEmpty()) A->setShortcut(Keys);
  Language_.Bind(A, "QuilloraMain." + std::string(Name), [A](const QString& Text) { A->setText(Text); });
  Items_[Name] = A;
  CommandOf_[A] = Command;
  // A shortcut can run the command without a menu opening, so the states are refreshed after the
  // run as well. Qt ignores the shortcut of a disabled action, which makes the enabled state
  // govern the keys too.
  connect(A, &QAction::triggered, this, [this, Command] {
    Commands_.Run(Command);
    Update();
  });
  return A;
}

QAction* TMainMenu::Item(const std::string& Name) const {
  auto It = Items_.find(Name);
  return It == Items_.end() ? nullptr : It->second;
}

QMenu* TMainMenu::Menu(const std::string& Name) const {
  auto It = Menus_.find(Name);
  return It == Menus_.end() ? nullptr : It->second;
}

// Needs the Help menu, before which it inserts itself, so it can be called only after the
// constructor has made that one. This menu is not connected to Update, and whoever fills it looks
// after the states of its items.
QMenu& TMainMenu::NetworkMenu() {
  if (!Network_) {
    Network_ = new QMenu(&Bar_);
    Network_->setObjectName("NetworkItem");
    Bar_.insertMenu(Menu("Help1")->menuAction(), Network_);
    Menus_["NetworkItem"] = Network_;
    Language_.Bind(Network_, "QuilloraMain.NetworkItem", [this](const QString& Text) { Network_->setTitle(Text); });
  }
  return *Network_;
}

void TMainMenu::Update() {
  const TMenuState State = Commands_.MenuState();
  for (auto [A, Command] : CommandOf_) A->setEnabled(ItemEnabled(Command, State));
  Item("EventWaitItem")->setChecked(State.EventWait);
  Item("JapaneseItem")->setChecked(State.Language == TLanguage::kKorean);
  Item("EnglishItem")->setChecked(State.Language == TLanguage::kEnglish);
  // Tool window visibility is not part of TMenuState, so it is asked for window by window.
  for (auto [Name, Kind] :
       {std::pair{"ToolWinItem", TToolWindowKind::Tools}, std::pair{"ColorWinItem", TToolWindowKind::Colour},
        std::pair{"BrushWinItem", TToolWindowKind::Brush}, std::pair{"PreviewWinItem", TToolWindowKind::Preview},
        std::pair{"LayerWinItem", TToolWindowKind::Layer}})
    Item(Name)->setChecked(Commands_.ToolWindowVisible(Kind));
}

void TMainMenu::FillRecent() {
  // Clearing deletes the actions the submenu owns, and their connections with them.
  Recent_->clear();
  for (const QString& FileName : Commands_.RecentFiles()) {
    QAction* A = Recent_->addAction(FileName);
    // The name is captured by value, because the list it comes from is gone by the time the item
    // is clicked.
    connect(A, &QAction::triggered, this, [this, FileName] {
      Commands_.OpenRecent(FileName);
      Update();
    });
  }
}

}  // namespace quillora
