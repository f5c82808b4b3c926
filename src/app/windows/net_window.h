#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "net/session.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace quillora {

class SettingsStore;
class TChatWindow;
class TLanguage;

// What the network window needs of the program: the shared document's
// window, messages and the save dialog, and the lobby program.
class TNetWindowHost {
 public:
  virtual ~TNetWindowHost() = default;
  // A new drawing window, not yet shown, whose engine the session builds
  // the shared document in; nullptr when none can be made.
  virtual TDrawingEngine* CreateSharedDocument() = 0;
  virtual void SharedDocumentOpened(TDrawingEngine& Engine) = 0;
  virtual TPaperView* ViewOf(TDrawingEngine& Engine) = 0;
  virtual void PictureChanged(TDrawingEngine& Engine, bool RefreshAll) = 0;
  // The host is gone: the shared document's window is to close (later, not
  // inside the update step that noticed it).
  virtual void SharedDocumentLost(TDrawingEngine& Engine) = 0;
  virtual void SessionEnded() = 0;
  virtual void NotifyLobby(TLobbyMessage Message) = 0;
  virtual void Inform(const std::string& Text) = 0;
  // The event file to save the session's events to; empty for none.
  virtual std::string ChooseEventFile() = 0;
};

// The network window: host, member and settings tabs, and the session that
// its two buttons start. It shows the session's messages and members in the
// chat window and its traffic in its own caption; the session's 250 ms
// timer runs from either start to the session's end.
class TNetWindow : public QWidget, public TSessionObserver {
  Q_OBJECT

 public:
  static constexpr int kMaxNameCharacters = 14;
  static constexpr int kMaxAddressCharacters = 15;
  // A name or password fills at most this many bytes of its wire field.
  static constexpr int kMaxNameBytes = 16;
  static constexpr int kMaxPort = 65535;

  TNetWindow(TNetWindowHost& Host, TChatWindow& Chat, TLanguage& Language, QWidget* Parent = nullptr);
  ~TNetWindow() override;

  TSession& Session() { return *Session_; }
  const TSession& Session() const { return *Session_; }
  // The clock and tick of the session logic; changes nothing while a
  // session runs (false then).
  bool SetSessionTiming(TTickSource Ticks, uint32_t TickInterval);

  // NetIP, NetClientUser, NetServerUser, NetWidth, NetHeight: each read
  // only when present, all five written.
  void LoadSettings(const SettingsStore& Settings);
  void SaveSettings(SettingsStore& Settings) const;

  THostSettings HostSettings() const;
  TJoinSettings JoinSettings() const;

  // The two buttons: the chat window is shown first; standing by also hides
  // this window (shown again when hosting cannot start).
  bool Standby();
  void Connect();
  bool StartHosting() { return Session_->StartHosting(HostSettings()); }
  void StartJoining() { Session_->StartJoining(JoinSettings()); }

  // A session document is open and networked.
  bool NetworkedDocumentOpen() const;
  bool IsSessionDocument(const TDrawingEngine& Engine) const { return Session_->Document() == &Engine; }
  // The session document's window is being destroyed: the host's closing
  // line and lobby notice, the lost-server message, the offer to save the
  // session's events, the end of the session.
  void SharedDocumentClosing();

  // The lobby's hand-over with its values (group QuilloraConfig). Ignored
  // (false) while a networked document is open.
  bool LobbyHandOver(const SettingsStore& Lobby);

  // Enter in the chat window: sent and shown once joined.
  bool SendChatLine(const QString& Text);

  // ---- controls, by their names ----
  QTabWidget& Tabs() { return *Tabs_; }
  QLineEdit& EditServerUser() { return *EditServerUser_; }
  QLineEdit& EditServerPassword() { return *EditServerPassword_; }
  // Shown while the host's password is empty.
  const QLabel& NoPasswordWarning() const { return *LabelNoPassword_; }
  const QLabel& HelpLine() const { return *LabelHelp_; }
  QLineEdit& EditIP() { return *EditIP_; }
  QLineEdit& EditClientUser() { return *EditClientUser_; }
  QLineEdit& EditClientPassword() { return *EditClientPassword_; }
  QPushButton& ButtonStandby() { return *ButtonStandby_; }
  QPushButton& ButtonConnect() { return *ButtonConnect_; }
  QSpinBox& SpinEditNetWidth() { return *SpinEditNetWidth_; }
  QSpinBox& SpinEditNetHeight() { return *SpinEditNetHeight_; }
  QSpinBox& SpinEditPort() { return *SpinEditPort_; }
  QSpinBox& SpinEditMaxMember() { return *SpinEditMaxMember_; }
  QSpinBox& SpinEditLayer() { return *SpinEditLayer_; }
  QWidget& ServerTab() { return *ServerTab_; }
  QWidget& ClientTab() { return *ClientTab_; }
  QWidget& SettingsTab() { return *SettingsTab_; }

  // ---- the session's observer ----
  void ClearMessages() override;
  void AddMessage(const std::string& Line) override;
  void ShowMembers(const std::vector<std::string>& Lines) override;
  void ShowCaption(const std::string& Caption) override;
  void LockControls(bool Locked) override;
  void HideNetworkWindow() override { hide(); }
  TDrawingEngine* CreateSharedDocument() override { return Host_.CreateSharedDocument(); }
  void SharedDocumentOpened(TDrawingEngine& Engine) override { Host_.SharedDocumentOpened(Engine); }
  TPaperView* ViewOf(TDrawingEngine& Engine) override { return Host_.ViewOf(Engine); }
  void PictureChanged(TDrawingEngine& Engine, bool RefreshAll) override { Host_.PictureChanged(Engine, RefreshAll); }
  void SharedDocumentLost(TDrawingEngine& Engine) override { Host_.SharedDocumentLost(Engine); }
  void SessionEnded() override;
  void NotifyLobby(TLobbyMessage Message) override { Host_.NotifyLobby(Message); }

 private:
  void BuildServerTab();
  void BuildClientTab();
  void BuildSettingsTab();
  QLineEdit* NameField(const char* Name, const QString& Default, bool Password);

  TNetWindowHost& Host_;
  TChatWindow& Chat_;
  TLanguage& Language_;
  QTabWidget* Tabs_ = nullptr;
  QWidget* ServerTab_ = nullptr;
  QWidget* ClientTab_ = nullptr;
  QWidget* SettingsTab_ = nullptr;
  QLineEdit* EditServerUser_ = nullptr;
  QLineEdit* EditServerPassword_ = nullptr;
  QLabel* LabelNoPassword_ = nullptr;
  QLabel* LabelHelp_ = nullptr;
  QLineEdit* EditIP_ = nullptr;
  QLineEdit* EditClientUser_ = nullptr;
  QLineEdit* EditClientPassword_ = nullptr;
  QPushButton* ButtonStandby_ = nullptr;
  QPushButton* ButtonConnect_ = nullptr;
  QSpinBox* SpinEditNetWidth_ = nullptr;
  QSpinBox* SpinEditNetHeight_ = nullptr;
  QSpinBox* SpinEditPort_ = nullptr;
  QSpinBox* SpinEditMaxMember_ = nullptr;
  QSpinBox* SpinEditLayer_ = nullptr;
  std::unique_ptr<TSession> Session_;
};

}  // namespace quillora
