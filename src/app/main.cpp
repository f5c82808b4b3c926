// The program's entry: one instance per user; a second one hands its file
// over to the first and exits.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>

#include "app/frame/main_frame.h"
#include "app/platform/data_folder.h"
#include "app/platform/qt_settings_store.h"
#include "app/platform/single_instance.h"
#include "core/workers.h"

namespace {

// The signal handler's only way out: the write end of a pipe, set once
// before the handler is installed.
int TerminationWriteEnd = -1;

void OnTermination(int) {
  const char Byte = 1;
  [[maybe_unused]] const ssize_t Written = ::write(TerminationWriteEnd, &Byte, 1);
}

// SIGTERM (a logout, a kill) closes the frame on the event loop without a
// question: settings written, changed work kept for the next start.
class TTerminationRequest {
 public:
  explicit TTerminationRequest(quillora::TQuilloraMain& Frame) {
    if (::pipe2(Fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    TerminationWriteEnd = Fds_[1];
    Notifier_ = std::make_unique<QSocketNotifier>(Fds_[0], QSocketNotifier::Read);
    QObject::connect(Notifier_.get(), &QSocketNotifier::activated, &Frame, [this, &Frame] {
      char Bytes[16];
      while (::read(Fds_[0], Bytes, sizeof Bytes) > 0) {
      }
      Frame.CloseForLogout();
    });
    struct sigaction Action = {};
    Action.sa_handler = OnTermination;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &Action, nullptr);
  }
  ~TTerminationRequest() {
    if (Fds_[0] < 0) return;
    ::signal(SIGTERM, SIG_DFL);
    Notifier_.reset();
    ::close(Fds_[0]);
    ::close(Fds_[1]);
  }
  TTerminationRequest(const TTerminationRequest&) = delete;
  TTerminationRequest& operator=(const TTerminationRequest&) = delete;

 private:
  int Fds_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> Notifier_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  QApplication::setOrganizationName("Harlowmede");
  QApplication::setApplicationName("Quillora");
  // The menu entry's name, and the icon the desktop shows for the windows.
  QGuiApplication::setDesktopFileName("quillora");
  QIcon Icon;
  for (const QString& Size : QDir(":/icons").entryList()) Icon.addFile(":/icons/" + Size);
  QApplication::setWindowIcon(Icon);
  const QStringList Arguments = App.arguments().mid(1, 1);

  quillora::TSingleInstance Instance;
  if (!Instance.TryBecomeFirst()) {
    Instance.HandOver(Arguments.value(0), 5000);
    return 0;
  }
  quillora::TQtSettingsStore Settings;
  // Workers for composition, thumbnails and picture files; 0 or absent: one per core.
  quillora::SetWorkerThreads(Settings.ReadInt("", "Threads").value_or(0));
  quillora::TQuilloraMain Frame(Settings, quillora::TDataFolder::UserFolder());
  QObject::connect(&Instance, &quillora::TSingleInstance::HandedOver, &Frame, &quillora::TQuilloraMain::HandOver);
  // The lobby program leaves a prepared session's values in its own settings.
  const quillora::TQtSettingsStore Lobby("Harlowmede", quillora::kLobbyKey);
  Frame.SetLobby(&Lobby, quillora::kLobbyKey);
  Frame.ListenForLobby(Instance);
  const TTerminationRequest Termination(Frame);
  Frame.SetArguments(Arguments);
  Frame.PlaceFromSettings();
  Frame.show();
  // Without a window manager no activation may ever arrive; the program
  // still starts as if it had been activated once.
  QTimer::singleShot(1000, &Frame, [&Frame] {
    if (!Frame.FirstActivationDone()) Frame.Activate();
  });
  return App.exec();
}
