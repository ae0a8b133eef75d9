// Cuts from files as recorders, broadcasts and editors write them: containers without an
// index (MPEG-TS, M2TS, MPEG-PS, a raw H.264 stream) and files written through a pipe that
// never state their length. Each source carries its frame number as a row of bits and a
// tone that begins at 4.5 s; the cut 3..6 s must show exactly the frames of its times,
// moving, and the tone must come in 1.5 s into it.
#include <gtest/gtest.h>

#include "tests/support/support.hpp"

#include "tests/media_render/fixtures.hpp"

namespace recap::test {
namespace {

constexpr int fps = 25;
constexpr double length = 12;
constexpr double cut_from = 3, cut_to = 6;
constexpr double tone_at = 4.5;
const std::string late_tone = "aevalsrc='if(gte(t," + std::to_string(tone_at) +
                              "),0.3*sin(2*PI*440*t),0)':s=48000:d=" + std::to_string(length);

struct Kind {
  const char* name;
  const char* file;
  // ffmpeg arguments after the inputs; "-" writes to a pipe (standard output).
  const char* encode;
  bool sound = true;
};

// Key frames 10 s apart: x264's own distance (250 frames), and set to it for the others.
const Kind kinds[] = {
    {"TransportStream", "a.ts", "-c:v libx264 -c:a aac -f mpegts"},
    {"TransportStreamThroughAPipe", "a.ts", "-c:v libx264 -c:a aac -f mpegts -"},
    // Key frames 2 s apart: a seek one step earlier lands in the group that holds the cut.
    {"TransportStreamShortGroups", "a.ts", "-c:v libx264 -g 50 -c:a aac -f mpegts"},
    {"BluRayTransportStream", "a.m2ts", "-c:v libx264 -c:a aac -f mpegts -mpegts_m2ts_mode 1"},
    {"ProgramStreamMpeg2", "a.mpg", "-c:v mpeg2video -g 250 -b:v 2M -c:a mp2 -f vob"},
    {"MatroskaThroughAPipe", "a.mkv", "-c:v libx264 -c:a aac -f matroska -"},
    {"WebmThroughAPipe", "a.webm",
     "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 250 -c:a libopus -f webm -"},
    {"RawH264", "a.h264", "-c:v libx264 -f h264", false},
};

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.file; }

class CutFrom : public testing::TestWithParam<Kind> {};

TEST_P(CutFrom, ShowsTheFramesAndSoundOfItsTimes) {
  const Kind& kind = GetParam();
  TempDir dir;
  fs::path source = dir / kind.file;
  std::string encode = kind.encode;
  bool piped = encode.back() == '-';
  sh("ffmpeg -v error -y -f lavfi -i \"" + numbered_frames(fps, length) + "\"" +
     (kind.sound ? " -f lavfi -i \"" + late_tone + "\"" : std::string()) + " " + encode +
     (piped ? " > " : " ") + shell_quote(source.string()));

  Clip file = media::open_video(source.string());
  EXPECT_NEAR(file.duration(), length, 0.1);
  Builder b(dir);
  fs::path out = dir / "out.mp4";
  media::render(media::composite({b.framed(file.subclip(cut_from, cut_to))}), out.string(), fast());

  std::vector<double> times = picture_times(source, fps);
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

// A recording that lost a second of its sound (4..5 s): the sound after the hole keeps its
// time instead of closing up the gap.
TEST(CutSound, AfterAHoleKeepsItsTime) {
  TempDir dir;
  Builder b(dir);
  for (const char* file : {"hole.ts", "hole.mka"}) {
    SCOPED_TRACE(file);
    fs::path source = dir / file;
    sh("ffmpeg -v error -y -f lavfi -i sine=f=440:r=48000:d=8 -af "
       "\"aselect='not(between(t,4,5))',volume=0.3\" " +
       std::string(fs::path(file).extension() == ".ts" ? "-c:a aac -f mpegts " : "-c:a libopus ") +
       shell_quote(source.string()));
    fs::path out = dir / "out.mp4";
    media::render(media::composite({b.framed(media::open_video(source.string()).subclip(3, 6))}),
                  out.string(), fast());
    EXPECT_GT(loudness(out, 0.2, 0.8), -45);
    EXPECT_LT(loudness(out, 1.2, 1.8), -60);
    EXPECT_GT(loudness(out, 2.2, 2.8), -45);
  }
}

}  // namespace
}  // namespace recap::test
