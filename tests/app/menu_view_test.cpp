// The Show and Window menus: zoom steps to their ends, the arrangements of
// the drawing windows, and the help window.
#include <QMdiArea>
#include <QMdiSubWindow>

#include "menu_fixture.h"

namespace quillora::test {
namespace {

using MenuViewTest = MenuTest;

TEST_F(MenuViewTest, ZoomItemsStepToTheEndsOfTheRange) {
  TDrawWindow& W = OpenCanvas(120, 90);
  const TDisplay& D = W.Paper().Display();
  Click("ZoomInItem");
  EXPECT_EQ(D.ZoomIndex, 1);
  for (int i = 0; i < 20; ++i) Click("ZoomInItem");
  EXPECT_EQ(D.ZoomIndex, kMaxZoomIndex);
  for (int i = 0; i < 20; ++i) Click("ZoomOutItem");
  EXPECT_EQ(D.ZoomIndex, kMinZoomIndex);
  EXPECT_TRUE(QString::fromStdString(W.Paper().CaptionText()).contains(D.ZoomText()));
}

TEST_F(MenuViewTest, WindowArrangementsMoveEveryDrawingWindow) {
  OpenCanvas(120, 90);
  OpenCanvas(80, 60);
  OpenCanvas(60, 40);
  const QList<QMdiSubWindow*> Subs = Frame->Area().subWindowList();
  ASSERT_EQ(Subs.size(), 3);
  Click("WindowTileItem");
  // Tiled windows do not overlap.
  EXPECT_FALSE(Subs[0]->geometry().intersects(Subs[1]->geometry()));
  const QSize Before = Subs[0]->size();
  Click("WindowCascadeItem");
  EXPECT_NE(Subs[0]->pos(), Subs[1]->pos());
  // Each keeps its picture in view: no window shrinks to its title bar.
  EXPECT_EQ(Subs[0]->size(), Before.boundedTo(Frame->DocumentRoom().size()));
  for (QMdiSubWindow* Sub : Subs) EXPECT_GE(Sub->height(), TQuilloraMain::kLeastDrawWindow.height());
  EXPECT_TRUE(Subs[0]->geometry().intersects(Subs[1]->geometry()));
  Click("WindowMinimizeItem");
  for (QMdiSubWindow* Sub : Subs) EXPECT_TRUE(Sub->isMinimized());
  // An icon dragged away comes back into the row.
  Subs[1]->move(50, 10);
  Click("WindowArrangeItem");
  const int Bottom = Frame->Area().viewport()->height();
  for (QMdiSubWindow* Sub : Subs) EXPECT_EQ(Sub->geometry().bottom() + 1, Bottom);
  EXPECT_FALSE(Subs[0]->geometry().intersects(Subs[1]->geometry()));
}

TEST_F(MenuViewTest, DocumentCaptionFollowsALanguageSwitch) {
  Frame->SetLanguage(TLanguage::kKorean);
  TDrawWindow& W = OpenCanvas(120, 90);
  const std::string Korean = Frame->Language().Text("msgReplayFinished");
  ASSERT_NE(W.windowTitle().toStdString().find(Korean), std::string::npos) << W.windowTitle().toStdString();
  Frame->SetLanguage(TLanguage::kEnglish);
  EXPECT_EQ(W.windowTitle().toStdString().find(Korean), std::string::npos) << W.windowTitle().toStdString();
  EXPECT_EQ(W.windowTitle().toStdString(), W.Paper().CaptionText());
}

TEST_F(MenuViewTest, HelpItemShowsTheShortcutHelp) {
  Click("N24");
  QWidget* Help = nullptr;
  for (QWidget* W : QApplication::topLevelWidgets())
    if (W->objectName() == "EzHelpWindow" && W->isVisible()) Help = W;
  EXPECT_NE(Help, nullptr);
}

}  // namespace
}  // namespace quillora::test
