// Loudness levelling and the sound of a cut: measured levels, the target and the ceiling,
// silence, the limiter, and sample-exact cuts of a file's sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>

#include "platform/media/source/loudness.hpp"
#include "platform/media/source/probe.hpp"
#include "platform/media/source/sound.hpp"
#include "tests/support/support.hpp"

namespace recap::media {
namespace {

StereoBuffer sine(double amplitude, double seconds, double hz = 1000) {
  StereoBuffer b;
  auto n = static_cast<size_t>(seconds * 48000);
  for (size_t i = 0; i < n; ++i) {
    auto v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / 48000));
    b.left.push_back(v);
    b.right.push_back(v);
  }
  return b;
}

float peak(const StereoBuffer& b) {
  float p = 0;
  for (size_t i = 0; i < b.left.size(); ++i)
    p = std::max({p, std::abs(b.left[i]), std::abs(b.right[i])});
  return p;
}

TEST(Loudness, MeasuresASine) {
  Loudness l = measure_loudness(sine(0.1, 3));
  EXPECT_NEAR(l.integrated, -20, 0.1);
  EXPECT_NEAR(l.true_peak, -20, 0.1);
}

TEST(Loudness, QuietAndLoudClipsReachTheTarget) {
  for (double amplitude : {0.003, 0.1, 0.9}) {
    StereoBuffer b = sine(amplitude, 3);
    normalize_loudness(b, -14, -1);
    Loudness after = measure_loudness(b);
    EXPECT_NEAR(after.integrated, -14, 0.2) << amplitude;
    EXPECT_LE(after.true_peak, -1.0) << amplitude;
  }
}

TEST(Loudness, PeaksAreHeldUnderTheCeiling) {
  // A quiet tone with sharp loud clicks: the gain the tone needs would push the clicks far
  // past full scale.
  StereoBuffer b = sine(0.01, 4, 440);
  for (size_t i = 12000; i < b.left.size(); i += 24000)
    for (size_t k = 0; k < 48; ++k) b.left[i + k] = b.right[i + k] = (k % 2 ? -0.5f : 0.5f);
  normalize_loudness(b, -14, -1);
  Loudness after = measure_loudness(b);
  EXPECT_LE(after.true_peak, -1.0);
  EXPECT_NEAR(after.integrated, -14, 1.0);
}

TEST(Loudness, SilenceStaysSilent) {
  StereoBuffer silent = sine(0, 2);
  Loudness l = normalize_loudness(silent, -14, -1);
  EXPECT_FALSE(std::isfinite(l.integrated));
  EXPECT_EQ(peak(silent), 0);
  // Too short to measure (under one 400 ms block): left as it is.
  StereoBuffer blip = sine(0.1, 0.2);
  normalize_loudness(blip, -14, -1);
  EXPECT_NEAR(peak(blip), 0.1, 1e-3);
}

TEST(Loudness, LimiterHoldsPeaksAndLeavesTheRest) {
  StereoBuffer c = sine(0.2, 1, 100);
  c.left[24000] = 2.0f;
  limit_peaks(c, 0.5f, 240, 2400);
  EXPECT_LE(peak(c), 0.5f + 1e-6f);
  // Far from the click the tone is untouched.
  StereoBuffer ref = sine(0.2, 1, 100);
  for (size_t i : {1000u, 10000u}) EXPECT_FLOAT_EQ(c.left[i], ref.left[i]) << i;
  // Well after it, the gain has come back.
  EXPECT_NEAR(c.left[40000], ref.left[40000], 0.01 * 0.2);
}

// A clip with beats (bursts of noise over a low tone; the seed picks the noise, not the beat),
// levelled as the renderer levels every clip: at -14 LUFS, its beats held at -1 dBTP by the
// limiter.
StereoBuffer levelled_beats(double seconds, unsigned seed) {
  StereoBuffer b;
  std::uint32_t x = seed;
  auto next = [&] {
    x = x * 1664525u + 1013904223u;
    return static_cast<float>(x >> 8) / static_cast<float>(1u << 24) * 2 - 1;
  };
  const auto n = static_cast<size_t>(seconds * 48000);
  for (size_t i = 0; i < n; ++i) {
    const auto beat = static_cast<float>(std::exp(-static_cast<double>(i % 6000) / 300));
    const auto tone = static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * 60 * i / 48000));
    b.left.push_back(tone + beat * next());
    b.right.push_back(tone + beat * next());
  }
  normalize_loudness(b, -14, -1);
  return b;
}

