#include "platform/media/source/sound.hpp"

#include <algorithm>
#include <optional>

#include "platform/media/base/time.hpp"
#include "platform/media/io/demux.hpp"
#include "platform/media/io/ffmpeg.hpp"

namespace recap::media {
namespace {

// Smaller holes between a sound's time stamps are rounding, not missing sound.
constexpr double gap_seconds = 0.05;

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

  // Silence up to `at` (in output samples) where the sound so far, with what the converter
  // still holds, ends well before it: a hole in the recording must not pull the sound after
  // it earlier.
  void fill_gap(double at, StereoBuffer& out) const {
    double have = static_cast<double>(out.size());
    if (swr_) have += static_cast<double>(swr_get_delay(swr_.get(), output_sample_rate));
    if (at - have <= gap_seconds * output_sample_rate) return;
    size_t size = out.left.size() + static_cast<size_t>(at - have);
    out.left.resize(size, 0.0f);
    out.right.resize(size, 0.0f);
  }

  ~Converter() { av_channel_layout_uninit(&layout_); }

 private:
  void open(const AVFrame* frame) {
    av_channel_layout_uninit(&layout_);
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

StereoBuffer read_sound(const SourceInfo& source, double cut_start, std::int64_t samples,
                        std::optional<Damage>* damage) {
  StereoBuffer result;
  result.left.assign(std::max<std::int64_t>(samples, 0), 0.0f);
  result.right.assign(result.left.size(), 0.0f);
  if (!source.has_audio || samples <= 0) return result;

  const std::string& path = source.path;
  StreamReader reader(path, AVMEDIA_TYPE_AUDIO);
  reader.seek(cut_start);
  Converter converter(path);
  StereoBuffer decoded;
  std::optional<double> decoded_start;  // seconds into the file of decoded's first sample
  double wanted_end = cut_start + static_cast<double>(samples) / output_sample_rate;
  while (!decoded_start ||
         *decoded_start + static_cast<double>(decoded.size()) / output_sample_rate <=
             wanted_end + 0.1) {
    std::optional<TimedFrame> f = reader.next();
    if (!f) break;
    if (!decoded_start) decoded_start = f->time;
    converter.fill_gap((f->time - *decoded_start) * output_sample_rate, decoded);
    converter.add(f->frame.get(), decoded);
  }
  converter.flush(decoded);
  if (damage) *damage = reader.damage();
  if (!decoded_start) return result;

  // decoded[k] sounds at decoded_start + k / 48000; result[j] at cut_start + j / 48000.
  std::int64_t shift = sample_at(cut_start - *decoded_start);
  for (std::int64_t j = std::max<std::int64_t>(0, -shift); j < samples; ++j) {
    std::int64_t k = j + shift;
    if (k >= decoded.size()) break;
    result.left[j] = decoded.left[k];
    result.right[j] = decoded.right[k];
  }
  return result;
}

}  // namespace recap::media
