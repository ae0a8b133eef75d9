// Encoding and muxing of the output: H.264 (libx264) with AAC in MP4, MOV and Matroska,
// VP9 with Opus in WebM; the container is chosen by the file name's extension.
#pragma once

#include <cstdint>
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
};

class Encoder {
 public:
  // Writes to `file`; messages name `shown_name` (the output the user asked for) and the
  // container follows `extension`. The chapters (by start) end where the next begins, the
  // last at `duration` seconds.
  Encoder(const std::string& file, const std::string& shown_name, const std::string& extension,
          const EncoderConfig& config, const std::vector<Chapter>& chapters = {},
          double duration = 0);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // The next picture (yuv420p at the output size); the frame's data is read, not kept.
  void video(AVFrame* frame);
  // The next samples, planar stereo at 48 kHz.
  void audio(const float* left, const float* right, std::size_t count);
  // Flushes the encoders and completes the file.
  void finish();

 private:
  void send_audio(int count);
  void send(AVCodecContext* codec, AVStream* stream, AVFrame* frame);

  std::string file_, name_;
  // MP4 and MOV chapters, written after the muxer is done (mp4_chapters.hpp).
  std::vector<Chapter> index_chapters_;
  AVFormatContext* out_ = nullptr;
  av::CodecContext video_, audio_;
  AVStream* video_stream_ = nullptr;
  AVStream* audio_stream_ = nullptr;
  av::Packet packet_;
  av::Frame audio_frame_;
  std::vector<float> left_, right_;  // sound waiting for a whole encoder frame
  std::int64_t video_pts_ = 0;
  std::int64_t audio_pts_ = 0;
  bool header_written_ = false;
  bool finished_ = false;
};

}  // namespace recap::media
