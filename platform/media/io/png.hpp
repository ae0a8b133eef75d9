// Writing a still picture to a PNG file with FFmpeg's PNG encoder, for the figures and
// pictures the tools draw. Pixels are 8-bit, rows top to bottom, no padding between rows.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace recap::media {

enum class PngLayout {
  rgb,   // 3 bytes a pixel
  rgba,  // 4 bytes a pixel, straight (not premultiplied) alpha
};

// Writes `pixels` (width * height * 3 or 4 bytes) as a PNG file at `path`, replacing it.
// Throws ValueError for a size of 0 or less or a buffer of the wrong length, MediaError
// naming the file when it cannot be encoded or written.
void write_png(const std::string& path, int width, int height, PngLayout layout,
               std::span<const std::uint8_t> pixels);

}  // namespace recap::media
