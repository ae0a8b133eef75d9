/*
 * Reads a cut of a source's sound as a fixed number of 48 kHz stereo samples, silent wherever the
 * source has nothing to give. Packets of one audio stream are decoded after a backward seek, and
 * the converter appends the frames to one growing buffer. The first decoded frame's timestamp
 * fixes where that buffer lies in time, and its overlap with the cut is copied into the result.
 */
#include "platform/media/sound.hpp"

#include <algorithm>

#include "platform/media/ffmpeg.hpp"
#include "platform/media/timeline.hpp"

namespace recap::media {
namespace {

// A layout that gives only a channel count is replaced by the default for that count, at least
// mono, so that the converter knows which channel is which. The caller must uninit the copy.
AVChannelLayout layout_of(const AVFrame* frame) {
  AVChannelLayout layout{};
  if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && frame->ch_layout.nb_channels > 0) {
    av_channel_layout_copy(&layout, &frame->ch_layout);
  } else {
    av_channel_layout_default(&layout, std::max(1, frame->ch_layout.nb_channels));
  }
  return layout;
}

// Converts decoded frames to 48 kHz planar float stereo, appending to a buffer.
class Converter {
 public:
  explicit Converter(const std::string& path) : path_(path) {}

  void add(const AVFrame* frame, StereoBuffer& out) {
    if (!swr_ || frame->format != format_ || frame->sample_rate != rate_ ||
        av_channel_layout_compare(&frame->ch_layout, &layout_) != 0)
      open(frame);
    convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples, out);
  }

  void flush(StereoBuffer& out) {
    if (swr_) convert(nullptr, 0, out);
  }

  ~Converter() { av_channel_layout_uninit(&layout_); }

 private:
  void open(const AVFrame* frame) {
    av_channel_layout_uninit(&layout_);
    // Kept as the frame states it, not as layout_of() fills it in, so that add() compares like
    // with like and an unspecified layout does not reopen the converter at every frame.
    av_channel_layout_copy(&layout_, &frame->ch_layout);
    format_ = frame->format;
    rate_ = frame->sample_rate;
    AVChannelLayout in = layout_of(frame);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_FLTP, output_sample_rate, &in,
                                 static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                 nullptr);
    av_channel_layout_uninit(&in);
    av::check(rc, path_, "cannot set up the sound converter");
    swr_.reset(raw);
    av::check(swr_init(swr_.get()), path_, "cannot set up the sound converter");
  }

  void convert(const uint8_t** in, int count, StereoBuffer& out) {
    // An upper bound that counts samples held in the converter, so both channels grow by it and
    // are then cut back to what arrived.
    int room = swr_get_out_samples(swr_.get(), count);
    if (room <= 0) return;
    size_t at = out.left.size();
    out.left.resize(at + room);
    out.right.resize(at + room);
    uint8_t* planes[2] = {reinterpret_cast<uint8_t*>(out.left.data() + at),
                          reinterpret_cast<uint8_t*>(out.right.data() + at)};
    int got = av::check(swr_convert(swr_.get(), planes, room, in, count), path_,
                        "cannot convert the sound");
    out.left.resize(at + got);
    out.right.resize(at + got);
  }

  std::string path_;
  av::Swr swr_;
  int format_ = -1;
  int rate_ = 0;
  AVChannelLayout layout_{};
};

}  // namespace

StereoBuffer read_sound(const SourceInfo& source, double cut_start, std::int64_t samples) {
  StereoBuffer result;
  result.left.assign(std::max<std::int64_t>(samples, 0), 0.0f);
  result.right.assign(result.left.size(), 0.0f);
  if (!source.has_audio || samples <= 0) return result;

  const std::string& path = source.path;
  av::FormatInput fmt = av::open_input(path);
  int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) throw MediaError(path + ": its sound stream is gone");
  for (unsigned i = 0; i < fmt->nb_streams; ++i)
    fmt->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  AVStream* stream = fmt->streams[index];
  // Cuts count from the file's start time: with an origin of 1.4 s, a cut at 10 s seeks to 11.4 s.
  double origin =
      fmt->start_time == AV_NOPTS_VALUE ? 0 : static_cast<double>(fmt->start_time) / AV_TIME_BASE;
  if (cut_start > 0) {
    auto ts = static_cast<int64_t>((origin + cut_start) / av_q2d(stream->time_base));
    av_seek_frame(fmt.get(), index, ts, AVSEEK_FLAG_BACKWARD);
  }
  av::CodecContext decoder = av::open_decoder(path, stream, 1);
  Converter converter(path);
  StereoBuffer decoded;
  double decoded_start = -1;  // seconds into the file of decoded's first sample
  double wanted_end = cut_start + static_cast<double>(samples) / output_sample_rate;
  auto take = [&](AVFrame* frame) {
    // Only the first frame's timestamp is used; later samples are placed by counting alone.
    if (decoded_start < 0) {
      int64_t pts = frame->best_effort_timestamp;
      decoded_start = pts == AV_NOPTS_VALUE ? cut_start : pts * av_q2d(stream->time_base) - origin;
    }
    converter.add(frame, decoded);
  };
  av::Packet packet = av::make_packet();
  av::Frame frame = av::make_frame();
  for (;;) {
    // 96000 samples from 10 s end at 12 s, so reading stops once the buffer passes 12.1 s.
    if (decoded_start >= 0 &&
        decoded_start + static_cast<double>(decoded.size()) / output_sample_rate > wanted_end + 0.1)
      break;
    int rc = av_read_frame(fmt.get(), packet.get());
    if (rc == AVERROR_EOF) break;
    av::check(rc, path, "cannot read its sound");
    if (packet->stream_index == index)
      av::decode_packet(decoder.get(), packet.get(), frame.get(), path, take);
    av_packet_unref(packet.get());
  }
  // The decoder is emptied before the converter, since its last frames still pass through it.
  av::decode_packet(decoder.get(), nullptr, frame.get(), path, take);
  converter.flush(decoded);
  if (decoded_start < 0) return result;

  // decoded[k] sounds at decoded_start + k / 48000; result[j] at cut_start + j / 48000.
  std::int64_t shift = sample_at(cut_start - decoded_start);
  // If decoding began at 9.98 s for a cut at 10 s, shift is 960 and that many samples are skipped;
  // if at 10.5 s, it is -24000 and the first half second stays silent.
  for (std::int64_t j = std::max<std::int64_t>(0, -shift); j < samples; ++j) {
    std::int64_t k = j + shift;
    if (k >= decoded.size()) break;
    result.left[j] = decoded.left[k];
    result.right[j] = decoded.right[k];
  }
  return result;
}

}  // namespace recap::media
