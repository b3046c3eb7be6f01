/*
 * Redraws one line on standard error with a bar, a percentage and an estimate of the time left,
 * holding back updates that come too early or too often.
 */
#include "common/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace zk::tool {

ProgressBar::ProgressBar(std::string label, double quiet_seconds)
    : label_(std::move(label)),
      enabled_(isatty(STDERR_FILENO) != 0),
      start_(std::chrono::steady_clock::now()),
      last_(start_ - std::chrono::seconds(1)),
      quiet_seconds_(quiet_seconds) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(double fraction, const std::string &detail) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  // Completion skips the 100 ms limit so that the last state is shown; the constructor sets
  // `last_` a second back so that the first update passes too.
  if (fraction < 1.0 && now - last_ < std::chrono::milliseconds(100)) return;
  if (!drawn_ && std::chrono::duration<double>(now - start_).count() < quiet_seconds_) return;
  last_ = now;
  fraction = std::clamp(fraction, 0.0, 1.0);
  const int width = 30;
  int filled = static_cast<int>(fraction * width + 0.5);
  double elapsed = std::chrono::duration<double>(now - start_).count();
  // The time left assumes a steady pace: 10 s spent at 0.25 gives 30 s.
  double left = fraction > 0.0 ? elapsed * (1.0 - fraction) / fraction : 0.0;
  std::fprintf(stderr, "\r%s [%.*s%*s] %5.1f%% %s, %.0f s left ", label_.c_str(), filled,
               "==============================", width - filled, "", fraction * 100.0,
               detail.c_str(), left);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::Finish() {
  if (drawn_) std::fputc('\n', stderr);
  drawn_ = false;
}

}  // namespace zk::tool
