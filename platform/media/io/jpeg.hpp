// Writing a plain black JPEG picture with FFmpeg's MJPEG encoder: the background a new
// project folder starts with.
#pragma once

#include <string>

namespace recap::media {

// Writes a black picture of width x height pixels as a baseline JPEG file at `path`,
// replacing it. Throws ValueError for a size of 0 or less, MediaError naming the file when
// it cannot be encoded or written.
void write_black_jpeg(const std::string& path, int width, int height);

}  // namespace recap::media
