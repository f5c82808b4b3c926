#include "app/platform/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <algorithm>

namespace quillora {

namespace {

constexpr int kHeaderBytes = 5;  // kind, 32-bit body length
// A connection that has not finished its message by then is dropped.
constexpr int kConnectionTimeoutMs = 10000;
// Stays clear of the length limit of local socket paths.
constexpr qsizetype kMaxSocketPath = 100;
// How long a name's holder gets to answer before the name counts as stale.
constexpr int kLivenessTimeoutMs = 1000;

// A folder that only this user can enter: a real folder (not a link),
// owned by the user, with no rights for group or others.
bool IsPrivateFolder(const QString& Path) {
  struct stat Info = {};
  if (::lstat(QFile::encodeName(Path).constData(), &Info) != 0) return false;
  return S_ISDIR(Info.st_mode) && Info.st_uid == ::getuid() && (Info.st_mode & 077) == 0;
}

// The user's own folder in the temporary folder, made when missing. Anyone
// can compute its name, so one that somebody else made, or that others may
// enter, is not used.
QString PrivateTemporaryFolder() {
  const QString Path = QDir(QDir::tempPath()).filePath(QStringLiteral("quillora-%1").arg(uint(::getuid())));
  ::mkdir(QFile::encodeName(Path).constData(), 0700);
  return IsPrivateFolder(Path) ? Path : QString();
}

// The display the program shows its windows on, as a name part: programs
// on two displays never share a channel.
QString DisplayTag() {
  QString Display = qEnvironmentVariable("WAYLAND_DISPLAY");
  if (Display.isEmpty()) Display = qEnvironmentVariable("DISPLAY");
  if (Display.isEmpty()) return QStringLiteral("nodisplay");
  QString Tag;
  for (const QChar C : Display.left(32)) Tag += (C.isLetterOrNumber() && C.unicode() < 128) ? C : QChar('_');
  return Tag;
}

uint32_t BodyLength(const QByteArray& Buffer) {
  return uint32_t(uint8_t(Buffer[1])) | uint32_t(uint8_t(Buffer[2])) << 8 | uint32_t(uint8_t(Buffer[3])) << 16 |
         uint32_t(uint8_t(Buffer[4])) << 24;
}

}  // namespace

struct TSingleInstance::TConnection {
  QByteArray Buffer;
  bool Answered = false;
  QTimer Timeout;
};

TSingleInstance::TSingleInstance(const QString& Key, QObject* Parent)
    : QObject(Parent), name_(ServerNameFor(Key)) {
  SetCommandHandler(kInstanceFileHandOver, kMaxHandOverNameBytes + 1,
                    [this](const QByteArray& Body) { return HandleFileHandOver(Body); });
}

TSingleInstance::~TSingleInstance() {
  // Sockets are children of the server; their records go first.
  connections_.clear();
  server_.reset();
}

QString TSingleInstance::ServerNameFor(const QString& Key) {
  const QString Leaf = QStringLiteral("quillora-%1-%2-%3").arg(Key).arg(uint(::getuid())).arg(DisplayTag());
  // Only a folder of the user's own keeps others from taking the name first
  // (and so from receiving the names handed over).
  for (int Pass = 0; Pass < 2; ++Pass) {
    const QString Folder =
        Pass == 0 ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : PrivateTemporaryFolder();
    if (Folder.isEmpty() || !IsPrivateFolder(Folder)) continue;
    const QString Path = QDir(Folder).filePath(Leaf);
    if (QFile::encodeName(Path).size() <= kMaxSocketPath) return Path;
  }
  return {};
}

bool TSingleInstance::TryBecomeFirst() {
  if (server_) return true;
  // No private place for the channel: this start runs on its own.
  if (name_.isEmpty()) return true;
  // Qt puts an access-restricted socket in place by renaming it over the
  // name, which would take the name from a running instance without an
  // error: whoever answers under it comes first.
  QLocalSocket Probe;
  Probe.connectToServer(name_);
  if (Probe.waitForConnected(kLivenessTimeoutMs)) {
    Probe.abort();
    return false;
  }
  auto Server = std::make_unique<QLocalServer>();
  // In a folder only the user can enter, the plain bind also refuses a name
  // that another start took meanwhile.
  if (!Server->listen(name_)) {
    if (Server->serverError() != QAbstractSocket::AddressInUseError) return false;
    // Nobody answered: a crashed run left its socket behind.
    QLocalServer::removeServer(name_);
    if (!Server->listen(name_)) return false;
  }
  connect(Server.get(), &QLocalServer::newConnection, this, &TSingleInstance::Accept);
  server_ = std::move(Server);
  return true;
}

void TSingleInstance::SetCommandHandler(uint8_t Kind, int32_t MaxBodyBytes, TCommandHandler Handler) {
  handlers_[Kind] = {std::clamp(MaxBodyBytes, 0, kMaxInstanceMessageBytes), std::move(Handler)};
}

bool TSingleInstance::HandOver(const QString& Argument, int TimeoutMs) {
  // The first instance runs in a folder of its own: a relative name means
  // the file in this start's folder.
  QByteArray Body = (Argument.isEmpty() ? Argument : QFileInfo(Argument).absoluteFilePath()).toUtf8();
  if (Body.size() > kMaxHandOverNameBytes || Body.contains('\0')) return false;
  Body.append('\0');
  return SendCommand(kInstanceFileHandOver, Body, TimeoutMs) == kInstanceAccepted;
}

std::optional<uint8_t> TSingleInstance::SendCommand(uint8_t Kind, const QByteArray& Body, int TimeoutMs) {
  if (Body.size() > kMaxInstanceMessageBytes || name_.isEmpty()) return std::nullopt;
  const QDeadlineTimer Deadline(std::max(TimeoutMs, 0));
  auto Remaining = [&] { return int(std::max<qint64>(Deadline.remainingTime(), 0)); };

  QLocalSocket Socket;
  Socket.connectToServer(name_);
  if (!Socket.waitForConnected(Remaining())) return std::nullopt;
  QByteArray Message;
  Message.reserve(kHeaderBytes + Body.size());
  Message.append(char(Kind));
  const uint32_t Length = uint32_t(Body.size());
  for (int i = 0; i < 4; ++i) Message.append(char(uint8_t(Length >> (8 * i))));
  Message.append(Body);
  if (Socket.write(Message) != Message.size()) return std::nullopt;
  while (Socket.bytesToWrite() > 0)
    if (!Socket.waitForBytesWritten(Remaining())) return std::nullopt;
  while (Socket.bytesAvailable() < 1)
    if (!Socket.waitForReadyRead(Remaining())) return std::nullopt;
  char Answer = 0;
  if (!Socket.getChar(&Answer)) return std::nullopt;
  return uint8_t(Answer);
}

void TSingleInstance::Accept() {
  while (QLocalSocket* Socket = server_->nextPendingConnection()) {
    auto Connection = std::make_unique<TConnection>();
    Connection->Timeout.setSingleShot(true);
    connect(&Connection->Timeout, &QTimer::timeout, Socket, &QLocalSocket::abort);
    Connection->Timeout.start(kConnectionTimeoutMs);
    connections_[Socket] = std::move(Connection);
    connect(Socket, &QLocalSocket::readyRead, this, [this, Socket] { ReadFrom(Socket); });
    connect(Socket, &QLocalSocket::disconnected, this, [this, Socket] {
      connections_.erase(Socket);
      Socket->deleteLater();
    });
    // Bytes may have arrived before the connections above were made.
    if (Socket->bytesAvailable() > 0) ReadFrom(Socket);
  }
}

void TSingleInstance::ReadFrom(QLocalSocket* Socket) {
  const auto Found = connections_.find(Socket);
  if (Found == connections_.end()) return;
  TConnection& Connection = *Found->second;
  if (Connection.Answered) {
    Socket->readAll();
    return;
  }
  Connection.Buffer.append(Socket->readAll());
  if (Connection.Buffer.size() < kHeaderBytes) return;

  const uint8_t Kind = uint8_t(Connection.Buffer[0]);
  const auto Handler = handlers_.find(Kind);
  const uint32_t Length = BodyLength(Connection.Buffer);
  // Unknown kinds and oversized bodies are refused before their bodies are read.
  if (Handler == handlers_.end() || Length > uint32_t(Handler->second.MaxBodyBytes)) {
    Finish(Socket, kInstanceRefused);
    return;
  }
  const qsizetype Total = kHeaderBytes + qsizetype(Length);
  if (Connection.Buffer.size() < Total) return;
  if (Connection.Buffer.size() > Total) {
    // One message per connection.
    Finish(Socket, kInstanceRefused);
    return;
  }
  Connection.Answered = true;
  // Handled from the event loop, never inside the socket's own signal: a
  // handler may run a nested loop (a message box) during which the
  // connection goes away.
  QMetaObject::invokeMethod(
      this,
      [this, Connected = QPointer<QLocalSocket>(Socket), Kind, Body = Connection.Buffer.mid(kHeaderBytes)] {
        const auto Found = handlers_.find(Kind);
        // A copy: the handler may set handlers itself.
        const TCommandHandler Handle = Found == handlers_.end() ? TCommandHandler() : Found->second.Handle;
        const uint8_t Answer = Handle ? Handle(Body) : kInstanceRefused;
        if (Connected && connections_.count(Connected.data()) != 0) Finish(Connected.data(), Answer);
      },
      Qt::QueuedConnection);
}

void TSingleInstance::Finish(QLocalSocket* Socket, uint8_t Answer) {
  connections_.at(Socket)->Answered = true;
  Socket->putChar(char(Answer));
  Socket->flush();
  Socket->disconnectFromServer();
}

TLobbyNotifier::TLobbyNotifier(const QString& Key, QObject* Parent)
    : QObject(Parent), name_(TSingleInstance::ServerNameFor(Key)) {}

TLobbyNotifier::~TLobbyNotifier() {
  if (socket_) socket_->disconnect(this);
}

void TLobbyNotifier::Post(uint32_t Notice) {
  if (waiting_.size() >= kMaxWaiting) return;
  waiting_.push_back(Notice);
  if (!socket_) SendNext();
}

void TLobbyNotifier::SendNext() {
  if (waiting_.empty()) return;
  const uint32_t Notice = waiting_.front();
  waiting_.erase(waiting_.begin());
  QByteArray Message;
  Message.append(char(kInstanceLobbyNotice));
  for (const uint32_t Value : {uint32_t(4), Notice})
    for (int i = 0; i < 4; ++i) Message.append(char(uint8_t(Value >> (8 * i))));
  socket_ = std::make_unique<QLocalSocket>();
  timeout_ = std::make_unique<QTimer>();
  timeout_->setSingleShot(true);
  // Any of these ends this notice. Queued, so the socket is not destroyed
  // inside its own signal; a late one for an earlier notice is ignored.
  const uint64_t Serial = ++serial_;
  const auto End = [this, Serial] {
    QMetaObject::invokeMethod(this, [this, Serial] { Done(Serial); }, Qt::QueuedConnection);
  };
  connect(timeout_.get(), &QTimer::timeout, this, End);
  connect(socket_.get(), &QLocalSocket::connected, this, [this, Message] { socket_->write(Message); });
  connect(socket_.get(), &QLocalSocket::readyRead, this, End);
  connect(socket_.get(), &QLocalSocket::errorOccurred, this, End);
  timeout_->start(kAnswerTimeoutMs);
  socket_->connectToServer(name_);
}

void TLobbyNotifier::Done(uint64_t Serial) {
  if (!socket_ || Serial != serial_) return;
  socket_->disconnect(this);
  socket_->abort();
  socket_.reset();
  timeout_.reset();
  SendNext();
}

uint8_t TSingleInstance::HandleFileHandOver(const QByteArray& Body) {
  // The name's bytes, then exactly one zero at the end.
  if (Body.isEmpty() || Body.back() != '\0' || Body.indexOf('\0') != Body.size() - 1) return kInstanceRefused;
  QStringDecoder Decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString Name = Decoder(QByteArrayView(Body).first(Body.size() - 1));
  if (Decoder.hasError()) return kInstanceRefused;
  // The second start is answered first and exits; opening the file may ask
  // questions, which wait for the event loop.
  QMetaObject::invokeMethod(this, [this, Name] { emit HandedOver(Name); }, Qt::QueuedConnection);
  return kInstanceAccepted;
}

}  // namespace quillora
