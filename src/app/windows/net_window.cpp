/*
 * Runs the shared drawing session from a form with tabs for joining, hosting and settings. The
 * fields are gathered into host or join settings when a session starts, and the session reports
 * back through this window, which passes messages and members to the chat window and the end of
 * the session to its host. Saved settings and a lobby's hand-over fill the same fields, the latter
 * starting the session at once. The session object is created after the fields and destroyed
 * before them, because its calls reach both them and the chat window.
 */
#include "app/windows/net_window.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValidator>

#include "app/language/language.h"
#include "app/windows/chat_window.h"
#include "core/settings_store.h"

namespace quillora {

namespace {

constexpr std::string_view kLobbyGroup = "QuilloraConfig";
constexpr int kDefaultCanvasSide = 600;

// A name or password: at most 14 characters that fill at most the 16 bytes
// of its wire field, so nothing is cut inside a character on the way.
class TNameValidator final : public QValidator {
 public:
  using QValidator::QValidator;
  // Invalid, not Intermediate, makes the field refuse the keystroke. Both limits are needed: 14
  // Latin letters take 14 bytes and pass, while six characters of three bytes take 18 and fail
  // although they are few.
  State validate(QString& Input, int&) const override {
    return Input.size() <= TNetWindow::kMaxNameCharacters && Input.toUtf8().size() <= TNetWindow::kMaxNameBytes
               ? Acceptable
               : Invalid;
  }
};

// Only digits and points, at most 15 of them.
bool AddressAcceptable(const QString& Text) {
  // Compiled once and shared by later calls. Empty text matches too.
  static const QRegularExpression Allowed(QStringLiteral("^[0-9.]*$"));
  return Text.size() <= TNetWindow::kMaxAddressCharacters && Allowed.match(Text).hasMatch();
}

// Text as a field would have taken it when typed: cut to what its
// validator accepts.
void SetField(QLineEdit& Field, QString Text) {
  // QLineEdit::setText does not ask the validator, so the text is shortened here from its end. Six
  // characters of three bytes, 18 in all, lose one and fit with 15. A field without a validator is
  // cut by its maximum length alone.
  const QValidator* V = Field.validator();
  int At = 0;
  while (!Text.isEmpty() && V != nullptr && V->validate(Text, At) == QValidator::Invalid) Text.chop(1);
  Field.setText(Text.left(Field.maxLength()));
}

QSpinBox* NumberField(QWidget* Parent, const char* Name, int Lo, int Hi, int Default) {
  auto* Spin = new QSpinBox(Parent);
  Spin->setObjectName(Name);
  // The range must come before the value: a new spin box runs from 0 to 99 and would cut a default
  // of 600 down to 99.
  Spin->setRange(Lo, Hi);
  Spin->setValue(Default);
  return Spin;
}

// The label is filled by its language binding under "NetWindow." plus the object name, so the name
// must match a key in the language table.
QLabel* BoundLabel(TLanguage& Language, QWidget* Parent, const char* Name) {
  auto* Label = new QLabel(Parent);
  Label->setObjectName(Name);
  Language.Bind(Label, std::string("NetWindow.") + Name, [Label](const QString& Text) { Label->setText(Text); });
  return Label;
}

}  // namespace

// Builds the tabs, then the session, then the chat connection. The client tab is added first and
// so stands first, but the server tab is the one selected at the start.
TNetWindow::TNetWindow(TNetWindowHost& Host, TChatWindow& Chat, TLanguage& Language, QWidget* Parent)
    : QWidget(Parent, Qt::Tool), Host_(Host), Chat_(Chat), Language_(Language) {
  setObjectName("NetWindow");
  Tabs_ = new QTabWidget(this);
  Tabs_->setObjectName("PageControl1");
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(4, 4, 4, 4);
  Layout->addWidget(Tabs_);
  // The window follows its texts in either language; every tab shows whole.
  Layout->setSizeConstraint(QLayout::SetFixedSize);
  Tabs_->setUsesScrollButtons(false);
  BuildClientTab();
  BuildServerTab();
  BuildSettingsTab();
  Tabs_->setCurrentWidget(ServerTab_);
  LabelHelp_ = BoundLabel(Language_, this, "LabelHelp");
  LabelHelp_->setWordWrap(true);
  Layout->addWidget(LabelHelp_);
  Language.Bind(this, "NetWindow.Caption", [this](const QString& Text) { setWindowTitle(Text); });
  // Created after the tabs because the session gets this window as its observer, and calls such as
  // LockControls use the fields and buttons.
  Session_ = std::make_unique<TSession>(*this);
  connect(&Chat_, &TChatWindow::LineEntered, this, [this](const QString& Text) { SendChatLine(Text); });
}

TNetWindow::~TNetWindow() {
  // The session's last calls still reach this window and the chat window.
  Session_.reset();
}

// Makes a user name or password field with the shared length and byte limits. The default is set
// without validation, so it has to satisfy them already. The form layout later moves the field
// from this window to its tab.
QLineEdit* TNetWindow::NameField(const char* Name, const QString& Default, bool Password) {
  auto* Field = new QLineEdit(this);
  Field->setObjectName(Name);
  Field->setMaxLength(kMaxNameCharacters);
  Field->setValidator(new TNameValidator(Field));
  Field->setText(Default);
  if (Password) {
    // Besides masking the text, this keeps input methods out and asks them not to predict or
    // remember what is typed.
    Field->setEchoMode(QLineEdit::Password);
    Field->setAttribute(Qt::WA_InputMethodEnabled, false);
    Field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  }
  return Field;
}

void TNetWindow::BuildServerTab() {
  ServerTab_ = new QWidget;
  ServerTab_->setObjectName("TabSheet2");
  auto* Form = new QFormLayout(ServerTab_);
  EditServerUser_ = NameField("EditServerUser", "HOST", false);
  EditServerPassword_ = NameField("EditServerPassword", QString(), true);
  Form->addRow(BoundLabel(Language_, ServerTab_, "LabelServerUser"), EditServerUser_);
  Form->addRow(BoundLabel(Language_, ServerTab_, "LabelServerPassword"), EditServerPassword_);
  LabelNoPassword_ = BoundLabel(Language_, ServerTab_, "LabelNoPassword");
  LabelNoPassword_->setWordWrap(true);
  Form->addRow(LabelNoPassword_);
  // The note about a missing password shows while the field is empty. It needs no first call,
  // since the field starts empty and a new label is visible by default.
  connect(EditServerPassword_, &QLineEdit::textChanged, this,
          [this](const QString& Text) { LabelNoPassword_->setVisible(Text.isEmpty()); });
  ButtonStandby_ = new QPushButton(ServerTab_);
  ButtonStandby_->setObjectName("ButtonStandby");
  Language_.Bind(ButtonStandby_, "NetWindow.ButtonStandby", [this](const QString& Text) { ButtonStandby_->setText(Text); });
  connect(ButtonStandby_, &QPushButton::clicked, this, [this] { Standby(); });
  Form->addRow(ButtonStandby_);
  // The binding keeps this index for later language changes, so inserting or removing a tab before
  // this one would send the caption to the wrong tab.
  const int At = Tabs_->addTab(ServerTab_, QString());
  Language_.Bind(ServerTab_, "NetWindow.TabSheet2", [this, At](const QString& Text) { Tabs_->setTabText(At, Text); });
}

void TNetWindow::BuildClientTab() {
  ClientTab_ = new QWidget;
  ClientTab_->setObjectName("TabSheet1");
  auto* Form = new QFormLayout(ClientTab_);
  EditIP_ = new QLineEdit(this);
  EditIP_->setObjectName("EditIP");
  EditIP_->setMaxLength(kMaxAddressCharacters);
  // This validator anchors its pattern by itself, so the expression needs no start and end marks
  // as in AddressAcceptable.
  EditIP_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), EditIP_));
  EditIP_->setText("127.0.0.1");
  EditClientUser_ = NameField("EditClientUser", "GUEST", false);
  EditClientPassword_ = NameField("EditClientPassword", QString(), true);
  Form->addRow(BoundLabel(Language_, ClientTab_, "LabelIP"), EditIP_);
  Form->addRow(BoundLabel(Language_, ClientTab_, "LabelClientUser"), EditClientUser_);
  Form->addRow(BoundLabel(Language_, ClientTab_, "LabelClientPassword"), EditClientPassword_);
  // This caption is a fixed text and not bound to the language, unlike the standby button's.
  ButtonConnect_ = new QPushButton(QString::fromUtf8(kCaptionConnectButton.data(), int(kCaptionConnectButton.size())),
                                   ClientTab_);
  ButtonConnect_->setObjectName("ButtonConnect");
  connect(ButtonConnect_, &QPushButton::clicked, this, [this] { Connect(); });
  Form->addRow(ButtonConnect_);
  const int At = Tabs_->addTab(ClientTab_, QString());
  Language_.Bind(ClientTab_, "NetWindow.TabSheet1", [this, At](const QString& Text) { Tabs_->setTabText(At, Text); });
}

