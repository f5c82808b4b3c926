#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace quillora {

// Growable byte buffer with one write end and one read cursor. Every event
// stream, network buffer and embedded recording lives in one. Values are
// little-endian. Reads and patches never touch memory outside the buffer:
// bytes at or past the write end read as 0, and the read position stays
// within 0..capacity.
class TMyMemory {
 public:
  explicit TMyMemory(int32_t initialCapacity);

  TMyMemory(const TMyMemory&) = delete;
  TMyMemory& operator=(const TMyMemory&) = delete;

  void EnsureCapacity(int32_t n);

  // A zero offset appends; a negative offset patches bytes already written
  // and leaves the write end where it is.
  void WriteByte(uint8_t value, int32_t offset = 0);
  void WriteWord(uint16_t value, int32_t offset = 0);
  void WriteInt(uint32_t value, int32_t offset = 0);
  void WriteBlock(const void* source, int32_t length);

  // A zero offset consumes; a non-zero offset peeks.
  uint8_t ReadByte(int32_t offset = 0);
  uint16_t ReadWord(int32_t offset = 0);
  // All or nothing: copies only when length bytes are available.
  bool ReadBlock(void* destination, int32_t length);

  void Skip(int32_t n);
  void Advance(int32_t n);
  void Truncate(int32_t n);
  void Rewind() { readPosition_ = 0; }
  void Clear();

  // Replaces the contents by the whole file; false when it cannot be read.
  bool LoadFromFile(const std::string& fileName);

  int32_t Available() const { return size_ - readPosition_; }
  int32_t Size() const { return size_; }
  int32_t Capacity() const { return capacity_; }
  int32_t GrowthStep() const { return growthStep_; }
  int32_t ReadPosition() const { return readPosition_; }
  float ReadProgress() const;

  uint8_t* Memory() { return buffer_.get(); }
  const uint8_t* Memory() const { return buffer_.get(); }
  const uint8_t* ReadPointer() const { return buffer_.get() + readPosition_; }
  uint8_t* WritePointer() { return buffer_.get() + size_; }

 private:
  uint8_t ByteAt(int64_t position) const;
  void StoreBytes(int64_t position, uint32_t value, int width);
  void MoveReadPosition(int64_t n);

  std::unique_ptr<uint8_t[]> buffer_;
  int32_t readPosition_ = 0;
  int32_t capacity_ = 0;
  int32_t size_ = 0;
  int32_t growthStep_ = 0;
  int64_t allocated_ = 0;  // storage behind the buffer, at least the capacity
};

}  // namespace quillora
