// Sessions between separate program processes on 127.0.0.1: the frame
// probe hosting and joining through the network window, and quillora-cli
// members, each process with its own home and folders.
#include <QFile>
#include <csignal>

#include "events/drawing_engine.h"
#include "net/session_test_recordings.h"
#include "process_fixture.h"

namespace quillora::test {
namespace {

class SessionProcessTest : public ProcessTest {
 protected:
  // Whether the probe gave Answer to the command last sent to it, rather
  // than an answer of failure.
  bool Answers(TRunningProgram& Probe, const QString& Answer) {
    const std::optional<QString> Line = Probe.WaitForAnswer(
        [&Answer](const QString& L) {
          return L == Answer || L.startsWith("missed ") || L.endsWith(" failed") || L.startsWith("cannot ");
        },
        Deadline);
    EXPECT_EQ(Line.value_or("(no answer)").toStdString(), Answer.toStdString()) << Probe.Output().toStdString();
    return Line == Answer;
  }
  // A session command to a probe, and the answer it is to give.
  bool Tell(TRunningProgram& Probe, const QString& Command, const QString& Answer) {
    const bool Sent = Probe.Send(Command, Deadline);
    EXPECT_TRUE(Sent) << Command.toStdString();
    return Sent && Answers(Probe, Answer);
  }

  static QString Cli() { return qEnvironmentVariable("QUILLORA_CLI"); }

  // ALPHA hosts, BRAVO joins; false (with a failure) when either cannot.
  bool HostAndJoin() {
    const QString PortFile = Path("port.txt");
    Host = Start(ProbePath(), {"host", "ALPHA", PortFile, Path("alpha_events.wpe")}, UserEnvironment("alpha"));
    const std::optional<QString> Hosting =
        Host->WaitForAnswer([](const QString& L) { return L.startsWith("hosting "); }, Deadline);
    EXPECT_TRUE(Hosting) << Host->Output().toStdString();
    if (!Hosting) return false;
    QFile File(PortFile);
    EXPECT_TRUE(File.open(QIODevice::ReadOnly));
    Port = QString::fromUtf8(File.readAll()).trimmed();
    EXPECT_EQ(Port, Hosting->section(' ', 1));
    Member = Start(ProbePath(), {"join", "BRAVO", Port, Path("bravo_events.wpe")}, UserEnvironment("bravo"));
    const std::optional<QString> Joined =
        Member->WaitForAnswer([](const QString& L) { return L.startsWith("joined "); }, Deadline);
    EXPECT_EQ(Joined, "joined 1") << Member->Output().toStdString();
    return Joined && Tell(*Host, "wait BRAVO(127.0.0.1) が入場。現在2人。", "heard BRAVO(127.0.0.1) が入場。現在2人。");
  }

  // A cli member's line in its output.
  bool CliSays(TRunningProgram& Cli, const QString& Line) {
    const bool Said = Cli.WaitForLine([&Line](const QString& L) { return L == Line; }, Deadline).has_value();
    EXPECT_TRUE(Said) << Line.toStdString() << ":\n" << Cli.Output().toStdString();
    return Said;
  }

