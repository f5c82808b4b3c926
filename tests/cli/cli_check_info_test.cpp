#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "brush/stroke.h"
#include "events/event_packet.h"

extern char** environ;

namespace quillora {
namespace {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* cli = std::getenv("QUILLORA_CLI");
    ASSERT_NE(cli, nullptr) << "QUILLORA_CLI must name the quillora-cli binary (ctest sets it)";
    cli_ = cli;
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("quillora_cli_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  RunResult Run(const std::vector<std::string>& args) const {
    const std::string outPath = PathOf("stdout.txt"), errPath = PathOf("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all = {cli_};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    RunResult r;
    const int spawned = posix_spawn(&pid, cli_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << cli_;
      return r;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadText(outPath);
    r.err = ReadText(errPath);
    return r;
  }

  std::string WriteFile(const std::string& name, const TEventPacket& p) const {
    const std::string path = PathOf(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(p.Memory().Memory()), p.Memory().Size());
    return path;
  }

  // 640 x 480; paper colour; a three-point stroke; a stroke without points;
  // a line; a new layer; the end: 6 + 5 + 45 + 27 + 29 + 3 + 2 = 117 bytes.
  static void WriteSample(TEventPacket& p) {
    TStroke b;
    b.SetWidth(1.5f);
    b.SetMin(75);
    p.WriteNewCanvas(640, 480);
    p.WritePaperColor(0xFFFFFF);
    p.WriteStrokeBegin(b, 10, 10, 0);
    for (int i = 0; i < 3; ++i) p.WriteStrokePoint(b, float(11 + i), 10, 0.5f);
    p.WriteStrokeEnd();
    p.WriteStrokeBegin(b, 1, 1, 1);
    p.WriteStrokeEnd();
    p.WriteLine(b, 0, 0, 0, 100, 100);
    p.WriteNewLayer(0);
    p.WriteEnd();
  }

  std::string cli_;
  std::filesystem::path dir_;
};

TEST_F(CliTest, UsageAndHelp) {
  const RunResult none = Run({});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_TRUE(none.out.empty());
  EXPECT_NE(none.err.find("usage: quillora-cli"), std::string::npos);

  const RunResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("check FILE"), std::string::npos);
  EXPECT_NE(help.out.find("info FILE"), std::string::npos);
  EXPECT_TRUE(help.err.empty());

  const RunResult unknown = Run({"paint", "x.wpe"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("unknown command"), std::string::npos);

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
  EXPECT_EQ(Run({"check", WriteFile("UPPER.WPE", p)}).out, "accepted\n");
}

TEST_F(CliTest, CheckRejectsWithTheReason) {
  struct Case {
    const char* name;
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
  const std::string missing = PathOf("missing.wpe");
  for (const char* command : {"check", "info"}) {
    SCOPED_TRACE(command);
    const RunResult r = Run({command, missing});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find(missing), std::string::npos);
    EXPECT_NE(r.err.find("no such file"), std::string::npos);

    std::filesystem::create_directories(PathOf("dir.wpe"));
    EXPECT_EQ(Run({command, PathOf("dir.wpe")}).exitCode, 2);

    TEventPacket p;
    WriteSample(p);
    const RunResult picture = Run({command, WriteFile("picture.wpb", p)});
    EXPECT_EQ(picture.exitCode, 2);
    EXPECT_NE(picture.err.find("not supported yet"), std::string::npos);

    const RunResult other = Run({command, WriteFile("notes.txt", p)});
    EXPECT_EQ(other.exitCode, 2);
    EXPECT_NE(other.err.find("unknown file type"), std::string::npos);
  }
}

TEST_F(CliTest, InfoPrintsTheFactsOfARecording) {
  TEventPacket p;
  WriteSample(p);
  ASSERT_EQ(p.Memory().Size(), 117);
  p.WriteUndo(0);  // after evEnd: not part of the recording
  const RunResult r = Run({"info", WriteFile("sample.wpe", p)});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "bytes: 117\n"
            "events: 7\n"
            "strokes: 2\n"
            "points: 3\n"
            "width: 640\n"
            "height: 480\n");
  EXPECT_TRUE(r.err.empty());
}

TEST_F(CliTest, InfoOfARecordingThatBuildsNoCanvas) {
  TEventPacket p;
  p.WriteNewCanvas2(300, 200);
  p.WriteNewCanvas(640, 480);  // never reached by a replay
  p.WriteEnd();
  const RunResult r = Run({"info", WriteFile("second.wpe", p)});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "bytes: 14\nevents: 3\nstrokes: 0\npoints: 0\nwidth: 0\nheight: 0\n");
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
