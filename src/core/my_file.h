#pragma once

#include <cstdint>
#include <string>

namespace quillora {

// Thin owner of an operating-system file handle; closes it on destruction.
class TMyFile {
 public:
  TMyFile() = default;
  ~TMyFile() { Close(); }
  TMyFile(const TMyFile&) = delete;
  TMyFile& operator=(const TMyFile&) = delete;

  bool OpenRead(const std::string& fileName);
  // Creates or truncates the file for writing.
  bool CreateNew(const std::string& fileName);
  bool IsOpen() const { return handle_ >= 0; }

  int32_t Read(void* buffer, int32_t count);
  // Up to count bytes from offset on, without moving the read position, so
  // several threads may read parts of one file at once; the bytes read.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count) const;
  int32_t Write(const void* buffer, int32_t count);
  // The value read, 0 when fewer than four bytes were left.
  uint32_t ReadInt();
  bool WriteInt(uint32_t value);
  // Length of the open file in bytes, -1 when none is open.
  int64_t Length() const;
  // Flushes written data to the device; false when that fails.
  bool Sync();
  // False when closing reported an error (a write that never reached the disk).
  bool Close();

 private:
  int handle_ = -1;
};

}  // namespace quillora
