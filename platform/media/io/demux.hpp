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
#include <limits>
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

struct ReaderOptions {
  int threads = 1;                // decoder threads; 0 lets FFmpeg choose
  bool skip_loop_filter = false;  // faster and a little blockier, for drafts
  // Reading stops early, as at the end, once this is set.
  const std::atomic<bool>* cancel = nullptr;
};

class StreamReader {
 public:
  // Opens the best stream of `type` in `path` (a picture or a sound stream) and its decoder.
  StreamReader(std::string path, AVMediaType type, ReaderOptions options = {});

  // Positions the reader so that the first frame next() gives starts at or before `time`,
  // or is the stream's first frame when the file has nothing that early. Pictures well
  // before `time` are never shown, so those no other picture refers to need not be decoded.
  void seek(double time);

  // The next frame in presentation order, owned by the caller; nothing at the stream's end.
  std::optional<TimedFrame> next();

  // Where what was read since the reader was opened did not decode; nothing when it all
  // did. What a seek passes before its first frame does not count: a decoder may refuse it.
  const std::optional<Damage>& damage() const { return damage_; }

 private:
  // Where reading stands: set afresh when the file is opened and by each seek.
  struct State {
    std::deque<TimedFrame> pending;  // decoded, not yet given out
    bool at_end = false;
    // Pictures before this time are never shown, so those no other picture refers to are
    // not decoded.
    double skip_before = -std::numeric_limits<double>::infinity();
    bool want_key = false;         // after a seek: no frame counts before a key frame
    bool want_key_packet = false;  // and no packet is decoded before a key packet
    // After a seek: frames before its first key frame are dropped.
    double floor = -std::numeric_limits<double>::infinity();
    double bound = 0;       // after a seek: a first key frame past this makes it too late
    bool overshot = false;  // the seek's first key frame lies past bound
    bool untimed = false;   // the first frame after the seek has no time stamp
    double guess = 0;       // the time of a frame without a time stamp
    bool decoding = false;  // a frame came out since the last seek
  };

  void open();
  bool try_seek(double target, double time, double skip_before);
  void read_more();
  void keep_decoded(AVFrame* frame);
  void note_damage(double time);
  double packet_time(const AVPacket* packet) const;
  bool is_video() const { return type_ == AVMEDIA_TYPE_VIDEO; }
  bool cancelled() const { return options_.cancel && options_.cancel->load(); }

  std::string path_;
  AVMediaType type_;
  ReaderOptions options_;

  av::FormatInput fmt_;
  av::CodecContext decoder_;
  AVStream* stream_ = nullptr;
  int index_ = -1;
  double origin_ = 0;  // the file's start time stamp, in seconds
  double step_ = 0;    // a frame's length, for frames without a time stamp
  av::Packet packet_ = av::make_packet();
  av::Frame scratch_ = av::make_frame();
  bool moved_ = false;  // read or sought since the file was opened
  State state_;
  std::optional<Damage> damage_;
};

}  // namespace recap::media
