/*
 * Turns a tightly packed RGB or RGBA buffer into a PNG file. The arguments are checked first, then
 * the rows are copied into an FFmpeg frame, encoded to a packet and written out. The output file
 * is opened only once the packet exists, so bad input or a failed encode does not truncate a
 * picture already there.
 */
#include "platform/media/png.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/media/ffmpeg.hpp"

namespace recap::media {
namespace {

// Covers the paths that throw while the file is open; the normal path closes it by hand.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

void write_png(const std::string& path, int width, int height, PngLayout layout,
               std::span<const std::uint8_t> pixels) {
  if (width <= 0 || height <= 0)
    throw ValueError(path + ": a picture of " + std::to_string(width) + " x " +
                     std::to_string(height) + " pixels cannot be written; expected a size above 0");
  const int channels = layout == PngLayout::rgb ? 3 : 4;
  const size_t row_bytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
  const size_t expected = row_bytes * static_cast<size_t>(height);
  // The row copies below rely on this exact match to stay inside the buffer. A 2 x 3 RGB picture
  // has rows of 6 bytes and needs 18.
  if (pixels.size() != expected)
    throw ValueError(path + ": " + std::to_string(pixels.size()) + " bytes of pixels for a " +
                     std::to_string(width) + " x " + std::to_string(height) +
                     " picture; expected " + std::to_string(expected));

  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (!codec) throw MediaError(path + ": this FFmpeg build has no PNG encoder");
  av::CodecContext encoder(avcodec_alloc_context3(codec));
  if (!encoder) throw MediaError(path + ": cannot start the PNG encoder: out of memory");
  const AVPixelFormat format = layout == PngLayout::rgb ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_RGBA;
  encoder->width = width;
  encoder->height = height;
  encoder->pix_fmt = format;
  encoder->time_base = AVRational{1, 1};
  // Best compression: these pictures are written once and kept in the repository.
  encoder->compression_level = 9;
  av::check(avcodec_open2(encoder.get(), codec, nullptr), path, "cannot start the PNG encoder");

  av::Frame frame = av::video_frame(width, height, format);
  // Copied row by row because the frame may pad its rows: linesize can be larger than row_bytes,
  // while the input has no gaps.
  for (int y = 0; y < height; ++y)
    std::memcpy(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                pixels.data() + static_cast<size_t>(y) * row_bytes, row_bytes);
  frame->pts = 0;
  av::check(avcodec_send_frame(encoder.get(), frame.get()), path, "cannot encode the picture");
  // Ends the input, so that an encoder which buffers or works in threads delivers its packet to
  // the single receive call below.
  av::check(avcodec_send_frame(encoder.get(), nullptr), path, "cannot encode the picture");
  av::Packet packet = av::make_packet();
  av::check(avcodec_receive_packet(encoder.get(), packet.get()), path, "cannot encode the picture");

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) throw MediaError(path + ": cannot write the picture: " + std::strerror(errno));
  if (std::fwrite(packet->data, 1, static_cast<size_t>(packet->size), file.get()) !=
      static_cast<size_t>(packet->size))
    throw MediaError(path + ": cannot write the picture: " + std::strerror(errno));
  // The last buffered bytes may be written only on closing, so an error here means an incomplete
  // file. release() comes first so that the deleter does not close it again.
  if (std::fclose(file.release()) != 0)
    throw MediaError(path + ": cannot write the picture: " + std::strerror(errno));
}

}  // namespace recap::media
