#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLocalSocket;
class QTimer;

namespace quillora {

// Message kinds on the instance channel. The first byte of every message
// names one; a kind without a handler is refused.
inline constexpr uint8_t kInstanceFileHandOver = 1;
// The lobby program asks for the session it prepared (its values are in its
// own settings); the body is empty.
inline constexpr uint8_t kInstanceLobbyHandOver = 2;
// To a lobby that listens: a notification, its number as 4 bytes,
// little-endian.
inline constexpr uint8_t kInstanceLobbyNotice = 3;

// The key the lobby program listens under, and its settings' names.
inline constexpr const char* kLobbyKey = "Meetery";

// Answers of the first instance: one byte after each message.
inline constexpr uint8_t kInstanceAccepted = 1;
inline constexpr uint8_t kInstanceRefused = 0;

// File names handed over are at most this many bytes (UTF-8, without the
// terminating zero).
inline constexpr int32_t kMaxHandOverNameBytes = 4096;
// No message body may be longer than this, whatever its kind allows.
inline constexpr int32_t kMaxInstanceMessageBytes = 64 * 1024;

// One running program per user. The first instance listens on a local
// socket that only the same user can reach; a later one hands its command
// line over and exits.
//
// Wire format, client to server: kind (1 byte), body length (4 bytes,
// little-endian), body. The server answers one byte. A file hand-over's body
// is the file name's UTF-8 bytes with a terminating zero (length + 1 bytes);
// an empty name (a start without a file) is the zero alone and only asks
// the first instance to show itself.
class TSingleInstance : public QObject {
  Q_OBJECT

 public:
  // Handles one message body of a kind and returns the answer byte.
  using TCommandHandler = std::function<uint8_t(const QByteArray& Body)>;

  // Key tells apart programs (and tests) sharing the per-user name space.
  explicit TSingleInstance(const QString& Key = QStringLiteral("Quillora"), QObject* Parent = nullptr);
  ~TSingleInstance() override;

  // The socket path for Key, per user and display, in a folder only the user
  // can enter: the runtime folder, else the user's own folder in the
  // temporary folder. Empty when neither is private (or the path would be
  // too long): the program then runs without the channel.
  static QString ServerNameFor(const QString& Key);
  const QString& ServerName() const { return name_; }

  // Listens as the first instance. False when another instance answers
  // under the name; a name left behind by a crashed run is removed first.
  // True without listening when there is no private name.
  bool TryBecomeFirst();
  bool IsFirst() const { return server_ != nullptr; }

  // Second instance: hands Argument over (may be empty), made absolute in
  // this process's folder, and waits up to TimeoutMs for the answer. True
  // when the first instance accepted it.
  bool HandOver(const QString& Argument, int TimeoutMs);
  // Any kind: the answer byte, or nothing when the first instance could not
  // be reached, closed the connection, or did not answer in time.
  std::optional<uint8_t> SendCommand(uint8_t Kind, const QByteArray& Body, int TimeoutMs);

  // First instance: handles bodies of Kind up to MaxBodyBytes (at most
  // kMaxInstanceMessageBytes). Longer bodies are refused unread. Handlers
  // run from the event loop, after the socket's signal. The file hand-over
  // has its handler from the start; it answers at once and emits HandedOver
  // afterwards.
  void SetCommandHandler(uint8_t Kind, int32_t MaxBodyBytes, TCommandHandler Handler);

 signals:
  // A second instance was started with Argument (empty: without a file).
  void HandedOver(QString Argument);

 private:
  struct TConnection;
  struct THandler {
    int32_t MaxBodyBytes = 0;
    TCommandHandler Handle;
  };

  void Accept();
  void ReadFrom(QLocalSocket* Socket);
  void Finish(QLocalSocket* Socket, uint8_t Answer);
  uint8_t HandleFileHandOver(const QByteArray& Body);

  QString name_;
  std::unique_ptr<QLocalServer> server_;
  std::map<uint8_t, THandler> handlers_;
  std::map<QLocalSocket*, std::unique_ptr<TConnection>> connections_;
};

// Posts notifications to the lobby program's channel, one after another,
// without ever waiting for it: a lobby that does not listen, or does not
// answer in time, simply misses them.
class TLobbyNotifier : public QObject {
 public:
  static constexpr int kAnswerTimeoutMs = 5000;
  // Notices beyond this many waiting are dropped.
  static constexpr size_t kMaxWaiting = 64;

  explicit TLobbyNotifier(const QString& Key = QString::fromLatin1(kLobbyKey), QObject* Parent = nullptr);
  ~TLobbyNotifier() override;

  void Post(uint32_t Notice);
  // Nothing waiting or on its way.
  bool Idle() const { return !socket_ && waiting_.empty(); }

 private:
  void SendNext();
  void Done(uint64_t Serial);

  QString name_;
  std::vector<uint32_t> waiting_;
  std::unique_ptr<QLocalSocket> socket_;
  std::unique_ptr<QTimer> timeout_;
  uint64_t serial_ = 0;
};

}  // namespace quillora
