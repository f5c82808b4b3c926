// The program's entry: one instance per user; a second one hands its file
// over to the first and exits.
#include <QApplication>
#include <QTimer>

#include "app/frame/main_frame.h"
#include "app/platform/data_folder.h"
#include "app/platform/qt_settings_store.h"
#include "app/platform/single_instance.h"

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  QApplication::setOrganizationName("Harlowmede");
  QApplication::setApplicationName("Quillora");
  QApplication::setApplicationDisplayName("Quillora1.1");
  const QStringList Arguments = App.arguments().mid(1, 1);

  quillora::TSingleInstance Instance;
  if (!Instance.TryBecomeFirst()) {
    Instance.HandOver(Arguments.value(0), 5000);
    return 0;
  }
  quillora::TQtSettingsStore Settings;
  quillora::TQuilloraMain Frame(Settings, quillora::TDataFolder::UserFolder());
  QObject::connect(&Instance, &quillora::TSingleInstance::HandedOver, &Frame, &quillora::TQuilloraMain::HandOver);
  // The lobby program leaves a prepared session's values in its own settings.
  const quillora::TQtSettingsStore Lobby("Harlowmede", quillora::kLobbyKey);
  Frame.SetLobby(&Lobby, quillora::kLobbyKey);
  Frame.ListenForLobby(Instance);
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
