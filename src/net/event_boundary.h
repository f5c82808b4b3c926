#pragma once

#include <array>
#include <cstdint>

namespace quillora {

// Follows one participant's event stream as it arrives in pieces cut
// anywhere and knows where its events begin (the whole-event rule of the
// event table), without keeping more than the head of the current event.
// Positions count the bytes fed since the stream's start.
class TEventBoundaryScanner {
 public:
  // Starts over at position, which is taken to be an event boundary.
  void Reset(int64_t position = 0);

  // Feeds the next bytes of the stream. Returns the offset within them of
  // the first event that begins there (0 when they start on a boundary),
  // or -1 when they lie wholly inside one event.
  int32_t Feed(const uint8_t* data, int32_t length);

  int64_t Position() const { return position_; }
  // Where the event not yet complete begins; Position() on a boundary.
  int64_t EventStart() const { return eventStart_; }
  bool OnBoundary() const { return eventStart_ == position_; }
  // A word that is no event was met: no boundary is known after it.
  bool Lost() const { return lost_; }

 private:
  int64_t position_ = 0;
  int64_t eventStart_ = 0;
  int64_t eventEnd_ = -1;  // known once the event's length is
  std::array<uint8_t, 32> head_{};
  int32_t headLength_ = 0;
  bool lost_ = false;
};

}  // namespace quillora
