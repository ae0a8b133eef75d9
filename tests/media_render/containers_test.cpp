// Cuts from files as recorders, broadcasts and editors write them: containers without an
// index (MPEG-TS, M2TS, MPEG-PS, a raw H.264 stream) and files written through a pipe that
// never state their length. Each source carries its frame number as a row of bits and a
// tone that begins at 4.5 s; the cut 3..6 s must show exactly the frames of its times,
// moving, and the tone must come in 1.5 s into it.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "tests/media_render/fixtures.hpp"

namespace recap::test {
namespace {

constexpr int fps = 25;
constexpr double length = 12;
constexpr double cut_from = 3, cut_to = 6;
constexpr double tone_at = 4.5;
constexpr int bits = 10;    // frame numbers up to 1023
constexpr int bit_px = 32;  // width of one bit's block on the 320 x 240 source

// Bit b of the frame number is a white block in the top rows; the rest is mid grey.
const std::string numbered =
    "nullsrc=s=320x240:r=" + std::to_string(fps) + ":d=" + std::to_string(length) +
    ",format=yuv420p,geq=lum='if(lt(Y,40)*bitand(floor(N/pow(2,floor(X/" + std::to_string(bit_px) +
    "))),1),235,if(lt(Y,40),16,128))':cb=128:cr=128";
const std::string late_tone = "aevalsrc='if(gte(t," + std::to_string(tone_at) +
                              "),0.3*sin(2*PI*440*t),0)':s=48000:d=" + std::to_string(length);

struct Kind {
  const char* name;
  const char* file;
  // ffmpeg arguments after the inputs; "-" writes to a pipe (standard output).
  const char* encode;
  bool sound = true;
};

// x264's and libvpx's own key-frame distance (250 frames: 10 s here) unless set.
const Kind kinds[] = {
    {"TransportStream", "a.ts", "-c:v libx264 -c:a aac -f mpegts"},
    {"TransportStreamThroughAPipe", "a.ts", "-c:v libx264 -c:a aac -f mpegts -"},
    {"BluRayTransportStream", "a.m2ts", "-c:v libx264 -c:a aac -f mpegts -mpegts_m2ts_mode 1"},
    {"ProgramStreamMpeg2", "a.mpg", "-c:v mpeg2video -g 250 -b:v 2M -c:a mp2 -f vob"},
    {"MatroskaThroughAPipe", "a.mkv", "-c:v libx264 -c:a aac -f matroska -"},
    {"WebmThroughAPipe", "a.webm",
     "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 250 -c:a libopus -f webm -"},
    {"RawH264", "a.h264", "-c:v libx264 -f h264", false},
};

// Frame numbers read back from every frame of a recap of one framed 4:3 source, decoded at
// a quarter of its size (the 1440 x 1080 picture sits 240 px from the left).
std::vector<int> frame_numbers(const fs::path& video) {
  const int w = 480, h = 270;
  RunResult r = run({"ffmpeg", "-v", "error", "-i", video.string(), "-vf", "scale=480:270", "-f",
                     "rawvideo", "-pix_fmt", "gray", "-"});
  if (r.status != 0) throw std::runtime_error("cannot decode " + video.string() + ": " + r.err);
  const double scale = 1080.0 / 240 / 4;
  std::vector<int> numbers;
  for (size_t at = 0; at + w * h <= r.out.size(); at += w * h) {
    int n = 0;
    for (int b = 0; b < bits; ++b) {
      int x = static_cast<int>(60 + (b * bit_px + bit_px / 2) * scale);
      int y = static_cast<int>(20 * scale);
      if (static_cast<unsigned char>(r.out[at + y * w + x]) > 128) n |= 1 << b;
    }
    numbers.push_back(n);
  }
  return numbers;
}

// Each frame's time in the file, from the file's start (its earliest stream). A raw stream
// has no time stamps: its frames follow each other at the source's rate.
std::vector<double> frame_times(const fs::path& file) {
  RunResult start = run({"ffprobe", "-v", "error", "-show_entries", "format=start_time", "-of",
                         "csv=p=0", file.string()});
  double origin = start.out.rfind("N/A", 0) == 0 ? 0 : std::atof(start.out.c_str());
  RunResult r = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                     "frame=best_effort_timestamp_time", "-of", "csv=p=0", file.string()});
  std::vector<double> times;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty())
      times.push_back(line.rfind("N/A", 0) == 0 ? static_cast<double>(times.size()) / fps
                                                : std::atof(line.c_str()) - origin);
  return times;
}

// The first time, in seconds, at which the sound rises above a whisper.
double sound_onset(const fs::path& video) {
  RunResult r = run({"ffmpeg", "-v", "error", "-i", video.string(), "-vn", "-ac", "1", "-ar",
                     "48000", "-f", "f32le", "-"});
  size_t n = r.out.size() / sizeof(float);
  std::vector<float> s(n);
  std::memcpy(s.data(), r.out.data(), n * sizeof(float));
  for (size_t i = 0; i < n; ++i)
    if (std::abs(s[i]) > 0.05) return static_cast<double>(i) / 48000;
  return -1;
}

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.file; }

class CutFrom : public testing::TestWithParam<Kind> {};

TEST_P(CutFrom, ShowsTheFramesAndSoundOfItsTimes) {
  const Kind& kind = GetParam();
  TempDir dir;
  fs::path source = dir / kind.file;
  std::string encode = kind.encode;
  bool piped = encode.back() == '-';
  sh("ffmpeg -v error -y -f lavfi -i \"" + numbered + "\"" +
     (kind.sound ? " -f lavfi -i \"" + late_tone + "\"" : std::string()) + " " + encode +
     (piped ? " > " : " ") + shell_quote(source.string()));

  Clip file = media::open_video(source.string());
  EXPECT_NEAR(file.duration(), length, 0.1);
  Builder b(dir);
  fs::path out = dir / "out.mp4";
  media::render(media::composite({b.framed(file.subclip(cut_from, cut_to))}), out.string(), fast());

  std::vector<double> times = frame_times(source);
  std::vector<int> shown = frame_numbers(out);
  ASSERT_EQ(shown.size(), static_cast<size_t>((cut_to - cut_from) * fps));
  int wrong = 0;
  for (size_t j = 0; j < shown.size(); ++j) {
    double t = cut_from + static_cast<double>(j) / fps;
    // The frame on screen at t: the last one that starts at or before it.
    int want = 0;
    while (want + 1 < static_cast<int>(times.size()) && times[want + 1] <= t + 1e-4) ++want;
    if (shown[j] != want && wrong++ < 5)
      ADD_FAILURE() << "output frame " << j << " (" << t << " s in the file) shows frame "
                    << shown[j] << ", want " << want;
  }
  EXPECT_EQ(wrong, 0);
  if (kind.sound) {
    EXPECT_NEAR(sound_onset(out), tone_at - cut_from, 0.03);
  }
}

INSTANTIATE_TEST_SUITE_P(Unindexed, CutFrom, testing::ValuesIn(kinds),
                         [](const testing::TestParamInfo<Kind>& i) { return i.param.name; });

}  // namespace
}  // namespace recap::test
