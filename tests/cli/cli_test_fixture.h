#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "brush/stroke.h"
#include "document/blend_mode.h"
#include "events/event_packet.h"
#include "temp_folder.h"

extern char** environ;

namespace quillora::test {

// A file that cannot be opened gives an empty string, not an error, so a caller may poll for a
// file that does not exist yet.
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RunResult {
  int exitCode = -1;
  std::string out;  // on a terminal: everything the terminal showed
  std::string err;
};

using Clock = std::chrono::steady_clock;

// Far longer than any command of these tests takes on a slow, loaded
// machine: one still running then is hung, and is killed, so that the suite
// ends.
inline constexpr std::chrono::seconds kCommandDeadline{120};

// Milliseconds from now to Deadline for poll, 0 once it has passed.
inline int MillisecondsUntil(Clock::time_point Deadline) {
  const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
  return int(std::clamp<int64_t>(Left, 0, 1 << 30));
}

// Waits for the child Pid to end, at most until Deadline. True, with its
// wait status in Status, once it has ended and been reaped; false while it
// still runs.
inline bool WaitForExit(pid_t Pid, Clock::time_point Deadline, int& Status) {
  // Called directly: the C library's declaration lacks C linkage in C++.
  const int Fd = int(syscall(SYS_pidfd_open, Pid, 0));
  if (Fd < 0) {  // no process descriptors: look every few milliseconds
    for (;;) {
      const pid_t Done = waitpid(Pid, &Status, WNOHANG);
      if (Done == Pid) return true;
      if (Done < 0 && errno != EINTR) return false;
      if (Clock::now() >= Deadline) return false;
      usleep(5000);
    }
  }
  pollfd Watch{Fd, POLLIN, 0};
  int Ready;
  do {
    Ready = poll(&Watch, 1, MillisecondsUntil(Deadline));
  } while (Ready < 0 && errno == EINTR);
  close(Fd);
  return Ready > 0 && waitpid(Pid, &Status, 0) == Pid;
}

// Waits as WaitForExit; a child still running at the deadline is killed
// and the test fails. The exit code, or -1 when the child did not exit.
inline int ReapBy(pid_t Pid, Clock::time_point Deadline) {
  int Status = 0;
  if (!WaitForExit(Pid, Deadline, Status)) {
    kill(Pid, SIGKILL);
    waitpid(Pid, &Status, 0);
    ADD_FAILURE() << "quillora-cli was still running at its deadline and was killed";
    return -1;
  }
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// This process's environment with Extra ("NAME=VALUE") put over it.
class TEnvironment {
 public:
  explicit TEnvironment(const std::vector<std::string>& Extra) : Entries_(Extra) {
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string Entry = *e;
      const std::string Name = Entry.substr(0, Entry.find('=') + 1);
      const bool Replaced = std::any_of(Extra.begin(), Extra.end(), [&](const std::string& x) { return x.rfind(Name, 0) == 0; });
      if (!Replaced) Entries_.push_back(Entry);
    }
    for (std::string& Entry : Entries_) Pointers_.push_back(Entry.data());
    Pointers_.push_back(nullptr);
  }
  char** Get() { return Pointers_.data(); }

 private:
  std::vector<std::string> Entries_;
  std::vector<char*> Pointers_;
};

// argv for execve: Program, then Args.
class TArguments {
 public:
  TArguments(const std::string& Program, const std::vector<std::string>& Args) : All_{Program} {
    All_.insert(All_.end(), Args.begin(), Args.end());
    for (std::string& a : All_) Pointers_.push_back(a.data());
    Pointers_.push_back(nullptr);
  }
  char** Get() { return Pointers_.data(); }