void TNetWindow::BuildSettingsTab() {
  SettingsTab_ = new QWidget;
  SettingsTab_->setObjectName("TabSheet3");
  auto* Form = new QFormLayout(SettingsTab_);
  SpinEditNetWidth_ = NumberField(SettingsTab_, "SpinEditNetWidth", kMinCanvasSide, kMaxHostCanvasSide, kDefaultCanvasSide);
  SpinEditNetHeight_ =
      NumberField(SettingsTab_, "SpinEditNetHeight", kMinCanvasSide, kMaxHostCanvasSide, kDefaultCanvasSide);
  // One port field serves both roles: HostSettings and JoinSettings each read it.
  SpinEditPort_ = NumberField(SettingsTab_, "SpinEditPort", 0, kMaxPort, kDefaultSessionPort);
  SpinEditMaxMember_ = NumberField(SettingsTab_, "SpinEditMaxMember", kMinSessionMembers, kMaxSessionMembers, 3);
  SpinEditLayer_ = NumberField(SettingsTab_, "SpinEditLayer", kMinLayersPerMember, kMaxLayersPerMember, 2);
  Form->addRow(BoundLabel(Language_, SettingsTab_, "LabelNetWidth"), SpinEditNetWidth_);
  Form->addRow(BoundLabel(Language_, SettingsTab_, "LabelNetHeight"), SpinEditNetHeight_);
  Form->addRow(BoundLabel(Language_, SettingsTab_, "LabelPort"), SpinEditPort_);
  Form->addRow(BoundLabel(Language_, SettingsTab_, "LabelMan"), SpinEditMaxMember_);
  Form->addRow(BoundLabel(Language_, SettingsTab_, "LabelLayer"), SpinEditLayer_);
  const int At = Tabs_->addTab(SettingsTab_, QString());
  Language_.Bind(SettingsTab_, "NetWindow.TabSheet3", [this, At](const QString& Text) { Tabs_->setTabText(At, Text); });
}

