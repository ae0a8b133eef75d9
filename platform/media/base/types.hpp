// Small value types shared by the media layer's public headers.
#pragma once

#include <algorithm>
#include <cstdint>

namespace recap::media {

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

enum class HPos { left, center, right };
enum class VPos { top, center, bottom };

struct Position {
  HPos x = HPos::center;
  VPos y = VPos::center;
  bool operator==(const Position&) const = default;
};

// Space kept clear at the left and right (x) and the top and bottom (y), in pixels.
struct Margin {
  int x = 0;
  int y = 0;
  bool operator==(const Margin&) const = default;
};

// Straight (not premultiplied) 8-bit colour.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

// A rectangle within a frame, in pixels.
struct Rect {
  int x = 0, y = 0;  // top-left within the parent's frame
  int width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};

// The part two rectangles share (empty where they do not meet).
inline Rect intersect(Rect a, Rect b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.width, b.x + b.width);
  const int y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

}  // namespace recap::media
