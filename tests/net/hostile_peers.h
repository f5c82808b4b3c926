#pragma once

// Strangers that try to stall a host on loopback, each kind on a thread of
// its own and from loopback addresses of its own (127.0.0.2 and up), so
// that a real member on 127.0.0.1 is not one of them. Plain blocking and
// non-blocking sockets: they speak just enough of the framing to hurt.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/wire_message.h"

namespace quillora::test {

enum class THostileKind {
  ConnectAndClose,  // connect and close at full speed
  HalfOpen,         // 500 connections that never say a word
  OneBytePerSecond, // a login sent one byte a second
  PasswordGuess,    // wrong passwords, half of them closed before the verdict
  ChatFlood,        // a member with the password that floods chat
};

inline const char* HostileKindName(THostileKind Kind) {
  switch (Kind) {
    case THostileKind::ConnectAndClose: return "connect and close";
    case THostileKind::HalfOpen: return "500 half-open sockets";
    case THostileKind::OneBytePerSecond: return "one byte a second";
    case THostileKind::PasswordGuess: return "password guessing";
    case THostileKind::ChatFlood: return "chat flood";
  }
  return "";
}

inline constexpr THostileKind kHostileKinds[] = {THostileKind::ConnectAndClose, THostileKind::HalfOpen,
                                                 THostileKind::OneBytePerSecond, THostileKind::PasswordGuess,
                                                 THostileKind::ChatFlood};

class THostilePeers {
 public:
  // Password: the host's, which the chat flooder knows.
  THostilePeers(int Port, std::string Password) : Port_(Port), Password_(std::move(Password)) {}
  ~THostilePeers() { Stop(); }
  THostilePeers(const THostilePeers&) = delete;
  THostilePeers& operator=(const THostilePeers&) = delete;

  void Start(THostileKind Kind) {
    Threads_.emplace_back([this, Kind] { Run(Kind); });
  }
  void StartAll() {
    for (const THostileKind Kind : kHostileKinds) Start(Kind);
  }
  void Stop() {
    Running_ = false;
    for (std::thread& T : Threads_) T.join();
    Threads_.clear();
  }
  // Connections the host accepted at the TCP level, of every kind.
  int64_t Connections() const { return Connections_; }

 private:
  static std::string Address(int Last) { return "127.0.0." + std::to_string(Last); }

