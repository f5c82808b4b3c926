#pragma once

#include <sys/resource.h>

#include <csignal>

namespace quillora {

// Holds the process's file size limit low for one scope: writes past it fail
// as they would on a full disk.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t Bytes) {
    OldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &Old_);
    rlimit Low = Old_;
    Low.rlim_cur = Bytes;
    ::setrlimit(RLIMIT_FSIZE, &Low);
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &Old_);
    std::signal(SIGXFSZ, OldHandler_);
  }

 private:
  rlimit Old_{};
  void (*OldHandler_)(int) = nullptr;
};

}  // namespace quillora
