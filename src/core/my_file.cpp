/*
 * Wraps POSIX descriptor calls in an object that holds at most one open file, since both ways of
 * opening close the previous one first. Transfers loop until the full count has moved, the file
 * ends or a call fails, so callers learn of trouble only from a short count. Integers pass through
 * the same loops as four little-endian bytes.
 */
#include "core/my_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quillora {

bool TMyFile::OpenRead(const std::string& fileName) {
  Close();
  handle_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle_ < 0) return false;
  struct stat info {};
  // Opening a directory read-only succeeds on POSIX, so directories have to be turned away here.
  if (::fstat(handle_, &info) != 0 || S_ISDIR(info.st_mode)) {
    Close();
    return false;
  }
  return true;
}

bool TMyFile::CreateNew(const std::string& fileName) {
  Close();
  handle_ = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return handle_ >= 0;
}

int32_t TMyFile::Read(void* buffer, int32_t count) {
  if (handle_ < 0 || count <= 0) return 0;
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(handle_, static_cast<char*>(buffer) + done, size_t(count - done));
    // A signal arrived before any byte was moved; nothing is lost, so try again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += int32_t(n);
  }
  return done;
}

int64_t TMyFile::ReadAt(int64_t offset, void* buffer, int64_t count) const {
  if (handle_ < 0 || count <= 0 || offset < 0) return 0;
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(handle_, static_cast<char*>(buffer) + done, size_t(count - done), off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int32_t TMyFile::Write(const void* buffer, int32_t count) {
  if (handle_ < 0 || count <= 0) return 0;
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(handle_, static_cast<const char*>(buffer) + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += int32_t(n);
  }
  return done;
}

uint32_t TMyFile::ReadInt() {
  uint8_t bytes[4] = {};
  if (Read(bytes, 4) != 4) return 0;
  // Bytes 78 56 34 12 (hex) give 0x12345678. Widening before the shift keeps a high top byte out
  // of the sign bit of int.
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

bool TMyFile::WriteInt(uint32_t value) {
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  return Write(bytes, 4) == 4;
}

int64_t TMyFile::Length() const {
  struct stat info {};
  if (handle_ < 0 || ::fstat(handle_, &info) != 0) return -1;
  return int64_t(info.st_size);
}

bool TMyFile::Sync() { return handle_ >= 0 && ::fsync(handle_) == 0; }

bool TMyFile::Close() {
  if (handle_ < 0) return true;
  const bool ok = ::close(handle_) == 0;
  // Forgotten even when close fails: the number may already belong to another file, which a second
  // close would hit.
  handle_ = -1;
  return ok;
}

}  // namespace quillora
