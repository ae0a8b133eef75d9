// Text drawn with libass from an exact font file: one still RGBA picture per text.
//
// Lengths in a TextStyle (font size, outline width, margins) are pixels of a frame 1080
// lines high and scale with the frame's height. The font size is the em size, as in CSS
// and in FreeType-based drawing programs: at size 50 a capital H of Liberation Sans is
// about 34 pixels high (libass's own size is the line height, ~12% more; we convert).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/base/types.hpp"
#include "platform/media/timeline/clip.hpp"

namespace recap::media {

// A picture of text: premultiplied RGBA rows, placed at (x, y) in the frame.
struct TextImage {
  int x = 0, y = 0;
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4, premultiplied alpha
  bool empty() const { return width == 0 || height == 0; }
};

// Draws texts in one style into a frame of a given size. Loads the font file itself and
// draws every character that file has with it, never a system font in its place; only
// characters the file lacks come from a system font that has them (so that a caption in
// another script still shows). Throws MediaError naming the file when it cannot be loaded.
// Build one per track and reuse it: making one starts libass and the system font lookup.
class TextRenderer {
 public:
  TextRenderer(const TextStyle& style, Size frame, Position position);
  ~TextRenderer();
  TextRenderer(TextRenderer&&) noexcept;
  TextRenderer& operator=(TextRenderer&&) noexcept;
  // The text laid out inside the margins at the renderer's position, lines aligned to the
  // same side as the block, wrapped at spaces where wider than the room between the
  // margins; characters are shown literally (no markup) and '\n' breaks the line. Empty
  // text gives an empty image. The image never reaches outside the frame.
  TextImage render(const std::string& text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Throws MediaError "<path>: cannot load the font file: <why>" when the file is missing,
// unreadable or not a font. Reads the file once; cheap enough to call before any work.
void check_font_file(const std::string& path);

}  // namespace recap::media
