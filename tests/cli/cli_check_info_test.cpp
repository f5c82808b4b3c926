/*
 * Runs the command line tool on event recordings and compares its exit status, standard output and
 * standard error. Each recording is built in a TEventPacket, written to a file by the fixture and
 * handed to check or info through Run. The tests keep three outcomes apart: 0 for an accepted
 * recording, 1 for a rejected one with its reason on standard output, and 2 for a bad command line
 * or an unreadable input, explained on standard error.
 */
#include "cli/cli_test_fixture.h"

namespace quillora {
namespace {

using test::CliTest;
using test::RunResult;

TEST_F(CliTest, UsageAndHelp) {
  const RunResult none = Run({});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_TRUE(none.out.empty());
  EXPECT_NE(none.err.find("usage: quillora-cli"), std::string::npos);

  const RunResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("check FILE"), std::string::npos);
  EXPECT_NE(help.out.find("info FILE"), std::string::npos);
  EXPECT_NE(help.out.find("render INPUT OUTPUT"), std::string::npos);
  EXPECT_TRUE(help.err.empty());

  const RunResult unknown = Run({"paint", "x.wpe"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("unknown command"), std::string::npos);

  // Both commands need their file name, and check takes exactly one.
  EXPECT_EQ(Run({"check"}).exitCode, 2);
  EXPECT_EQ(Run({"check", "a.wpe", "b.wpe"}).exitCode, 2);
  EXPECT_EQ(Run({"info"}).exitCode, 2);
}

TEST_F(CliTest, CheckAcceptsAWrittenRecording) {
  TEventPacket p;
  WriteSample(p);
  const RunResult r = Run({"check", WriteFile("sample.wpe", p)});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "accepted\n");
  EXPECT_TRUE(r.err.empty());
  // The extension is matched without regard to case.
  EXPECT_EQ(Run({"check", WriteFile("UPPER.WPE", p)}).out, "accepted\n");
}

TEST_F(CliTest, CheckRejectsWithTheReason) {
  struct Case {
    const char* name;
    // A lambda without captures converts to this plain function pointer.
    void (*write)(TEventPacket&);
    std::string out;
  };
  const Case cases[] = {
      {"noend", [](TEventPacket& p) { p.WriteNewCanvas(10, 10); }, "rejected: missing end marker\n"},
      {"colourfirst",
       [](TEventPacket& p) {
         p.WritePaperColor(0);
         p.WriteEnd();
       },
       "rejected: first event is not a new canvas\n"},
      {"unknown",
       [](TEventPacket& p) {
         p.WriteNewCanvas(10, 10);
         // The canvas event before it takes 6 bytes, a word and two 16-bit sides, so this word
         // starts at byte 6.
         p.Memory().WriteWord(0xBEEF);
         p.WriteEnd();
       },
       "rejected: unknown event word 0xBEEF at byte 6\n"},
      {"cutstroke",
       [](TEventPacket& p) {
         TStroke b;
         p.WriteNewCanvas(10, 10);
         p.WriteStrokeBegin(b, 0, 0, 0);
         p.WriteStrokePoint(b, 1, 1, 1);
         p.WriteStrokeEnd();
         // Takes away the stroke's last byte. The reason names byte 6, where the stroke starts,
         // not the place where the data run out.
         p.Memory().Advance(-1);
       },
       "rejected: truncated event at byte 6\n"},
      {"empty", [](TEventPacket&) {}, "rejected: empty recording\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEventPacket p;
    c.write(p);
    const RunResult r = Run({"check", WriteFile(std::string(c.name) + ".wpe", p)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(r.err.empty());
  }
}

TEST_F(CliTest, UnreadableInputIsAnErrorNotAVerdict) {
  for (const char* command : {"check", "info"}) {
    SCOPED_TRACE(command);
    for (const char* name : {"missing.wpe", "missing.wpb"}) {
      const std::string missing = PathOf(name);
      const RunResult r = Run({command, missing});
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_TRUE(r.out.empty());
      EXPECT_NE(r.err.find(missing), std::string::npos);
      EXPECT_NE(r.err.find("no such file"), std::string::npos);
    }

    std::filesystem::create_directories(PathOf("dir.wpe"));
    EXPECT_EQ(Run({command, PathOf("dir.wpe")}).exitCode, 2);

    // The contents are a good recording, so only the extension can cause the refusal.
    TEventPacket p;
    WriteSample(p);
    const RunResult other = Run({command, WriteFile("notes.txt", p)});
    EXPECT_EQ(other.exitCode, 2);
    EXPECT_NE(other.err.find("unknown file type"), std::string::npos);
  }
}

TEST_F(CliTest, InfoPrintsTheFactsOfARecording) {
  TEventPacket p;
  WriteSample(p);
  // Fixes the size before more is appended, as the expected text below counts on these 117 bytes.
  ASSERT_EQ(p.Memory().Size(), 117);
  p.WriteUndo(0);  // after evEnd: not part of the recording
  const RunResult r = Run({"info", WriteFile("sample.wpe", p)});
  EXPECT_EQ(r.exitCode, 0);
  // The end marker counts as an event but is not replayed, hence 7 and 6.
  EXPECT_EQ(r.out,
            "bytes: 117\n"
            "events: 7\n"
            "strokes: 2\n"
            "points: 3\n"
            "width: 640\n"
            "height: 480\n"
            "replay_events: 6\n");
  EXPECT_TRUE(r.err.empty());
}

TEST_F(CliTest, InfoOfARecordingThatBuildsNoCanvas) {
  TEventPacket p;
  p.WriteNewCanvas2(300, 200);
  p.WriteNewCanvas(640, 480);  // never reached by a replay
  p.WriteEnd();
  const RunResult r = Run({"info", WriteFile("second.wpe", p)});
  EXPECT_EQ(r.exitCode, 0);
  // 6 bytes for each canvas event and 2 for the end marker make 14. The sides stay 0 although the
  // events name two sizes.
  EXPECT_EQ(r.out, "bytes: 14\nevents: 3\nstrokes: 0\npoints: 0\nwidth: 0\nheight: 0\nreplay_events: 0\n");
}

TEST_F(CliTest, InfoOfARejectedRecordingGivesTheReason) {
  TEventPacket p;
  p.WriteNewCanvas(10, 10);
  const RunResult r = Run({"info", WriteFile("noend.wpe", p)});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "rejected: missing end marker\n");
}

}  // namespace
}  // namespace quillora
