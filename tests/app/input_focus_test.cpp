// The keyboard as the program's windows share it: held keys and the tools
// they lend are given back when the keyboard goes to a modal box or another
// window, keys typed into a dialog stay there, and the frame's shortcuts
// and tool keys work wherever the keyboard is among its own windows.
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "app/frame/tool_windows.h"
#include "app/windows/tools_window.h"
#include "app/windows/tool_mode.h"
#include "frame_fixture.h"

namespace quillora::test {
namespace {

class InputFocusTest : public FrameTest {
 protected:
  int32_t Recorded(TDrawWindow& W) { return W.Engine().Streams[0].Memory().Size(); }

  // A stroke across the picture, every event with the given modifiers; true when it was recorded.
  bool Stroke(TDrawWindow& W, Qt::KeyboardModifiers Modifiers = {}) {
    const int32_t Before = Recorded(W);
    QTest::mousePress(&W, Qt::LeftButton, Modifiers, WindowPoint(W, 20, 20));
    for (const QPoint To : {WindowPoint(W, 40, 25), WindowPoint(W, 60, 30)}) {
      QMouseEvent Move(QEvent::MouseMove, To, W.mapToGlobal(To), Qt::NoButton, Qt::LeftButton, Modifiers);
      QApplication::sendEvent(&W, &Move);
    }
    QTest::mouseRelease(&W, Qt::LeftButton, Modifiers, WindowPoint(W, 60, 30));
    return Recorded(W) > Before;
  }

  // A modal box over the frame, shown and closed again.
  void ModalBox() {
    QDialog Box(Frame.get());
    Box.setWindowModality(Qt::ApplicationModal);
    Box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Box));
    Box.close();
  }
};

// The shortcut's key press comes here; its release goes to the box it
// opened, and the frame never sees it.
TEST_F(InputFocusTest, KeyHeldWhenAModalBoxOpensNoLongerBlocksStrokes) {
  TDrawWindow& W = OpenCanvas(100, 80);
  for (Qt::Key Key : {Qt::Key_Control, Qt::Key_Shift, Qt::Key_S}) {
    QTest::keyPress(&W, Key);
    ModalBox();
    EXPECT_TRUE(Stroke(W)) << Key;
  }
}

// Pointer events carry the modifiers' state, whatever became of the key events.
TEST_F(InputFocusTest, ModifierStateComesFromEachPointerEvent) {
  TDrawWindow& W = OpenCanvas(100, 80);
  Frame->KeyState().Press(Qt::Key_Control);
  EXPECT_TRUE(Stroke(W));
  EXPECT_FALSE(Stroke(W, Qt::ControlModifier));
  EXPECT_FALSE(Stroke(W, Qt::AltModifier));
  EXPECT_TRUE(Stroke(W));
}

TEST_F(InputFocusTest, KeyboardLeavingTheProgramsWindowsGivesBackTheHand) {
  TDrawWindow& W = OpenCanvas(100, 80);
  const Qt::CursorShape Pen = Frame->CursorFor(TToolCursor::Point2).shape();
  struct TLeave {
    const char* Name;
    std::function<void()> Go;
  } Ways[] = {
      {"modal box", [this] { ModalBox(); }},
      {"menu",
       [this] {
         QMenu Menu(Frame.get());
         Menu.addAction("item");
         Menu.popup(Frame->mapToGlobal(QPoint(20, 20)));
         QTRY_VERIFY(Menu.isVisible());
         Menu.close();
       }},
      {"other window",
       [this] {
         QDialog Other;
         auto* Field = new QLineEdit(&Other);
         Other.show();
         Other.activateWindow();
         Field->setFocus();
         ASSERT_TRUE(QTest::qWaitForWindowActive(&Other));
         QTRY_VERIFY(Field->hasFocus());
       }},
  };
  for (const TLeave& Way : Ways) {
    Frame->activateWindow();
    W.setFocus();
    QTest::keyPress(&W, Qt::Key_Space);
    ASSERT_EQ(Frame->ToolMode().HandState(), TDragState::Armed) << Way.Name;
    Way.Go();
    EXPECT_EQ(Frame->ToolMode().HandState(), TDragState::Off) << Way.Name;
    EXPECT_FALSE(Frame->KeyState().Down(Qt::Key_Space)) << Way.Name;
    EXPECT_EQ(W.cursor().shape(), Pen) << Way.Name;
  }
}

