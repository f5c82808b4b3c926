/*
 * Implements a growable byte stream with separate write and read positions, size_ and
 * readPosition_. Appending goes through EnsureCapacity, which may replace the buffer, so pointers
 * into it do not survive a write. Typed reads and writes take an offset: zero works at the current
 * position and advances it, anything else accesses bytes relative to it and leaves it in place.
 * capacity_ is the usable limit and never exceeds allocated_, the real storage.
 */
#include "core/my_memory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/my_file.h"

namespace quillora {

TMyMemory::TMyMemory(int32_t initialCapacity)
    : buffer_(std::make_unique<uint8_t[]>(std::max(initialCapacity, 0))),
      capacity_(std::max(initialCapacity, 0)),
      growthStep_(std::max(initialCapacity, 0)),
      allocated_(capacity_) {}

void TMyMemory::EnsureCapacity(int32_t n) {
  if (n <= 0 || int64_t{size_} + n <= capacity_) return;
  // With an initial capacity of 100, outgrowing it gives capacity 200 and storage 200, the next
  // growth 300 and 400, and the one after reaches 400 without copying.
  const int32_t grow = n >= growthStep_ ? n : growthStep_;
  const int64_t wanted = int64_t{capacity_} + grow;
  if (wanted > INT32_MAX) throw std::bad_alloc();
  // The capacity grows by the step, but the storage behind it at least
  // doubles, so a stream that keeps growing is copied O(n) times, not O(n^2).
  if (wanted > allocated_) {
    const int64_t storage = std::min<int64_t>(std::max(wanted, 2 * allocated_), INT32_MAX);
    auto grown = std::make_unique<uint8_t[]>(size_t(storage));
    // Copies up to capacity_, not size_, because Advance can bring bytes beyond size_ back into
    // use.
    if (capacity_ > 0) std::memcpy(grown.get(), buffer_.get(), size_t(capacity_));
    buffer_ = std::move(grown);
    allocated_ = storage;
  }
  capacity_ = int32_t(wanted);
}

uint8_t TMyMemory::ByteAt(int64_t position) const {
  // Positions outside the written bytes read as 0, so a word cut off by the end gets a zero high
  // byte.
  return position >= 0 && position < size_ ? buffer_[size_t(position)] : 0;
}

void TMyMemory::StoreBytes(int64_t position, uint32_t value, int width) {
  // A patch may only land inside what is written or on the bytes just ensured.
  if (position < 0 || position + width > capacity_) return;
  for (int i = 0; i < width; ++i) buffer_[size_t(position + i)] = uint8_t(value >> (8 * i));
}

void TMyMemory::MoveReadPosition(int64_t n) {
  readPosition_ = int32_t(std::clamp<int64_t>(int64_t{readPosition_} + n, 0, capacity_));
}

void TMyMemory::WriteByte(uint8_t value, int32_t offset) {
  EnsureCapacity(1);
  StoreBytes(int64_t{size_} + offset, value, 1);
  if (offset == 0) size_ += 1;
}

void TMyMemory::WriteWord(uint16_t value, int32_t offset) {
  EnsureCapacity(2);
  StoreBytes(int64_t{size_} + offset, value, 2);
  if (offset == 0) size_ += 2;
}

// With size_ at 12, an offset of -12 overwrites bytes 0 to 3 and size_ stays 12.
void TMyMemory::WriteInt(uint32_t value, int32_t offset) {
  EnsureCapacity(4);
  StoreBytes(int64_t{size_} + offset, value, 4);
  if (offset == 0) size_ += 4;
}

void TMyMemory::WriteBlock(const void* source, int32_t length) {
  if (length <= 0) return;
  EnsureCapacity(length);
  // The source must not lie in this buffer, since growing may just have freed it.
  std::memcpy(buffer_.get() + size_, source, size_t(length));
  size_ += length;
}

uint8_t TMyMemory::ReadByte(int32_t offset) {
  const uint8_t value = ByteAt(int64_t{readPosition_} + offset);
  if (offset == 0) MoveReadPosition(1);
  return value;
}

uint16_t TMyMemory::ReadWord(int32_t offset) {
  const int64_t at = int64_t{readPosition_} + offset;
  const uint16_t value = uint16_t(ByteAt(at) | (ByteAt(at + 1) << 8));
  if (offset == 0) MoveReadPosition(2);
  return value;
}

bool TMyMemory::ReadBlock(void* destination, int32_t length) {
  // All or nothing: a refused block leaves the read position where it was.
  if (length < 0 || length > Available()) return false;
  if (length > 0) std::memcpy(destination, buffer_.get() + readPosition_, size_t(length));
  readPosition_ += length;
  return true;
}

void TMyMemory::Skip(int32_t n) { MoveReadPosition(n); }

void TMyMemory::Advance(int32_t n) {
  // Never grows the buffer; a step past either end stops at 0 or capacity_.
  size_ = int32_t(std::clamp<int64_t>(int64_t{size_} + n, 0, capacity_));
}

// Can also raise size_, up to capacity_, and leaves the read position alone.
void TMyMemory::Truncate(int32_t n) { size_ = std::clamp(n, 0, capacity_); }

// Keeps the storage and its capacity for reuse.
void TMyMemory::Clear() {
  readPosition_ = 0;
  size_ = 0;
}

bool TMyMemory::LoadFromFile(const std::string& fileName) {
  TMyFile file;
  if (!file.OpenRead(fileName)) return false;
  const int64_t length = file.Length();
  if (length < 0 || length > INT32_MAX) return false;
  // Loaded aside first, so a failed read leaves the current contents intact.
  auto loaded = std::make_unique<uint8_t[]>(size_t(length));
  if (length > 0 && file.Read(loaded.get(), int32_t(length)) != length) return false;
  buffer_ = std::move(loaded);
  capacity_ = size_ = int32_t(length);
  allocated_ = length;
  readPosition_ = 0;
  return true;
}

float TMyMemory::ReadProgress() const {
  // An empty stream counts as fully read, which also avoids dividing by zero.
  if (capacity_ == 0 || size_ == 0) return 100.0f;
  return float(double(readPosition_) / double(size_) * 100.0);
}

}  // namespace quillora
