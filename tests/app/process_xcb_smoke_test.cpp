// The program as users run it: the xcb platform under a real X server. It
// opens the tour recording, replays it, and closes through its normal path;
// a missing X server, X tool or platform package fails here.
#include <QFile>
#include <QRegularExpression>

#include "process_fixture.h"

namespace quillora::test {
namespace {

class XcbSmokeTest : public ProcessTest {
 protected:
  // Runs a short X tool to its end; its exit code, or -1.
  int Run(const QString& Tool, const QStringList& Args) {
    TRunningProgram P(Tool, Args, Env);
    return P.WaitForExit(Deadline).value_or(-1);
  }
  // Return for whatever window has the keyboard: the questions the program
  // asks (the replay scale, the close confirmation) take their default.
  void PressReturn() { Run("xdotool", {"key", "Return"}); }
};

TEST_F(XcbSmokeTest, ReplaysTheTourAndClosesNormally) {
  // -displayfd picks a free display and names it on standard output.
  TRunningProgram Server("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, Env,
                         TRunningProgram::TEnding::Terminated);
  static const QRegularExpression Number("^[0-9]+$");
  const std::optional<QString> Display =
      Server.WaitForLine([](const QString& Line) { return Number.match(Line).hasMatch(); }, Deadline);
  ASSERT_TRUE(Display) << "Xvfb did not start: " << Server.Output().toStdString();
  Env.insert("DISPLAY", ":" + *Display);
  Env.insert("QT_QPA_PLATFORM", "xcb");

  auto Program = Start(ProgramPath(), {QUILLORA_EXAMPLES_DIR "/tour.wpe"});
  // Opening the recording asks for its replay scale before start-up ends.
  ASSERT_TRUE(Program->WaitForLine([](const QString& Line) { return Line.contains("quillora.frame: started"); },
                                   Deadline, [this] { PressReturn(); }))
      << Program->Output().toStdString();
  const auto ReplayEnded = [](const QString& Line) {
    return Line.startsWith("quillora.frame: document caption:") && Line.endsWith("[ms]>") && !Line.contains("[%]");
  };
  ASSERT_TRUE(Program->WaitForLine(ReplayEnded, Deadline)) << Program->Output().toStdString();

  // A real X window carries the frame's own caption, with the document's
  // name (Qt's leader window is named after the program alone).
  TRunningProgram Tree("xwininfo", {"-root", "-tree"}, Env);
  ASSERT_EQ(Tree.WaitForExit(Deadline), 0);
  static const QRegularExpression FrameTitle(R"("Quillora1\.1 - tour\.wpe\*?")");
  EXPECT_TRUE(FrameTitle.match(Tree.Output()).hasMatch()) << Tree.Output().toStdString();

  // SIGTERM closes without a question: settings written, and the replayed
  // example, which its file holds, leaves no recovery files.
  Program->Process().terminate();
  std::optional<int> Exit;
  while (!Exit && !Deadline.hasExpired()) {
    PressReturn();
    Exit = Program->WaitForExit(QDeadlineTimer(std::min<qint64>(Deadline.remainingTime(), 300)));
    if (Program->Process().state() == QProcess::NotRunning) break;
  }
  EXPECT_EQ(Exit, 0) << Program->Output().toStdString();
  EXPECT_TRUE(QFile::exists(SettingsFile()));
  EXPECT_FALSE(QFile::exists(DataFile("$$$tmp.wpb")));

  Server.Process().terminate();
  EXPECT_TRUE(Server.WaitForExit(Deadline));
}

}  // namespace
}  // namespace quillora::test
