#pragma once

// A port on 127.0.0.1 that refuses every connection for as long as the
// object lives: a socket bound to it that never listens. Holding the port
// keeps other programs from taking it between choosing it and using it.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace quillora::test {

class TClosedPort {
 public:
  TClosedPort() {
    Fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (Fd_ < 0) return;
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof Address;
    if (bind(Fd_, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0 &&
        getsockname(Fd_, reinterpret_cast<sockaddr*>(&Address), &Length) == 0)
      Port_ = ntohs(Address.sin_port);
  }
  ~TClosedPort() {
    if (Fd_ >= 0) close(Fd_);
  }
  TClosedPort(const TClosedPort&) = delete;
  TClosedPort& operator=(const TClosedPort&) = delete;

  // 0 when no port could be had.
  int32_t Port() const { return Port_; }

 private:
  int Fd_ = -1;
  int32_t Port_ = 0;
};

}  // namespace quillora::test
