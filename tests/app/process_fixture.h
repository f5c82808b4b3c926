#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <csignal>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "temp_folder.h"

namespace quillora::test {

// One program started in its own process; what it prints (both channels)
// is read as it comes. Ended at the end if it still runs, and by the system
// when the test program itself dies first.
class TRunningProgram {
 public:
  // Terminated: a server that must clean up behind it (an X server's
  // socket) gets SIGTERM, and some time, before it is killed.
  enum class TEnding { Killed, Terminated };

  TRunningProgram(const QString& Path, const QStringList& Args, const QProcessEnvironment& Env,
                  TEnding Ending = TEnding::Killed, const QString& WorkingFolder = {})
      : Ending_(Ending) {
    Process_.setProcessEnvironment(Env);
    if (!WorkingFolder.isEmpty()) Process_.setWorkingDirectory(WorkingFolder);
    Process_.setProcessChannelMode(QProcess::MergedChannels);
    const int Signal = Ending == TEnding::Terminated ? SIGTERM : SIGKILL;
    Process_.setChildProcessModifier([Signal] { ::prctl(PR_SET_PDEATHSIG, Signal); });
    Process_.start(Path, Args);
  }
  ~TRunningProgram() {
    if (Process_.state() == QProcess::NotRunning) return;
    if (Ending_ == TEnding::Terminated) {
      Process_.terminate();
      if (Process_.waitForFinished(10000)) return;
    }
    Process_.kill();
    Process_.waitForFinished(10000);
  }
  TRunningProgram(const TRunningProgram&) = delete;
  TRunningProgram& operator=(const TRunningProgram&) = delete;

  // The first whole line of output that Wanted accepts; nothing when the
  // program ends or the deadline passes first. Between looks, Meanwhile runs.
  std::optional<QString> WaitForLine(const std::function<bool(const QString&)>& Wanted,
                                     const QDeadlineTimer& Deadline, const std::function<void()>& Meanwhile = {}) {
    qsizetype At = 0;
    return WaitForLineFrom(At, Wanted, Deadline, Meanwhile);
  }
  // The first whole line holding Text.
  std::optional<QString> WaitForLine(const QString& Text, const QDeadlineTimer& Deadline) {
    return WaitForLine([&Text](const QString& Line) { return Line.contains(Text); }, Deadline);
  }

  // One line to the program's standard input, handed over whole.
  bool Send(const QString& Line, const QDeadlineTimer& Deadline) {
    const QByteArray Bytes = (Line + "\n").toUtf8();
    if (Process_.write(Bytes) != Bytes.size()) return false;
    while (Process_.bytesToWrite() > 0)
      if (!Process_.waitForBytesWritten(int(Deadline.remainingTime()))) return false;
    return true;
  }
  // The answer to the line last sent: the first line Wanted accepts among
  // those after the previous answer.
  std::optional<QString> WaitForAnswer(const std::function<bool(const QString&)>& Wanted,
                                       const QDeadlineTimer& Deadline) {
    return WaitForLineFrom(Answered_, Wanted, Deadline, {});
  }
  // The exit code of a normal exit; nothing for a crash, a program that
  // could not start, or the deadline.
  std::optional<int> WaitForExit(const QDeadlineTimer& Deadline) {
    if (Process_.error() == QProcess::FailedToStart) return std::nullopt;
    if (Process_.state() != QProcess::NotRunning && !Process_.waitForFinished(int(Deadline.remainingTime())))
      return std::nullopt;
    Output_ += Process_.readAll();
    if (Process_.exitStatus() != QProcess::NormalExit) return std::nullopt;
    return Process_.exitCode();
  }

  QProcess& Process() { return Process_; }
  QString Output() {
    Output_ += Process_.readAll();
    return QString::fromUtf8(Output_);
  }

