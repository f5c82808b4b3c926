/*
 * Moves video encoding onto a worker thread fed through a queue of recycled frames. Submit fills a
 * free or new frame and queues it; Run hands it to the encoder, then puts it on the free list. One
 * mutex and one condition variable serve both sides, and the first error stays in Error_ for later
 * calls to return.
 */
#include "interchange/encoding_line.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <chrono>

namespace quillora {

TEncodingLine::TEncodingLine(TVideoEncoder& Encoder) : Encoder_(Encoder), Thread_([this] { Run(); }) {}

TEncodingLine::~TEncodingLine() { Close(); }

std::string TEncodingLine::Submit(const AVFrame& Frame) {
  std::unique_lock Lock(Mutex_);
  Changed_.wait(Lock, [this] { return !Error_.empty() || !Free_.empty() || Made_ < kFramesInFlight; });
  if (!Error_.empty()) return Error_;
  TVideoFrame Copy;
  if (!Free_.empty()) {
    Copy = std::move(Free_.back());
    Free_.pop_back();
  } else {
    Copy = NewVideoFrame(Frame.width, Frame.height);
    if (!Copy) return Error_ = "there is not enough memory for a video frame";
    ++Made_;
  }
  // The copy runs unlocked so the encoder thread can go on; Copy is in neither list by now.
  Lock.unlock();
  // The encoder may still hold a reference to what it was last given.
  if (av_frame_make_writable(Copy.get()) < 0 || av_frame_copy(Copy.get(), &Frame) < 0) {
    Lock.lock();
    return Error_ = "a video frame could not be copied";
  }
  Lock.lock();
  Queue_.push_back(std::move(Copy));
  Changed_.notify_all();
  return {};
}

std::string TEncodingLine::Close() {
  {
    std::lock_guard Lock(Mutex_);
    Closing_ = true;
    Changed_.notify_all();
  }
  if (Thread_.joinable()) Thread_.join();
  std::lock_guard Lock(Mutex_);
  return Error_;
}

void TEncodingLine::Run() {
  std::unique_lock Lock(Mutex_);
  for (;;) {
    Changed_.wait(Lock, [this] { return !Queue_.empty() || Closing_; });
    // An empty queue here means Closing_ is set, so frames queued earlier are encoded first.
    if (Queue_.empty()) return;
    TVideoFrame Frame = std::move(Queue_.front());
    Queue_.pop_front();
    // After an error, queued frames skip the encoder but are still recycled.
    const bool Failed = !Error_.empty();
    Lock.unlock();
    std::string Why;
    if (!Failed) {
      const auto Start = std::chrono::steady_clock::now();
      Why = Encoder_.Write(*Frame);
      Busy_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    }
    Lock.lock();
    if (Error_.empty()) Error_ = std::move(Why);
    Free_.push_back(std::move(Frame));
    Changed_.notify_all();
  }
}

}  // namespace quillora
