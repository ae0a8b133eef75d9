// A plain RGB picture with the few drawing operations the figures need: rectangles, lines,
// outlines and text drawn by media::TextRenderer.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/base/types.hpp"
#include "platform/media/text/text.hpp"

namespace recap::plot {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

class Canvas {
 public:
  Canvas(int width, int height, Rgb background);
  int width() const { return width_; }
  int height() const { return height_; }
  // 3 bytes a pixel, rows top to bottom, as media::write_png takes them.
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }
  Rgb at(int x, int y) const;

  // All drawing is clipped to the picture; rectangles are half-open: [x0, x1) x [y0, y1).
  void set(int x, int y, Rgb c);
  void fill(int x0, int y0, int x1, int y1, Rgb c);
  void outline(int x0, int y0, int x1, int y1, int thickness, Rgb c);
  // A line of any slope, one pixel wide.
  void line(int x0, int y0, int x1, int y1, Rgb c);
  // Lays the text's premultiplied pixels over the picture with their top left at (x, y).
  void draw(const media::TextImage& text, int x, int y);

 private:
  int width_, height_;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace recap::plot
