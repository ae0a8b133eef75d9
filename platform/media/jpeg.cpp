/*
 * Builds an all-black frame in memory, encodes it as JPEG through FFmpeg and writes the resulting
 * packet to a file. The size is checked before anything is allocated, and the file is opened last,
 * so an encoding error leaves a file already at the path untouched. Failures are thrown with the
 * path in front.
 */
#include "platform/media/jpeg.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/media/ffmpeg.hpp"

namespace recap::media {
namespace {

// unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

void write_black_jpeg(const std::string& path, int width, int height) {
  if (width <= 0 || height <= 0)
    throw ValueError(path + ": a picture of " + std::to_string(width) + " x " +
                     std::to_string(height) + " pixels cannot be written; expected a size above 0");
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!codec) throw MediaError(path + ": this FFmpeg build has no JPEG encoder");
  av::CodecContext encoder(avcodec_alloc_context3(codec));
  if (!encoder) throw MediaError(path + ": cannot start the JPEG encoder: out of memory");
  // Full-range 4:2:0, as JPEG files are: black is luma 0, whatever reads it back.
  encoder->width = width;
  encoder->height = height;
  encoder->pix_fmt = AV_PIX_FMT_YUVJ420P;
  encoder->color_range = AVCOL_RANGE_JPEG;
  encoder->time_base = AVRational{1, 1};
  av::check(avcodec_open2(encoder.get(), codec, nullptr), path, "cannot start the JPEG encoder");

  av::Frame frame = av::video_frame(width, height, AV_PIX_FMT_YUVJ420P);
  frame->color_range = AVCOL_RANGE_JPEG;
  // Chroma is half size, rounded up so that an odd last row or column still has a sample: a height
  // of 5 gives 3 chroma rows. Rows are filled one at a time because linesize may exceed the
  // visible width.
  const int chroma_height = (height + 1) / 2;
  for (int y = 0; y < height; ++y)
    std::memset(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], 0,
                static_cast<size_t>(width));
  for (int p = 1; p <= 2; ++p)
    for (int y = 0; y < chroma_height; ++y)
      std::memset(frame->data[p] + static_cast<ptrdiff_t>(y) * frame->linesize[p], 128,
                  static_cast<size_t>((width + 1) / 2));
  frame->pts = 0;
  av::check(avcodec_send_frame(encoder.get(), frame.get()), path, "cannot encode the picture");
  // The null frame tells the encoder that no more pictures follow, so the packet can be fetched at
  // once.
  av::check(avcodec_send_frame(encoder.get(), nullptr), path, "cannot encode the picture");
  av::Packet packet = av::make_packet();
  av::check(avcodec_receive_packet(encoder.get(), packet.get()), path, "cannot encode the picture");

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) throw MediaError(path + ": cannot write the picture: " + std::strerror(errno));
  if (std::fwrite(packet->data, 1, static_cast<size_t>(packet->size), file.get()) !=
      static_cast<size_t>(packet->size))
    throw MediaError(path + ": cannot write the picture: " + std::strerror(errno));
  // Closed by hand because the deleter drops fclose's result, and a full disk may show only when
  // the buffer is flushed.
  if (std::fclose(file.release()) != 0)
    throw MediaError(path + ": cannot write the picture: " + std::strerror(errno));
}

}  // namespace recap::media
