/*
 * Copies tightly packed RGB or RGBA rows into an FFmpeg frame and has write_still encode it as
 * PNG, after checking that the buffer length fits the picture size.
 */
#include "platform/media/io/png.hpp"

#include <cstring>

#include "platform/media/io/still.hpp"

namespace recap::media {

void write_png(const std::string& path, int width, int height, PngLayout layout,
               std::span<const std::uint8_t> pixels) {
  const AVPixelFormat format = layout == PngLayout::rgb ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_RGBA;
  av::CodecContext encoder = still_encoder(path, AV_CODEC_ID_PNG, "PNG", width, height, format);
  const int channels = layout == PngLayout::rgb ? 3 : 4;
  const size_t row_bytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
  const size_t expected = row_bytes * static_cast<size_t>(height);
  // The copies below read exactly this many bytes, so a shorter buffer would be overrun. For a 10
  // x 4 rgb picture it is 10 * 3 * 4 = 120.
  if (pixels.size() != expected)
    throw ValueError(in_quotes(path) + ": " + std::to_string(pixels.size()) +
                     " bytes of pixels for a " + std::to_string(width) + " x " +
                     std::to_string(height) + " picture; expected " + std::to_string(expected));
  // Best compression: these pictures are written once and kept in the repository.
  encoder->compression_level = 9;

  av::Frame frame = av::video_frame(width, height, format);
  // Row by row, since linesize may be wider than row_bytes for alignment.
  for (int y = 0; y < height; ++y)
    std::memcpy(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                pixels.data() + static_cast<size_t>(y) * row_bytes, row_bytes);
  write_still(path, encoder.get(), frame.get(), "PNG");
}

}  // namespace recap::media
