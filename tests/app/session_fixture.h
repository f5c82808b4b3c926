#pragma once

// Whole programs in sessions on 127.0.0.1: frames of this process, each with
// its own settings and folder, and quillora-cli members as real processes;
// every wait is on a condition, under one generous deadline.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/main_frame.h"
#include "app/windows/chat_window.h"
#include "app/windows/net_window.h"
#include "core/settings_store.h"
#include "events/image_document.h"
#include "net/session.h"
#include "net/session_test_recordings.h"
#include "temp_folder.h"

extern char** environ;

namespace quillora::test {

// Far beyond what any of these sessions takes on a slow, loaded machine.
inline constexpr int kSessionDeadlineMs = 90000;
// Session time runs this many times as fast as real time in the frames, so
// paced replay and timeouts do not make the tests wait.
inline constexpr uint32_t kSessionSpeed = 8;
inline constexpr uint32_t kFastTickMs = 15;

inline TTickSource SessionTicks(uint32_t Speed) {
  return [Real = MonotonicTicks(), Speed] { return Real() * Speed; };
}

// One program: a frame with settings in memory, files in its own folder,
// every question answered yes, notices collected, the save dialog answered
// with SaveAs, the update step run by the test.
struct TFrameSide {
  TFrameSide(const std::filesystem::path& Root, const std::string& Name, uint32_t Speed = kSessionSpeed)
      : Folder(Root / Name), SaveAs((Root / (Name + ".wpe")).string()) {
    std::filesystem::create_directories(Folder);
    Frame = std::make_unique<TQuilloraMain>(Settings, TDataFolder(QString::fromStdString(Folder.string())));
    Frame->SetAutoUpdate(false);
    Frame->SetAsk([](const QString&) { return true; });
    Frame->SetInform([this](const QString& Text) { Notices.push_back(Text.toStdString()); });
    Frame->SetChooseEventFile([this] { return QString::fromStdString(SaveAs); });
    Frame->SetOpenUrl([this](const QUrl& Url) {
      Opened.push_back(Url);
      return true;
    });
    Frame->SetLobby(&Lobby, QString::fromStdString("quillora-test-lobby-" + Name + std::to_string(::getpid())));
    EXPECT_TRUE(Frame->SetSessionTiming(SessionTicks(Speed), kFastTickMs));
    Frame->resize(900, 700);
    Frame->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Frame.get()));
    if (!Frame->FirstActivationDone()) Frame->Activate();
  }
  ~TFrameSide() {
    if (Frame) Frame->close();
  }

  TNetWindow& Net() { return Frame->NetWindow(); }
  TSession& Session() { return Net().Session(); }
  TChatWindow& Chat() { return Frame->ChatWindow(); }
  TDrawWindow* Window() { return Frame->ActiveDrawWindow(); }
  bool Established() const { return Frame->NetWindow().Session().Phase() == TSessionPhase::Established; }
  bool Says(const std::string& Line) { return Chat().Messages().contains(QString::fromStdString(Line)); }

  std::filesystem::path Folder;
  std::string SaveAs;
  MemorySettingsStore Settings;
  MemorySettingsStore Lobby;
  std::unique_ptr<TQuilloraMain> Frame;
  std::vector<std::string> Notices;
  std::vector<QUrl> Opened;
};

// Runs the event loop and every frame's update step until Done or the
// deadline; false at the deadline.
inline bool RunUntil(const std::vector<TFrameSide*>& Sides, const std::function<bool()>& Done,
                     int DeadlineMs = kSessionDeadlineMs) {
  QElapsedTimer Clock;
  Clock.start();
  while (!Done()) {
    if (Clock.elapsed() > DeadlineMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 1);
    for (TFrameSide* Side : Sides) Side->Frame->Step().Run();
  }
  return true;
}

