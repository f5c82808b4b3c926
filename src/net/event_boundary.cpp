/*
 * Finds event starts in a byte stream by collecting the head of each event until MeasureEvent
 * knows its length, then skipping the rest uncollected.
 */
#include "net/event_boundary.h"

#include <algorithm>

#include "events/event_table.h"

namespace quillora {

void TEventBoundaryScanner::Reset(int64_t position) {
  position_ = position;
  eventStart_ = position;
  eventEnd_ = -1;
  headLength_ = 0;
  lost_ = false;
}

int32_t TEventBoundaryScanner::Feed(const uint8_t* data, int32_t length) {
  int32_t first = -1;
  int32_t i = 0;
  while (i < length && !lost_) {
    if (eventEnd_ < 0 && headLength_ == 0 && first < 0) first = i;
    if (eventEnd_ >= 0) {
      const int32_t take = int32_t(std::min<int64_t>(eventEnd_ - position_, length - i));
      position_ += take;
      i += take;
    } else {
      // An event whose length is still unknown after a full head buffer counts as lost.
      if (headLength_ == int32_t(head_.size())) {
        lost_ = true;
        break;
      }
      head_[size_t(headLength_++)] = data[i++];
      ++position_;
      const TEventMeasure m = MeasureEvent(head_.data(), headLength_);
      if (m.Extent == TEventExtent::Unknown) {
        lost_ = true;
        break;
      }
      if (m.Length > 0) eventEnd_ = eventStart_ + m.Length;
    }
    if (eventEnd_ >= 0 && position_ == eventEnd_) {
      eventStart_ = position_;
      eventEnd_ = -1;
      headLength_ = 0;
    }
  }
  // Bytes left after a loss are still counted: if 10 arrive and the scan stops at 4, the position
  // moves on by the other 6.
  position_ += length - i;
  return first;
}

}  // namespace quillora
