// Small value types shared by the media layer's public headers.
#pragma once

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
};

}  // namespace recap::media
