/*
 * Turns decoded audio frames into planar float samples with libswresample, appending to buffers
 * the caller owns. follow builds the converter when a frame needs it, convert then appends the
 * frame, and flush at the end brings out what the filter held back. New samples go in at the
 * current size of the first buffer, so that size is also the clock fill_gap measures against.
 */
#include "platform/media/source/resample.hpp"

#include <algorithm>
#include <utility>

namespace recap::media {
namespace {

// Smaller holes between a sound's time stamps are rounding, not missing sound.
constexpr double gap_seconds = 0.05;

}  // namespace

Resampler::Resampler(std::string path, const ResampleTarget& target)
    : path_(std::move(path)), target_(target) {
  av_channel_layout_default(&out_layout_, target.channels);
}

Resampler::~Resampler() {
  av_channel_layout_uninit(&layout_);
  av_channel_layout_uninit(&out_layout_);
}

void Resampler::follow(const AVFrame* frame, SoundPlanes out) {
  bool alike = target_.layouts_by_count
                   ? frame->ch_layout.nb_channels == layout_.nb_channels
                   : av_channel_layout_compare(&frame->ch_layout, &layout_) == 0;
  if (swr_ && frame->format == format_ && frame->sample_rate == rate_ && alike) return;
  // The old converter has to be emptied first: set_up replaces it, and the samples it holds would
  // go with it.
  flush(out);
  set_up(frame);
}

void Resampler::convert(const AVFrame* frame, SoundPlanes out) {
  // extended_data has a pointer for each channel of planar sound, even beyond the eight that fit
  // in data.
  convert(const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples, out);
}

void Resampler::flush(SoundPlanes out) {
  if (swr_) convert(nullptr, 0, out);
}

void Resampler::fill_gap(double at, SoundPlanes out) const {
  double have = static_cast<double>(out[0]->size());
  if (swr_) have += static_cast<double>(swr_get_delay(swr_.get(), target_.rate));
  // At 48000 Hz the threshold is 2400 samples. With 48000 written, 16 held and at = 52800, the
  // hole is 4784, so the buffers grow to 52784 and the 16 held samples bring the total to 52800.
  // Overlaps and a NaN time return here too.
  if (!(at - have > gap_seconds * target_.rate)) return;
  size_t size = out[0]->size() + static_cast<size_t>(at - have);
  for (std::vector<float>* plane : out) plane->resize(size, 0.0f);
}

void Resampler::set_up(const AVFrame* frame) {
  av_channel_layout_uninit(&layout_);
  // Keeps the frame's own layout, not the stand-by chosen below, because follow compares the next
  // frame with it.
  av_channel_layout_copy(&layout_, &frame->ch_layout);
  format_ = frame->format;
  rate_ = frame->sample_rate;
  AVChannelLayout in{};
  // A frame that tells only its channel count gets the default layout for that count, so 2 is read
  // as stereo.
  if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && frame->ch_layout.nb_channels > 0)
    av_channel_layout_copy(&in, &frame->ch_layout);
  else
    av_channel_layout_default(&in, std::max(1, frame->ch_layout.nb_channels));
  SwrContext* raw = nullptr;
  int rc = swr_alloc_set_opts2(&raw, &out_layout_, AV_SAMPLE_FMT_FLTP, target_.rate, &in,
                               static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                               nullptr);
  av_channel_layout_uninit(&in);
  swr_.reset(raw);
  av::check(rc, path_, "cannot set up the sound converter");
  // Options count only when set between allocation and swr_init.
  if (target_.filter_size > 0) av_opt_set_int(swr_.get(), "filter_size", target_.filter_size, 0);
  if (target_.phase_shift > 0) av_opt_set_int(swr_.get(), "phase_shift", target_.phase_shift, 0);
  av::check(swr_init(swr_.get()), path_, "cannot set up the sound converter");
}

void Resampler::convert(const std::uint8_t** in, int count, SoundPlanes out) {
  // An upper bound that includes samples held from earlier calls, so a flush with count 0 has room
  // too.
  int room = swr_get_out_samples(swr_.get(), count);
  if (room <= 0) return;
  size_t at = out[0]->size();
  pointers_.clear();
  for (std::vector<float>* plane : out) {
    plane->resize(at + static_cast<size_t>(room));
    // Taken after the resize, which may move the buffer.
    pointers_.push_back(reinterpret_cast<std::uint8_t*>(plane->data() + at));
  }
  int got = av::check(swr_convert(swr_.get(), pointers_.data(), room, in, count), path_,
                      "cannot convert the sound");
  // Cuts the unused room off: with room 1040 and 1024 samples got, 16 go, and the next append
  // joins on without a hole.
  for (std::vector<float>* plane : out) plane->resize(at + static_cast<size_t>(got));
}

}  // namespace recap::media
