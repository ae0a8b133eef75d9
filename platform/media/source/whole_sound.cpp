#include "platform/media/source/whole_sound.hpp"

#include <algorithm>

#include "platform/error.hpp"
#include "platform/media/io/ffmpeg.hpp"

extern "C" {
#include <libavutil/opt.h>
}

namespace recap::media {
namespace {

// Smaller holes between a sound's time stamps are rounding, not missing sound.
constexpr double gap_seconds = 0.05;

bool any_sound_decoder() {
  void* it = nullptr;
  while (const AVCodec* c = av_codec_iterate(&it))
    if (c->type == AVMEDIA_TYPE_AUDIO && av_codec_is_decoder(c)) return true;
  return false;
}

// Converts decoded frames to mono floats at one rate, appending to a buffer; set up again when
// the frames' format changes.
class MonoConverter {
 public:
  MonoConverter(const std::string& path, int rate) : path_(path), rate_(rate) {}

  // `time`: seconds into the file of the frame's first sample, when known.
  void add(const AVFrame* frame, std::optional<double> time, std::vector<float>& out) {
    if (!swr_ || frame->sample_rate != in_rate_ || frame->format != in_format_ ||
        frame->ch_layout.nb_channels != in_channels_) {
      flush(out);
      open(frame);
    }
    if (time) fill_gap(*time, out);
    convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples, out);
  }

  void flush(std::vector<float>& out) {
    if (swr_) convert(nullptr, 0, out);
  }

 private:
  void open(const AVFrame* frame) {
    AVChannelLayout in{};
    if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && frame->ch_layout.nb_channels > 0)
      av_channel_layout_copy(&in, &frame->ch_layout);
    else
      av_channel_layout_default(&in, std::max(1, frame->ch_layout.nb_channels));
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, rate_, &in,
                                 static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                 nullptr);
    av_channel_layout_uninit(&in);
    swr_.reset(raw);
    av::check(rc, path_, "cannot set up the sound converter");
    // Analysis needs no studio-grade resampling; a short filter costs a quarter as much.
    av_opt_set_int(swr_.get(), "filter_size", 8, 0);
    av_opt_set_int(swr_.get(), "phase_shift", 6, 0);
    av::check(swr_init(swr_.get()), path_, "cannot set up the sound converter");
    in_rate_ = frame->sample_rate;
    in_format_ = frame->format;
    in_channels_ = frame->ch_layout.nb_channels;
  }

  // A frame stamped well after the sound so far (with what the converter still holds) is
  // preceded by silence: a hole in the recording must not pull later sound earlier.
  void fill_gap(double time, std::vector<float>& out) const {
    double have = double(out.size()) + double(swr_get_delay(swr_.get(), rate_));
    double want = time * rate_;
    if (want - have > gap_seconds * rate_) out.resize(out.size() + size_t(want - have), 0.f);
  }

  void convert(const uint8_t** in, int count, std::vector<float>& out) {
    int room = swr_get_out_samples(swr_.get(), count);
    if (room <= 0) return;
    size_t at = out.size();
    out.resize(at + size_t(room));
    auto* plane = reinterpret_cast<uint8_t*>(out.data() + at);
    int got = av::check(swr_convert(swr_.get(), &plane, room, in, count), path_,
                        "cannot convert the sound");
    out.resize(at + size_t(got));
  }

  std::string path_;
  int rate_;
  av::Swr swr_;
  int in_rate_ = 0, in_format_ = -1, in_channels_ = 0;
};

}  // namespace

std::optional<MonoSound> read_whole_sound(const std::string& path, int rate) {
  av::FormatInput input = av::open_input(path);
  int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index == AVERROR_STREAM_NOT_FOUND) return std::nullopt;
  av::check(index, path, "cannot choose its sound stream");
  for (unsigned i = 0; i < input->nb_streams; ++i)
    input->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  const AVStream* stream = input->streams[index];
  if (!avcodec_find_decoder(stream->codecpar->codec_id) && !any_sound_decoder())
    throw NoBackendError("no audio decoder is available");
  av::CodecContext decoder = av::open_decoder(path, stream, 1);
  double origin = input->start_time == AV_NOPTS_VALUE
                      ? 0
                      : static_cast<double>(input->start_time) / AV_TIME_BASE;
  MonoSound sound;
  sound.rate = rate;
  if (input->duration > 0)
    sound.samples.reserve(size_t(double(input->duration) / AV_TIME_BASE * rate) + 1024);
  MonoConverter converter(path, rate);
  auto take = [&](AVFrame* frame) {
    std::optional<double> time;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
      time = double(frame->best_effort_timestamp) * av_q2d(stream->time_base) - origin;
    converter.add(frame, time, sound.samples);
  };
  av::Packet packet = av::make_packet();
  av::Frame scratch = av::make_frame();
  while (true) {
    int rc = av_read_frame(input.get(), packet.get());
    if (rc == AVERROR_EOF) break;
    av::check(rc, path, "cannot read its sound");
    if (packet->stream_index == index)
      av::decode_packet(decoder.get(), packet.get(), scratch.get(), path, take);
    av_packet_unref(packet.get());
  }
  av::decode_packet(decoder.get(), nullptr, scratch.get(), path, take);
  converter.flush(sound.samples);
  return sound;
}

}  // namespace recap::media
