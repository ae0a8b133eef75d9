// Encoding and muxing of the output: H.264 (libx264) with AAC in MP4, MOV and Matroska,
// VP9 with Opus in WebM; the container is chosen by the file name's extension.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/base/settings.hpp"
#include "platform/media/base/time.hpp"
#include "platform/media/io/ffmpeg.hpp"

namespace recap::media {

// The lower-case extension of a path, with its dot (".mp4"); empty when it has none.
std::string extension_of(const std::string& path);

struct EncoderConfig {
  Size frame;
  Rational frame_rate;
  int crf = 20;
  std::string preset = "medium";
  int audio_bitrate = 192000;
  bool lossless = false;  // overrides crf: every picture exact
  int video_threads = 0;  // 0: the picture encoder's own choice for the machine
  // x264's threads for its look-ahead (frame types, macroblock tree), which cut the look-ahead
  // picture into that many bands; 0: x264's own choice (a sixth of its threads at "medium").
  int lookahead_threads = 0;
};

// The picture encoder alone, for the container of `extension`: pictures in, packets out in
// decoding order, time stamps in frames (time base 1 / frame rate). Encoders made with the
// same configuration write the same stream parameters (for H.264 the same SPS and PPS), and
// each one's stream starts with a key frame, so that their packets can follow each other in
// one stream.
class VideoEncoder {
 public:
  VideoEncoder(const std::string& shown_name, const std::string& extension,
               const EncoderConfig& config);
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  using PacketSink = std::function<void(AVPacket*)>;
  // Encodes `frame` (yuv420p at the output size, shown at frame number `frame->pts`; read,
  // not kept), or with nullptr drains the encoder; hands each packet that is ready to `sink`,
  // which may take it over (av_packet_move_ref).
  void send(AVFrame* frame, const PacketSink& sink);
  // Ends the encoder now, dropping the frames it holds (a stopped run): this waits for the
  // frames its threads are encoding.
  void close() { codec_.reset(); }
  const AVCodecContext* context() const { return codec_.get(); }

 private:
  std::string name_;
  av::CodecContext codec_;
  av::Packet packet_;
};

// The sound encoder alone, for the container of `extension`: planar stereo at 48 kHz in,
// packets out, time stamps in samples (time base 1 / 48000).
class SoundEncoder {
 public:
  SoundEncoder(const std::string& shown_name, const std::string& extension,
               const EncoderConfig& config);
  SoundEncoder(const SoundEncoder&) = delete;
  SoundEncoder& operator=(const SoundEncoder&) = delete;

  using PacketSink = VideoEncoder::PacketSink;
  // Encodes the next `count` samples, in whole encoder frames (the rest waits for more), and
  // hands each packet that is ready to `sink`, which may take it over.
  void send(const float* left, const float* right, std::size_t count, const PacketSink& sink);
  // Encodes what waits (padded with silence where the encoder needs whole frames) and drains
  // the encoder.
  void finish(const PacketSink& sink);
  const AVCodecContext* context() const { return codec_.get(); }

 private:
  void send_frame(int count, const PacketSink& sink);

  std::string name_;
  av::CodecContext codec_;
  av::Packet packet_;
  av::Frame frame_;
  std::vector<float> left_, right_;  // sound waiting for a whole encoder frame
  std::int64_t pts_ = 0;
};

class Encoder {
 public:
  // Writes to `file`; messages name `shown_name` (the output the user asked for) and the
  // container follows `extension`. The chapters (by start) end where the next begins, the
  // last at `duration` seconds. With `pictures_from`, the picture stream takes that encoder's
  // parameters and its packets come through video_packet(), from it and from encoders made
  // with the same configuration; otherwise the Encoder encodes the pictures itself. The same
  // holds for the sound with `sound_from` and audio_packet().
  Encoder(const std::string& file, const std::string& shown_name, const std::string& extension,
          const EncoderConfig& config, const std::vector<Chapter>& chapters = {},
          double duration = 0, const VideoEncoder* pictures_from = nullptr,
          const SoundEncoder* sound_from = nullptr);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // The next picture (yuv420p at the output size); the frame's data is read, not kept.
  void video(AVFrame* frame);
  // The next packet of the picture stream, from a VideoEncoder (time stamps in frames).
  void video_packet(AVPacket* packet);
  // The next samples, planar stereo at 48 kHz.
  void audio(const float* left, const float* right, std::size_t count);
  // The next packet of the sound stream, from a SoundEncoder (time stamps in samples).
  void audio_packet(AVPacket* packet);
  // Flushes the encoders and completes the file.
  void finish();
  // The time bases of the packets that video_packet and audio_packet take.
  AVRational video_time_base() const { return video_time_base_; }
  AVRational sound_time_base() const { return sound_time_base_; }

 private:
  void write(AVPacket* packet, AVRational time_base, AVStream* stream);

  std::string file_, name_;
  // MP4 and MOV chapters, written after the muxer is done (mp4_chapters.hpp).
  std::vector<Chapter> index_chapters_;
  AVFormatContext* out_ = nullptr;
  std::unique_ptr<VideoEncoder> video_;  // none when the pictures come encoded
  AVRational video_time_base_{};
  std::unique_ptr<SoundEncoder> sound_;  // none when the sound comes encoded
  AVRational sound_time_base_{};
  AVStream* video_stream_ = nullptr;
  AVStream* audio_stream_ = nullptr;
  std::int64_t video_pts_ = 0;
  bool header_written_ = false;
  bool finished_ = false;
};

}  // namespace recap::media
