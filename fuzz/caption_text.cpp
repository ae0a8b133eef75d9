// Any bytes (valid UTF-8 or not) as a caption drawn in each of the nine positions on a
// small frame. Only the program's errors may come out, and the picture must lie inside
// the frame with as many pixels as its size says.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/check.hpp"
#include "platform/error.hpp"
#include "platform/media/text/text.hpp"

namespace {

using recap::media::HPos;
using recap::media::Position;
using recap::media::Size;
using recap::media::VPos;

constexpr Size kFrame{320, 180};
constexpr const char* kFont = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

// One renderer per position, made once: starting libass and the font lookup costs far
// more than drawing a caption.
struct Renderers {
  std::array<std::unique_ptr<recap::media::TextRenderer>, 9> by_position;
  Renderers() {
    recap::media::TextStyle style;
    style.font_file = kFont;
    style.font_size = 60;
    style.fill = recap::media::Rgba{255, 255, 255, 255};
    style.outline = recap::media::Rgba{0, 0, 0, 255};
    style.outline_width = 3;
    style.margin = recap::media::Margin{40, 30};
    for (int i = 0; i < 9; ++i)
      by_position[static_cast<std::size_t>(i)] = std::make_unique<recap::media::TextRenderer>(
          style, kFrame, Position{static_cast<HPos>(i % 3), static_cast<VPos>(i / 3)});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static Renderers renderers;
  auto& renderer = *renderers.by_position[data[0] % 9];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    const recap::media::TextImage image = renderer.render(text);
    if (image.empty()) return 0;
    recap::fuzz::check(image.x >= 0 && image.y >= 0 && image.x + image.width <= kFrame.width &&
                           image.y + image.height <= kFrame.height,
                       "the picture lies inside the frame");
    recap::fuzz::check(
        image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4,
        "the picture has width * height pixels");
  } catch (const recap::Error&) {
  }
  return 0;
}
