// The family search's pieces: its constants set by name, beats of a click track, and families
// of repeated segments in a song built from known sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/chorus/beats.hpp"
#include "platform/chorus/families.hpp"
#include "platform/chorus/parameters.hpp"
#include "platform/chorus/similarity.hpp"
#include "tests/support/support.hpp"

namespace recap::chorus {
namespace {

TEST(Parameters, SetByNameOrRefusedSayingWhatWasExpected) {
  Parameters p;
  set_parameter(p, "kept_share", "0.2");
  set_parameter(p, "smooth_beats", "4");
  set_parameter(p, "segment_beats", "16,32");
  set_parameter(p, "method", "families");
  set_parameter(p, "window_seconds", "12.5");
  set_parameter(p, "gate_in_order", "off");
  EXPECT_DOUBLE_EQ(p.window.window_seconds, 12.5);
  EXPECT_FALSE(p.window.gate_in_order);
  EXPECT_DOUBLE_EQ(p.kept_share, 0.2);
  EXPECT_EQ(p.smooth_beats, 4);
  EXPECT_EQ(p.segment_beats, (std::vector<int>{16, 32}));
  EXPECT_EQ(p.method, Method::families);

  struct Bad {
    const char *name, *value, *said;
  };
  for (Bad b :
       {Bad{"kept_share", "lots", "a number"}, Bad{"kept_share", "0.2x", "a number"},
        Bad{"smooth_beats", "2.5", "a whole number"}, Bad{"smooth_beats", "0", "at least 1"},
        Bad{"segment_beats", "16,,32", "a whole number"},
        Bad{"segment_beats", "16,1", "at least 2"}, Bad{"method", "magic", "families or windows"},
        Bad{"gate_in_order", "yes", "on or off"}, Bad{"max_count", "0", "at least 1"},
        Bad{"no_such_thing", "1", "unknown parameter"}}) {
    SCOPED_TRACE(std::string(b.name) + "=" + b.value);
    try {
      set_parameter(p, b.name, b.value);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      std::string what = e.what();
      EXPECT_NE(what.find(b.name), std::string::npos) << what;
      EXPECT_NE(what.find(b.said), std::string::npos) << what;
    }
  }
  // A refused value leaves the constant as it was.
  EXPECT_DOUBLE_EQ(p.kept_share, 0.2);
  EXPECT_EQ(p.segment_beats, (std::vector<int>{16, 32}));
  // Every listed constant can be set by its name.
  for (const auto& info : parameter_list()) {
    EXPECT_FALSE(info.unit.empty()) << info.name;
    EXPECT_FALSE(info.source.empty()) << info.name;
  }
}

TEST(Beats, FollowAClickTrackAndItsChangeOfTempo) {
  const int rate = 11025;
  Sound s;
  s.rate = rate;
  s.samples.assign(size_t(40 * rate), 0.f);
  // 30 s at 100 bpm, then 10 s at 125 bpm: short bursts of noise.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  std::vector<double> clicks;
  for (double t = 0.25; t < 30; t += 0.6) clicks.push_back(t);
  for (double t = clicks.back() + 0.48; t < 39.5; t += 0.48) clicks.push_back(t);
  for (double t : clicks)
    for (size_t i = 0; i < 300; ++i) s.samples[size_t(t * rate) + i] = noise(random);
  auto beats = track_beats(s);
  ASSERT_GT(beats.size(), 40u);
  auto near_click = [&](double b) {
    return std::any_of(clicks.begin(), clicks.end(),
                       [&](double c) { return std::abs(b - c) < 0.05; });
  };
  size_t on = std::count_if(beats.begin(), beats.end(), near_click);
  EXPECT_GT(double(on), 0.9 * double(beats.size())) << on << " of " << beats.size();
  auto gap_near = [&](double t) {
    auto it = std::lower_bound(beats.begin(), beats.end(), t);
    return *it - *(it - 1);
  };
  EXPECT_NEAR(gap_near(15), 0.6, 0.03);
  EXPECT_NEAR(gap_near(36), 0.48, 0.03);

  Sound silent{std::vector<float>(size_t(10 * rate), 0.f), rate};
  EXPECT_TRUE(track_beats(silent).empty());
}

// Beats of a song made of sections of 16 beats, each section its own random chords and sounds,
// repeated as given.
struct Built {
  std::vector<Chroma> chroma;
  std::vector<std::vector<float>> timbre;
  std::vector<double> beats;
  std::vector<size_t> starts;  // where each section of `form` begins, in beats
};

Built build(const std::string& form, size_t section = 16) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> u(0.f, 1.f);
  std::map<char, std::vector<std::pair<Chroma, std::vector<float>>>> made;
  Built b;
  for (char name : form) {
    auto& beats = made[name];
    if (beats.empty())
      for (size_t i = 0; i < section; ++i) {
        Chroma c{};
        for (auto& v : c) v = u(random) * u(random);
        std::vector<float> t(16);
        for (auto& v : t) v = u(random) * 4;
        beats.push_back({c, t});
      }
    b.starts.push_back(b.chroma.size());
    for (const auto& [c, t] : beats) {
      Chroma noisy = c;
      for (auto& v : noisy) v += 0.05f * u(random);
      b.chroma.push_back(noisy);
      b.timbre.push_back(t);
    }
  }
  for (size_t i = 0; i <= b.chroma.size(); ++i) b.beats.push_back(0.5 * double(i));
  return b;
}

TEST(Families, APartThatComesBackOnceMoreBeatsTheBlockItComesBackWith) {
  // Verse and chorus come back together twice, the chorus a third time on its own, and the
  // whole block is twice the chorus's length.
  Built b = build("xVCyVCzCw");
  Parameters p;
  p.segment_beats = {16, 32};
  p.min_segment_seconds = 4;
  SelfSimilarity s(b.chroma, b.timbre, std::vector<bool>(b.chroma.size(), true));
  BeatMatrix m = beat_matrix(s, p);
  auto families = best_families(m, b.beats, p, 1, 5);
  ASSERT_FALSE(families.empty());
  const Family& best = families.front();
  EXPECT_EQ(best.length, 16u);
  std::vector<size_t> chorus = {b.starts[2], b.starts[5], b.starts[7]};
  ASSERT_EQ(best.count(), 3u);
  for (size_t k = 0; k < 3; ++k)
    EXPECT_NEAR(double(best.occurrences[k].start), double(chorus[k]), 1);
  // The block is a family of its own, lower, with its two faithful returns first. (A third,
  // weak one passes too: a path that holds the chorus half and is squeezed through the rest.)
  auto block = std::find_if(families.begin(), families.end(),
                            [](const Family& f) { return f.length == 32; });
  ASSERT_NE(block, families.end());
  ASSERT_GE(block->count(), 2u);
  EXPECT_NEAR(double(block->occurrences[0].start), double(b.starts[1]), 2);
  EXPECT_NEAR(double(block->occurrences[1].start), double(b.starts[4]), 2);
  EXPECT_LT(block->measure, best.measure);
}

TEST(Families, AChorusSungTwiceInARowIsOneReturnAndNothingRepeatsInNoise) {
  Built b = build("xCCyCz");
  Parameters p;
  p.segment_beats = {16};
  p.min_segment_seconds = 4;
  SelfSimilarity s(b.chroma, b.timbre, std::vector<bool>(b.chroma.size(), true));
  BeatMatrix m = beat_matrix(s, p);
  Family f = family_of(m, b.beats, b.starts[4], 16, p);
  ASSERT_EQ(f.count(), 2u);
  EXPECT_NEAR(double(f.occurrences[0].start), double(b.starts[1]), 1);
  EXPECT_NEAR(double(f.occurrences[0].end), double(b.starts[3]), 1);
  EXPECT_TRUE(f.occurrences[1].self);
  EXPECT_GT(f.measure, 0);

  Built none = build("abcdef");
  SelfSimilarity sn(none.chroma, none.timbre, std::vector<bool>(none.chroma.size(), true));
  BeatMatrix mn = beat_matrix(sn, p);
  for (const auto& g : best_families(mn, none.beats, p, 1, 5))
    EXPECT_LT(g.measure, 0.5 * f.measure) << g.start;
}

}  // namespace
}  // namespace recap::chorus
