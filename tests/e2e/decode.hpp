// Looking at a written video as a viewer would: its streams, frames and loudness, read with
// the ffmpeg and ffprobe tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace recap::test {

struct StreamsInfo {
  double duration = 0;  // of the container
  int width = 0, height = 0;
  double frame_rate = 0;
  bool has_video = false, has_audio = false;
  std::string video_codec, audio_codec, pixel_format;
  int sample_rate = 0, channels = 0;
  std::string format_name;
};
StreamsInfo probe_streams(const std::filesystem::path& video);

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// One decoded frame as RGB.
struct Frame {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  Rgb at(int x, int y) const;
  // The mean colour of a box.
  Rgb mean(int x0, int y0, int x1, int y1) const;
  // How many pixels in the box are within `tolerance` of `c` in every channel.
  int count_near(int x0, int y0, int x1, int y1, Rgb c, int tolerance) const;
};
// The frame shown at `seconds` (decoded accurately from the start).
Frame frame_at(const std::filesystem::path& video, double seconds);

struct ChapterInfo {
  double start = 0, end = 0;  // seconds
  std::string title;
};
// The chapters as ffprobe reads them.
std::vector<ChapterInfo> read_chapters(const std::filesystem::path& video);

// Integrated loudness (LUFS) of the sound between two times.
double loudness(const std::filesystem::path& video, double from, double to);

}  // namespace recap::test
