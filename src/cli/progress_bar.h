#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace quillora {

// A one-line progress bar for long work, redrawn in place. It shows only
// when enabled (the stream is a terminal) and only once the work has run
// for a moment, so short runs and redirected output stay clean.
class TProgressBar {
 public:
  static constexpr std::chrono::milliseconds kDelay{400};
  static constexpr int32_t kBarWidth = 40;

  // Delay: how long the work runs before the bar first shows.
  TProgressBar(std::ostream& Out, bool Enabled, std::string Label, std::chrono::milliseconds Delay = kDelay);
  TProgressBar(const TProgressBar&) = delete;
  TProgressBar& operator=(const TProgressBar&) = delete;
  ~TProgressBar();

  // Percent 0..100; values outside are held to it.
  void Update(int32_t Percent);
  // Ends the bar's line if it was drawn; later updates draw nothing.
  void Finish();

  // kDelay, or QUILLORA_PROGRESS_DELAY_MS when it holds a whole number of
  // milliseconds, so that scripts and tests need not depend on the
  // machine's speed.
  static std::chrono::milliseconds DelayFromEnvironment();

  // The line drawn for Percent, without the carriage return.
  static std::string Line(const std::string& Label, int32_t Percent);

 private:
  std::ostream& Out_;
  bool Enabled_;
  bool Drawn_ = false;
  std::string Label_;
  std::chrono::milliseconds Delay_;
  std::chrono::steady_clock::time_point Start_;
};

}  // namespace quillora
