/*
 * Draws a progress line that overwrites itself, starting once the work has outlasted a delay.
 * Update does the drawing, and Finish, called directly or by the destructor, moves to the next
 * line if anything was drawn.
 */
#include "cli/progress_bar.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <utility>

namespace quillora {

// The delay counts from construction, not from the first Update.
TProgressBar::TProgressBar(std::ostream& Out, bool Enabled, std::string Label, std::chrono::milliseconds Delay)
    : Out_(Out),
      Enabled_(Enabled),
      Label_(std::move(Label)),
      Delay_(Delay),
      Start_(std::chrono::steady_clock::now()) {}

TProgressBar::~TProgressBar() { Finish(); }

std::chrono::milliseconds TProgressBar::DelayFromEnvironment() {
  const char* Text = std::getenv("QUILLORA_PROGRESS_DELAY_MS");
  if (Text == nullptr || *Text == '\0') return kDelay;
  char* End = nullptr;
  // strtoll sets errno on overflow but never clears it, so an old ERANGE would look like a new
  // one.
  errno = 0;
  const long long Value = std::strtoll(Text, &End, 10);
  if (*End != '\0' || errno == ERANGE || Value < 0) return kDelay;
  // Held to a day, as good as never, so that the clock's comparison cannot overflow.
  return std::chrono::milliseconds(std::min<long long>(Value, 86'400'000));
}

std::string TProgressBar::Line(const std::string& Label, int32_t Percent) {
  Percent = std::clamp(Percent, 0, 100);
  // Rounds down: 99 percent fills 39 of 40 cells, so the bar is full only at 100.
  const int32_t Filled = Percent * kBarWidth / 100;
  std::string Text = Label + " [";
  Text.append(size_t(Filled), '#');
  Text.append(size_t(kBarWidth - Filled), '.');
  Text += "] ";
  // Pads the number to three places, so a shorter line never leaves old characters behind.
  if (Percent < 100) Text += ' ';
  if (Percent < 10) Text += ' ';
  Text += std::to_string(Percent) + '%';
  return Text;
}

void TProgressBar::Update(int32_t Percent) {
  if (!Enabled_) return;
  if (!Drawn_ && std::chrono::steady_clock::now() - Start_ < Delay_) return;
  Drawn_ = true;
  Out_ << '\r' << Line(Label_, Percent) << std::flush;
}

void TProgressBar::Finish() {
  if (Drawn_) Out_ << '\n' << std::flush;
  Drawn_ = false;
  Enabled_ = false;
}

}  // namespace quillora
