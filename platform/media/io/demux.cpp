#include "platform/media/io/demux.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace recap::media {
namespace {

// Rounding in a file's time stamps must not make a frame that starts exactly at a time look
// later than it.
constexpr double time_tolerance = 1e-4;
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

StreamReader::StreamReader(std::string path, AVMediaType type, int threads,
                           const std::atomic<bool>* cancel)
    : path_(std::move(path)), type_(type), threads_(threads), cancel_(cancel) {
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
  decoder_ = av::open_decoder(path_, stream_, threads_);
  if (draft_) decoder_->skip_loop_filter = AVDISCARD_ALL;
  pending_.clear();
  at_end_ = false;
  moved_ = false;
  want_key_ = false;
  want_key_packet_ = false;
  overshot_ = false;
  floor_ = never;
  guess_ = 0;
  decoding_ = false;
}

double StreamReader::packet_time(const AVPacket* packet) const {
  int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  if (ts == AV_NOPTS_VALUE) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(ts) * av_q2d(stream_->time_base) - origin_;
}

void StreamReader::decode_for_draft() {
  draft_ = true;
  decoder_->skip_loop_filter = AVDISCARD_ALL;
}

void StreamReader::seek(double time) {
  skip_before_ = is_video() ? time - preroll_margin : never;
  for (double back = 0; time - back > 0 && !cancelled();
       back = back == 0 ? first_back_off : 2 * back)
    if (try_seek(time - back, time)) return;
  // A file opened afresh is read from its first packet, whatever its container.
  if (moved_) open();
}

bool StreamReader::try_seek(double target, double time) {
  moved_ = true;
  auto ts = static_cast<int64_t>(std::floor((origin_ + target) / av_q2d(stream_->time_base)));
  if (av_seek_frame(fmt_.get(), index_, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
  avcodec_flush_buffers(decoder_.get());
  pending_.clear();
  at_end_ = false;
  want_key_ = is_video();
  want_key_packet_ = want_key_;
  overshot_ = false;
  floor_ = never;
  bound_ = time + time_tolerance;
  guess_ = target;
  untimed_ = false;
  decoding_ = false;
  while (pending_.empty() && !at_end_) read_more();
  // A picture without a time stamp cannot tell where a seek landed.
  return !overshot_ && !untimed_ && !pending_.empty() && pending_.front().time <= bound_;
}

void StreamReader::read_more() {
  if (cancelled()) {
    at_end_ = true;
    return;
  }
  int rc = av_read_frame(fmt_.get(), packet_.get());
  // Data that stops reading after the stream has begun to decode ends it there, as players
  // end it: the damage is noted and what was read stands.
  const bool stops = rc < 0 && rc != AVERROR_EOF && decoding_ && av::is_damage(rc);
  if (stops) note_damage(guess_);
  if (rc == AVERROR_EOF || stops) {
    if (!av::decode_packet(decoder_.get(), nullptr, scratch_.get(), path_,
                           [this](AVFrame* f) { take(f); }))
      note_damage(guess_);
    at_end_ = true;
    return;
  }
  av::check(rc, path_, is_video() ? "cannot read its picture" : "cannot read its sound");
  if (packet_->stream_index == index_) {
    double t = packet_time(packet_.get());
    bool send = true;
    if (want_key_packet_) {
      // Pictures before the first key frame after a seek do not decode; and when that key
      // frame is already too late, nothing after it can help, so the seek is given up
      // without decoding anything.
      send = packet_->flags & AV_PKT_FLAG_KEY;
      if (send && t > bound_) {
        overshot_ = true;
        at_end_ = true;
        send = false;
      }
      want_key_packet_ = !send;
    }
    if (send) {
      if (is_video())
        decoder_->skip_frame = t < skip_before_ ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
      if (!av::decode_packet(decoder_.get(), packet_.get(), scratch_.get(), path_,
                             [this](AVFrame* f) { take(f); }))
        note_damage(std::isnan(t) ? guess_ : t);
    }
  }
  av_packet_unref(packet_.get());
}

void StreamReader::note_damage(double time) {
  if (!decoding_) return;
  if (!damage_) damage_ = Damage{time, time};
  damage_->from = std::min(damage_->from, time);
  damage_->to = std::max(damage_->to, time);
}

void StreamReader::take(AVFrame* frame) {
  int64_t pts = frame->best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE && pending_.empty()) untimed_ = true;
  double t = pts == AV_NOPTS_VALUE
                 ? guess_
                 : static_cast<double>(pts) * av_q2d(stream_->time_base) - origin_;
  double length = step_;
  if (!is_video() && frame->sample_rate > 0)
    length = static_cast<double>(frame->nb_samples) / frame->sample_rate;
  guess_ = t + length;
  // A decoder that hid damage in a picture (by concealing it) says so.
  if (decoding_ && (frame->flags & AV_FRAME_FLAG_CORRUPT)) note_damage(t);
  decoding_ = true;
  if (want_key_) {
    // A decoder may give out what it made of pictures whose references it never saw.
    if (!counts_as_key(frame)) return;
    want_key_ = false;
    floor_ = t;
  }
  // Leading pictures of an open group refer to the group before the seek's key frame.
  if (t < floor_ - time_tolerance) return;
  pending_.push_back({t, av::ref_frame(frame)});
}

std::optional<TimedFrame> StreamReader::next() {
  while (pending_.empty() && !at_end_) read_more();
  if (pending_.empty()) return std::nullopt;
  TimedFrame f = std::move(pending_.front());
  pending_.pop_front();
  return f;
}

}  // namespace recap::media
