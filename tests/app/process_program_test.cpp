// The program as separate processes: one instance per user, settings kept
// across a restart, and no completed stroke lost when the process is killed.
#include <QDir>
#include <QFile>
#include <QImage>
#include <csignal>

#include "app/language/language.h"
#include "app/language/language_table.h"
#include "app/platform/data_folder.h"
#include "app/platform/qt_settings_store.h"
#include "events/event_packet.h"
#include "process_fixture.h"

namespace quillora::test {
namespace {

// Programs begun with Start() get a copy of the same Env, so within one test they act as one user:
// the settings and journals one process leaves are what the next one finds. Another test has other
// folders, and its journal count begins at zero.
class ProgramProcessTest : public ProcessTest {
 protected:
  // A recording of nothing but a new canvas and the end event. A failed export marks the test as
  // failed but still returns the path, so the caller runs on.
  QString WriteCanvas(const QString& Name, int32_t Width, int32_t Height) {
    TEventPacket P;
    P.WriteNewCanvas(Width, Height);
    P.WriteEnd();
    const QString File = Path(Name);
    EXPECT_TRUE(P.ExportFile(File.toStdString()));
    return File;
  }
  // Journal files in the program's per-user folder.
  int Journals() const {
    // A folder not made yet lists as empty, so the count is 0 both before the first journal and
    // after the last is gone.
    return int(QDir(DataFile(TDataFolder::kJournalFolderName)).entryList({"*.wpj"}, QDir::Files).size());
  }
};

TEST_F(ProgramProcessTest, SecondInstanceHandsItsFileToTheFirstAndExits) {
  // A picture file opens without a question the test could not answer.
  const QString Canvas = Path("handed.wpb");
  ASSERT_FALSE(qEnvironmentVariable("QUILLORA_CLI").isEmpty()) << "QUILLORA_CLI names quillora-cli (ctest sets it)";
  auto Render = Start(qEnvironmentVariable("QUILLORA_CLI"), {"render", WriteCanvas("handed.wpe", 120, 90), Canvas});
  // An empty optional never equals 0, so a crash, a failed start or the deadline fails here just
  // as a nonzero code does.
  ASSERT_EQ(Render->WaitForExit(Deadline), 0) << Render->Output().toStdString();
  auto First = Start(ProgramPath());
  // The second start must wait for this line; sooner, there might be no running instance to take
  // the file.
  ASSERT_TRUE(First->WaitForLine("quillora.frame: started", Deadline)) << First->Output().toStdString();

  auto Second = Start(ProgramPath(), {Canvas});
  EXPECT_EQ(Second->WaitForExit(Deadline), 0) << Second->Output().toStdString();
  // WaitForExit has read the output to its end, so a missing line here really was never printed.
  EXPECT_FALSE(Second->Output().contains("started")) << "the second instance built a frame of its own";

  // Each WaitForLine looks from the first line again, so these two lines may come in either order.
  EXPECT_TRUE(First->WaitForLine("quillora.frame: caption: OK", Deadline)) << First->Output().toStdString();
  const std::optional<QString> Opened = First->WaitForLine("\"" + Canvas + "\"", Deadline);
  ASSERT_TRUE(Opened) << First->Output().toStdString();
  EXPECT_TRUE(Opened->startsWith("quillora.frame: document caption:")) << Opened->toStdString();
  EXPECT_EQ(First->Process().state(), QProcess::Running);
}

TEST_F(ProgramProcessTest, PlacementLanguageAndToolWindowComeBackAfterARestart) {
  // The locale alone would choose Korean, so English can only come from the settings.
  Env.insert("LANG", "ko_KR.UTF-8");
  // Env is copied when a program starts, so LANG has to be set before this. The six numbers are
  // left, top, width, height, then the tool window's X and Y, as in Expected below.
  auto Probe = Start(ProbePath(), {"settings", "40", "30", "620", "410", "500", "70"});
  ASSERT_EQ(Probe->WaitForExit(Deadline), 0) << Probe->Output().toStdString();
  ASSERT_TRUE(QFile::exists(SettingsFile()));

  auto Program = Start(ProgramPath());
  ASSERT_TRUE(Program->WaitForLine("quillora.frame: started", Deadline)) << Program->Output().toStdString();
  // What is written from here on is what the restarted program holds.
  ASSERT_TRUE(QFile::remove(SettingsFile()));
  Program->Process().terminate();
  // Death by SIGTERM itself would be a crash exit and give no code; 0 means the program took the
  // signal and closed normally.
  ASSERT_EQ(Program->WaitForExit(Deadline), 0) << Program->Output().toStdString();

  const TQtSettingsStore Written(SettingsFile());
  EXPECT_EQ(Written.ReadBool("", "Maximized"), false);
  const std::pair<const char*, int32_t> Expected[] = {{"WinLeft", 40},  {"WinTop", 30}, {"WinWidth", 620},
                                                      {"WinHeight", 410}, {"ToolX", 500}, {"ToolY", 70}};
  for (const auto& [Name, Value] : Expected) EXPECT_EQ(Written.ReadInt("", Name), Value) << Name;
  EXPECT_EQ(Written.ReadBool("", std::string(kLanguageSettingName)), false);
}

TEST_F(ProgramProcessTest, KilledAfterStrokesTheNextStartRecoversEveryCompletedStroke) {
  const QString Canvas = WriteCanvas("journal.wpe", 200, 150);
  auto Drawing = Start(ProbePath(), {"draw", Canvas, "6"});
  const std::optional<QString> Blank = Drawing->WaitForLine("blank ", Deadline);
  const std::optional<QString> Drawn = Drawing->WaitForLine("drawn ", Deadline);
  ASSERT_TRUE(Blank && Drawn) << Drawing->Output().toStdString();
  // With equal hashes, a recovery that brought back only the blank canvas would pass too.
  // section(' ', 1) is all after the first space: "drawn ab12" gives "ab12".
  ASSERT_NE(Blank->section(' ', 1), Drawn->section(' ', 1)) << "the strokes left no mark";
  ASSERT_EQ(Journals(), 1) << Drawing->Output().toStdString();
  ::kill(pid_t(Drawing->Process().processId()), SIGKILL);
  ASSERT_TRUE(Drawing->Process().waitForFinished(int(Deadline.remainingTime())));
  // Shows the kill ended it, not a normal close, which would have left no journal to recover.
  ASSERT_EQ(Drawing->Process().exitStatus(), QProcess::CrashExit);

  auto Recovering = Start(ProbePath(), {"recover"});
  ASSERT_EQ(Recovering->WaitForExit(Deadline), 0) << Recovering->Output().toStdString();
  const QString Notice = QString::fromUtf8(kTextRecoveryNotice.data(), qsizetype(kTextRecoveryNotice.size()));
  EXPECT_TRUE(Recovering->Output().contains("notice: " + Notice)) << Recovering->Output().toStdString();
  // Every completed stroke, and not the half one drawn after them.
  const QString Hash = Drawn->section(' ', 1);
  // Works on an ended program as well: the lines already read are searched before the state is
  // looked at.
  EXPECT_TRUE(Recovering->WaitForLine("recovered " + Hash, Deadline)) << Recovering->Output().toStdString();

  // A normal close leaves nothing to recover.
  EXPECT_EQ(Journals(), 0);
  EXPECT_FALSE(QFile::exists(DataFile(TDataFolder::kRecoveryFileName)));
}

TEST_F(ProgramProcessTest, AProbeLeftWaitingEndsWhenItsInputCloses) {
  // As when the test program that started it is killed.
  auto Drawing = Start(ProbePath(), {"draw", WriteCanvas("waiting.wpe", 80, 60), "1"});
  ASSERT_TRUE(Drawing->WaitForLine("drawn ", Deadline)) << Drawing->Output().toStdString();
  // The probe then reads end of file on its standard input. Exit code 0 shows it left by itself,
  // before the destructor's SIGKILL.
  Drawing->Process().closeWriteChannel();
  EXPECT_EQ(Drawing->WaitForExit(Deadline), 0) << Drawing->Output().toStdString();
}

TEST_F(ProgramProcessTest, KilledWithTwoChangedPicturesOneOfThemAnImageBothComeBack) {
  QImage Image(90, 70, QImage::Format_RGB32);
  Image.fill(QColor(200, 220, 90));
  const QString Png = Path("photo.png");
  ASSERT_TRUE(Image.save(Png));
  auto Drawing = Start(ProbePath(), {"draw", WriteCanvas("first.wpe", 200, 150), "3", Png, "5"});
  std::vector<QString> Drawn;
  // WaitForLine would return the first picture's line both times.
  for (int i = 0; i < 2; ++i) {
    // Each from after the one before.
    const std::optional<QString> Line =
        Drawing->WaitForAnswer([](const QString& L) { return L.startsWith("drawn "); }, Deadline);
    ASSERT_TRUE(Line) << Drawing->Output().toStdString();
    Drawn.push_back(Line->section(' ', 1));
  }
  // Were the hashes equal, one recovered picture would satisfy both checks below.
  ASSERT_NE(Drawn[0], Drawn[1]);
  ASSERT_EQ(Journals(), 2) << Drawing->Output().toStdString();
  ::kill(pid_t(Drawing->Process().processId()), SIGKILL);
  ASSERT_TRUE(Drawing->Process().waitForFinished(int(Deadline.remainingTime())));

  auto Recovering = Start(ProbePath(), {"recover"});
  ASSERT_EQ(Recovering->WaitForExit(Deadline), 0) << Recovering->Output().toStdString();
  const QString Output = Recovering->Output();
  for (const QString& Hash : Drawn) EXPECT_TRUE(Output.contains("recovered " + Hash)) << Output.toStdString();
  // The notice names what came back, in the program's language.
  const TLanguage Language;
  for (const char* Name : {"first.wpe", "photo.png"})
    EXPECT_TRUE(Output.contains(QString::fromStdString(Language.Text("msgRecovered")) + Name)) << Output.toStdString();
  EXPECT_EQ(Journals(), 0);
  // No name filter, unlike Journals(), so a leftover file with another ending is caught too.
  EXPECT_TRUE(QDir(DataFile(TDataFolder::kJournalFolderName)).entryList(QDir::Files).isEmpty());
}

}  // namespace
}  // namespace quillora::test