 private:
  // From line At on; At is left after the line found.
  std::optional<QString> WaitForLineFrom(qsizetype& At, const std::function<bool(const QString&)>& Wanted,
                                         const QDeadlineTimer& Deadline, const std::function<void()>& Meanwhile) {
    for (;;) {
      Output_ += Process_.readAll();
      const QList<QByteArray> Lines = Output_.split('\n');
      // The last piece is a line still being written.
      for (; At + 1 < Lines.size(); ++At)
        if (const QString Line = QString::fromUtf8(Lines[At]); Wanted(Line)) {
          ++At;
          return Line;
        }
      if (Deadline.hasExpired() || Process_.state() == QProcess::NotRunning) return std::nullopt;
      if (Meanwhile) Meanwhile();
      Process_.waitForReadyRead(int(std::min<qint64>(Deadline.remainingTime(), 200)));
    }
  }

  TEnding Ending_;
  QProcess Process_;
  QByteArray Output_;
  qsizetype Answered_ = 0;
};

// Tests that start the program: each with its own home, settings, per-user
// data and runtime folders, so runs side by side never meet, and one
// generous deadline for all the waiting.
class ProcessTest : public ::testing::Test {
 protected:
  static constexpr int kDeadlineMs = 120000;

  ProcessTest() {
    for (const char* Name : {"home", "config", "data", "cache"}) QDir().mkpath(Path(Name));
    ::chmod(Runtime.path().toLocal8Bit().constData(), 0700);
    Env.insert("HOME", Path("home"));
    Env.insert("XDG_CONFIG_HOME", Path("config"));
    Env.insert("XDG_DATA_HOME", Path("data"));
    Env.insert("XDG_CACHE_HOME", Path("cache"));
    Env.insert("XDG_RUNTIME_DIR", Runtime.path());
    Env.insert("QT_QPA_PLATFORM", "offscreen");
    Env.insert("QT_LOGGING_RULES", "quillora.frame.info=true");
    Env.insert("LANG", "C.UTF-8");
    Env.remove("LC_ALL");
  }

  QString Path(const QString& Name) const { return QString::fromStdString(Folder / Name.toStdString()); }
  // Where the program keeps its settings and its per-user files.
  QString SettingsFile() const { return Path("config") + "/Harlowmede/Quillora.conf"; }
  QString DataFile(const QString& Name) const { return Path("data") + "/Harlowmede/Quillora/" + Name; }

  static QString ProgramPath() { return qEnvironmentVariable("QUILLORA_APP"); }
  static QString ProbePath() { return QCoreApplication::applicationDirPath() + "/quillora_frame_probe"; }

  std::unique_ptr<TRunningProgram> Start(const QString& Program, const QStringList& Args = {}) {
    return std::make_unique<TRunningProgram>(Program, Args, Env);
  }
  std::unique_ptr<TRunningProgram> Start(const QString& Program, const QStringList& Args,
                                         const QProcessEnvironment& Environment) {
    return std::make_unique<TRunningProgram>(Program, Args, Environment);
  }

  // The environment of another user, with home, settings, per-user data
  // and runtime folders of its own under Name, for programs side by side.
  QProcessEnvironment UserEnvironment(const QString& Name) {
    QProcessEnvironment User = Env;
    const std::pair<const char*, const char*> Folders[] = {
        {"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}};
    for (const auto& [Variable, Folder] : Folders) {
      QDir().mkpath(Path(Name + "/" + Folder));
      User.insert(Variable, Path(Name + "/" + Folder));
    }
    const auto& Run = Runtimes_.emplace_back(std::make_unique<QTemporaryDir>(QDir::tempPath() + "/qrun-XXXXXX"));
    ::chmod(Run->path().toLocal8Bit().constData(), 0700);
    User.insert("XDG_RUNTIME_DIR", Run->path());
    return User;
  }

  void SetUp() override {
    ASSERT_FALSE(ProgramPath().isEmpty()) << "QUILLORA_APP names the program to start (ctest sets it)";
  }

  TempFolder Folder;
  // Short, so the instance socket's path stays within the socket path limit
  // and never falls back to a name that tests side by side would share.
  QTemporaryDir Runtime{QDir::tempPath() + "/qrun-XXXXXX"};
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  QDeadlineTimer Deadline{kDeadlineMs};

 private:
  std::vector<std::unique_ptr<QTemporaryDir>> Runtimes_;
};

}  // namespace quillora::test
