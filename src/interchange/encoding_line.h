#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "interchange/video_encoder.h"

namespace quillora {

// Encodes a video's frames on a thread of its own, so that the replay and
// the scaling make the next frames meanwhile. Each frame is copied in; at
// most kFramesInFlight copies exist, so a producer faster than the encoder
// waits instead of filling memory.
class TEncodingLine {
 public:
  static constexpr size_t kFramesInFlight = 4;

  explicit TEncodingLine(TVideoEncoder& Encoder);
  TEncodingLine(const TEncodingLine&) = delete;
  TEncodingLine& operator=(const TEncodingLine&) = delete;
  // Encodes what is queued, then stops.
  ~TEncodingLine();

  // Queues a copy of Frame (a frame of NewVideoFrame's kind). Empty on
  // success, else why the encoder stopped (with this frame or before).
  std::string Submit(const AVFrame& Frame);
  // Waits until every queued frame is encoded; the encoder's first error,
  // else empty. Nothing may be submitted afterwards.
  std::string Close();
  // Seconds the encoder was at work, once closed.
  double BusySeconds() const { return Busy_; }

 private:
  void Run();

  TVideoEncoder& Encoder_;
  std::mutex Mutex_;
  std::condition_variable Changed_;
  std::deque<TVideoFrame> Queue_;  // waiting for the encoder
  std::vector<TVideoFrame> Free_;  // encoded, to be filled again
  size_t Made_ = 0;
  bool Closing_ = false;
  std::string Error_;
  double Busy_ = 0;
  std::thread Thread_;
};

}  // namespace quillora