  std::unique_ptr<TRunningProgram> Host, Member;
  QString Port;
};

// The merged recording, replayed without a window, paints this picture,
// with marks of the first Drawing participants on their own two layers and
// none on those of the others.
void ExpectReplayPaints(const QString& Recording, const std::vector<uint8_t>& Picture, int32_t Drawing,
                        const std::string& Bmp) {
  SCOPED_TRACE(Recording.toStdString());
  TDrawingEngine Replay;
  ASSERT_EQ(RenderRecordingFile(Recording.toStdString(), Replay, Bmp), "");
  EXPECT_EQ(ReadFileBytes(Bmp), Picture);
  const TLayerMng& Layers = *Replay.Paper.Layers();
  for (int32_t P = 0; P < 4; ++P)
    EXPECT_EQ(Layers.LayerPixels(2 * P)->TileCount() + Layers.LayerPixels(2 * P + 1)->TileCount() > 0, P < Drawing)
        << "participant " << P;
}

TEST_F(SessionProcessTest, TwoProgramsAndACliMemberEndWithTheSamePicture) {
  ASSERT_FALSE(Cli().isEmpty()) << "QUILLORA_CLI names quillora-cli (ctest sets it)";
  ASSERT_TRUE(HostAndJoin());
  // The cli member leaves as soon as its play is out, so it plays only once
  // a fourth participant comes, after it has heard all the others drew.
  auto Charlie = Start(
      Cli(),
      {"join", "--host", "127.0.0.1", "--port", Port, "--user", "CHARLIE", "--play", QUILLORA_EXAMPLES_DIR "/tour.wpe",
       "--until-played", "--wait-for-members", "4", "--record", Path("charlie.wpe"), "--snapshot", Path("charlie.bmp")},
      UserEnvironment("charlie"));
  ASSERT_TRUE(Tell(*Host, "wait CHARLIE(127.0.0.1) が入場。現在3人。", "heard CHARLIE(127.0.0.1) が入場。現在3人。"));

  // Both programs draw at once.
  for (TRunningProgram* Probe : {Host.get(), Member.get()}) ASSERT_TRUE(Probe->Send("draw 4", Deadline));
  for (TRunningProgram* Probe : {Host.get(), Member.get()}) ASSERT_TRUE(Answers(*Probe, "drawn"));
  // A chat line goes out after the strokes before it, on every hop.
  ASSERT_TRUE(Tell(*Host, "chat alpha-drawn", "said"));
  ASSERT_TRUE(Tell(*Member, "chat bravo-drawn", "said"));
  ASSERT_TRUE(CliSays(*Charlie, "[ALPHA] alpha-drawn") && CliSays(*Charlie, "[BRAVO] bravo-drawn"));

  auto Delta = Start(Cli(), {"join", "--host", "127.0.0.1", "--port", Port, "--user", "DELTA", "--for", "300"},
                     UserEnvironment("delta"));
  EXPECT_EQ(Charlie->WaitForExit(Deadline), 0) << Charlie->Output().toStdString();
  ASSERT_TRUE(CliSays(*Delta, "<接続完了>"));
  // The host has read all CHARLIE sent once it has seen it leave; BRAVO has
  // all of it once it hears the host's next line.
  ASSERT_TRUE(Tell(*Host, "wait <CHARLIE が退室", "heard <CHARLIE が退室"));
  Delta->Process().terminate();
  EXPECT_EQ(Delta->WaitForExit(Deadline), 0) << Delta->Output().toStdString();
  ASSERT_TRUE(Tell(*Host, "wait <DELTA が退室", "heard <DELTA が退室"));
  ASSERT_TRUE(Tell(*Host, "chat all-in", "said"));
  ASSERT_TRUE(Tell(*Member, "wait [ALPHA] all-in", "heard [ALPHA] all-in"));

  ASSERT_TRUE(Tell(*Host, "save " + Path("alpha"), "saved"));
  ASSERT_TRUE(Tell(*Member, "save " + Path("bravo"), "saved"));
  const std::vector<uint8_t> Picture = ReadFileBytes(Path("alpha.bmp").toStdString());
  ASSERT_FALSE(Picture.empty());
  EXPECT_EQ(ReadFileBytes(Path("bravo.bmp").toStdString()), Picture);
  EXPECT_EQ(ReadFileBytes(Path("charlie.bmp").toStdString()), Picture);
  for (const char* Stem : {"alpha", "bravo", "charlie"})
    ExpectReplayPaints(Path(Stem) + ".wpe", Picture, 3, Path("replayed.bmp").toStdString());

  for (TRunningProgram* Probe : {Host.get(), Member.get()}) {
    ASSERT_TRUE(Probe->Send("quit", Deadline));
    EXPECT_EQ(Probe->WaitForExit(Deadline), 0) << Probe->Output().toStdString();
  }
}

// How the hosting program goes away.
struct THostEnd {
  const char* Name;
  int Signal;  // 0: its drawing window is closed
};

void PrintTo(const THostEnd& End, std::ostream* Out) { *Out << End.Name; }

class HostEndProcessTest : public SessionProcessTest, public ::testing::WithParamInterface<THostEnd> {};

TEST_P(HostEndProcessTest, EndsTheSessionOnTheMemberWhichKeepsItsPictureAndEvents) {
  ASSERT_TRUE(HostAndJoin());
  for (TRunningProgram* Probe : {Host.get(), Member.get()}) ASSERT_TRUE(Probe->Send("draw 3", Deadline));
  for (TRunningProgram* Probe : {Host.get(), Member.get()}) ASSERT_TRUE(Answers(*Probe, "drawn"));
  ASSERT_TRUE(Tell(*Host, "chat from-alpha", "said"));
  ASSERT_TRUE(Tell(*Member, "chat from-bravo", "said"));
  ASSERT_TRUE(Tell(*Member, "wait [ALPHA] from-alpha", "heard [ALPHA] from-alpha"));
  ASSERT_TRUE(Tell(*Host, "wait [BRAVO] from-bravo", "heard [BRAVO] from-bravo"));
  ASSERT_TRUE(Tell(*Host, "save " + Path("alpha"), "saved"));
  ASSERT_TRUE(Tell(*Member, "save " + Path("bravo"), "saved"));
  const std::vector<uint8_t> Picture = ReadFileBytes(Path("alpha.bmp").toStdString());
  ASSERT_EQ(ReadFileBytes(Path("bravo.bmp").toStdString()), Picture);

  if (GetParam().Signal == 0) {
    ASSERT_TRUE(Tell(*Host, "close", "closed"));
    EXPECT_TRUE(Host->WaitForLine("notice: イベントデータを保存しました。", Deadline)) << Host->Output().toStdString();
    ASSERT_TRUE(Tell(*Host, "lines", "end"));
    EXPECT_TRUE(Host->Output().contains("line: <サーバ切断>\n")) << Host->Output().toStdString();
    ExpectReplayPaints(Path("alpha_events.wpe"), Picture, 2, Path("replayed.bmp").toStdString());
  } else {
    ::kill(pid_t(Host->Process().processId()), GetParam().Signal);
  }
  // The member's window closes on its own with the lost-server message,
  // then its events are saved through the offer to save them.
  for (const char* Notice : {"notice: サーバが落ちたので切断します。", "notice: イベントデータを保存しました。"}) {
    const std::optional<QString> Line =
        Member->WaitForAnswer([](const QString& L) { return L.startsWith("notice: "); }, Deadline);
    EXPECT_EQ(Line.value_or("(none)").toStdString(), Notice) << Member->Output().toStdString();
  }
  ExpectReplayPaints(Path("bravo_events.wpe"), Picture, 2, Path("replayed.bmp").toStdString());
  // The chat window keeps the session's lines.
  ASSERT_TRUE(Tell(*Member, "lines", "end"));
  for (const char* Line : {"line: <接続完了>\n", "line: [ALPHA] from-alpha\n", "line: [BRAVO] from-bravo\n"})
    EXPECT_TRUE(Member->Output().contains(Line)) << Line << Member->Output().toStdString();
  ASSERT_TRUE(Member->Send("quit", Deadline));
  EXPECT_EQ(Member->WaitForExit(Deadline), 0) << Member->Output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(TheHost, HostEndProcessTest,
                         ::testing::Values(THostEnd{"ClosingItsWindow", 0}, THostEnd{"Terminated", SIGTERM},
                                           THostEnd{"Killed", SIGKILL}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace quillora::test
