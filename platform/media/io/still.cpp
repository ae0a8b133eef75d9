/*
 * Encodes a single frame and stores it as a picture file, in two steps. still_encoder returns a
 * context with its basic fields set but not yet opened, so a caller can still change options;
 * write_still then opens it, pushes the frame through and saves the packet. The target is opened
 * only after encoding has succeeded, so a failed encode leaves an existing file as it was.
 */
#include "platform/media/io/still.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace recap::media {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

av::CodecContext still_encoder(const std::string& path, AVCodecID id, const std::string& name,
                               int width, int height, AVPixelFormat format) {
  if (width <= 0 || height <= 0)
    throw ValueError(in_quotes(path) + ": a picture of " + std::to_string(width) + " x " +
                     std::to_string(height) + " pixels cannot be written; expected a size above 0");
  const AVCodec* codec = avcodec_find_encoder(id);
  if (!codec) throw MediaError(in_quotes(path) + ": this FFmpeg build has no " + name + " encoder");
  av::CodecContext encoder(avcodec_alloc_context3(codec));
  if (!encoder)
    throw MediaError(in_quotes(path) + ": cannot start the " + name + " encoder: out of memory");
  encoder->width = width;
  encoder->height = height;
  encoder->pix_fmt = format;
  encoder->time_base = AVRational{1, 1};
  return encoder;
}

void write_still(const std::string& path, AVCodecContext* encoder, AVFrame* frame,
                 const std::string& name) {
  // The context remembers the codec it was allocated for, so the caller need not pass it again.
  av::check(avcodec_open2(encoder, encoder->codec, nullptr), path,
            "cannot start the " + name + " encoder");
  frame->pts = 0;
  av::check(avcodec_send_frame(encoder, frame), path, "cannot encode the picture");
  // A null frame ends the input, so an encoder that holds pictures back gives up its packet now.
  av::check(avcodec_send_frame(encoder, nullptr), path, "cannot encode the picture");
  av::Packet packet = av::make_packet();
  av::check(avcodec_receive_packet(encoder, packet.get()), path, "cannot encode the picture");

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file)
    throw MediaError(in_quotes(path) + ": cannot write the picture: " + std::strerror(errno));
  if (std::fwrite(packet->data, 1, static_cast<size_t>(packet->size), file.get()) !=
      static_cast<size_t>(packet->size))
    throw MediaError(in_quotes(path) + ": cannot write the picture: " + std::strerror(errno));
  // release() keeps the deleter from closing twice. Buffered bytes may reach the disk only here,
  // so the result is checked.
  if (std::fclose(file.release()) != 0)
    throw MediaError(in_quotes(path) + ": cannot write the picture: " + std::strerror(errno));
}

}  // namespace recap::media
