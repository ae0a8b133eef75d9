#include "platform/media/io/demux.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/media/base/time.hpp"

namespace recap::media {
namespace {

// Pictures this far before the wanted time are not shown, even at the slowest frame rates.
constexpr double preroll_margin = 0.5;
// A late seek is tried again this much earlier, then twice as much each time: a few steps
// span the longest key-frame gaps encoders write (x264's default is 250 frames).
constexpr double first_back_off = 1;

constexpr double never = -std::numeric_limits<double>::infinity();

bool counts_as_key(const AVFrame* frame) {
  return frame->key_frame || frame->pict_type == AV_PICTURE_TYPE_I;
}

}  // namespace

StreamReader::StreamReader(std::string path, AVMediaType type, ReaderOptions options)
    : path_(std::move(path)), type_(type), options_(options) {
  open();
}

void StreamReader::open() {
  decoder_.reset();
  fmt_ = av::open_input(path_);
  index_ = av_find_best_stream(fmt_.get(), type_, -1, -1, nullptr, 0);
  if (index_ < 0)
    throw MediaError(in_quotes(path_) +
                     (is_video() ? ": its picture stream is gone" : ": its sound stream is gone"));
  for (unsigned i = 0; i < fmt_->nb_streams; ++i)
    fmt_->streams[i]->discard = static_cast<int>(i) == index_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  stream_ = fmt_->streams[index_];
  origin_ =
      fmt_->start_time == AV_NOPTS_VALUE ? 0 : static_cast<double>(fmt_->start_time) / AV_TIME_BASE;
  step_ = 0;
  if (is_video())
    for (AVRational r : {stream_->avg_frame_rate, stream_->r_frame_rate})
      if (step_ == 0 && r.num > 0 && r.den > 0) step_ = av_q2d(av_inv_q(r));
  decoder_ = av::open_decoder(path_, stream_, options_.threads);
  if (options_.skip_loop_filter) decoder_->skip_loop_filter = AVDISCARD_ALL;
  moved_ = false;
  state_ = {};
}

double StreamReader::packet_time(const AVPacket* packet) const {
  int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  if (ts == AV_NOPTS_VALUE) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(ts) * av_q2d(stream_->time_base) - origin_;
}

void StreamReader::seek(double time) {
  const double skip_before = is_video() ? time - preroll_margin : never;
  for (double back = 0; time - back > 0 && !cancelled();
       back = back == 0 ? first_back_off : 2 * back)
    if (try_seek(time - back, time, skip_before)) return;
  // A file opened afresh is read from its first packet, whatever its container.
  if (moved_) open();
  state_.skip_before = skip_before;
}

bool StreamReader::try_seek(double target, double time, double skip_before) {
  moved_ = true;
  auto ts = static_cast<int64_t>(std::floor((origin_ + target) / av_q2d(stream_->time_base)));
  if (av_seek_frame(fmt_.get(), index_, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
  avcodec_flush_buffers(decoder_.get());
  state_ = {};
  state_.skip_before = skip_before;
  state_.want_key = is_video();
  state_.want_key_packet = is_video();
  state_.bound = time + time_tolerance;
  state_.guess = target;
  while (state_.pending.empty() && !state_.at_end) read_more();
  // A picture without a time stamp cannot tell where a seek landed.
  return !state_.overshot && !state_.untimed && !state_.pending.empty() &&
         state_.pending.front().time <= state_.bound;
}

void StreamReader::read_more() {
  if (cancelled()) {
    state_.at_end = true;
    return;
  }
  int rc = av_read_frame(fmt_.get(), packet_.get());
  // Data that stops reading after the stream has begun to decode ends it there, as players
  // end it: the damage is noted and what was read stands.
  const bool stops = rc < 0 && rc != AVERROR_EOF && state_.decoding && av::is_damage(rc);
  if (stops) note_damage(state_.guess);
  if (rc == AVERROR_EOF || stops) {
    if (!av::decode_packet(decoder_.get(), nullptr, scratch_.get(), path_,
                           [this](AVFrame* f) { keep_decoded(f); }))
      note_damage(state_.guess);
    state_.at_end = true;
    return;
  }
  av::check(rc, path_, is_video() ? "cannot read its picture" : "cannot read its sound");
  if (packet_->stream_index == index_) {
    double t = packet_time(packet_.get());
    bool send = true;
    if (state_.want_key_packet) {
      // Pictures before the first key frame after a seek do not decode; and when that key
      // frame is already too late, nothing after it can help, so the seek is given up
      // without decoding anything.
      send = packet_->flags & AV_PKT_FLAG_KEY;
      if (send && t > state_.bound) {
        state_.overshot = true;
        state_.at_end = true;
        send = false;
      }
      state_.want_key_packet = !send;
    }
    if (send) {
      if (is_video())
        decoder_->skip_frame = t < state_.skip_before ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
      if (!av::decode_packet(decoder_.get(), packet_.get(), scratch_.get(), path_,
                             [this](AVFrame* f) { keep_decoded(f); }))
        note_damage(std::isnan(t) ? state_.guess : t);
    }
  }
  av_packet_unref(packet_.get());
}

void StreamReader::note_damage(double time) {
  if (!state_.decoding) return;
  if (!damage_) damage_ = Damage{time, time};
  damage_->from = std::min(damage_->from, time);
  damage_->to = std::max(damage_->to, time);
}

void StreamReader::keep_decoded(AVFrame* frame) {
  int64_t pts = frame->best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE && state_.pending.empty()) state_.untimed = true;
  double t = pts == AV_NOPTS_VALUE
                 ? state_.guess
                 : static_cast<double>(pts) * av_q2d(stream_->time_base) - origin_;
  double length = step_;
  if (!is_video() && frame->sample_rate > 0)
    length = static_cast<double>(frame->nb_samples) / frame->sample_rate;
  state_.guess = t + length;
  // A decoder that hid damage in a picture (by concealing it) says so.
  if (state_.decoding && (frame->flags & AV_FRAME_FLAG_CORRUPT)) note_damage(t);
  state_.decoding = true;
  if (state_.want_key) {
    // A decoder may give out what it made of pictures whose references it never saw.
    if (!counts_as_key(frame)) return;
    state_.want_key = false;
    state_.floor = t;
  }
  // Leading pictures of an open group refer to the group before the seek's key frame.
  if (t < state_.floor - time_tolerance) return;
  state_.pending.push_back({t, av::ref_frame(frame)});
}

std::optional<TimedFrame> StreamReader::next() {
  while (state_.pending.empty() && !state_.at_end) read_more();
  if (state_.pending.empty()) return std::nullopt;
  TimedFrame f = std::move(state_.pending.front());
  state_.pending.pop_front();
  return f;
}

}  // namespace recap::media
