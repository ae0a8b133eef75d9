#include "platform/chorus/decode.hpp"

#include <filesystem>
#include <memory>

#include "platform/error.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace recap::chorus {
namespace {

struct FormatCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct ResamplerFreer {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFreer>;

std::string av_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

bool any_audio_decoder() {
  void* it = nullptr;
  while (const AVCodec* c = av_codec_iterate(&it)) {
    if (c->type == AVMEDIA_TYPE_AUDIO && av_codec_is_decoder(c)) return true;
  }
  return false;
}

// A relative name with ':' in it would be read as a protocol, so libav gets absolute paths.
std::string absolute_path(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(std::filesystem::path(path), ec);
  return ec ? path : abs.string();
}

constexpr double gap_seconds = 0.05;  // smaller holes in the timestamps are left alone

class Decoder {
 public:
  Decoder(const std::string& path, int rate) : path_(path), rate_(rate) {}

  std::optional<Sound> run() {
    if (!open()) return std::nullopt;
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame) fail("out of memory");
    while (true) {
      int r = av_read_frame(format_.get(), packet.get());
      if (r == AVERROR_EOF) break;
      if (r < 0) fail("cannot read: " + av_text(r));
      if (packet->stream_index == stream_) {
        r = avcodec_send_packet(codec_.get(), packet.get());
        // A damaged packet is skipped; the rest of the song still counts.
        if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_INVALIDDATA)
          fail("cannot decode: " + av_text(r));
        drain(frame.get());
      }
      av_packet_unref(packet.get());
    }
    avcodec_send_packet(codec_.get(), nullptr);
    drain(frame.get());
    flush_resampler();
    return std::move(sound_);
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw MediaError(in_quotes(path_) + ": " + what);
  }

  bool open() {
    AVFormatContext* raw = nullptr;
    int r = avformat_open_input(&raw, absolute_path(path_).c_str(), nullptr, nullptr);
    if (r < 0) fail("cannot open: " + av_text(r));
    format_.reset(raw);
    r = avformat_find_stream_info(format_.get(), nullptr);
    if (r < 0) fail("cannot read the streams: " + av_text(r));
    stream_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream_ == AVERROR_STREAM_NOT_FOUND) return false;
    if (stream_ < 0) fail("cannot choose an audio stream: " + av_text(stream_));
    for (unsigned i = 0; i < format_->nb_streams; ++i)
      if (static_cast<int>(i) != stream_) format_->streams[i]->discard = AVDISCARD_ALL;

    const AVCodecParameters* par = format_->streams[stream_]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
      if (!any_audio_decoder()) throw NoBackendError("no audio decoder is available");
      fail(std::string("no decoder for the audio codec ") + avcodec_get_name(par->codec_id));
    }
    codec_.reset(avcodec_alloc_context3(codec));
    if (!codec_) fail("out of memory");
    r = avcodec_parameters_to_context(codec_.get(), par);
    if (r < 0) fail("cannot set up the audio decoder: " + av_text(r));
    codec_->thread_count = 1;
    codec_->pkt_timebase = format_->streams[stream_]->time_base;
    r = avcodec_open2(codec_.get(), codec, nullptr);
    if (r < 0) fail(std::string("cannot open the ") + codec->name + " decoder: " + av_text(r));
    double seconds = format_->duration > 0 ? format_->duration / double(AV_TIME_BASE) : 0;
    sound_.rate = rate_;
    sound_.samples.reserve(static_cast<size_t>(seconds * rate_) + 1024);
    return true;
  }

  void setup_resampler(const AVFrame* frame) {
    AVChannelLayout in_layout{};
    if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && frame->ch_layout.nb_channels > 0)
      av_channel_layout_copy(&in_layout, &frame->ch_layout);
    else
      av_channel_layout_default(&in_layout, frame->ch_layout.nb_channels > 0
                                                ? frame->ch_layout.nb_channels
                                                : codec_->ch_layout.nb_channels);
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* raw = nullptr;
    int r = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, rate_, &in_layout,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                nullptr);
    av_channel_layout_uninit(&in_layout);
    resampler_.reset(raw);
    if (r < 0) fail("cannot convert the sound: " + av_text(r));
    // Analysis needs no studio-grade resampling; a short filter costs a quarter as much.
    av_opt_set_int(resampler_.get(), "filter_size", 8, 0);
    av_opt_set_int(resampler_.get(), "phase_shift", 6, 0);
    r = swr_init(resampler_.get());
    if (r < 0) fail("cannot convert the sound: " + av_text(r));
    in_rate_ = frame->sample_rate;
    in_format_ = frame->format;
    in_channels_ = frame->ch_layout.nb_channels;
  }

  void convert(const uint8_t** data, int count) {
    int room = swr_get_out_samples(resampler_.get(), count);
    if (room <= 0) return;
    size_t at = sound_.samples.size();
    sound_.samples.resize(at + static_cast<size_t>(room));
    uint8_t* out = reinterpret_cast<uint8_t*>(sound_.samples.data() + at);
    int got = swr_convert(resampler_.get(), &out, room, data, count);
    if (got < 0) fail("cannot convert the sound: " + av_text(got));
    sound_.samples.resize(at + static_cast<size_t>(got));
  }

  void drain(AVFrame* frame) {
    while (true) {
      int r = avcodec_receive_frame(codec_.get(), frame);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      if (r == AVERROR_INVALIDDATA) return;  // a damaged frame: go on with the next packet
      if (r < 0) fail("cannot decode: " + av_text(r));
      if (!resampler_ || frame->sample_rate != in_rate_ || frame->format != in_format_ ||
          frame->ch_layout.nb_channels != in_channels_) {
        if (resampler_) flush_resampler();
        setup_resampler(frame);
      }
      fill_gap(frame);
      convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
      av_frame_unref(frame);
    }
  }

  // Answers are times in the file, so sound that starts late, or packets lost on the way,
  // must not pull later sound earlier: a frame stamped well after the sound so far is
  // preceded by silence.
  void fill_gap(const AVFrame* frame) {
    if (frame->best_effort_timestamp == AV_NOPTS_VALUE) return;
    AVRational tb = format_->streams[stream_]->time_base;
    double t = double(frame->best_effort_timestamp) * av_q2d(tb);
    if (format_->start_time != AV_NOPTS_VALUE) t -= double(format_->start_time) / AV_TIME_BASE;
    double have = double(sound_.samples.size() + size_t(swr_get_delay(resampler_.get(), rate_)));
    double want = t * rate_;
    if (want - have > gap_seconds * rate_)
      sound_.samples.resize(sound_.samples.size() + static_cast<size_t>(want - have), 0.f);
  }

  void flush_resampler() {
    if (resampler_) convert(nullptr, 0);
  }

  std::string path_;
  int rate_;
  FormatPtr format_;
  CodecPtr codec_;
  ResamplerPtr resampler_;
  int stream_ = -1;
  int in_rate_ = 0, in_format_ = -1, in_channels_ = 0;
  Sound sound_;
};

}  // namespace

std::optional<Sound> decode_sound(const std::string& path, int rate) {
  return Decoder(path, rate).run();
}

}  // namespace recap::chorus
