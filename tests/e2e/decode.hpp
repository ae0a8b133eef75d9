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
// Pixels of the box whose line differs from both lines around it in the same direction, by
// more than a step no progressive picture of a moving bar has: two fields woven together.
int combed_pixels(const Frame& f, int x0, int y0, int x1, int y1);

// Whether the ffmpeg tool can encode HEVC (libx265), which the HDR clips need.
bool has_libx265();
// An HDR clip as phones and mastering tools write it (HEVC Main 10, BT.2020, `transfer`
// "arib-std-b67" for HLG or "smpte2084" for PQ), 3 s at 25 fps: a red, a green (0x27B33B)
// and a grey patch side by side, each of size `patch` ("320x360").
void hdr_patches(const std::filesystem::path& out, const std::string& transfer,
                 const std::string& patch);
// The first picture of such a clip converted to SDR by the ffmpeg tool (zscale to linear
// light, BT.709 primaries, Hable's tone curve), as RGB.
Frame tone_mapped_reference(const std::filesystem::path& hdr);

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
