/*
 * Stands in for text drawing: parsing a colour and constructing a renderer both throw
 * NotImplementedError, while check_font_file accepts every path.
 */
#include "platform/media/text.hpp"

#include "platform/error.hpp"

namespace recap::media {

// Empty but complete, as unique_ptr needs for the destructor and moves defaulted below.
struct TextRenderer::Impl {};

Rgba parse_colour(const std::string&) { throw NotImplementedError("colours are not built yet"); }
TextRenderer::TextRenderer(const TextStyle&, Size, Position) {
  throw NotImplementedError("text rendering is not built yet");
}
TextRenderer::~TextRenderer() = default;
TextRenderer::TextRenderer(TextRenderer&&) noexcept = default;
TextRenderer& TextRenderer::operator=(TextRenderer&&) noexcept = default;
TextImage TextRenderer::render(const std::string&) { return {}; }
void check_font_file(const std::string&) {}

}  // namespace recap::media