// Replaces the session with one using the given tick source and interval. This is possible only
// while no session is under way and no document is held; otherwise it returns false and the
// present session stays.
bool TNetWindow::SetSessionTiming(TTickSource Ticks, uint32_t TickInterval) {
  if (Session_->Phase() != TSessionPhase::None || Session_->Document() != nullptr) return false;
  Session_ = std::make_unique<TSession>(*this, std::move(Ticks), TickInterval);
  return true;
}

// ---- settings ----

void TNetWindow::LoadSettings(const SettingsStore& Settings) {
  // An address with other characters or too many of them is dropped whole and the field keeps its
  // text, since a shortened address would name another machine. The user names below are cut to
  // fit instead.
  if (const auto V = Settings.ReadString("", "NetIP"); V && AddressAcceptable(QString::fromStdString(*V)))
    EditIP_->setText(QString::fromStdString(*V));
  if (const auto V = Settings.ReadString("", "NetClientUser")) SetField(*EditClientUser_, QString::fromStdString(*V));
  if (const auto V = Settings.ReadString("", "NetServerUser")) SetField(*EditServerUser_, QString::fromStdString(*V));
  // The spin box moves a stored size outside its range to the nearest limit. A missing entry
  // leaves the default.
  if (const auto V = Settings.ReadInt("", "NetWidth")) SpinEditNetWidth_->setValue(*V);
  if (const auto V = Settings.ReadInt("", "NetHeight")) SpinEditNetHeight_->setValue(*V);
}

// Stores the address, both user names and the canvas size. Passwords, port, member count and layer
// count are not written, so they start from their defaults the next time.
void TNetWindow::SaveSettings(SettingsStore& Settings) const {
  Settings.WriteString("", "NetIP", EditIP_->text().toStdString());
  Settings.WriteString("", "NetClientUser", EditClientUser_->text().toStdString());
  Settings.WriteString("", "NetServerUser", EditServerUser_->text().toStdString());
  Settings.WriteInt("", "NetWidth", SpinEditNetWidth_->value());
  Settings.WriteInt("", "NetHeight", SpinEditNetHeight_->value());
}

THostSettings TNetWindow::HostSettings() const {
  THostSettings S;
  S.Port = SpinEditPort_->value();
  S.UserName = EditServerUser_->text().toStdString();
  S.Password = EditServerPassword_->text().toStdString();
  S.Width = SpinEditNetWidth_->value();
  S.Height = SpinEditNetHeight_->value();
  S.MaxMembers = SpinEditMaxMember_->value();
  S.LayersPerMember = SpinEditLayer_->value();
  return S;
}

// Address, name and password come from the client tab, but the port comes from the settings tab.
TJoinSettings TNetWindow::JoinSettings() const {
  TJoinSettings S;
  S.Address = EditIP_->text().toStdString();
  S.Port = SpinEditPort_->value();
  S.UserName = EditClientUser_->text().toStdString();
  S.Password = EditClientPassword_->text().toStdString();
  return S;
}

// ---- starting and ending ----

bool TNetWindow::Standby() {
  // The chat window opens before hosting starts, so messages from a failed start can be seen
  // there.
  Chat_.show();
  hide();
  if (StartHosting()) return true;
  // The reason is in the chat window; the settings can be changed here.
  show();
  return false;
}