// One second over which `out` fades out and `in` fades in along quarter sine waves.
StereoBuffer crossfade(const StereoBuffer& out, const StereoBuffer& in) {
  StereoBuffer mix;
  for (size_t i = 0; i < 48000; ++i) {
    const double x = (i + 0.5) / 48000 * std::numbers::pi / 2;
    const auto go = static_cast<float>(std::cos(x)), gi = static_cast<float>(std::sin(x));
    mix.left.push_back(go * out.left[i] + gi * in.left[i]);
    mix.right.push_back(go * out.right[i] + gi * in.right[i]);
  }
  return mix;
}

TEST(PeakRide, HoldsACrossfadeOfTwoLevelledClipsAtTheCeiling) {
  // The same clip on both sides is the worst case: its peaks add up, 3 dB over mid-way.
  // Two clips on the same beat with different noise pass the ceiling less.
  const StereoBuffer a = levelled_beats(1, 1), b = levelled_beats(1, 2);
  for (const auto& [name, mix] :
       {std::pair{"one clip twice", crossfade(a, a)}, std::pair{"two clips", crossfade(a, b)}}) {
    ASSERT_GT(measure_loudness(mix).true_peak, -1.0) << name << ": the sum must pass the ceiling";
    const std::vector<float> gain = peak_ride(mix, -1);
    ASSERT_EQ(gain.size(), 48000u) << name;
    StereoBuffer ridden = mix;
    for (size_t i = 0; i < gain.size(); ++i) {
      ridden.left[i] *= gain[i];
      ridden.right[i] *= gain[i];
    }
    EXPECT_LE(measure_loudness(ridden).true_peak, -1.0) << name;
    // No step where the overlap meets the clips on either side, and no sudden change inside.
    EXPECT_FLOAT_EQ(gain.front(), 1) << name;
    EXPECT_FLOAT_EQ(gain.back(), 1) << name;
    for (size_t i = 1; i < gain.size(); ++i)
      ASSERT_LE(std::abs(gain[i] - gain[i - 1]), 1.0f / 240 + 1e-6f) << name << " at " << i;
  }
}

TEST(PeakRide, LeavesAMixUnderTheCeilingAndTheSoundAwayFromAPeak) {
  EXPECT_TRUE(peak_ride(sine(0.5, 1), -1).empty());
  StereoBuffer clicked = sine(0.5, 1, 100);
  clicked.left[24000] = 1.2f;
  const std::vector<float> gain = peak_ride(clicked, -1);
  ASSERT_EQ(gain.size(), 48000u);
  EXPECT_LT(gain[24000], 0.8f);
  for (size_t i : {0u, 20000u, 24000u - 250u, 24000u + 2450u, 47999u})
    EXPECT_FLOAT_EQ(gain[i], 1) << i;
}

class CutSound : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir();
    // One second of silence, then one second of tone; 44.1 kHz mono.
    test::sh(
        "ffmpeg -v error -y -f lavfi -i anullsrc=r=44100:cl=mono:d=1 -f lavfi -i "
        "sine=f=440:r=44100:d=1 -filter_complex '[0:a][1:a]concat=n=2:v=0:a=1' -c:a aac " +
        test::shell_quote((*dir_ / "s.m4a").string()));
  }
  static void TearDownTestSuite() { delete dir_; }
  static double rms(const StereoBuffer& b, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += b.left[i] * b.left[i] + b.right[i] * b.right[i];
    return std::sqrt(sum / (2.0 * static_cast<double>(to - from)));
  }
  static test::TempDir* dir_;
};
test::TempDir* CutSound::dir_ = nullptr;

TEST_F(CutSound, StartsWhereTheCutStartsAndHasExactlyItsSamples) {
  SourceInfo info = probe((*dir_ / "s.m4a").string());
  StereoBuffer b = read_sound(info, 0.5, 48000);
  ASSERT_EQ(b.size(), 48000);
  EXPECT_LT(rms(b, 0, 23000), 1e-3) << "silence before 1.0 s of the file";
  EXPECT_GT(rms(b, 25000, 48000), 0.03) << "the tone from 1.0 s";
  // Both channels carry the mono sound.
  EXPECT_FLOAT_EQ(b.left[30000], b.right[30000]);
}

TEST_F(CutSound, PaddedWithSilencePastTheEnd) {
  SourceInfo info = probe((*dir_ / "s.m4a").string());
  StereoBuffer b = read_sound(info, 1.5, 96000);
  ASSERT_EQ(b.size(), 96000);
  EXPECT_GT(rms(b, 0, 20000), 0.03);
  EXPECT_LT(rms(b, 30000, 96000), 1e-4);
}

TEST(Sound, FileWithoutSoundGivesSilence) {
  SourceInfo info;
  info.path = "/nowhere/at/all.mp4";
  StereoBuffer b = read_sound(info, 3, 4800);
  ASSERT_EQ(b.size(), 4800);
  EXPECT_EQ(peak(b), 0);
}

}  // namespace
}  // namespace recap::media
