// The pure pieces of the finder: the beat estimate and pitch matching under key shifts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/chorus/features.hpp"
#include "platform/chorus/similarity.hpp"
#include "platform/chorus/tempo.hpp"

namespace recap::chorus {
namespace {

// Onset strengths of a click track: one click per beat, a louder one on each downbeat.
std::vector<float> clicks(double bpm, double phase, double seconds, double hop, int bar = 4) {
  std::vector<float> onset(static_cast<size_t>(seconds / hop), 0.05f);
  double period = 60 / bpm;
  int beat = 0;
  for (double t = phase; t < seconds; t += period, ++beat) {
    size_t i = static_cast<size_t>(std::lround(t / hop));
    if (i < onset.size()) onset[i] = beat % bar == 0 ? 2.f : 1.f;
  }
  return onset;
}

TEST(Beat, FindsTempoAndPhaseOfAClickTrack) {
  const double hop = 512.0 / analysis_rate;
  struct Case {
    double bpm, phase;
  };
  for (Case c : {Case{72, 0.3}, Case{100, 0.2}, Case{128, 0.05}, Case{150, 0.33}}) {
    SCOPED_TRACE(c.bpm);
    Beat b = estimate_beat(clicks(c.bpm, c.phase, 60, hop), hop);
    double period = 60 / c.bpm;
    // Half or double tempo would put bar lines in the wrong places; allow only 1%.
    EXPECT_NEAR(b.period, period, 0.01 * period) << b.phase;
    double off = std::fmod(b.phase - c.phase + 10 * period, period);
    EXPECT_LT(std::min(off, period - off), 0.03) << b.period << " " << b.phase;
    EXPECT_GT(b.clarity, 0.5);
  }
}

TEST(Beat, NoClearBeatInNoise) {
  const double hop = 512.0 / analysis_rate;
  std::vector<float> onset(2000);
  unsigned s = 7;
  for (auto& v : onset) v = float((s = s * 1103515245u + 12345u) >> 16 & 1023) / 1023.f;
  EXPECT_LT(estimate_beat(onset, hop).clarity, 0.15);
}

TEST(Beat, LocalPhaseFollowsTheGridNearAPoint) {
  const double hop = 512.0 / analysis_rate;
  auto onset = clicks(120, 0.1, 60, hop);
  double ph = local_phase(onset, hop, 0.5, 20, 30);
  EXPECT_NEAR(std::fmod(ph, 0.5), 0.1, 0.03);
}

// A waltz accents every third beat, a march every fourth (or second), at tempi between hops too.
// Onset strength spreads over the hops around a note, as the analysis's does.
TEST(Beat, AccentsThatRecurEveryThreeBeatsMakeAPieceInThree) {
  const double hop = 512.0 / analysis_rate;
  struct Case {
    double bpm;
    int bar;
    bool in_threes;
  };
  for (Case c : {Case{96, 3, true}, Case{141, 3, true}, Case{104, 4, false}, Case{77, 4, false},
                 Case{120, 2, false}}) {
    SCOPED_TRACE(std::to_string(c.bpm) + " bpm, " + std::to_string(c.bar) + " beats a bar");
    auto sharp = clicks(c.bpm, 0.2, 60, hop, c.bar);
    std::vector<float> onset(sharp.size(), 0.f);
    for (size_t i = 1; i + 1 < sharp.size(); ++i)
      onset[i] = 0.25f * sharp[i - 1] + 0.5f * sharp[i] + 0.25f * sharp[i + 1];
    EXPECT_EQ(accents_in_threes(onset, hop, 60 / c.bpm), c.in_threes);
  }
}

Chroma triad(int root, bool minor) {
  Chroma c{};
  c[root % 12] = 1;
  c[(root + (minor ? 3 : 4)) % 12] = 0.8f;
  c[(root + 7) % 12] = 0.9f;
  return c;
}

TEST(KeyShift, AChordAToneOrTwoHigherMatchesUnderItsShift) {
  Chroma c_major = triad(0, false);
  for (int up : {1, 2}) {
    Chroma higher = triad(up, false);
    EXPECT_NEAR(chroma_match(c_major, higher, up), 1.0f, 1e-5);
    EXPECT_LT(chroma_match(c_major, higher, 0), 0.5f);
  }
  // Without a shift, C major and A minor share two notes and only partly match.
  float relative = chroma_match(c_major, triad(9, true), 0);
  EXPECT_GT(relative, 0.4f);
  EXPECT_LT(relative, 0.9f);
}

TEST(KeyShift, SelfSimilaritySeesATransposedRepeat) {
  // Four chords, then the same four a whole tone higher, then four unrelated ones.
  std::vector<Chroma> chroma;
  for (int r : {0, 5, 7, 9}) chroma.push_back(triad(r, r == 9));
  for (int r : {0, 5, 7, 9}) chroma.push_back(triad(r + 2, r == 9));
  for (int r : {1, 6, 3, 8}) chroma.push_back(triad(r, true));
  std::vector<std::vector<float>> timbre(chroma.size(), std::vector<float>(4, 1.f));
  std::vector<bool> voiced(chroma.size(), true);
  SelfSimilarity s(chroma, timbre, voiced);
  size_t shift2 = 2;
  ASSERT_EQ(key_shifts[shift2], 2);
  double plain = 0, shifted = 0, other = 0;
  for (size_t u = 0; u < 4; ++u) {
    plain += s.at(0, u, 4 + u);
    shifted += s.at(shift2, u, 4 + u);
    other += s.at(shift2, u, 8 + u);
  }
  EXPECT_GT(shifted / 4, 0.6);
  EXPECT_LT(plain / 4, shifted / 4 - 0.2);
  EXPECT_LT(other / 4, shifted / 4 - 0.2);
}

}  // namespace
}  // namespace recap::chorus