// Unlike Standby, this leaves the form open whatever the outcome, so LobbyHandOver hides it
// itself.
void TNetWindow::Connect() {
  Chat_.show();
  StartJoining();
}

// A document alone is not enough: its paper must also report session 1.
bool TNetWindow::NetworkedDocumentOpen() const {
  const TDrawingEngine* Doc = Session_->Document();
  return Doc != nullptr && Doc->Paper.Session() == 1;
}

// Closes the shared document in a fixed order: begin the end, interpret what has arrived, offer to
// save the events, then end the session. Saving earlier would leave out received events. Without a
// document there is nothing to do.
void TNetWindow::SharedDocumentClosing() {
  TDrawingEngine* Doc = Session_->Document();
  if (Doc == nullptr) return;
  if (Session_->BeginSessionEnd()) Host_.Inform(std::string(kMsgServerLost));
  // Whatever has arrived belongs to the session's events.
  Session_->InterpretAllReceived();
  // An empty name means no file was chosen, and the session ends without an export.
  if (const std::string File = Host_.ChooseEventFile(); !File.empty()) {
    // The end marker is in the recording only for the export. It is dropped again even when the
    // export fails, before the result is reported.
    Doc->Recording.WriteEnd();
    const bool Saved = Doc->Recording.ExportFile(File);
    Doc->Recording.DropEndMarker();
    Host_.Inform(Saved ? std::string(kMsgEventsSaved) : Doc->Text(kTextEventExportFailed) + "\n" + File);
  }
  // Comes last because Doc was obtained from the session and is used up to this point.
  Session_->EndSession();
}

// Fills the form from the lobby's settings and starts hosting or joining. False means a networked
// document is already open and nothing was touched; true means the hand-over was taken, not that
// the session started.
bool TNetWindow::LobbyHandOver(const SettingsStore& Lobby) {
  if (NetworkedDocumentOpen()) return false;
  show();
  // Entries the lobby leaves out keep the field's present value. Names, passwords and the address
  // are cut to what their fields accept.
  const auto Text = [&](std::string_view Name, QLineEdit& Field) {
    if (const auto V = Lobby.ReadString(kLobbyGroup, Name)) SetField(Field, QString::fromStdString(*V));
  };
  const auto Number = [&](std::string_view Name, QSpinBox& Field) {
    if (const auto V = Lobby.ReadInt(kLobbyGroup, Name)) Field.setValue(*V);
  };
  Number("Port", *SpinEditPort_);
  // A missing IsServer entry counts as false, so the default role is joining.
  if (Lobby.ReadBool(kLobbyGroup, "IsServer").value_or(false)) {
    Text("User", *EditServerUser_);
    Text("Password", *EditServerPassword_);
    Number("X", *SpinEditNetWidth_);
    Number("Y", *SpinEditNetHeight_);
    Number("MaxConnections", *SpinEditMaxMember_);
    Number("Layer", *SpinEditLayer_);
    // Standby hides the form on success and shows it again on failure, so this branch needs no
    // hide of its own.
    Standby();
  } else {
    Text("User", *EditClientUser_);
    Text("Password", *EditClientPassword_);
    Text("IPAddress", *EditIP_);
    Connect();
    hide();
  }
  Chat_.show();
  return true;
}

// Also serves lines typed in the chat window, through the connection made in the constructor,
// which ignores the result.
bool TNetWindow::SendChatLine(const QString& Text) { return Session_->SendChatLine(Text.toStdString()); }

// ---- the session's observer ----

void TNetWindow::ClearMessages() { Chat_.ClearMessages(); }
void TNetWindow::AddMessage(const std::string& Line) { Chat_.AddMessage(Line); }
void TNetWindow::ShowMembers(const std::vector<std::string>& Lines) { Chat_.ShowMembers(Lines); }
void TNetWindow::ShowCaption(const std::string& Caption) { setWindowTitle(QString::fromStdString(Caption)); }

// Covers the buttons and fields of both roles, so neither hosting nor joining can be started from
// the form while locked. The spin boxes on the settings tab stay as they are.
void TNetWindow::LockControls(bool Locked) {
  for (QWidget* Control : std::initializer_list<QWidget*>{ButtonStandby_, ButtonConnect_, EditServerUser_,
                                                           EditServerPassword_, EditIP_, EditClientUser_,
                                                           EditClientPassword_})
    Control->setEnabled(!Locked);
}

void TNetWindow::SessionEnded() {
  // ShowCaption may have replaced the title during the session, so the language's own caption is
  // put back before the host is told.
  setWindowTitle(QString::fromStdString(Language_.Text("NetWindow.Caption")));
  Host_.SessionEnded();
}

}  // namespace quillora
