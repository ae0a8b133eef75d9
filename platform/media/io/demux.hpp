// Reading one stream of a source file from a given time: demuxed, decoded, and each frame
// timed in seconds from the file's start. Private to the media layer.
//
// Indexed containers (MP4, Matroska with cues) seek to the key frame at or before a time.
// Containers without an index (MPEG-TS, MPEG-PS, raw streams) seek to a byte position whose
// time stamp is near the time, mostly between two key frames: the decoder then drops
// everything up to the next key frame, which may lie seconds past the time. The reader
// therefore looks at what a seek gives before it accepts it, and seeks earlier while the
// first key frame it reaches lies past the time, down to reading the file from its start.
#pragma once

#include <atomic>
#include <deque>
#include <optional>
#include <string>

#include "platform/media/io/ffmpeg.hpp"

namespace recap::media {

// A stretch of a file, in seconds from its start, whose data did not decode and was passed
// over, as players pass over damage.
struct Damage {
  double from = 0, to = 0;
};

struct TimedFrame {
  double time = 0;  // seconds from the file's start
  av::Frame frame;
};

class StreamReader {
 public:
  // Opens the best stream of `type` in `path` (a picture or a sound stream) and its decoder
  // with `threads` threads. Reading stops early, as at the end, once `cancel` is set.
  StreamReader(std::string path, AVMediaType type, int threads,
               const std::atomic<bool>* cancel = nullptr);

  // Positions the reader so that the first frame next() gives starts at or before `time`,
  // or is the stream's first frame when the file has nothing that early. Pictures well
  // before `time` are never shown, so those no other picture refers to need not be decoded.
  void seek(double time);

  // Speed over fidelity from here on, for a draft: the decoder skips its in-loop deblocking.
  void decode_for_draft();

  // The next frame in presentation order, owned by the caller; nothing at the stream's end.
  std::optional<TimedFrame> next();

  // Where what was read since the reader was opened did not decode; nothing when it all
  // did. What a seek passes before its first frame does not count: a decoder may refuse it.
  const std::optional<Damage>& damage() const { return damage_; }

 private:
  void open();
  bool try_seek(double target, double time);
  void read_more();
  void take(AVFrame* frame);
  void note_damage(double time);
  double packet_time(const AVPacket* packet) const;
  bool is_video() const { return type_ == AVMEDIA_TYPE_VIDEO; }
  bool cancelled() const { return cancel_ && cancel_->load(); }

  std::string path_;
  AVMediaType type_;
  int threads_;
  const std::atomic<bool>* cancel_;
  bool draft_ = false;

  av::FormatInput fmt_;
  av::CodecContext decoder_;
  AVStream* stream_ = nullptr;
  int index_ = -1;
  double origin_ = 0;  // the file's start time stamp, in seconds
  double step_ = 0;    // a frame's length, for frames without a time stamp
  av::Packet packet_ = av::make_packet();
  av::Frame scratch_ = av::make_frame();

  std::deque<TimedFrame> pending_;  // decoded, not yet given out
  bool at_end_ = false;
  bool moved_ = false;            // read or sought since the file was opened
  bool want_key_ = false;         // after a seek: no frame counts before a key frame
  bool want_key_packet_ = false;  // and no packet is decoded before a key packet
  double floor_ = 0;              // after a seek: frames before its first key frame are dropped
  double bound_ = 0;              // after a seek: a first key frame past this makes it too late
  bool overshot_ = false;         // the seek's first key frame lies past bound_
  bool untimed_ = false;          // the first frame after the seek has no time stamp
  double skip_before_ = 0;
  double guess_ = 0;       // the time of a frame without a time stamp
  bool decoding_ = false;  // a frame came out since the last seek
  std::optional<Damage> damage_;
};

}  // namespace recap::media
