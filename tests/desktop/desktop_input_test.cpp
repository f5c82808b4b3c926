// A person's first minutes, through the keyboard and the mouse: the example
// replayed, saved under a name through the file dialog, drawn on and saved
// again; an image opened with its question; a dialog, then the hand.
#include "desktop_fixture.h"

namespace quillora::test {
namespace {

class DesktopInputTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    StartDesktop({1280, 800});
  }

  // The next log line holding Text, after the one found last.
  bool Next(TRunningProgram& Program, const QString& Text) {
    return Program.WaitForAnswer([&Text](const QString& Line) { return Line.contains(Text); }, Deadline).has_value();
  }
  // The information box shown last, closed with Return.
  bool DismissMessage(TRunningProgram& Program, const QString& Text) {
    if (!Next(Program, "message: " + Text) || !WaitForWindow(Program.Process(), "Quillora1\\.1")) return false;
    Key("Return");
    return WaitForNoWindow(Program.Process(), "Quillora1\\.1");
  }
  // Names File in the file dialog titled Title and accepts it.
  bool ChooseFile(TRunningProgram& Program, const QString& Title, const QString& File) {
    if (!WaitForWindow(Program.Process(), Title)) return false;
    Key("ctrl+a");
    Type(File);
    Key("Return");
    return WaitForNoWindow(Program.Process(), Title);
  }
  // A short stroke across the middle of the document window.
  void Stroke(TRunningProgram& Program, QPoint Offset = {}) {
    const QRect Window = DocumentWindow(Program).value_or(QRect());
    const QPoint Middle = Window.center() + Offset;
    Drag(Middle - QPoint(60, 10), Middle + QPoint(60, 10));
  }
  // Waits until Area of the screen differs from Before.
  bool ScreenChanges(const QImage& Before, const QRect& Area) {
    return WaitUntil([&] { return ChangedPixels(Before, Screenshot(), Area) > 0; });
  }
};

TEST_F(DesktopInputTest, SavedAsThroughTheDialogThenDrawnOnAndSavedAgainHoldsOneStrokeMore) {
  if (IsSkipped() || HasFatalFailure()) return;
  auto Program = StartProgram({QUILLORA_EXAMPLES_DIR "/tour.wpe"});
  // The replay options come first; Return replays at the recorded size.
  ASSERT_TRUE(WaitForWindow(Program->Process(), ".*이벤트 재생옵션.*")) << Program->Output().toStdString();
  Key("Return");
  ASSERT_TRUE(Next(*Program, "tool windows placed")) << Program->Output().toStdString();
  // The caption with the time and no percentage: the replay has ended.
  ASSERT_TRUE(Program->WaitForLine(
      [](const QString& L) { return L.contains("document caption:") && L.endsWith("[ms]>") && !L.contains("[%]"); },
      Deadline));

  // Ctrl is let go only inside the dialog, as a person does; the strokes after it still draw.
  const QString Saved = Path("saved.wpb");
  ASSERT_TRUE(Chord(Program->Process(), "ctrl", "a", "SaveAs")) << Program->Output().toStdString();
  ASSERT_TRUE(ChooseFile(*Program, "SaveAs", Saved)) << Program->Output().toStdString();
  ASSERT_TRUE(DismissMessage(*Program, "Saved image.")) << Program->Output().toStdString();
  const int Strokes = Info(Saved, "strokes");
  ASSERT_GT(Strokes, 0);

  Stroke(*Program);
  Key("ctrl+s");
  ASSERT_TRUE(DismissMessage(*Program, "Saved image.")) << Program->Output().toStdString();
  EXPECT_EQ(Info(Saved, "strokes"), Strokes + 1);

  // Saved as it stands: a logout closes it without a question.
  Program->Process().terminate();
  EXPECT_EQ(Program->WaitForExit(Deadline), 0) << Program->Output().toStdString();
}

