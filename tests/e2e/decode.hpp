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

// A source that shows its own frame numbers: an ffmpeg -f lavfi input of `seconds` at `fps`,
// 320 x 240 mid grey, whose top rows hold the frame number as ten blocks (white for a one).
std::string numbered_frames(int fps, double seconds);
// The number read back from each frame of a recap in which such a source fills the height
// of the 1920 x 1080 frame.
std::vector<int> frame_numbers(const std::filesystem::path& video);
// Each picture's time in a file, in seconds from the file's start (its earliest stream); a
// raw stream without time stamps is taken to run at `fps`.
std::vector<double> picture_times(const std::filesystem::path& file, int fps);
// The first time, in seconds, at which the sound rises above a whisper; -1 for never.
double sound_onset(const std::filesystem::path& video);

}  // namespace recap::test
