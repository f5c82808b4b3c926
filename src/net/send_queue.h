#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "net/wire_message.h"

namespace quillora {

// One outgoing message, header and payload, with what the host knows of the
// event stream it is a piece of.
struct TQueuedMessage {
  TWireHeader Header;
  std::vector<uint8_t> Bytes;  // header and payload as they go on the wire
  int64_t ByteStart = 0;       // bytes queued before it since the start
  // A piece of a followed event stream: which owner's stream (-1: none),
  // where its payload starts in that stream, and the offset within the
  // payload of the first event that begins in it (-1: none does).
  int32_t Epoch = -1;
  int64_t StreamOffset = 0;
  int32_t FirstBoundary = -1;
};

// The outgoing messages in queue order, numbered from the start of the
// session. Every reader keeps its own number; messages every reader has
// passed are released, so memory follows the slowest reader, not the
// session's whole traffic.
class TSendQueue {
 public:
  int64_t Begin() const { return begin_; }
  int64_t End() const { return begin_ + int64_t(messages_.size()); }
  // nullptr for a number already released or not yet queued.
  const TQueuedMessage* At(int64_t number) const;
  // Bytes queued before the message with that number (End() included).
  int64_t ByteStartOf(int64_t number) const;
  int64_t TotalBytes() const { return totalBytes_; }

  TQueuedMessage& Append(const TWireHeader& header, const uint8_t* payload);
  void ReleaseBefore(int64_t number);
  void Clear();

 private:
  std::deque<TQueuedMessage> messages_;
  int64_t begin_ = 0;
  int64_t totalBytes_ = 0;
};

}  // namespace quillora