TEST_F(DesktopInputTest, AnImageOpenedWithCtrlOTakesAStrokeThatALogoutKeeps) {
  if (IsSkipped() || HasFatalFailure()) return;
  const QString Image = Rendered(QUILLORA_EXAMPLES_DIR "/tour.wpe", "tour.png");
  ASSERT_FALSE(Image.isEmpty());
  auto Program = StartProgram({});
  ASSERT_TRUE(Next(*Program, "tool windows placed")) << Program->Output().toStdString();
  ASSERT_TRUE(Chord(Program->Process(), "ctrl", "o", "Open")) << Program->Output().toStdString();
  ASSERT_TRUE(ChooseFile(*Program, "Open", Image)) << Program->Output().toStdString();
  // The question comes once the file is known to open; Yes is its default.
  ASSERT_TRUE(Next(*Program, "question: After this event")) << Program->Output().toStdString();
  ASSERT_TRUE(WaitForWindow(Program->Process(), "Quillora1\\.1"));
  Key("Return");
  ASSERT_TRUE(Next(*Program, "document window:")) << Program->Output().toStdString();
  ASSERT_TRUE(WaitForNoWindow(Program->Process(), "Quillora1\\.1"));

  const QRect Window = *DocumentWindow(*Program);
  const QImage Before = Screenshot();
  Stroke(*Program);
  EXPECT_TRUE(ScreenChanges(Before, QRect(Window.center() - QPoint(60, 20), QSize(120, 40))));

  // A logout asks nothing and keeps the changed picture; the next start brings it back.
  Program->Process().terminate();
  ASSERT_EQ(Program->WaitForExit(Deadline), 0) << Program->Output().toStdString();
  EXPECT_EQ(QDir(DataFile("journals")).entryList({"*.wpj"}, QDir::Files).size(), 1);
  auto Again = StartProgram({});
  EXPECT_TRUE(Again->WaitForLine("message: " + QString::fromUtf8("前回異常終了"), Deadline)) << Again->Output().toStdString();
}

TEST_F(DesktopInputTest, AfterADialogHeldSpaceMovesTheViewAndDrawsNothingAndThePenDrawsAgain) {
  if (IsSkipped() || HasFatalFailure()) return;
  const QString Picture = Rendered(QUILLORA_EXAMPLES_DIR "/tour.wpe", "tour.wpb");
  ASSERT_FALSE(Picture.isEmpty());
  const int Strokes = Info(Picture, "strokes");
  auto Program = StartProgram({Picture});
  ASSERT_TRUE(Next(*Program, "tool windows placed")) << Program->Output().toStdString();
  // Zoomed in, so the view has room to move.
  const QRect Window = *DocumentWindow(*Program);
  Xdotool({"mousemove", QString::number(Window.center().x()), QString::number(Window.center().y())});
  Key("F5");
  Key("F5");
  ASSERT_TRUE(Next(*Program, "200%")) << Program->Output().toStdString();

  // A modal dialog opened and closed with the keyboard, Ctrl let go inside it.
  ASSERT_TRUE(Chord(Program->Process(), "ctrl", "n", "New")) << Program->Output().toStdString();
  Key("Escape");
  ASSERT_TRUE(WaitForNoWindow(Program->Process(), "New"));

  const QImage Before = Screenshot();
  Drag(Window.center() - QPoint(80, 0), Window.center() + QPoint(80, 0), "space");
  EXPECT_TRUE(ScreenChanges(Before, QRect(Window.center() - QPoint(100, 100), QSize(200, 200))));
  Key("ctrl+s");
  ASSERT_TRUE(DismissMessage(*Program, "Saved image.")) << Program->Output().toStdString();
  EXPECT_EQ(Info(Picture, "strokes"), Strokes);

  Stroke(*Program);
  Key("ctrl+s");
  ASSERT_TRUE(DismissMessage(*Program, "Saved image.")) << Program->Output().toStdString();
  EXPECT_EQ(Info(Picture, "strokes"), Strokes + 1);
}

}  // namespace
}  // namespace quillora::test
