/*
 * Creates and opens FFmpeg objects, handing each back in an owner that frees it. Failures become
 * exceptions: a null from an allocator turns into std::bad_alloc, a negative return code goes
 * through check and turns into a MediaError. Decoding a file starts with open_input, whose streams
 * are then given to open_decoder.
 */
#include "platform/media/io/ffmpeg.hpp"

#include <filesystem>

namespace recap::media::av {

std::string error_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  // av_strerror is negative for a code it has no text for, so the number itself is shown.
  if (av_strerror(code, buf, sizeof buf) < 0) return "error " + std::to_string(code);
  return buf;
}

Frame make_frame() {
  Frame f(av_frame_alloc());
  if (!f) throw std::bad_alloc();
  return f;
}

Packet make_packet() {
  Packet p(av_packet_alloc());
  if (!p) throw std::bad_alloc();
  return p;
}

Frame video_frame(int width, int height, AVPixelFormat format) {
  Frame f = make_frame();
  f->width = width;
  f->height = height;
  f->format = format;
  check(av_frame_get_buffer(f.get(), 0), "picture buffer", "cannot allocate");
  return f;
}

FramePool::FramePool(Size size, AVPixelFormat format) : size_(size), format_(format) {
  // The 64-byte row alignment must match the one in get(), or the planes laid out there might not
  // fit the buffer. A 100 x 100 yuv420p picture has rows of 128, 64 and 64 bytes: 128 * 100 + 2 *
  // 64 * 50 = 19200 bytes.
  int bytes = av_image_get_buffer_size(format, size.width, size.height, 64);
  check(bytes, "picture pool", "bad picture size");
  pool_.reset(av_buffer_pool_init(static_cast<size_t>(bytes), av_buffer_allocz));
  if (!pool_) throw std::bad_alloc();
}

Frame FramePool::get() {
  Frame f = make_frame();
  // A recycled buffer still holds its last picture; av_buffer_allocz clears only newly allocated
  // ones.
  f->buf[0] = av_buffer_pool_get(pool_.get());
  if (!f->buf[0]) throw std::bad_alloc();
  f->width = size_.width;
  f->height = size_.height;
  f->format = format_;
  check(av_image_fill_arrays(f->data, f->linesize, f->buf[0]->data, format_, size_.width,
                             size_.height, 64),
        "picture pool", "bad picture size");
  return f;
}

Frame ref_frame(const AVFrame* frame) {
  Frame f(av_frame_clone(frame));
  if (!f) throw std::bad_alloc();
  return f;
}

std::string file_url(const std::string& path) {
  std::filesystem::path p(path);
  if (p.is_absolute()) return path;
  return "./" + path;
}

FormatInput open_input(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw MediaError(in_quotes(path) + ": no such file");
  if (std::filesystem::is_directory(path, ec))
    throw MediaError(in_quotes(path) + ": is a folder, not a media file");
  // On an error file_size gives the largest value, not 0, so the failure is left for
  // avformat_open_input to report.
  if (std::filesystem::file_size(path, ec) == 0)
    throw MediaError(in_quotes(path) + ": the file is empty");
  AVFormatContext* raw = nullptr;
  std::string url = file_url(path);
  int rc = avformat_open_input(&raw, url.c_str(), nullptr, nullptr);
  if (rc < 0) throw MediaError(in_quotes(path) + ": cannot be read as media: " + error_text(rc));
  // Owned only from here: avformat_open_input frees the context itself when it fails.
  FormatInput input(raw);
  check(avformat_find_stream_info(input.get(), nullptr), path, "cannot read its streams");
  return input;
}

CodecContext open_decoder(const std::string& path, const AVStream* stream, int threads) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec)
    throw MediaError(in_quotes(path) + ": no decoder for its " +
                     std::string(avcodec_get_name(stream->codecpar->codec_id)) + " stream");
  CodecContext ctx(avcodec_alloc_context3(codec));
  if (!ctx) throw std::bad_alloc();
  check(avcodec_parameters_to_context(ctx.get(), stream->codecpar), path,
        "cannot set up the decoder");
  // Both are set before avcodec_open2, which starts the decoder's threads.
  ctx->pkt_timebase = stream->time_base;
  ctx->thread_count = threads;
  check(avcodec_open2(ctx.get(), codec, nullptr), path,
        std::string("cannot open the ") + codec->name + " decoder");
  return ctx;
}

}  // namespace recap::media::av