TEST_F(InputFocusTest, KeysTypedIntoADialogsFieldStayThere) {
  TDrawWindow& W = OpenCanvas(100, 80);
  QDialog Dialog(Frame.get());
  auto* Field = new QLineEdit(&Dialog);
  (new QVBoxLayout(&Dialog))->addWidget(Field);
  Dialog.setWindowModality(Qt::ApplicationModal);
  Dialog.show();
  Dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog));
  Field->setFocus();
  const uint8_t Row = Frame->Brush().BrushTool;
  QTest::keyClicks(Field, "120");
  QTest::keyClick(Field, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Field->selectedText(), "120");
  QTest::keyClicks(Field, "asdf");
  EXPECT_EQ(Field->text(), "asdf");
  EXPECT_TRUE(FileQuestions.empty());
  EXPECT_EQ(Frame->Brush().BrushTool, Row);
  EXPECT_EQ(Frame->ToolMode().Tool(), kToolPen);
  Dialog.close();
  EXPECT_TRUE(Stroke(W));
}

TEST_F(InputFocusTest, ToolKeysAndTabWorkOverAClickedToolWindow) {
  OpenCanvas(100, 80);
  QWidget* Tools = &Frame->ToolsWindow();
  QWidget* Brush = &Frame->ToolWindows().Window(TToolWindowKind::Brush);
  for (QWidget* Window : {Brush, Tools}) {
    Window->show();
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window));
    QTest::mouseClick(Window, Qt::LeftButton, {}, QPoint(5, 5));
    QWidget* Focus = QApplication::focusWidget() ? QApplication::focusWidget() : Window;
    QTest::keyClick(Focus, Qt::Key_N);
    EXPECT_EQ(Frame->ToolMode().Tool(), kToolLine);
    QTest::keyClick(Focus, Qt::Key_B);
    EXPECT_EQ(Frame->ToolMode().Tool(), kToolPen);
    // A tap of Tab between two steps hides the tool windows at the next
    // step, and another shows them again.
    QTest::keyClick(Focus, Qt::Key_Tab);
    Clock += 1000;
    Frame->Step().Run();
    EXPECT_FALSE(Frame->ToolWindowsShown());
    Frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame.get()));
    QTest::keyClick(Frame->ActiveDrawWindow(), Qt::Key_Tab);
    Clock += 1000;
    Frame->Step().Run();
    EXPECT_TRUE(Frame->ToolWindowsShown());
  }
}

// A box opened during a drag takes the button's release; the next move says the button is up.
TEST_F(InputFocusTest, ButtonReleasedElsewhereEndsTheStroke) {
  TDrawWindow& W = OpenCanvas(100, 80);
  QTest::mousePress(&W, Qt::LeftButton, {}, WindowPoint(W, 20, 20));
  for (const auto& [To, Buttons] : {std::pair{WindowPoint(W, 40, 20), Qt::LeftButton},
                                    std::pair{WindowPoint(W, 60, 40), Qt::NoButton}}) {
    QMouseEvent Move(QEvent::MouseMove, To, W.mapToGlobal(To), Qt::NoButton, Buttons, Qt::NoModifier);
    QApplication::sendEvent(&W, &Move);
  }
  EXPECT_FALSE(W.ButtonHeld);
  EXPECT_FALSE(W.Engine().LocalStrokeOpen());
  const int32_t After = Recorded(W);
  const QPoint Hover = WindowPoint(W, 80, 60);
  QMouseEvent Move(QEvent::MouseMove, Hover, W.mapToGlobal(Hover), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&W, &Move);
  EXPECT_EQ(Recorded(W), After);
  EXPECT_TRUE(Stroke(W));
}

TEST_F(InputFocusTest, CtrlWClosesTheDocumentWindow) {
  TDrawWindow& W = OpenCanvas(100, 80);
  QTest::keyClick(&W, Qt::Key_W, Qt::ControlModifier);
  QTRY_VERIFY(Frame->DrawWindows().empty());
}

}  // namespace
}  // namespace quillora::test