// Everything this side wrote is sent and everything it received replayed.
inline bool Delivered(TSession& S) {
  TDrawingEngine* Doc = S.Document();
  const TMySocket* T = S.Transport();
  if (Doc == nullptr || T == nullptr) return true;
  if (!T->SendIdle() || Doc->LocalStrokeOpen()) return false;
  const int32_t Own = Doc->Paper.OwnParticipant();
  if (S.OwnBytesSent() < Doc->Streams[size_t(Own)].Memory().Size()) return false;
  for (int32_t q = 0; q < S.MaxMembers(); ++q) {
    if (q == Own) continue;
    if (T->MemberStreamAvailable(q) > 0) return false;
    const TEventPacket& P = Doc->Streams[size_t(q)];
    if (P.InStroke() || (P.Memory().Available() > 0 && P.HasWholeEvent() && !S.StreamStopped(q))) return false;
  }
  return true;
}

// Every event of this side is handed to its connection.
inline bool OwnEventsSent(TSession& S) {
  TDrawingEngine* Doc = S.Document();
  return Doc != nullptr && !Doc->LocalStrokeOpen() &&
         S.OwnBytesSent() >= Doc->Streams[size_t(Doc->LocalSlot())].Memory().Size();
}

// Whether Side shows a chat line of another participant's that ends in Text.
inline bool HeardChat(TFrameSide& Side, const QString& Text) {
  for (const QString& Line : Side.Chat().Messages())
    if (Line.endsWith("] " + Text)) return true;
  return false;
}

inline void TypeChat(TFrameSide& Side, const QString& Text);

// Everything every side wrote has reached every other side and is drawn
// there. Once each side's events are sent, a chat line of its own follows
// them down the same connections: when every other side shows that line and
// has drawn what it received, nothing is on its way any more.
inline bool Settle(const std::vector<TFrameSide*>& Sides, const std::function<bool()>& Also = [] { return true; }) {
  const auto AllDelivered = [&] {
    for (TFrameSide* Side : Sides)
      if (!Delivered(Side->Session())) return false;
    return true;
  };
  if (!RunUntil(Sides, AllDelivered)) return false;
  std::vector<QString> Markers;
  for (size_t i = 0; i < Sides.size(); ++i) {
    Markers.push_back(QString("settled %1.%2").arg(i).arg(Sides[i]->Chat().Messages().size()));
    TypeChat(*Sides[i], Markers.back());
  }
  return RunUntil(Sides, [&] {
    for (size_t i = 0; i < Sides.size(); ++i)
      for (size_t j = 0; j < Sides.size(); ++j)
        if (i != j && !HeardChat(*Sides[j], Markers[i])) return false;
    return AllDelivered() && Also();
  });
}

// The window point that shows picture point (X, Y), in logical pixels.
inline QPoint WindowPointOf(TDrawWindow& W, int32_t X, int32_t Y) {
  const TViewPoint P = W.Paper().Display().PictureToWindow(W.ClientSize().Width, W.ClientSize().Height, {X, Y});
  const qreal Ratio = W.devicePixelRatioF();
  return QPoint(int(P.X / Ratio), int(P.Y / Ratio));
}

// A stroke with the mouse across the picture, through the real widget.
inline void DrawStroke(TDrawWindow& W, int32_t X0, int32_t Y0, int32_t X1, int32_t Y1) {
  QTest::mousePress(&W, Qt::LeftButton, {}, WindowPointOf(W, X0, Y0));
  for (int i = 1; i <= 12; ++i)
    QTest::mouseMove(&W, WindowPointOf(W, X0 + (X1 - X0) * i / 12, Y0 + (Y1 - Y0) * i / 12));
  QTest::mouseRelease(&W, Qt::LeftButton, {}, WindowPointOf(W, X1, Y1));
}

// Types a line into the chat field and presses Enter.
inline void TypeChat(TFrameSide& Side, const QString& Text) {
  QTest::keyClicks(&Side.Chat().EditText(), Text);
  QTest::keyClick(&Side.Chat().EditText(), Qt::Key_Return);
}

