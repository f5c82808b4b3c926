// quillora-cli host and join as real processes on 127.0.0.1.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli_test_fixture.h"
#include "net/session_test_recordings.h"

namespace quillora {
namespace {

using Clock = std::chrono::steady_clock;

using test::CliTest;
using test::ReadText;

// One quillora-cli process with its output in files; killed if it outlives
// the test.
class TCliProcess {
 public:
  // The output files are named after dir and name, so two processes alive in one test need
  // different names, or they would truncate each other's output. The default input, /dev/null,
  // gives end of file at once.
  TCliProcess(const std::string& cli, const std::vector<std::string>& args, const std::string& dir,
              const std::string& name, const std::string& stdinPath = "/dev/null")
      : out_(dir + "/" + name + ".out"), err_(dir + "/" + name + ".err") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all = {cli};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // After a failed spawn the value left in pid_ is unspecified, so it is set back to -1, which
    // the other methods take as no process.
    if (posix_spawn(&pid_, cli.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TCliProcess() {
    // A process already reaped by Wait is left alone, because the system may have given its pid to
    // another process. Otherwise the waitpid after the kill keeps a zombie from staying behind.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  TCliProcess(const TCliProcess&) = delete;
  TCliProcess& operator=(const TCliProcess&) = delete;

  // Tells whether the spawn succeeded, not whether the process still runs: pid_ keeps its value
  // after the exit.
  bool Started() const { return pid_ > 0; }
  void Signal(int sig) const {
    if (pid_ > 0 && !exited_) kill(pid_, sig);
  }
  // The exit status, or -1 when it has not ended by the deadline.
  int Wait(Clock::time_point deadline) {
    // Polls without blocking so that the deadline can be kept. Once the process is reaped the
    // status is stored, and later calls return it without asking the system again.
    while (pid_ > 0 && !exited_) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exited_ = true;
        // Death by signal gives 128 plus the signal number, for example 137 for SIGKILL (9), which
        // keeps it apart from the -1 of a timeout.
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      // Checked after waitpid, so even a call made past the deadline looks once. A timeout leaves
      // the process running, and Wait may be called again.
      if (Clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return code_;
  }
  // Reads the file afresh on each call, so it can be used on a running process and then returns
  // what has been written so far.
  std::string Out() const { return test::ReadText(out_); }
  std::string Err() const { return test::ReadText(err_); }

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int code_ = -1;
};

// The condition is tested before the clock, so it runs at least once and a success during the last
// sleep still counts.
bool WaitFor(const std::function<bool()>& done, Clock::time_point deadline) {
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Unlike CliTest::Run, which blocks until the program ends, the processes started here run side by
// side, and the test decides when to wait for or signal them.
class SessionCliTest : public CliTest {
 protected:
  // A failed start is recorded but still returns an object; its Wait gives -1 at once.
  std::unique_ptr<TCliProcess> Start(const std::string& name, const std::vector<std::string>& args,
                                     const std::string& stdinPath = "/dev/null") const {
    auto p = std::make_unique<TCliProcess>(cli_, args, folder_.Path().string(), name, stdinPath);
    EXPECT_TRUE(p->Started());
    return p;
  }
  // Starts a host on a port the system chooses and returns the port.
  std::string StartHost(std::unique_ptr<TCliProcess>& host, std::vector<std::string> args) const {
    const std::string portFile = PathOf("port.txt");
    args.insert(args.begin(), {"host", "--port", "0", "--port-file", portFile});
    // The process goes to the caller's pointer before the wait for the port, so the caller can
    // still print the host's error output when no port arrives.
    host = Start("host", args);
    std::string port;
    // The result is not needed: after ten seconds without a port file the string is still empty,
    // and callers assert on that.
    WaitFor([&] { return !(port = ReadText(portFile)).empty(); }, Clock::now() + std::chrono::seconds(10));
    while (!port.empty() && (port.back() == '\n')) port.pop_back();
    return port;
  }
};

TEST_F(SessionCliTest, HostAndTwoPlayingMembersRecordOnePicture) {
  constexpr int32_t kWidth = 160, kHeight = 120;
  // The files become alpha.wpe and bravo.wpe, the names that join below builds from the user name
  // for --play.
  for (const char* name : {"alpha", "bravo"}) {
    TEventPacket recording;
    test::MakeSessionRecording(recording, name[0] == 'a' ? 21 : 22, kWidth, kHeight, 14, 30);
    ASSERT_TRUE(test::WriteFileBytes(PathOf(std::string(name) + ".wpe"), recording.Memory()));
  }
  const auto deadline = Clock::now() + std::chrono::seconds(45);
  std::unique_ptr<TCliProcess> host;
  // Three members are the host and two joiners, as the counts in its messages show: 2 once alpha
  // is in, 3 with bravo. The host also gets the longest --for, 9 against 6 and 5.
  const std::string port = StartHost(host, {"--width", "160", "--height", "120", "--members", "3", "--layers", "2",
                                            "--for", "9", "--record", PathOf("host.wpe"), "--snapshot",
                                            PathOf("host.bmp")});
  ASSERT_FALSE(port.empty()) << host->Err();
  auto join = [&](const std::string& name, const std::string& seconds) {
    return Start(name, {"join", "--host", "127.0.0.1", "--port", port, "--user", name, "--play",
                        PathOf(name + ".wpe"), "--wait-for-members", "3", "--for", seconds, "--record",
                        PathOf(name + "_rec.wpe"), "--snapshot", PathOf(name + ".bmp")});
  };
  auto alpha = join("alpha", "6");
  // One join at a time: the host turns away a connection while a join is on.
  ASSERT_TRUE(WaitFor([&] { return host->Out().find("alpha(127.0.0.1) が入場") != std::string::npos; }, deadline));
  auto bravo = join("bravo", "5");
  EXPECT_EQ(alpha->Wait(deadline), 0) << alpha->Err();
  EXPECT_EQ(bravo->Wait(deadline), 0) << bravo->Err();
  EXPECT_EQ(host->Wait(deadline), 0) << host->Err();

  const std::string hostLines = host->Out();
  // rfind with position 0 can match only at the start, so this requires the waiting message to be
  // the first line.
  EXPECT_EQ(hostLines.rfind("<サーバ待機>\n", 0), 0u) << hostLines;
  for (const char* line : {"alpha(127.0.0.1) が入場。現在2人。\n", "bravo(127.0.0.1) が入場。現在3人。\n",
                           "<サーバ切断>\n"})
    EXPECT_NE(hostLines.find(line), std::string::npos) << line << hostLines;
  EXPECT_NE(alpha->Out().find("<接続完了>"), std::string::npos) << alpha->Out();

  // Each side's recording, replayed offline, paints its own snapshot, and
  // all three are the same picture.
  std::vector<std::vector<uint8_t>> rendered;
  for (const auto& [record, snapshot] : std::vector<std::pair<std::string, std::string>>{
           {"host.wpe", "host.bmp"}, {"alpha_rec.wpe", "alpha.bmp"}, {"bravo_rec.wpe", "bravo.bmp"}}) {
    SCOPED_TRACE(record);
    const std::vector<uint8_t> bytes = test::ReadFileBytes(PathOf(record));
    // Guards the two reads below, since size() - 2 would wrap round on a shorter file.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);
    EXPECT_EQ(bytes[bytes.size() - 1], 0xFF);
    // The engine is new for each recording, so nothing carries over. Its six layers are three
    // members with two each; the host plays no recording, so layers 0 and 1 must have no tiles
    // while 2 to 5 must have some.
    TDrawingEngine replay;
    // An empty string means success. rendered.bmp is overwritten on the next round, so the picture
    // is read into memory straight away.
    ASSERT_EQ(test::RenderRecordingFile(PathOf(record), replay, PathOf("rendered.bmp")), "");
    const std::vector<uint8_t> picture = test::ReadFileBytes(PathOf("rendered.bmp"));
    EXPECT_EQ(picture, test::ReadFileBytes(PathOf(snapshot)));
    // Every participant's layers were drawn on.
    for (int32_t layer = 0; layer < 6; ++layer)
      EXPECT_EQ(replay.Paper.Layers()->LayerPixels(layer)->TileCount() > 0, layer >= 2) << layer;
    rendered.push_back(picture);
  }
  ASSERT_EQ(rendered.size(), 3u);
  EXPECT_EQ(rendered[1], rendered[0]);
  EXPECT_EQ(rendered[2], rendered[0]);
}

TEST_F(SessionCliTest, PasswordsComeFromFilesAndAreNeverShown) {
  {
    // The streams are temporaries, closed at the end of each statement, so the files are complete
    // before a process reads them. The host's password ends in \n and the matching one in \r\n;
    // they must still be accepted as equal.
    std::ofstream(PathOf("host.pw")) << "opensesame\n";
    std::ofstream(PathOf("wrong.pw")) << "letmein";
    std::ofstream(PathOf("right.pw")) << "opensesame\r\n";
  }
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  std::unique_ptr<TCliProcess> host;
  const std::string port = StartHost(host, {"--password-file", PathOf("host.pw"), "--for", "20"});
  ASSERT_FALSE(port.empty()) << host->Err();

  auto wrong = Start("wrong", {"join", "--host", "127.0.0.1", "--port", port, "--password-file", PathOf("wrong.pw"),
                               "--for", "10"});
  // A refusal by the host exits with 1, whereas a bad command line exits with 2 in the last test
  // of this file.
  EXPECT_EQ(wrong->Wait(deadline), 1);
  EXPECT_NE(wrong->Out().find("<パスワード認証失敗 切断>"), std::string::npos) << wrong->Out();

  // A refusal keeps the host's door shut for a while; a second host takes
  // the right password, from standard input.
  std::unique_ptr<TCliProcess> second;
  {
    // StartHost is not used here, because it would reuse port.txt and the output files of the
    // first host, which is still running.
    const std::string portFile = PathOf("port2.txt");
    second = Start("second", {"host", "--port", "0", "--port-file", portFile, "--password-file", PathOf("host.pw"),
                              "--for", "20"});
    std::string port2;
    ASSERT_TRUE(WaitFor([&] { return !(port2 = ReadText(portFile)).empty(); }, deadline));
    port2.pop_back();
    // The password file "-" stands for standard input, which the last argument of Start connects
    // to right.pw.
    auto right = Start("right", {"join", "--host", "127.0.0.1", "--port", port2, "--password-file", "-", "--for", "3"},
                       PathOf("right.pw"));
    EXPECT_EQ(right->Wait(deadline), 0) << right->Err();
    EXPECT_NE(right->Out().find("<接続完了>"), std::string::npos) << right->Out();
    for (const TCliProcess* p : {right.get(), wrong.get()}) {
      EXPECT_EQ(p->Out().find("opensesame"), std::string::npos);
      EXPECT_EQ(p->Err().find("opensesame"), std::string::npos);
    }
  }
  // One host gets SIGINT and the other SIGTERM, and both must exit with 0. Without a handler Wait
  // would return 130 or 143 instead.
  host->Signal(SIGINT);
  second->Signal(SIGTERM);
  EXPECT_EQ(host->Wait(deadline), 0);
  EXPECT_EQ(second->Wait(deadline), 0);
  for (const TCliProcess* p : {host.get(), second.get()}) {
    EXPECT_EQ(p->Out().find("opensesame"), std::string::npos);
    EXPECT_EQ(p->Err().find("opensesame"), std::string::npos);
    EXPECT_NE(p->Out().find("<サーバ切断>"), std::string::npos);
  }
}

TEST_F(SessionCliTest, ASignalStopsTheHostAndItsFilesAreWritten) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  std::unique_ptr<TCliProcess> host;
  const std::string port =
      StartHost(host, {"--width", "50", "--height", "40", "--record", PathOf("h.wpe"), "--snapshot", PathOf("h.bmp")});
  ASSERT_FALSE(port.empty());
  // This host has no --for, so the signal is what ends it. The port read above shows that it had
  // got as far as writing its port file.
  host->Signal(SIGTERM);
  EXPECT_EQ(host->Wait(deadline), 0) << host->Err();
  TDrawingEngine replay;
  EXPECT_EQ(test::RenderRecordingFile(PathOf("h.wpe"), replay, PathOf("r.bmp")), "");
  EXPECT_EQ(replay.Paper.Width(), 50);
  // Neither --members nor --layers was given, so this also pins the default total of six layers.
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
    // The name is the same for every case, but opening the output files truncates them, so a
    // message from the case before cannot satisfy the check.
    auto p = Start("usage", c.Args);
    EXPECT_EQ(p->Wait(Clock::now() + std::chrono::seconds(10)), 2);
    EXPECT_NE(p->Err().find(c.Message), std::string::npos) << p->Err();
    // The rejected --password option may be named in the error text, but the value that followed
    // it must not be echoed.
    EXPECT_EQ(p->Err().find("hunter2"), std::string::npos);
  }
}

}  // namespace
}  // namespace quillora
