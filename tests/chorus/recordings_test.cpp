// The finder on real recordings and rendered scores, from the shared material beside the clone
// (skipped without it): in a recording the verse comes back together with its chorus, so the
// start of the repeated block is the verse, not the chorus; in a score only the texture changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/chorus/chorus.hpp"
#include "platform/chorus/decode.hpp"
#include "platform/chorus/features.hpp"
#include "tests/support/support.hpp"

namespace recap::chorus {
namespace {

struct Excerpt {
  const char* file;
  double seconds;                 // the opening this long is analysed
  std::vector<double> choruses;   // where the chorus starts in it (first sung word)
  std::vector<double> ends = {};  // where each of those choruses ends, where a test asks
  double cut = 0;                 // seconds cut from the front, as a copy cut from a longer one
};

// The excerpt's opening, decoded, less its cut.
void read_opening(const std::filesystem::path& dir, const Excerpt& c, Sound& sound) {
  auto decoded = decode_sound((dir / c.file).string(), analysis_rate);
  ASSERT_TRUE(decoded.has_value());
  sound = std::move(*decoded);
  sound.samples.resize(std::min(sound.samples.size(), static_cast<size_t>(c.seconds * sound.rate)));
  auto cut = std::min(sound.samples.size(), static_cast<size_t>(c.cut * sound.rate));
  sound.samples.erase(sound.samples.begin(), sound.samples.begin() + static_cast<long>(cut));
}

// The analysis of the excerpt's opening.
void analyze_opening(const std::filesystem::path& dir, const Excerpt& c, Analysis& a) {
  Sound sound;
  ASSERT_NO_FATAL_FAILURE(read_opening(dir, c, sound));
  a = analyze(sound);
}

// How far `t` lies from the nearest chorus start of the excerpt (negative: before it).
double off_nearest(const Excerpt& c, double t) {
  double off = 1e9;
  for (double s : c.choruses)
    if (std::abs(t - s) < std::abs(off)) off = t - s;
  return off;
}

// Each excerpt analysed by the finder as built and with the rule `name` turned off; `check` is
// given both analyses, each with an answer.
template <class Check>
void with_and_without(const std::filesystem::path& dir, const std::vector<Excerpt>& cases,
                      const char* name, Check check) {
  Parameters off;
  set_parameter(off, name, "off");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Sound sound;
    ASSERT_NO_FATAL_FAILURE(read_opening(dir, c, sound));
    Analysis a = analyze(sound);
    ASSERT_TRUE(a.chorus_start.has_value());
    Analysis plain = analyze(sound, off);
    ASSERT_TRUE(plain.chorus_start.has_value());
    check(c, a, plain);
  }
}

TEST(Recordings, TheChorusNotTheVerseThatComesBackWithIt) {
  const auto dir = test::shared_dir() / "realmusic" / "files";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no real recordings at " << dir.string();
  // Both open with an intro and a verse before the chorus; the verse and chorus then come back
  // with the same music.
  const std::vector<Excerpt> cases = {
      {"rec_veraenderung_doromusis.mp3", 100, {32.87, 75.27}},
      {"rec_coulton_that_spells_dna.mp3", 110, {35.58, 81.87}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Analysis a;
    ASSERT_NO_FATAL_FAILURE(analyze_opening(dir, c, a));
    ASSERT_TRUE(a.chorus_start.has_value());
    bool near = false;
    for (double t : c.choruses) near |= std::abs(*a.chorus_start - t) <= 2.0;
    EXPECT_TRUE(near) << "answered " << *a.chorus_start;
  }
}

// The band often builds up to the chorus for a bar or two (a fill, a crescendo); the chorus
// starts where the voice comes in, at the end of the build-up, not where the level begins to
// climb.
TEST(Recordings, TheStartIsWhereTheBuildUpEnds) {
  const auto dir = test::shared_dir() / "realmusic" / "files";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no real recordings at " << dir.string();
  const std::vector<Excerpt> cases = {
      {"rec_miedo_yuanan.mp3", 300, {11.02, 55.20, 99.31, 143.45}},
      {"rec_dead_smiling_pirates_i_18.ogg", 300, {0.75, 50.58, 100.50, 170.67}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Analysis a;
    ASSERT_NO_FATAL_FAILURE(analyze_opening(dir, c, a));
    ASSERT_TRUE(a.chorus_start.has_value());
    EXPECT_LE(std::abs(off_nearest(c, *a.chorus_start)), 0.6) << "answered " << *a.chorus_start;
  }
}

// Legitimate copies of a recording keep its answer: a lossy encoder blurs the notes a little, so
// the window that sounds most like a chorus may return in its timbre alone, and the chorus must
// still be found among the windows whose notes come back.
struct Copy {
  const char* file;
  const char* encoding;  // ffmpeg output options
  const char* extension;
  std::vector<double> choruses;
};

TEST(Recordings, ReEncodedCopiesKeepTheirChorus) {
  const auto dir = test::shared_dir() / "realmusic" / "files";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no real recordings at " << dir.string();
  const std::vector<Copy> cases = {
      {"rec_coulton_better.mp3", "-c:a libopus -b:a 96k", ".opus", {44.10, 98.06, 170.07}},
  };
  test::TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.encoding);
    auto copy = (tmp / (std::string("copy") + c.extension)).string();
    test::sh("ffmpeg -nostdin -v error -i " + test::shell_quote((dir / c.file).string()) +
             " -map 0:a:0 " + c.encoding + " " + test::shell_quote(copy));
    auto found = find_chorus(copy);
    ASSERT_TRUE(found.has_value());
    bool near = false;
    for (double t : c.choruses) near |= std::abs(*found - t) <= 2.0;
    EXPECT_TRUE(near) << "answered " << *found;
  }
}

// A user's file is often cut from a longer recording or a video. With the opening 7 s of Code
// Monkey cut, the window that scores best first occurs 3.7 s into the file, and the sound seems
// to lift there only against the few seconds the file holds before it; the chorus is not there.
TEST(Recordings, ACopyCutFromALongerRecordingKeepsItsChorus) {
  const auto dir = test::shared_dir() / "realmusic" / "files";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no real recordings at " << dir.string();
  const double cut = 7.0;
  const std::vector<Excerpt> cases = {
      {"rec_coulton_code_monkey.ogg", 300, {35.18 - cut, 95.18 - cut, 161.18 - cut}, {}, cut},
  };
  with_and_without(
      dir, cases, "lift_inside", [](const Excerpt& c, const Analysis& a, const Analysis& plain) {
        EXPECT_LE(std::abs(off_nearest(c, *a.chorus_start)), 2.0) << "answered " << *a.chorus_start;
        EXPECT_GT(std::abs(off_nearest(c, *plain.chorus_start)), 2.0)
            << "answered " << *plain.chorus_start;
      });
}

// A song rendered from a score stays at one level, so only a change of texture marks its chorus,
// and that change is heard a bar early (the verse's last bar already leads into the chorus). Its
// sections are built of four-bar phrases, so the start goes to the line of the phrase the chorus
// begins; without that rule the answer is a bar early. (Knees Up's chorus is found on its plateau,
// not by the refrain split, whose boundary is chosen among the phrase lines themselves.)
TEST(Scores, AChorusThatOnlyChangesTheTextureStartsOnItsPhraseLine) {
  const auto dir = test::shared_dir() / "realmusic" / "files";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no rendered scores at " << dir.string();
  const std::vector<Excerpt> cases = {
      {"score_knees_up_mother_brown.mp3", 400, {44.12, 127.81}},
  };
  with_and_without(
      dir, cases, "phrase_snap", [](const Excerpt& c, const Analysis& a, const Analysis& plain) {
        EXPECT_EQ(a.chorus_entry, ChorusEntry::change_of_texture);
        EXPECT_LE(std::abs(off_nearest(c, *a.chorus_start)), 1.0) << "answered " << *a.chorus_start;
        EXPECT_LT(off_nearest(c, *plain.chorus_start), -2.0) << "answered " << *plain.chorus_start;
      });
}

// A strophe of verse and refrain comes back whole, and a phrase that the refrain shares with the
// verse comes back inside it: the refrain split counts the strophe at the return that stays alike
// longest, so the excerpt lands in the refrain; counted at the first return (that phrase), it
// lands in the verse.
TEST(Scores, TheStropheIsTheReturnThatStaysAlikeLongest) {
  const auto dir = test::shared_dir() / "realmusic" / "files";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no rendered scores at " << dir.string();
  const std::vector<Excerpt> cases = {
      {"score_wild_mountain_thyme.mp3", 400, {21.98, 70.95, 119.30}, {48.98, 97.95, 146.93}},
      {"score_when_you_and_i_were_young_maggie.mp3", 400, {40.43, 120.08}, {79.65, 159.30}},
  };
  // The share of the excerpt from `t` that lies inside a chorus.
  auto inside = [](const Excerpt& c, double t) {
    double in = 0;
    for (size_t k = 0; k < c.choruses.size(); ++k)
      in += std::max(0.0, std::min(c.ends[k], t + chorus_length) - std::max(c.choruses[k], t));
    return in / chorus_length;
  };
  with_and_without(dir, cases, "strophe_longest_return",
                   [&](const Excerpt& c, const Analysis& a, const Analysis& plain) {
                     EXPECT_EQ(a.chorus_place, ChorusPlace::refrain);
                     EXPECT_GE(inside(c, *a.chorus_start), 0.75) << "answered " << *a.chorus_start;
                     EXPECT_LT(inside(c, *plain.chorus_start), 0.5)
                         << "answered " << *plain.chorus_start;
                   });
}

// Verse and refrain are each a whole number of four-bar phrases, so among the changes of texture
// that the strophes agree on, the refrain begins on a phrase line of the strophe; a change between
// the lines (a new figure in the accompaniment, a cadence's last bar) is inside a phrase. Without
// that rule each of these answers lies more than 2 s from its chorus.
TEST(Scores, TheRefrainBeginsOnAPhraseLineOfTheStrophe) {
  const auto dir = test::shared_dir() / "realmusic" / "files";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no rendered scores at " << dir.string();
  const std::vector<Excerpt> cases = {
      {"score_my_old_kentucky_home_good_night.mp3", 400, {43.28, 106.94}},
      {"score_waiting_at_the_church.mp3", 400, {49.58, 136.27}},
      {"score_waltzing_matilda.mp3", 400, {19.16, 55.75, 92.35}},
      {"score_when_you_and_i_were_young_maggie.mp3", 400, {40.43, 120.08}},
  };
  with_and_without(dir, cases, "refrain_on_phrase",
                   [](const Excerpt& c, const Analysis& a, const Analysis& plain) {
                     EXPECT_EQ(a.chorus_place, ChorusPlace::refrain);
                     EXPECT_LE(std::abs(off_nearest(c, *a.chorus_start)), 2.0)
                         << "answered " << *a.chorus_start;
                     EXPECT_GT(std::abs(off_nearest(c, *plain.chorus_start)), 2.0)
                         << "answered " << *plain.chorus_start;
                   });
}

}  // namespace
}  // namespace recap::chorus
