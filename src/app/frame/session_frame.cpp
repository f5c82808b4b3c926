// The frame's part in sessions: the network and chat windows, the shared
// document's window, the network menu, the lobby program and the web pages.
#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include "app/frame/session_frame.h"
#include "app/platform/single_instance.h"
#include "app/windows/chat_window.h"
#include "core/settings_store.h"
#include "net/session.h"

namespace quillora {

namespace {

constexpr const char* kDefaultSiteAddress = "https://quillora.example";

}  // namespace

// The new window waits in Pending_ until SharedDocumentOpened shows it. An earlier one still
// waiting is discarded first, so there is at most one.
TDrawingEngine* TQuilloraMain::TSessionHost::CreateSharedDocument() {
  Discard();
  Pending_ = Frame_.NewDrawWindow();
  return &Pending_->Engine();
}

void TQuilloraMain::TSessionHost::SharedDocumentOpened(TDrawingEngine& Engine) {
  // A notice about any engine other than the waiting window's is ignored.
  if (Pending_ == nullptr || &Pending_->Engine() != &Engine) return;
  TDrawWindow& Window = *Pending_;
  // Cleared before the window is shown, so that a later Discard cannot remove a window already in
  // use.
  Pending_ = nullptr;
  Frame_.ShowDrawWindow(Window);
  Frame_.Reschedule();
}

TPaperView* TQuilloraMain::TSessionHost::ViewOf(TDrawingEngine& Engine) {
  TDrawWindow* Window = Frame_.WindowOf(Engine);
  return Window != nullptr ? &Window->PaperView() : nullptr;
}

void TQuilloraMain::TSessionHost::PictureChanged(TDrawingEngine& Engine, bool RefreshAll) {
  if (TDrawWindow* Window = Frame_.WindowOf(Engine); Window != nullptr && RefreshAll) Window->FullRefresh(false);
}

// The frame is the timer's context object, so Qt drops the call if the frame is destroyed first.
void TQuilloraMain::TSessionHost::SharedDocumentLost(TDrawingEngine&) {
  // Not inside the update step that noticed: closing shows messages.
  QTimer::singleShot(0, &Frame_, [this] { Frame_.CloseLostSessionWindow(); });
}

void TQuilloraMain::TSessionHost::SessionEnded() {
  // Only a window still waiting goes; one already opened has left Pending_ and stays.
  Discard();
  Frame_.Reschedule();
}

void TQuilloraMain::TSessionHost::NotifyLobby(TLobbyMessage Message) {
  if (Frame_.LobbyNotifier_) Frame_.LobbyNotifier_->Post(uint32_t(Message));
}

void TQuilloraMain::TSessionHost::Inform(const std::string& Text) { Frame_.Inform_(QString::fromStdString(Text)); }

std::string TQuilloraMain::TSessionHost::ChooseEventFile() {
  const QString File = Frame_.ChooseEventFile_();
  // An empty name means that no file was chosen and is passed on as such.
  return File.isEmpty() ? std::string() : EngineFileName(File);
}

void TQuilloraMain::TSessionHost::Discard() {
  if (Pending_ != nullptr) Frame_.DiscardDrawWindow(*Pending_);
  Pending_ = nullptr;
}

void TQuilloraMain::CreateSessionWindows() {
  // The host and the chat window come first because the network window is constructed with both.
  SessionHost_ = std::make_unique<TSessionHost>(*this);
  ChatWindow_ = new TChatWindow(Language_, this);
  NetWindow_ = new TNetWindow(*SessionHost_, *ChatWindow_, Language_, this);
  NetWindow_->LoadSettings(Settings_);
  SetSession(&NetWindow_->Session());
  NetWindow_->Session().SetActivityHandler([this] { KeepPace(); });
  const TChatPlacement Place =
      PlaceChatAndNetwork(QGuiApplication::primaryScreen()->availableGeometry(), ChatWindow_->frameGeometry().size());
  ChatWindow_->move(Place.Chat.topLeft());
  NetWindow_->move(Place.Network);
  LobbyNotifier_ = std::make_unique<TLobbyNotifier>();
  ChooseEventFile_ = [this] {
    QString File = QFileDialog::getSaveFileName(this, QString(), QString(), "Events (*.wpe)");
    // A name without a suffix gets one: "drawing" becomes "drawing.wpe", while "drawing.txt" stays
    // as it is.
    if (!File.isEmpty() && QFileInfo(File).suffix().isEmpty()) File += ".wpe";
    return File;
  };
  OpenUrl_ = [](const QUrl& Url) { return QDesktopServices::openUrl(Url); };
}

bool TQuilloraMain::SetSessionTiming(std::function<uint32_t()> Ticks, uint32_t TickInterval) {
  if (!NetWindow_->SetSessionTiming(std::move(Ticks), TickInterval)) return false;
  // The session is fetched again and given its handler again, as in CreateSessionWindows, so the
  // frame keeps no pointer from before the change.
  SetSession(&NetWindow_->Session());
  NetWindow_->Session().SetActivityHandler([this] { KeepPace(); });
  return true;
}

// The most urgent need wins. A running replay gives 0 at once, even if an earlier window's replay
// is held, which is why a held one is only noted and the loop goes on. Held replays come next,
// then a busy session, then the normal pace.
int TQuilloraMain::UpdateInterval() const {
  bool Held = false;
  for (const TDrawWindow* W : DrawWindows()) {
    if (!W->Engine().Replaying) continue;
    if (!W->Engine().ReplayHeld) return 0;
    Held = true;
  }
  if (Held) return kHeldReplayInterval;
  if (Session_ != nullptr && Session_->Busy()) return kSessionBusyInterval;
  return kUpdateInterval;
}

void TQuilloraMain::KeepPace() {
  // A stopped timer stays stopped; activity only changes the pace of a running one.
  if (!Pacing_.isActive()) return;
  const int Wanted = UpdateInterval();
  // Starting a timer again restarts its countdown, so with an unchanged interval it is left alone;
  // otherwise frequent activity could keep putting off the tick.
  if (Pacing_.interval() != Wanted) Pacing_.start(Wanted);
}

void TQuilloraMain::AddNetworkItems(QMenu& Network) {
  auto Item = [this, &Network](const char* Name, auto&& Do) {
    QAction* A = Network.addAction(QString());
    A->setObjectName(Name);
    Language_.Bind(A, std::string("QuilloraMain.") + Name, [A](const QString& Text) { A->setText(Text); });
    connect(A, &QAction::triggered, this, Do);
    return A;
  };
  Item("NetHomepageItem", [this] { OpenWebPage("/"); });
  Item("NetUploadItem", [this] { OpenWebPage("/cgi/portraitRegister.cgi"); });
  Item("NetLatestItem", [this] { OpenWebPage("/cgi/portraitSearch-result.cgi?When=A"); });
  Network.addSeparator();
  Item("NetClientItem", [this] {
    ChatWindow_->show();
    NetWindow_->show();
    NetWindow_->raise();
  });
  NetFinishItem_ = Item("NetFinishItem", [this] {
    // Asked again here because the enabled state dates from the moment the menu opened.
    if (!NetworkedDocumentOpen()) return;
    for (TDrawWindow* W : DrawWindows())
      if (W->Engine().Paper.Session() == 1 && W->parentWidget() != nullptr) W->parentWidget()->close();
  });
  // TMainMenu::Update does not know the actions added here, so this one gets its state from its
  // own handler.
  connect(&Network, &QMenu::aboutToShow, this, [this] { NetFinishItem_->setEnabled(NetworkedDocumentOpen()); });
  NetFinishItem_->setEnabled(false);
}

bool TQuilloraMain::OpenWebPage(const QString& Path) {
  // Trailing slashes are cut because Path brings its own leading one: "site//" and "/" give
  // "site/".
  QString Site = QString::fromStdString(Settings_.ReadString("", "NetSiteAddress").value_or(kDefaultSiteAddress));
  while (Site.endsWith('/')) Site.chop(1);
  const QUrl Url(Site + Path);
  // An address without a scheme is refused before OpenUrl_ is tried.
  return Url.isValid() && !Url.scheme().isEmpty() && OpenUrl_(Url);
}

bool TQuilloraMain::NetworkedDocumentOpen() const { return NetWindow_->NetworkedDocumentOpen(); }

void TQuilloraMain::SetLobby(const SettingsStore* Values, const QString& NoticeKey) {
  // Only the pointer is kept, so the store must live as long as hand-overs can arrive. Call this
  // after CreateSessionWindows, which would otherwise replace the notifier made here with a
  // default one.
  LobbyValues_ = Values;
  LobbyNotifier_ = std::make_unique<TLobbyNotifier>(NoticeKey);
}

void TQuilloraMain::ListenForLobby(TSingleInstance& Instance) {
  Instance.SetCommandHandler(kInstanceLobbyHandOver, 0,
                             [this](const QByteArray&) { return LobbyHandOver() ? kInstanceAccepted : kInstanceRefused; });
}

// Without lobby values the hand-over is refused and the network window is not asked.
bool TQuilloraMain::LobbyHandOver() { return LobbyValues_ != nullptr && NetWindow_->LobbyHandOver(*LobbyValues_); }

TDrawWindow* TQuilloraMain::WindowOf(const TDrawingEngine& Engine) const {
  for (TDrawWindow* W : DrawWindows())
    if (&W->Engine() == &Engine) return W;
  return nullptr;
}

void TQuilloraMain::CloseLostSessionWindow() {
  TDrawingEngine* Doc = NetWindow_->Session().Document();
  TDrawWindow* Window = Doc != nullptr ? WindowOf(*Doc) : nullptr;
  // The call arrives later through the timer, so the document or its window may be gone already.
  if (Window == nullptr) return;
  // Destroyed without the usual question: the session is over.
  WindowClosing(*Window);
  // Deleting the parent deletes the drawing window in it but sends no close event, hence the
  // direct call to WindowClosing before it.
  delete Window->parentWidget();
}

}  // namespace quillora
