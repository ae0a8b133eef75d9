// Text drawn with libass from an exact font file: one still RGBA picture per text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/clip.hpp"
#include "platform/media/types.hpp"

namespace recap::media {

// Parses a colour: CSS/X11 names ("white", "DarkSlateGray"), "#RRGGBB", "#RGB",
// "#RRGGBBAA", "#RGBA", "0xRRGGBB", "0xRRGGBBAA". Throws ValueError naming the text.
Rgba parse_colour(const std::string& text);

// A picture of text: premultiplied RGBA rows, placed at (x, y) in the frame.
struct TextImage {
  int x = 0, y = 0;
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4, premultiplied alpha
  bool empty() const { return width == 0 || height == 0; }
};

// Draws texts in one style into a frame of a given size. Loads the font file itself (never
// a system font in its place); throws MediaError naming the file when it cannot be loaded.
class TextRenderer {
 public:
  TextRenderer(const TextStyle& style, Size frame, Position position);
  ~TextRenderer();
  TextRenderer(TextRenderer&&) noexcept;
  TextRenderer& operator=(TextRenderer&&) noexcept;
  // The text laid out inside the margins at the renderer's position, wrapped where wider
  // than the frame; characters are shown literally (no markup). Empty text gives an empty
  // image.
  TextImage render(const std::string& text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Throws MediaError naming the file when the font cannot be loaded.
void check_font_file(const std::string& path);

}  // namespace recap::media
