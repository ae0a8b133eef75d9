// FFmpeg's C headers, RAII owners for its objects, and the translation of its negative
// return codes into MediaError text. Private to the media layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
}

#include "platform/error.hpp"
#include "platform/media/base/types.hpp"

namespace recap::media::av {

struct FormatInputDeleter {
  void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct CodecContextDeleter {
  void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct FrameDeleter {
  void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct GraphDeleter {
  void operator()(AVFilterGraph* p) const { avfilter_graph_free(&p); }
};
struct SwrDeleter {
  void operator()(SwrContext* p) const { swr_free(&p); }
};

using FormatInput = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Graph = std::unique_ptr<AVFilterGraph, GraphDeleter>;
using Swr = std::unique_ptr<SwrContext, SwrDeleter>;

// FFmpeg's own words for a return code.
std::string error_text(int code);

// Throws MediaError "\"<where>\": <what>: <FFmpeg's text>" when `code` is negative.
inline int check(int code, const std::string& where, const std::string& what) {
  if (code < 0) throw MediaError(in_quotes(where) + ": " + what + ": " + error_text(code));
  return code;
}

Frame make_frame();
Packet make_packet();
// A new frame with its own buffers.
Frame video_frame(int width, int height, AVPixelFormat format);
// Pictures of one size and format whose buffers are recycled once every reference to them
// is gone, so that a stream of frames does not churn the allocator.
class FramePool {
 public:
  FramePool(Size size, AVPixelFormat format);
  Frame get();

 private:
  struct PoolDeleter {
    void operator()(AVBufferPool* p) const { av_buffer_pool_uninit(&p); }
  };
  Size size_;
  AVPixelFormat format_;
  std::unique_ptr<AVBufferPool, PoolDeleter> pool_;
};

// A new reference to the same buffers.
Frame ref_frame(const AVFrame* frame);

// Whether this build of libavfilter has the filter `name`, short of those in `missing`
// (taken as missing, to try what happens without them).
bool has_filter(const std::string& name, const std::vector<std::string>& missing);

// A path libavformat will not take for a protocol ("a:b.mp4" is read as protocol "a").
std::string file_url(const std::string& path);

// Opens a media file for reading and reads its stream headers.
FormatInput open_input(const std::string& path);

// A decoder for one stream, opened. `threads` 0 lets FFmpeg choose.
CodecContext open_decoder(const std::string& path, const AVStream* stream, int threads);

// Whether a decoder's error `rc` means damaged data, which players pass over to decode on from
// the next packet, rather than a failure of the program's own (memory, an unsupported use)
// that must end the run. Decoders name damage in many ways (invalid data, EPERM from H.264,
// codes of their own), so all but the program's own count as damage.
inline bool is_damage(int rc) {
  return rc != AVERROR(ENOMEM) && rc != AVERROR(ENOSYS) && rc != AVERROR_BUG &&
         rc != AVERROR_BUG2 && rc != AVERROR_EXIT;
}

// Sends one packet (nullptr: flush) and calls `on_frame` for each frame that comes out. A packet
// the decoder refuses as damaged is passed over (the decoder picks up at the next one) and
// false returned; other errors throw MediaError.
template <typename OnFrame>
bool decode_packet(AVCodecContext* decoder, const AVPacket* packet, AVFrame* scratch,
                   const std::string& path, OnFrame on_frame) {
  bool whole = true;
  int rc = avcodec_send_packet(decoder, packet);
  if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
    if (!is_damage(rc)) check(rc, path, "cannot decode");
    whole = false;
  }
  // A decoder gives out an error once per damaged frame; one that keeps giving errors is not
  // waited for.
  for (int errors = 0; errors < 64;) {
    rc = avcodec_receive_frame(decoder, scratch);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return whole;
    if (rc < 0) {
      if (!is_damage(rc)) check(rc, path, "cannot decode");
      whole = false;
      ++errors;
      continue;
    }
    on_frame(scratch);
    av_frame_unref(scratch);
  }
  return false;
}

}  // namespace recap::media::av
