// The terminal: standard output and input, and a progress bar on standard error.
#pragma once

#include <chrono>
#include <string>

#include "platform/console.hpp"
#include "platform/media/render/render.hpp"

namespace recap::app {

class StdConsole : public Console {
 public:
  void line(const std::string& text) override;
  void prompt(const std::string& text) override;
  std::optional<std::string> read_line() override;
};

// Draws "[#####.....]  42%  1.8x  0:35 left" over itself on standard error, only when
// standard error is a terminal; otherwise draws nothing.
class ProgressBar {
 public:
  ProgressBar();
  void update(const media::RenderProgress& p);
  // Ends the bar's line, if one was drawn.
  void finish();

 private:
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_draw_{};
};

// "[#####.....]  42%  1.8x  0:35 left" for a bar `width` characters wide.
std::string progress_text(const media::RenderProgress& p, int width);

}  // namespace recap::app
