/*
 * Runs one side of a shared drawing session on Qt's event loop, without a window. RunSession
 * blocks the stop signals, creates the application and hands over to TCliRunner, which loads an
 * optional recording, starts hosting or joining and then lets a timer drive the session. A signal,
 * the time limit, a finished play and a lost document all lead to Stop, which writes the requested
 * files before it ends the session. SessionEnded then settles the exit status and leaves the loop.
 * The free functions at the end check option values and return an empty text on success.
 */
#include "cli/session_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <ostream>

#include "cli/cli_command.h"
#include "events/image_document.h"
#include "net/session_player.h"

namespace quillora {

namespace {

// The update step's timer: every millisecond while there is work, else
// rarely; the session's sockets wake it when something arrives.
constexpr int kBusyUpdateMs = 1;
constexpr int kIdleUpdateMs = 50;

// SIGINT and SIGTERM arrive as readable data on a descriptor that the event
// loop watches: no work is done in a signal handler, because there is none.
class TStopSignals {
 public:
  TStopSignals() {
    sigemptyset(&mask_);
    sigaddset(&mask_, SIGINT);
    sigaddset(&mask_, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &mask_, &previous_) != 0) return;
    blocked_ = true;
    // The signals must already be blocked here, or their default action would end the process
    // before the descriptor could report them. If blocking failed above, fd_ stays -1 and Ok() is
    // false.
    fd_ = signalfd(-1, &mask_, SFD_NONBLOCK | SFD_CLOEXEC);
  }
  ~TStopSignals() {
    // The notifier watches fd_, so it goes before the descriptor is closed.
    notifier_.reset();
    if (fd_ >= 0) close(fd_);
    if (blocked_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  // A copy would close the same descriptor twice, and the connected lambda holds this object's
  // address.
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  bool Ok() const { return fd_ >= 0; }

  template <class Fn>
  void OnSignal(Fn&& Stop) {
    if (fd_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this, Stop] {
      signalfd_siginfo info;
      // Drains the descriptor until the non-blocking read fails, otherwise the notifier would fire
      // again for what is left. Several waiting signals thus make one call of Stop.
      while (read(fd_, &info, sizeof info) == ssize_t(sizeof info)) {
      }
      Stop();
    });
  }

 private:
  sigset_t mask_{};
  sigset_t previous_{};
  bool blocked_ = false;
  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// A lost connection counts as success, like a normal end; an outcome not listed here gives
// kExitRejected.
int ExitStatusOf(TSessionOutcome Outcome) {
  switch (Outcome) {
    case TSessionOutcome::Running:
    case TSessionOutcome::Ended:
    case TSessionOutcome::Lost:
      return kExitSuccess;
    default:
      return kExitRejected;
  }
}

// Writes beside the target and renames, so a program waiting for Path finds either no new file or
// the complete text.
bool WriteTextFileWhole(const std::string& Path, const std::string& Text) {
  const std::string Temporary = Path + ".part";
  {
    std::ofstream Out(Temporary, std::ios::binary | std::ios::trunc);
    Out << Text;
    if (!Out.flush()) return false;
  }
  // The stream was closed at the end of the block, so a finished file is renamed. With the
  // error_code overload a failure is returned, not thrown.
  std::error_code Error;
  std::filesystem::rename(Temporary, Path, Error);
  return !Error;
}

// The document window of the command line: one engine, lines on out.
class TCliRunner final : public TSessionObserver {
 public:
  TCliRunner(const TSessionRunOptions& Options, std::ostream& Out, std::ostream& Err)
      : Options_(Options), Out_(Out), Err_(Err), Session_(*this) {}

  int Run(TStopSignals& Signals) {
    if (!Options_.PlayFile.empty()) {
      TEventPacket Recording;
      const TRecordingInput Input = LoadRecordingInput(Options_.PlayFile, Recording);
      if (Input.Outcome != TRecordingInput::TOutcome::Accepted) {
        ReportError(Err_, Options_.PlayFile + ": " + Input.Message);
        return Input.Outcome == TRecordingInput::TOutcome::Rejected ? kExitRejected : kExitUsage;
      }
      Player_.Load(Recording.Memory());
    }
    Signals.OnSignal([this] { Stop(); });

    QTimer Update;
    Update.setTimerType(Qt::PreciseTimer);
    Update.setInterval(kBusyUpdateMs);
    Update_ = &Update;
    QObject::connect(&Update, &QTimer::timeout, &Update, [this] {
      UpdateStep();
      KeepPace();
    });
    // Activity during a slow spell brings the timer back to the short interval at once instead of
    // after up to 50 ms.
    Session_.SetActivityHandler([this] { KeepPace(); });
    QTimer Deadline;
    Deadline.setSingleShot(true);
    QObject::connect(&Deadline, &QTimer::timeout, &Deadline, [this] { Stop(); });

    if (Options_.Host) {
      if (!Session_.StartHosting(Options_.HostSettings)) return Status_;
      if (!Options_.PortFile.empty() &&
          !WriteTextFileWhole(Options_.PortFile, std::to_string(Session_.Transport()->ServerPort()) + "\n")) {
        ReportError(Err_, "cannot write " + Options_.PortFile);
        Session_.EndSession();
        return kExitUsage;
      }
    } else {
      Session_.StartJoining(Options_.JoinSettings);
    }
    // The session may have ended while starting. QCoreApplication::exit has no effect before exec,
    // so entering the loop now would miss that end.
    if (Finished_) return Status_;
    Update.start();
    // The timer takes an int of milliseconds: 2.5 seconds become 2500, while 3000000 seconds would
    // be 3.0e9, beyond int, and are cut to 2.0e9, about 23 days.
    if (Options_.ForSeconds) Deadline.start(int(std::min(*Options_.ForSeconds * 1000.0, 2.0e9)));
    const int Status = QCoreApplication::exec();
    // The timer dies with this function but the activity handler stays set; with null here a late
    // KeepPace returns at once.
    Update_ = nullptr;
    return Status;
  }

  // ---- the observer ----
  void ClearMessages() override {}
  void AddMessage(const std::string& Line) override { Out_ << Line << '\n' << std::flush; }
  void ShowMembers(const std::vector<std::string>&) override {}
  // There is one document per run, so a second request gets null. Engine_ keeps the ownership and
  // is not reset when the connection is lost, which lets Stop still write the files.
  TDrawingEngine* CreateSharedDocument() override {
    if (Engine_) return nullptr;
    Engine_ = std::make_unique<TDrawingEngine>();
    return Engine_.get();
  }
  void SharedDocumentLost(TDrawingEngine&) override {
    AddMessage(std::string(kMsgServerLost));
    Stop();
  }
  void SessionEnded() override {
    Finished_ = true;
    // After Stop the status it chose stands, so a failed snapshot is not overwritten by the
    // session's outcome.
    if (!Stopping_) Status_ = ExitStatusOf(Session_.Outcome());
    QCoreApplication::exit(Status_);
  }

 private:
  void UpdateStep() {
    if (Stopping_ || Finished_) return;
    TDrawingEngine* Doc = Session_.Document();
    // The recording advances only in an established session, between local strokes and with enough
    // members: with WaitForMembers at 3, nothing is played while 2 are present.
    if (Doc != nullptr && !Player_.Finished() && Session_.Phase() == TSessionPhase::Established &&
        !Doc->LocalStrokeOpen() && Session_.Transport() != nullptr &&
        Session_.Transport()->MemberCount() >= Options_.WaitForMembers) {
      TNullPaperView View;
      Player_.PlayNext(*Doc, Session_.LayersPerMember(), View);
    }
    Session_.UpdateStep();
    if (Options_.UntilPlayed && Delivered()) Stop();
  }

  // An unfinished play counts as work even while it waits for members, so the timer stays at its
  // short interval.
  bool Busy() {
    if (Session_.Busy()) return true;
    return !Options_.PlayFile.empty() && !Player_.Finished() && Session_.Phase() == TSessionPhase::Established;
  }

  void KeepPace() {
    if (Update_ == nullptr || !Update_->isActive()) return;
    const int Wanted = Busy() ? kBusyUpdateMs : kIdleUpdateMs;
    // Starting a timer again restarts its countdown, so this is done only on a change; otherwise
    // frequent activity could keep putting the next step off.
    if (Update_->interval() != Wanted) Update_->start(Wanted);
  }

  // Joined, every event of the play appended and handed to the socket.
  bool Delivered() {
    TDrawingEngine* Doc = Session_.Document();
    const TMySocket* Transport = Session_.Transport();
    // With 5000 bytes in the own stream and 4800 sent, the run goes on; equal counts still have to
    // wait for the socket to be idle.
    return Doc != nullptr && Transport != nullptr && Session_.Phase() == TSessionPhase::Established &&
           Player_.Finished() && !Doc->LocalStrokeOpen() &&
           Session_.OwnBytesSent() == Doc->Streams[size_t(Doc->LocalSlot())].Memory().Size() && Transport->SendIdle();
  }

  void Stop() {
    // Several triggers can come in one run, and the files must be written once.
    if (Stopping_ || Finished_) return;
    Stopping_ = true;
    if (TDrawingEngine* Doc = Engine_.get(); Doc != nullptr && Doc->Paper.HasDocument()) {
      // What has arrived is replayed to its end first, so the files hold
      // the whole session as this side received it.
      Session_.InterpretAllReceived();
      // Also after a lost connection, when the paper is offline again.
      Doc->MergeSlots(Doc->Paper.OwnParticipant());
      WriteOutputs(*Doc);
    } else if (!Options_.Host) {
      ReportError(Err_, "stopped before the join was complete; nothing was written");
      Status_ = kExitRejected;
    }
    // The files come first, because SessionEnded leaves the loop with Status_, which WriteOutputs
    // may have changed.
    Session_.BeginSessionEnd();
    Session_.EndSession();
  }

  void WriteOutputs(TDrawingEngine& Doc) {
    if (!Options_.RecordFile.empty()) {
      // The end marker is there for the export only and is dropped again whether or not the export
      // succeeded. A failed recording does not keep the snapshot from being tried.
      Doc.Recording.WriteEnd();
      if (!Doc.Recording.ExportFile(Options_.RecordFile)) {
        ReportError(Err_, "cannot write the recording to " + Options_.RecordFile);
        Status_ = kExitRejected;
      }
      Doc.Recording.DropEndMarker();
    }
    if (!Options_.SnapshotFile.empty()) {
      Doc.Paper.RecompositeAll();
      const TPictureResult R = SaveCompositeBmp(Doc.Paper, Options_.SnapshotFile);
      if (!R.Ok) {
        ReportError(Err_, "cannot write the snapshot to " + Options_.SnapshotFile + ": " + R.Message);
        Status_ = kExitRejected;
      }
    }
  }

  const TSessionRunOptions& Options_;
  std::ostream& Out_;
  std::ostream& Err_;
  // Declared before Session_ and so destroyed after it: the session holds a bare pointer to this
  // engine.
  std::unique_ptr<TDrawingEngine> Engine_;
  TSession Session_;
  TSessionPlayer Player_;
  QTimer* Update_ = nullptr;
  bool Stopping_ = false;
  bool Finished_ = false;
  int Status_ = kExitSuccess;
};

}  // namespace

int RunSession(const TSessionRunOptions& Options, std::ostream& out, std::ostream& err) {
  // Blocked before the application exists, so that every thread it starts
  // leaves the two signals to the descriptor.
  TStopSignals Signals;
  if (!Signals.Ok()) {
    ReportError(err, "cannot watch for SIGINT and SIGTERM");
    return kExitUsage;
  }
  int Argc = 1;
  // QCoreApplication keeps referring to the argument count and array, so they are declared before
  // it and outlive it.
  char Name[] = "quillora-cli";
  char* Argv[] = {Name, nullptr};
  QCoreApplication Application(Argc, Argv);
  TCliRunner Runner(Options, out, err);
  return Runner.Run(Signals);
}

std::string ReadPasswordFile(const std::string& Path, std::string& Password) {
  std::string Text;
  if (Path == "-") {
    // Reads to the end of standard input, not just one line, so the writer has to close it.
    Text.assign(std::istreambuf_iterator<char>(std::cin), {});
  } else {
    std::ifstream In(Path, std::ios::binary);
    if (!In) return "cannot read the password file " + Path;
    Text.assign(std::istreambuf_iterator<char>(In), {});
  }
  // The first line, without its line end.
  const size_t End = Text.find_first_of("\r\n");
  // "abc\r\nnote" becomes "abc". An empty file gives an empty password and still counts as
  // success.
  if (End != std::string::npos) Text.resize(End);
  Password = std::move(Text);
  return {};
}

std::string ParseSeconds(const std::string& Text, std::optional<double>& Out) {
  char* End = nullptr;
  errno = 0;
  const double Value = std::strtod(Text.c_str(), &End);
  // "5s" fails because the parse stops at the s, and "inf" parses but is not finite. Out is left
  // alone on failure.
  if (Text.empty() || End != Text.c_str() + Text.size() || errno == ERANGE || !std::isfinite(Value) || Value <= 0)
    return "bad --for \"" + Text + "\" (expected a number of seconds above 0)";
  Out = Value;
  return {};
}

std::string ParseWhole(const std::string& Name, const std::string& Text, int32_t Lo, int32_t Hi, int32_t& Out) {
  char* End = nullptr;
  errno = 0;
  const long Value = std::strtol(Text.c_str(), &End, 10);
  // An empty text would otherwise parse as 0. The range is checked on the long, before the value
  // is narrowed: with limits 1 and 65535, "70000" is refused.
  if (Text.empty() || End != Text.c_str() + Text.size() || errno == ERANGE || Value < Lo || Value > Hi)
    return "bad " + Name + " \"" + Text + "\" (expected a whole number from " + std::to_string(Lo) + " to " +
           std::to_string(Hi) + ")";
  Out = int32_t(Value);
  return {};
}

std::string CheckUserName(const std::string& Name) {
  if (!IsVisibleName(Name)) return "the user name must not be empty";
  return {};
}

}  // namespace quillora