// The host's settings through its window: a port the system chooses.
inline void StandBy(TFrameSide& Host, int Members, int Layers, int Width, int Height, const QString& User) {
  TNetWindow& N = Host.Net();
  N.SpinEditPort().setValue(0);
  N.SpinEditMaxMember().setValue(Members);
  N.SpinEditLayer().setValue(Layers);
  N.SpinEditNetWidth().setValue(Width);
  N.SpinEditNetHeight().setValue(Height);
  N.EditServerUser().setText(User);
  QTest::mouseClick(&N.ButtonStandby(), Qt::LeftButton);
}

inline int32_t PortOf(TFrameSide& Host) {
  const TMySocket* T = Host.Session().Transport();
  return T != nullptr ? T->ServerPort() : 0;
}

inline void ConnectTo(TFrameSide& Member, int32_t Port, const QString& User) {
  TNetWindow& N = Member.Net();
  N.SpinEditPort().setValue(Port);
  N.EditIP().setText("127.0.0.1");
  N.EditClientUser().setText(User);
  QTest::mouseClick(&N.ButtonConnect(), Qt::LeftButton);
}

// The composite as the program exports it, byte for byte.
inline std::vector<uint8_t> CompositeBmp(TPaper& Paper, const std::string& File) {
  Paper.RecompositeAll();
  EXPECT_TRUE(SaveCompositeBmp(Paper, File).Ok);
  return ReadFileBytes(File);
}

// One quillora-cli process (QUILLORA_CLI) with its output in files; killed
// if it outlives the test, or the test program.
class TCliMember {
 public:
  TCliMember(const std::vector<std::string>& Args, const std::filesystem::path& Dir, const std::string& Name)
      : Out_((Dir / (Name + ".out")).string()), Err_((Dir / (Name + ".err")).string()) {
    const char* Cli = std::getenv("QUILLORA_CLI");
    if (Cli == nullptr) return;
    std::vector<std::string> All = {Cli};
    All.insert(All.end(), Args.begin(), Args.end());
    std::vector<char*> Argv;
    for (std::string& A : All) Argv.push_back(A.data());
    Argv.push_back(nullptr);
    const pid_t Parent = ::getpid();
    Pid_ = ::fork();
    if (Pid_ == 0) {
      // Only system calls here. It dies with the test program, however that ends.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != Parent) ::_exit(127);
      const int In = ::open("/dev/null", O_RDONLY), Out = ::open(Out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                Err = ::open(Err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (In < 0 || Out < 0 || Err < 0 || ::dup2(In, 0) < 0 || ::dup2(Out, 1) < 0 || ::dup2(Err, 2) < 0) ::_exit(127);
      ::execve(Cli, Argv.data(), environ);
      ::_exit(127);
    }
  }
  ~TCliMember() {
    if (Pid_ > 0 && !Exited_) {
      kill(Pid_, SIGKILL);
      waitpid(Pid_, nullptr, 0);
    }
  }
  TCliMember(const TCliMember&) = delete;
  TCliMember& operator=(const TCliMember&) = delete;

  bool Started() const { return Pid_ > 0; }
  void Signal(int Sig) const {
    if (Pid_ > 0 && !Exited_) kill(Pid_, Sig);
  }
  // Reaped once it has ended; its exit code then (128 + signal when killed).
  bool Ended() {
    if (Pid_ <= 0 || Exited_) return true;
    int Status = 0;
    if (waitpid(Pid_, &Status, WNOHANG) != Pid_) return false;
    Exited_ = true;
    Code_ = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    return true;
  }
  int Code() const { return Code_; }
  std::string Out() const { return ReadText(Out_); }
  std::string Err() const { return ReadText(Err_); }
  bool Says(const std::string& Line) const { return Out().find(Line + "\n") != std::string::npos; }

 private:
  static std::string ReadText(const std::string& Path) {
    const std::vector<uint8_t> Bytes = ReadFileBytes(Path);
    return std::string(Bytes.begin(), Bytes.end());
  }
  std::string Out_, Err_;
  pid_t Pid_ = -1;
  bool Exited_ = false;
  int Code_ = -1;
};

}  // namespace quillora::test
