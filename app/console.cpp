/*
 * Carries the program's conversation on standard output and input, and draws render progress on
 * standard error. ProgressBar decides when to draw and progress_text what the line says. The bar
 * rewrites one line until finish() moves past it.
 */
#include "app/console.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace recap::app {

void StdConsole::line(const std::string& text) { std::cout << text << std::endl; }

void StdConsole::prompt(const std::string& text) { std::cout << text << std::flush; }

// End of input gives nullopt, which differs from an empty line, an empty string.
std::optional<std::string> StdConsole::read_line() {
  std::string s;
  if (!std::getline(std::cin, s)) return std::nullopt;
  return s;
}

// With width 10 and 30 of 60 seconds done in 15, the speed is 2.0 and the text "[#####.....]  50%
// 2.0x  0:15 left".
std::string progress_text(const media::RenderProgress& p, int width) {
  double fraction =
      p.total_seconds > 0 ? std::clamp(p.done_seconds / p.total_seconds, 0.0, 1.0) : 0;
  int filled = static_cast<int>(std::lround(fraction * width));
  std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                    std::string(static_cast<size_t>(width - filled), '.') + "]";
  char buf[96];
  double speed = p.elapsed_seconds > 0 ? p.done_seconds / p.elapsed_seconds : 0;
  if (speed > 0) {
    long left = std::lround((p.total_seconds - p.done_seconds) / speed);
    std::snprintf(buf, sizeof buf, " %3d%%  %.1fx  %ld:%02ld left",
                  static_cast<int>(fraction * 100), speed, left / 60, left % 60);
  } else {
    std::snprintf(buf, sizeof buf, " %3d%%", static_cast<int>(fraction * 100));
  }
  return bar + buf;
}

ProgressBar::ProgressBar() : enabled_(isatty(STDERR_FILENO) == 1) {}

void ProgressBar::update(const media::RenderProgress& p) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  // Redraws at most every 200 ms, but lets the final state through so that the bar ends full.
  if (drawn_ && now - last_draw_ < std::chrono::milliseconds(200) &&
      p.done_seconds < p.total_seconds)
    return;
  last_draw_ = now;
  drawn_ = true;
  std::cerr << "\r" << progress_text(p, 30) << "\x1b[K" << std::flush;
}

// Clearing drawn_ makes a second call harmless.
void ProgressBar::finish() {
  if (drawn_) std::cerr << "\n" << std::flush;
  drawn_ = false;
}

}  // namespace recap::app
