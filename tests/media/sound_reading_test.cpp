// Both readers of a file's sound, the cut's 48 kHz stereo and the analysis's mono, on sound
// whose time stamps have a hole and on sound that changes rate and channels half-way: every
// sample stays at its time in the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/media/source/probe.hpp"
#include "platform/media/source/sound.hpp"
#include "platform/media/source/whole_sound.hpp"
#include "tests/support/support.hpp"

namespace recap::media {
namespace {

constexpr int mono_rate = 11025;

// The sound of [from, to) seconds, as one channel at `rate`.
double rms(const std::vector<float>& s, int rate, double from, double to) {
  size_t a = static_cast<size_t>(from * rate);
  size_t b = std::min(s.size(), static_cast<size_t>(to * rate));
  double sum = 0;
  for (size_t i = a; i < b; ++i) sum += double(s[i]) * s[i];
  return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
}

struct Case {
  std::string name;
  std::string make;  // shell commands, run in the folder, that write "in.<ext>"
  std::string file;
  double seconds;               // how long the sound is
  double quiet_from, quiet_to;  // silent in the file
  double loud_from, loud_to;    // the tone
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class SoundReading : public testing::TestWithParam<Case> {};

TEST_P(SoundReading, EverySampleStaysAtItsTimeInTheFile) {
  const Case& c = GetParam();
  test::TempDir dir;
  test::sh("cd " + test::shell_quote(dir.path().string()) + " && " + c.make);
  const std::string path = (dir.path() / c.file).string();

  std::optional<MonoSound> mono = read_whole_sound(path, mono_rate);
  ASSERT_TRUE(mono.has_value());
  EXPECT_NEAR(double(mono->samples.size()) / mono_rate, c.seconds, 0.1);
  EXPECT_LT(rms(mono->samples, mono_rate, c.quiet_from, c.quiet_to), 1e-3);
  EXPECT_GT(rms(mono->samples, mono_rate, c.loud_from, c.loud_to), 0.05);

  SourceInfo info = probe(path);
  StereoBuffer cut = read_sound(info, 0, static_cast<std::int64_t>(c.seconds * 48000));
  for (const std::vector<float>* channel : {&cut.left, &cut.right}) {
    EXPECT_LT(rms(*channel, 48000, c.quiet_from, c.quiet_to), 1e-3);
    EXPECT_GT(rms(*channel, 48000, c.loud_from, c.loud_to), 0.05);
  }
}

const std::string ff = "ffmpeg -v error -y ";

INSTANTIATE_TEST_SUITE_P(
    Sounds, SoundReading,
    testing::Values(
        // A tone whose frames from 1 s to 2 s are gone, the others keeping their stamps.
        Case{"HoleInTheTimeStamps",
             ff + "-f lavfi -i sine=f=440:r=32000:d=4 -af \"aselect='not(between(t,1,2))'\" "
                  "-c:a pcm_s16le in.mkv",
             "in.mkv", 4, 1.15, 1.85, 2.2, 3.8},
        // Two seconds of 22.05 kHz mono silence, then two of a 48 kHz stereo tone.
        Case{"RateAndChannelsChangeHalfWay",
             ff + "-f lavfi -i anullsrc=r=22050:cl=mono:d=2 -c:a libmp3lame a.mp3 && " + ff +
                 "-f lavfi -i sine=f=660:r=48000:d=2 -ac 2 -c:a libmp3lame b.mp3 && "
                 "cat a.mp3 b.mp3 > in.mp3",
             "in.mp3", 4, 0.2, 1.8, 2.3, 3.7}),
    [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// Where the loudest sample of [from, to) seconds sounds, in seconds.
double peak_time(const std::vector<float>& s, int rate, double from, double to) {
  size_t a = static_cast<size_t>(from * rate);
  size_t b = std::min(s.size(), static_cast<size_t>(to * rate));
  size_t at = a;
  for (size_t i = a; i < b; ++i)
    if (std::abs(s[i]) > std::abs(s[at])) at = i;
  return double(at) / rate;
}

// At a change of rate the resampler still holds the last moments of the sound before it; both
// readers give them out, so that what follows the change keeps its time: a click after the
// change sounds at the same moment in the cut's sound as in the analysis's, to within a sample
// of the analysis's rate.
TEST(SoundReading, NothingIsLostWhereTheRateChanges) {
  test::TempDir dir;
  test::sh("cd " + test::shell_quote(dir.path().string()) + " && " + ff +
           "-f lavfi -i sine=f=440:r=44100:d=2 -ac 2 -c:a libmp3lame a.mp3 && " + ff +
           "-f lavfi -i \"aevalsrc='if(eq(n,48000),0.9,0)':s=48000:d=2\" -ac 2 "
           "-c:a libmp3lame b.mp3 && cat a.mp3 b.mp3 > in.mp3");
  const std::string path = (dir.path() / "in.mp3").string();
  std::optional<MonoSound> mono = read_whole_sound(path, mono_rate);
  ASSERT_TRUE(mono.has_value());
  StereoBuffer cut = read_sound(probe(path), 0, 4 * 48000);
  double heard = peak_time(mono->samples, mono_rate, 2.5, 3.8);
  EXPECT_NEAR(peak_time(cut.left, 48000, 2.5, 3.8), heard, 1.0 / mono_rate);
  EXPECT_NEAR(peak_time(cut.right, 48000, 2.5, 3.8), heard, 1.0 / mono_rate);
}

}  // namespace
}  // namespace recap::media
