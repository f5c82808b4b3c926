// quillora-cli host and join as real processes on 127.0.0.1.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli_test_fixture.h"
#include "net/session_test_recordings.h"

namespace quillora {
namespace {

using test::CliTest;
using test::Clock;
using test::ReadText;

// One quillora-cli process with its output in files; killed if it outlives
// the test.
class TCliProcess {
 public:
  TCliProcess(const std::string& cli, const std::vector<std::string>& args, const std::string& dir,
              const std::string& name, const std::string& stdinPath = "/dev/null")
      : out_(dir + "/" + name + ".out"), err_(dir + "/" + name + ".err") {
    test::TArguments argv(cli, args);
    pid_ = test::StartTiedToThisProcess(cli, argv.Get(), environ, stdinPath, out_, err_);
  }
  ~TCliProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  TCliProcess(const TCliProcess&) = delete;
  TCliProcess& operator=(const TCliProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  void Signal(int sig) const {
    if (pid_ > 0 && !exited_) kill(pid_, sig);
  }
  // The exit status, or -1 when it has not ended by the deadline.
  int Wait(Clock::time_point deadline) {
    int status = 0;
    if (pid_ > 0 && !exited_ && test::WaitForExit(pid_, deadline, status)) {
      exited_ = true;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return code_;
  }
  std::string Out() const { return test::ReadText(out_); }
  std::string Err() const { return test::ReadText(err_); }

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int code_ = -1;
};

// Looks at what the processes wrote until done() holds; false at the deadline.
bool WaitFor(const std::function<bool()>& done, Clock::time_point deadline) {
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The pixels of one layer, rows top-down.
std::vector<uint32_t> LayerPixels(const TDrawingEngine& e, int32_t layer) {
  const TBlockImage& pixels = *e.Paper.Layers()->LayerPixels(layer);
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < e.Paper.Height(); ++y)
    for (int32_t x = 0; x < e.Paper.Width(); ++x) out.push_back(pixels.GetPixel(x, y) & 0xFFFFFF);
  return out;
}

class SessionCliTest : public CliTest {
 protected:
  std::unique_ptr<TCliProcess> Start(const std::string& name, const std::vector<std::string>& args,
                                     const std::string& stdinPath = "/dev/null") const {
    auto p = std::make_unique<TCliProcess>(cli_, args, folder_.Path().string(), name, stdinPath);
    EXPECT_TRUE(p->Started());
    return p;
  }
  // Starts a host on a port the system chooses and returns the port, empty
  // when none was written by the deadline.
  std::string StartHost(std::unique_ptr<TCliProcess>& host, std::vector<std::string> args,
                        const std::string& name = "host") const {
    const std::string portFile = PathOf(name + "_port.txt");
    args.insert(args.begin(), {"host", "--port", "0", "--port-file", portFile});
    host = Start(name, args);
    std::string port;
    // The line is whole once it ends.
    WaitFor([&] { return (port = ReadText(portFile)).ends_with('\n'); }, deadline_);
    while (!port.empty() && (port.back() == '\n')) port.pop_back();
    return port;
  }

  // One deadline for everything a test waits for: far beyond what joining,
  // playing and delivery take on a slow, loaded machine.
  const Clock::time_point deadline_ = Clock::now() + test::kCommandDeadline;
};

// A test runner killed mid-test takes its started programs with it: a
// stand-in runner starts a host that would run a minute, and is killed.
TEST_F(SessionCliTest, AHostStartedByAKilledRunnerEndsWithIt) {
  int Pipe[2];
  ASSERT_EQ(pipe(Pipe), 0);
  test::TArguments argv(cli_, {"host", "--port", "0", "--for", "3600"});
  const std::string Out = PathOf("host.out"), Err = PathOf("host.err");
  const pid_t Runner = fork();
  ASSERT_GE(Runner, 0);
  if (Runner == 0) {
    close(Pipe[0]);
    const pid_t Host = test::StartTiedToThisProcess(cli_, argv.Get(), environ, "/dev/null", Out, Err);
    if (write(Pipe[1], &Host, sizeof Host) != ssize_t(sizeof Host)) _exit(1);
    for (;;) pause();
  }
  close(Pipe[1]);
  pid_t Host = -1;
  ASSERT_EQ(read(Pipe[0], &Host, sizeof Host), ssize_t(sizeof Host));
  close(Pipe[0]);
  ASSERT_GT(Host, 0);
  kill(Runner, SIGKILL);
  waitpid(Runner, nullptr, 0);
  // Dead: gone, or a zombie where nothing reaps orphans.
  const auto Dead = [Host] {
    const std::string Stat = ReadText("/proc/" + std::to_string(Host) + "/stat");
    const size_t Paren = Stat.rfind(')');
    return Stat.empty() || (Paren != std::string::npos && Stat.compare(Paren, 3, ") Z") == 0);
  };
  EXPECT_TRUE(WaitFor(Dead, deadline_));
}

TEST_F(SessionCliTest, HostAndTwoPlayingMembersRecordOnePicture) {
  constexpr int32_t kWidth = 160, kHeight = 120;
  for (const char* name : {"alpha", "bravo"}) {
    TEventPacket recording;
    test::MakeSessionRecording(recording, name[0] == 'a' ? 21 : 22, kWidth, kHeight, 14, 30);
    ASSERT_TRUE(test::WriteFileBytes(PathOf(std::string(name) + ".wpe"), recording.Memory()));
  }
  std::unique_ptr<TCliProcess> host;
  const std::string port = StartHost(host, {"--width", "160", "--height", "120", "--members", "3", "--layers", "2",
                                            "--record", PathOf("host.wpe"), "--snapshot", PathOf("host.bmp")});
  ASSERT_FALSE(port.empty()) << host->Err();
  // Each member ends when its play has gone out. Alpha plays once bravo's
  // connection is there, so that bravo is participant 2 whenever alpha
  // leaves.
  auto join = [&](const std::string& name, std::vector<std::string> more) {
    more.insert(more.begin(), {"join", "--host", "127.0.0.1", "--port", port, "--user", name, "--play",
                               PathOf(name + ".wpe"), "--until-played", "--record", PathOf(name + "_rec.wpe"),
                               "--snapshot", PathOf(name + ".bmp")});
    return Start(name, more);
  };
  auto alpha = join("alpha", {"--wait-for-members", "3"});
  // One join at a time: the host turns away a connection while a join is on.
  ASSERT_TRUE(WaitFor([&] { return host->Out().find("alpha(127.0.0.1) が入場") != std::string::npos; }, deadline_));
  auto bravo = join("bravo", {});
  EXPECT_EQ(alpha->Wait(deadline_), 0) << alpha->Err();
  EXPECT_EQ(bravo->Wait(deadline_), 0) << bravo->Err();
  // Both have left once the host has read all they sent; then it is
  // stopped. (Two departures between two of its ticks both carry the name
  // of the last to leave.)
  auto departures = [&] {
    const std::string lines = host->Out();
    size_t n = 0;
    for (size_t at = lines.find("が退室"); at != std::string::npos; at = lines.find("が退室", at + 1)) ++n;
    return n;
  };
  ASSERT_TRUE(WaitFor([&] { return departures() >= 2; }, deadline_)) << host->Out();
  host->Signal(SIGTERM);
  EXPECT_EQ(host->Wait(deadline_), 0) << host->Err();

  const std::string hostLines = host->Out();
  EXPECT_EQ(hostLines.rfind("<サーバ待機>\n", 0), 0u) << hostLines;
  // Alpha may have left before bravo came: bravo's count is not fixed.
  for (const char* line : {"alpha(127.0.0.1) が入場。現在2人。\n", "bravo(127.0.0.1) が入場。現在", "<サーバ切断>\n"})
    EXPECT_NE(hostLines.find(line), std::string::npos) << line << hostLines;
  EXPECT_NE(alpha->Out().find("<接続完了>"), std::string::npos) << alpha->Out();

  // Each side's recording, replayed offline, paints its own snapshot. The
  // host has every member's whole play: each member's layers there are
  // exactly those of the member's own recording. How much of the other
  // member's play a member saw before it left depends on timing.
  struct TSide {
    std::string Name;
    int32_t FirstLayer;  // its two layers; -1 for the host, who draws nothing
  };
  std::vector<std::unique_ptr<TDrawingEngine>> replays;
  for (const TSide& side : {TSide{"host", -1}, TSide{"alpha", 2}, TSide{"bravo", 4}}) {
    SCOPED_TRACE(side.Name);
    const std::string record = PathOf(side.FirstLayer < 0 ? "host.wpe" : side.Name + "_rec.wpe");
    const std::vector<uint8_t> bytes = test::ReadFileBytes(record);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);
    EXPECT_EQ(bytes[bytes.size() - 1], 0xFF);
    replays.push_back(std::make_unique<TDrawingEngine>());
    TDrawingEngine& replay = *replays.back();
    ASSERT_EQ(test::RenderRecordingFile(record, replay, PathOf("rendered.bmp")), "");
    EXPECT_EQ(test::ReadFileBytes(PathOf("rendered.bmp")), test::ReadFileBytes(PathOf(side.Name + ".bmp")));
    if (side.FirstLayer < 0) {
      for (int32_t layer = 0; layer < 6; ++layer)
        EXPECT_EQ(replay.Paper.Layers()->LayerPixels(layer)->TileCount() > 0, layer >= 2) << layer;
      continue;
    }
    for (const int32_t layer : {side.FirstLayer, side.FirstLayer + 1}) {
      EXPECT_GT(replay.Paper.Layers()->LayerPixels(layer)->TileCount(), 0) << layer;
      EXPECT_EQ(LayerPixels(*replays.front(), layer), LayerPixels(replay, layer)) << "layer " << layer;
    }
  }
}

TEST_F(SessionCliTest, PasswordsComeFromFilesAndAreNeverShown) {
  {
    std::ofstream(PathOf("host.pw")) << "opensesame\n";
    std::ofstream(PathOf("wrong.pw")) << "letmein";
    std::ofstream(PathOf("right.pw")) << "opensesame\r\n";
  }
  std::unique_ptr<TCliProcess> host;
  const std::string port = StartHost(host, {"--password-file", PathOf("host.pw")});
  ASSERT_FALSE(port.empty()) << host->Err();

  auto wrong = Start("wrong", {"join", "--host", "127.0.0.1", "--port", port, "--password-file", PathOf("wrong.pw")});
  EXPECT_EQ(wrong->Wait(deadline_), 1);
  EXPECT_NE(wrong->Out().find("<パスワード認証失敗 切断>"), std::string::npos) << wrong->Out();

  // A refusal keeps the host's door shut for a while; a second host takes
  // the right password, from standard input.
  std::unique_ptr<TCliProcess> second;
  {
    const std::string port2 = StartHost(second, {"--password-file", PathOf("host.pw")}, "second");
    ASSERT_FALSE(port2.empty()) << second->Err();
    // Nothing to play: it ends once it has joined.
    auto right = Start(
        "right", {"join", "--host", "127.0.0.1", "--port", port2, "--password-file", "-", "--until-played"},
        PathOf("right.pw"));
    EXPECT_EQ(right->Wait(deadline_), 0) << right->Err();
    EXPECT_NE(right->Out().find("<接続完了>"), std::string::npos) << right->Out();
    for (const TCliProcess* p : {right.get(), wrong.get()}) {
      EXPECT_EQ(p->Out().find("opensesame"), std::string::npos);
      EXPECT_EQ(p->Err().find("opensesame"), std::string::npos);
    }
  }
  host->Signal(SIGINT);
  second->Signal(SIGTERM);
  EXPECT_EQ(host->Wait(deadline_), 0);
  EXPECT_EQ(second->Wait(deadline_), 0);
  for (const TCliProcess* p : {host.get(), second.get()}) {
    EXPECT_EQ(p->Out().find("opensesame"), std::string::npos);
    EXPECT_EQ(p->Err().find("opensesame"), std::string::npos);
    EXPECT_NE(p->Out().find("<サーバ切断>"), std::string::npos);
  }
}

TEST_F(SessionCliTest, ASignalStopsTheHostAndItsFilesAreWritten) {
  std::unique_ptr<TCliProcess> host;
  const std::string port =
      StartHost(host, {"--width", "50", "--height", "40", "--record", PathOf("h.wpe"), "--snapshot", PathOf("h.bmp")});
  ASSERT_FALSE(port.empty());
  host->Signal(SIGTERM);
  EXPECT_EQ(host->Wait(deadline_), 0) << host->Err();
  TDrawingEngine replay;
  EXPECT_EQ(test::RenderRecordingFile(PathOf("h.wpe"), replay, PathOf("r.bmp")), "");
  EXPECT_EQ(replay.Paper.Width(), 50);
  EXPECT_EQ(replay.Paper.Layers()->LayerCount(), 6);
  EXPECT_EQ(test::ReadFileBytes(PathOf("r.bmp")), test::ReadFileBytes(PathOf("h.bmp")));
}

struct TUsageCase {
  // Needs at least two entries, because the trace in the test reads Args[0] and Args[1].
  std::vector<std::string> Args;
  std::string Message;
};

TEST_F(SessionCliTest, BadCommandLinesAreRefusedBeforeAnythingStarts) {
  const TUsageCase cases[] = {
      {{"host", "--user", ""}, "the user name must not be empty"},
      {{"join", "--host", "127.0.0.1", "--user", " \t"}, "the user name must not be empty"},
      {{"join", "--port", "9001"}, "--host ADDR is required"},
      {{"host", "--members", "5"}, "bad --members"},
      {{"host", "--layers", "0"}, "bad --layers"},
      {{"host", "--width", "3001"}, "bad --width"},
      {{"host", "--for", "-1"}, "bad --for"},
      {{"host", "--password", "hunter2"}, "unknown option \"--password\""},
      {{"join", "--host", "127.0.0.1", "--password-file", "/nonexistent/pw"}, "cannot read the password file"},
  };
  for (const TUsageCase& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
    auto p = Start("usage", c.Args);
    EXPECT_EQ(p->Wait(deadline_), 2);
    EXPECT_NE(p->Err().find(c.Message), std::string::npos) << p->Err();
    EXPECT_EQ(p->Err().find("hunter2"), std::string::npos);
  }
}

}  // namespace
}  // namespace quillora
