/*
 * Fills a full-range YUV 4:2:0 frame with black and passes it to write_still, with an MJPEG
 * encoder made for the same size and format.
 */
#include "platform/media/io/jpeg.hpp"

#include <cstring>

#include "platform/media/io/still.hpp"

namespace recap::media {

void write_black_jpeg(const std::string& path, int width, int height) {
  av::CodecContext encoder =
      still_encoder(path, AV_CODEC_ID_MJPEG, "JPEG", width, height, AV_PIX_FMT_YUVJ420P);
  // Full-range 4:2:0, as JPEG files are: black is luma 0, whatever reads it back.
  encoder->color_range = AVCOL_RANGE_JPEG;

  av::Frame frame = av::video_frame(width, height, AV_PIX_FMT_YUVJ420P);
  frame->color_range = AVCOL_RANGE_JPEG;
  // Rounded up, as an odd last row or column still needs a chroma sample: height 5 gives 3 chroma
  // rows. Chroma 128 is the neutral middle, so no colour tints the black.
  const int chroma_height = (height + 1) / 2;
  for (int y = 0; y < height; ++y)
    std::memset(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], 0,
                static_cast<size_t>(width));
  for (int p = 1; p <= 2; ++p)
    for (int y = 0; y < chroma_height; ++y)
      std::memset(frame->data[p] + static_cast<ptrdiff_t>(y) * frame->linesize[p], 128,
                  static_cast<size_t>((width + 1) / 2));
  write_still(path, encoder.get(), frame.get(), "JPEG");
}

}  // namespace recap::media