 private:
  std::vector<std::string> All_;
  std::vector<char*> Pointers_;
};

// Starts Program with its standard streams read from In and written to Out
// and Err; the child is killed when this test program dies, so a killed
// runner leaves no process behind. -1 when it cannot start.
inline pid_t StartTiedToThisProcess(const std::string& Program, char** Argv, char** Envp, const std::string& In,
                                    const std::string& Out, const std::string& Err) {
  const pid_t Parent = getpid();
  const pid_t Pid = fork();
  if (Pid != 0) return Pid;
  // Only what is safe between fork and exec from here on.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != Parent) _exit(127);
  const auto Redirect = [](int Fd, const char* Path, int Flags) {
    const int Opened = open(Path, Flags, 0644);
    if (Opened < 0 || dup2(Opened, Fd) < 0) _exit(127);
    close(Opened);
  };
  Redirect(0, In.c_str(), O_RDONLY);
  Redirect(1, Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  Redirect(2, Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  execve(Program.c_str(), Argv, Envp);
  _exit(127);
}

// Runs the real quillora-cli (QUILLORA_CLI) in a fresh folder per test.
class CliTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so Run is not reached with an empty
  // program path.
  void SetUp() override {
    ASSERT_FALSE(cli_.empty()) << "QUILLORA_CLI must name the quillora-cli binary (ctest sets it)";
  }

  std::string PathOf(const std::string& name) const { return folder_ / name; }

  static std::vector<uint8_t> ReadBytes(const std::string& path) {
    const std::string text = ReadText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
  }

  // Runs the command with its output in files; Env ("NAME=VALUE") is put
  // over this process's environment.
  RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const {
    const std::string outPath = PathOf("stdout.txt"), errPath = PathOf("stderr.txt");
    TArguments argv(cli_, args);
    TEnvironment envp(env);
    RunResult r;
    const pid_t pid = StartTiedToThisProcess(cli_, argv.Get(), envp.Get(), "/dev/null", outPath, errPath);
    if (pid < 0) {
      ADD_FAILURE() << "cannot start " << cli_;
      return r;
    }
    r.exitCode = ReapBy(pid, Clock::now() + kCommandDeadline);
    r.out = ReadText(outPath);
    r.err = ReadText(errPath);
    return r;
  }

  // Runs the command on a pseudo-terminal (standard input, output and
  // error); out is what the terminal showed.
  RunResult RunOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const {
    TArguments argv(cli_, args);
    TEnvironment envp(env);
    RunResult r;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      execve(cli_.c_str(), argv.Get(), envp.Get());
      _exit(127);
    }
    if (pid < 0) {
      ADD_FAILURE() << "cannot open a terminal for " << cli_;
      return r;
    }
    const auto deadline = Clock::now() + kCommandDeadline;
    char buffer[4096];
    for (;;) {
      pollfd readable{master, POLLIN, 0};
      const int ready = poll(&readable, 1, MillisecondsUntil(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;  // the deadline: the child is killed below
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        r.out.append(buffer, size_t(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // EIO once the child has closed the terminal
      }
    }
    close(master);
    r.exitCode = ReapBy(pid, deadline);
    return r;
  }

  std::string WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = PathOf(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  std::string WriteFile(const std::string& name, const TEventPacket& p) const {
    const uint8_t* data = p.Memory().Memory();
    return WriteBytes(name, std::vector<uint8_t>(data, data + p.Memory().Size()));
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

  // A small drawing that exercises every tool and layer mode: 160 x 120,
  // three layers (multiply, add at opacity 200, subtract), fills, a polygon,
  // a cleared rectangle, a line and a stroke of each of the five tools.
  static void WriteDrawing(TEventPacket& p, int32_t width = 160, int32_t height = 120) {
    // Only the canvas takes the given size. The shapes below keep their coordinates for 160 x 120
    // and are not scaled.
    p.WriteNewCanvas(width, height);
    p.WritePaperColor(0xF0E8D8);
    p.WriteFillRect(0, 0, 0, 160, 60, 0x6080C0);
    const TIntPoint hill[] = {{0, 90}, {50, 55}, {110, 70}, {160, 50}, {160, 120}, {0, 120}};
    p.WriteFillPolygon(0, 0x70A050, hill);
    p.WriteClearRect(0, 70, 20, 12, 8);
    auto stroke = [&](uint8_t tool, uint32_t colour, float width, int32_t layer, double y0) {
      TStroke b;
      b.SetBrushTool(tool);
      b.SetColour(colour);
      b.SetWidth(width);
      b.SetMin(40);
      b.SetGamma(1);
      b.SetEffect(30);
      b.SetEnv(20);
      b.SetSpeed(10);
      b.SetIfSize(true);
      b.SetIfTransparency(true);
      b.SetIfEdge(tool == 3);
      b.SetTargetLayer(layer);
      p.WriteStrokeBegin(b, 10, float(y0), 0);
      // x runs from 13 to 130 in steps of 3 while y swings 8 either side of y0. The last argument
      // climbs from 0.3 to 0.9 and drops back whenever i is a multiple of 7.
      for (int i = 1; i <= 40; ++i)
        p.WriteStrokePoint(b, float(10 + i * 3), float(y0 + 8 * std::sin(i * 0.3)), float(0.3 + 0.6 * (i % 7) / 6.0));
      p.WriteStrokeEnd();
    };
    stroke(0, 0x202040, 3, 0, 30);   // pen
    stroke(3, 0, 6, 0, 45);          // eraser
    stroke(2, 0, 5, 0, 60);          // blur
    // Layer 1 has to be written before the strokes that target it, as layer 2 is before its line
    // and rectangle.
    p.WriteNewLayer(bmAdd);
    stroke(1, 0xC08040, 10, 1, 25);  // watercolour
    stroke(4, 0, 6, 1, 28);          // blur2
    p.WriteLayerOpacity(1, 200);
    p.WriteNewLayer(bmSubtract);
    TStroke line;
    line.SetWidth(2);
    line.SetColour(0x404040);
    line.SetTargetLayer(2);
    p.WriteLine(line, 0, 5, 110, 150, 95);
    p.WriteFillRect(2, 100, 80, 30, 20, 0x303030);
    p.WriteEnd();
  }

  static std::string CliFromEnvironment() {
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    const char* cli = std::getenv("QUILLORA_CLI");
    return cli != nullptr ? cli : "";
  }

  std::string cli_ = CliFromEnvironment();
  TempFolder folder_;
};

}  // namespace quillora::test
