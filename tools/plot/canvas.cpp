/*
 * Keeps an RGB picture in one byte buffer and draws into it in place. Rectangles, outlines and
 * lines all end in set, which drops pixels outside the picture, while draw tests the bounds itself
 * because it blends with the bytes already there. Later calls paint over earlier ones.
 */
#include "tools/plot/canvas.hpp"

#include <algorithm>
#include <cstdlib>

namespace recap::plot {

Canvas::Canvas(int width, int height, Rgb background)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<size_t>(width_) * height_ * 3) {
  fill(0, 0, width_, height_, background);
}

Rgb Canvas::at(int x, int y) const {
  // Outside the picture the answer is black, the default Rgb.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  const auto* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 3];
  return {p[0], p[1], p[2]};
}

void Canvas::set(int x, int y, Rgb c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  auto* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 3];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

void Canvas::fill(int x0, int y0, int x1, int y1, Rgb c) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, width_);
  y1 = std::min(y1, height_);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) set(x, y, c);
}

// The border lies inside the rectangle, so neighbours that share an edge do not overlap.
void Canvas::outline(int x0, int y0, int x1, int y1, int thickness, Rgb c) {
  fill(x0, y0, x1, y0 + thickness, c);
  fill(x0, y1 - thickness, x1, y1, c);
  fill(x0, y0, x0 + thickness, y1, c);
  fill(x1 - thickness, y0, x1, y1, c);
}

void Canvas::line(int x0, int y0, int x1, int y1, Rgb c) {
  // Bresenham's walk, so that steep and flat stretches of a curve both stay joined.
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    set(x0, y0, c);
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    // dy is negative or zero, and both steps may happen in one round: from (0, 0) to (3, 1) the
    // walk sets (0, 0), (1, 0), (2, 1), (3, 1).
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

void Canvas::draw(const media::TextImage& text, int x, int y) {
  for (int ty = 0; ty < text.height; ++ty)
    for (int tx = 0; tx < text.width; ++tx) {
      const int px = x + tx, py = y + ty;
      if (px < 0 || py < 0 || px >= width_ || py >= height_) continue;
      const auto* s = &text.rgba[(static_cast<size_t>(ty) * text.width + tx) * 4];
      auto* d = &pixels_[(static_cast<size_t>(py) * width_ + px) * 3];
      // The text's colours already include their alpha, so only the background is scaled; 127
      // rounds the division. Colour 100 with alpha 128 over 200 gives 100 + 100 = 200.
      const int keep = 255 - s[3];
      for (int k = 0; k < 3; ++k)
        d[k] = static_cast<std::uint8_t>(s[k] + (d[k] * keep + 127) / 255);
    }
}

}  // namespace recap::plot
