// Decoded sound brought to float samples of one channel layout and rate, each channel in a
// buffer of its own, for the readers of a file's sound.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/media/io/ffmpeg.hpp"

namespace recap::media {

// What a Resampler makes, and how it meets frames of another format.
struct ResampleTarget {
  int channels = 0;  // in the library's default layout for as many: 1 mono, 2 stereo
  int rate = 0;
  // Shorter filters than the library's, for sound that is only analysed: they cost less. 0
  // keeps the library's default.
  int filter_size = 0;
  int phase_shift = 0;
  // Whether frames whose channel layouts differ but hold as many channels count as alike, so
  // that the resampler is not set up again for them.
  bool layouts_by_count = false;
};

// One buffer a channel of the target, in the layout's order; all of one size.
using SoundPlanes = std::span<std::vector<float>* const>;

// Converts decoded frames to the target, appending to the buffers; set up again when the
// frames' sample format, rate or channel layout change, after giving out what it holds of the
// frames before, so that the sound after the change keeps its time.
class Resampler {
 public:
  // `path` names the file in errors.
  Resampler(std::string path, const ResampleTarget& target);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Sets up for `frame` when it is the first or its format is not that of the frames before.
  void follow(const AVFrame* frame, SoundPlanes out);
  // Appends `frame`'s samples; follow(frame) comes first.
  void convert(const AVFrame* frame, SoundPlanes out);
  // Appends what the resampler still holds.
  void flush(SoundPlanes out);
  // Silence up to `at` (in output samples) where the sound so far, with what the resampler
  // still holds, ends well before it: a hole in the recording must not pull the sound after
  // it earlier.
  void fill_gap(double at, SoundPlanes out) const;

 private:
  void set_up(const AVFrame* frame);
  void convert(const std::uint8_t** in, int count, SoundPlanes out);

  std::string path_;
  ResampleTarget target_;
  AVChannelLayout out_layout_{};
  av::Swr swr_;
  int format_ = -1;
  int rate_ = 0;
  AVChannelLayout layout_{};
  std::vector<std::uint8_t*> pointers_;
};

}  // namespace recap::media