  // A connection from Source; -1 when none could be made now.
  int Connect(const std::string& Source, bool Blocking) {
    const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (Blocking ? 0 : SOCK_NONBLOCK), 0);
    if (Fd < 0) return -1;
    // Closed with a reset, so that no port waits in TIME_WAIT.
    const linger Reset{1, 0};
    setsockopt(Fd, SOL_SOCKET, SO_LINGER, &Reset, sizeof Reset);
    if (Blocking) {
      // Also bounds a connect that waits for room in a full backlog.
      const timeval Wait{0, 200000};
      setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Wait, sizeof Wait);
      setsockopt(Fd, SOL_SOCKET, SO_SNDTIMEO, &Wait, sizeof Wait);
    }
    sockaddr_in From{};
    From.sin_family = AF_INET;
    inet_pton(AF_INET, Source.c_str(), &From.sin_addr);
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_port = htons(uint16_t(Port_));
    inet_pton(AF_INET, "127.0.0.1", &To.sin_addr);
    if (bind(Fd, reinterpret_cast<sockaddr*>(&From), sizeof From) != 0 ||
        (connect(Fd, reinterpret_cast<sockaddr*>(&To), sizeof To) != 0 && errno != EINPROGRESS)) {
      close(Fd);
      return -1;
    }
    ++Connections_;
    return Fd;
  }

  static bool SendAll(int Fd, const std::vector<uint8_t>& Bytes) {
    size_t At = 0;
    while (At < Bytes.size()) {
      const ssize_t N = send(Fd, Bytes.data() + At, Bytes.size() - At, MSG_NOSIGNAL);
      if (N <= 0) return false;
      At += size_t(N);
    }
    return true;
  }

  // The member number of the host's welcome, or -1.
  static int32_t ReadWelcome(int Fd) {
    uint8_t Bytes[kWireHeaderLength + 4];
    size_t At = 0;
    while (At < sizeof Bytes) {
      const ssize_t N = recv(Fd, Bytes + At, sizeof Bytes - At, 0);
      if (N <= 0) return -1;
      At += size_t(N);
    }
    const TWireHeader H = ReadWireHeader(Bytes);
    return H.Kind == mkWelcome ? ReadInt32(Bytes + kWireHeaderLength) : -1;
  }

  static std::vector<uint8_t> Message(int32_t Kind, int32_t Sender, int32_t Destination,
                                      const std::vector<uint8_t>& Payload) {
    std::vector<uint8_t> Bytes(size_t(kWireHeaderLength) + Payload.size());
    WriteWireHeader(Bytes.data(), {Kind, Sender, Destination, int32_t(Payload.size())});
    std::memcpy(Bytes.data() + kWireHeaderLength, Payload.data(), Payload.size());
    return Bytes;
  }

  static std::vector<uint8_t> Login(int32_t Number, const std::string& Name, const std::string& Password) {
    std::vector<uint8_t> Payload(static_cast<size_t>(kLoginLength));
    WriteTextField(Payload.data(), kTextFieldWidth, Name);
    WriteTextField(Payload.data() + kTextFieldWidth, kTextFieldWidth, Password);
    return Message(mkLogin, Number, kDestinationHost, Payload);
  }

  void Pause(int Milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds)); }

  void Run(THostileKind Kind) {
    switch (Kind) {
      case THostileKind::ConnectAndClose: ConnectAndClose(); break;
      case THostileKind::HalfOpen: HalfOpen(); break;
      case THostileKind::OneBytePerSecond: OneBytePerSecond(); break;
      case THostileKind::PasswordGuess: PasswordGuess(); break;
      case THostileKind::ChatFlood: ChatFlood(); break;
    }
  }

  void ConnectAndClose() {
    for (int i = 0; Running_; ++i) {
      const int Fd = Connect(Address(2 + i % 4), true);
      if (Fd >= 0) close(Fd);
    }
  }

  void HalfOpen() {
    std::vector<int> Fds(500, -1);
    std::vector<pollfd> Polls(Fds.size());
    while (Running_) {
      for (size_t i = 0; i < Fds.size(); ++i)
        if (Fds[i] < 0) Fds[i] = Connect(Address(10 + int(i % 10)), false);
      for (size_t i = 0; i < Fds.size(); ++i) Polls[i] = {Fds[i], POLLIN, 0};
      poll(Polls.data(), nfds_t(Polls.size()), 50);
      for (size_t i = 0; i < Fds.size(); ++i) {
        if (Fds[i] < 0 || (Polls[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        uint8_t Sink[4096];
        const ssize_t N = recv(Fds[i], Sink, sizeof Sink, 0);
        if (N == 0 || (N < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
          close(Fds[i]);
          Fds[i] = -1;
        }
      }
      Pause(20);
    }
    for (const int Fd : Fds)
      if (Fd >= 0) close(Fd);
  }

  void OneBytePerSecond() {
    while (Running_) {
      const int Fd = Connect(Address(20), true);
      if (Fd < 0) {
        Pause(100);
        continue;
      }
      const int32_t Number = ReadWelcome(Fd);
      const std::vector<uint8_t> Bytes = Login(Number < 0 ? 1 : Number, "SLOW", Password_);
      for (size_t i = 0; i < Bytes.size() && Running_; ++i) {
        if (send(Fd, &Bytes[i], 1, MSG_NOSIGNAL) != 1) break;
        for (int Tenth = 0; Tenth < 10 && Running_; ++Tenth) Pause(100);
      }
      close(Fd);
    }
  }

  void PasswordGuess() {
    for (int i = 0; Running_; ++i) {
      const int Fd = Connect(Address(21 + i % 4), true);
      if (Fd < 0) continue;
      const int32_t Number = ReadWelcome(Fd);
      if (Number > 0 && SendAll(Fd, Login(Number, "GUESS", "guess" + std::to_string(i))) && i % 2 == 0) {
        uint8_t Sink[4096];
        while (Running_ && recv(Fd, Sink, sizeof Sink, 0) > 0) {
        }
      }
      close(Fd);
    }
  }

  void ChatFlood() {
    const std::vector<uint8_t> Line(200, 'x');
    while (Running_) {
      const int Fd = Connect(Address(30), true);
      if (Fd < 0) {
        Pause(10);
        continue;
      }
      const int32_t Number = ReadWelcome(Fd);
      if (Number > 0 && SendAll(Fd, Login(Number, "FLOOD", Password_))) {
        const std::vector<uint8_t> Chat = Message(mkChat, Number, kDestinationAll, Line);
        std::vector<uint8_t> Burst;
        for (int i = 0; i < 64; ++i) Burst.insert(Burst.end(), Chat.begin(), Chat.end());
        uint8_t Sink[65536];
        while (Running_) {
          // Reads what comes, so that only its sending counts against it.
          while (recv(Fd, Sink, sizeof Sink, MSG_DONTWAIT) > 0) {
          }
          if (!SendAll(Fd, Burst)) break;
        }
      }
      close(Fd);
    }
  }

  const int Port_;
  const std::string Password_;
  std::atomic<bool> Running_{true};
  std::atomic<int64_t> Connections_{0};
  std::vector<std::thread> Threads_;
};

}  // namespace quillora::test
