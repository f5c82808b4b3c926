/*
 * Holds encoded outgoing messages under running numbers and byte offsets, so readers at different
 * positions can share one deque. Appending extends the end and releasing moves begin_; a number's
 * index is its distance from begin_.
 */
#include "net/send_queue.h"

#include <algorithm>
#include <cstring>

namespace quillora {

const TQueuedMessage* TSendQueue::At(int64_t number) const {
  if (number < begin_ || number >= End()) return nullptr;
  return &messages_[size_t(number - begin_)];
}

int64_t TSendQueue::ByteStartOf(int64_t number) const {
  if (number >= End()) return totalBytes_;
  if (number <= begin_) return messages_.empty() ? totalBytes_ : messages_.front().ByteStart;
  return messages_[size_t(number - begin_)].ByteStart;
}

TQueuedMessage& TSendQueue::Append(const TWireHeader& header, const uint8_t* payload) {
  TQueuedMessage& m = messages_.emplace_back();
  m.Header = header;
  m.Bytes.resize(size_t(kWireHeaderLength + header.Length));
  WriteWireHeader(m.Bytes.data(), header);
  if (header.Length > 0) std::memcpy(m.Bytes.data() + kWireHeaderLength, payload, size_t(header.Length));
  m.ByteStart = totalBytes_;
  totalBytes_ += int64_t(m.Bytes.size());
  return m;
}

// Clamping to End() keeps the loop from popping an empty deque. totalBytes_ is left alone because
// it counts everything queued, so later ByteStart values keep rising.
void TSendQueue::ReleaseBefore(int64_t number) {
  number = std::min(number, End());
  while (begin_ < number) {
    messages_.pop_front();
    ++begin_;
  }
}

void TSendQueue::Clear() {
  messages_.clear();
  begin_ = 0;
  totalBytes_ = 0;
}

}  // namespace quillora
