// Pieces with no chorus to find: a voice talking, noise, silence.
#include <cmath>
#include <numbers>

#include "bench/chorus/song.hpp"
#include "bench/chorus/synth.hpp"

namespace recap::bench {
namespace {

constexpr double two_pi = 2 * std::numbers::pi;

// Centre frequencies in Hz of the three resonances that `formant_gain` boosts.
struct Vowel {
  double f1, f2, f3;
};
constexpr Vowel vowels[] = {{730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240},
                            {530, 1840, 2480}, {570, 840, 2410},  {660, 1720, 2410}};

// Sums three bell curves, each weaker than the last, over a floor of 0.02 that keeps harmonics
// between the peaks faintly audible. For the first vowel a harmonic at 730 Hz gets about 1.03,
// nearly all of it from the first peak.
double formant_gain(double f, const Vowel& v) {
  auto peak = [&](double c, double w) { return std::exp(-0.5 * std::pow((f - c) / w, 2)); };
  return 0.02 + peak(v.f1, 90) + 0.6 * peak(v.f2, 120) + 0.3 * peak(v.f3, 160);
}

// One syllable: a consonant of filtered noise, then a voiced vowel on a gliding pitch.
void syllable(Mix& mix, Random& rnd, double t, double len, double f0_from, double f0_to,
              double gain) {
  int rate = mix.rate();
  auto& buf = mix.samples();
  size_t at = static_cast<size_t>(t * rate);
  size_t cons = static_cast<size_t>(rnd.uniform(0.02, 0.07) * rate);
  double prev = 0;
  for (size_t i = 0; i < cons && at + i < buf.size(); ++i) {
    double n = rnd.noise();
    // The difference of neighbouring noise values takes out the low frequencies, which leaves a
    // hiss.
    buf[at + i] += static_cast<float>(gain * 0.25 * (n - prev));
    prev = n;
  }
  at += cons;
  const Vowel& v = vowels[rnd.below(6)];
  size_t n = static_cast<size_t>(len * rate);
  // The count comes from the higher end of the glide, so no harmonic passes 3500 Hz on the way. A
  // glide from 200 to 180 Hz gets 17 harmonics, the top one starting at 3400 Hz.
  int harmonics = static_cast<int>(3500 / std::max(f0_from, f0_to));
  std::vector<double> amp(size_t(harmonics) + 1);
  for (int h = 1; h <= harmonics; ++h) amp[size_t(h)] = formant_gain(h * f0_from, v) / h;
  double ph = 0;
  for (size_t i = 0; i < n && at + i < buf.size(); ++i) {
    double x = double(i) / double(n);
    double f0 = f0_from + (f0_to - f0_from) * x;
    // The phase is summed sample by sample because the pitch moves; computing it from time times
    // the current pitch would bend the glide.
    ph += two_pi * f0 / rate;
    double s = 0;
    for (int h = 1; h <= harmonics; ++h) s += amp[size_t(h)] * std::sin(h * ph);
    double env = std::sin(std::numbers::pi * x);
    buf[at + i] += static_cast<float>(gain * env * s);
  }
}

}  // namespace

Song make_speech(uint64_t seed, int rate, double seconds) {
  Random rnd(seed);
  Song s;
  s.kind = SongKind::speech;
  s.rate = rate;
  // Drawn even when `seconds` replaces it, so a set length does not shift the later draws of the
  // seed.
  double total = rnd.uniform(60, 150);
  if (seconds > 0) total = seconds;
  // The extra second takes words that begin before `total` and run past it; `syllable` stops at
  // the end of the buffer.
  Mix mix(rate, total + 1);
  double t = 0.5, base = rnd.uniform(95, 210);
  while (t < total) {
    // A sentence: pitch falls from start to end, words with short gaps.
    double sentence = rnd.uniform(2, 6), f0 = base * rnd.uniform(1.0, 1.3);
    double end = std::min(total, t + sentence);
    while (t < end) {
      int syl = 1 + rnd.below(3);
      for (int k = 0; k < syl; ++k) {
        double len = rnd.uniform(0.1, 0.28);
        // The factor averages 0.97, so the pitch sinks through the sentence, down to a floor of
        // 0.7 times `base`.
        double next = f0 * rnd.uniform(0.9, 1.04);
        syllable(mix, rnd, t, len, f0, next, rnd.uniform(0.5, 1.0));
        f0 = std::max(base * 0.7, next);
        t += len + 0.05;
      }
      t += rnd.uniform(0.04, 0.15);
    }
    t += rnd.uniform(0.3, 0.9);
  }
  mix.finish(-3);
  s.samples = std::move(mix.samples());
  s.parts.push_back({"speech", 0, s.duration()});
  s.description = "a voice talking";
  return s;
}

Song make_noise(uint64_t seed, int rate, double seconds) {
  Random rnd(seed);
  Song s;
  s.kind = SongKind::noise;
  s.rate = rate;
  double total = rnd.uniform(60, 240);
  if (seconds > 0) total = seconds;
  size_t n = static_cast<size_t>(total * rate);
  s.samples.resize(n);
  int colour = rnd.below(3);  // white, pink-ish, slowly swept
  double lp = 0, lp2 = 0;
  for (size_t i = 0; i < n; ++i) {
    double w = rnd.noise();
    double v;
    if (colour == 0) {
      v = w;
    } else if (colour == 1) {
      lp += 0.05 * (w - lp);
      v = 0.5 * w + 3 * lp;
    } else {
      // The filter's coefficient swings between 0.02 and 0.32 every 17 s and the level between 0.4
      // and 1.0 every 5.3 s. Together they come round only after 901 s, longer than the drawn
      // lengths.
      double a = 0.02 + 0.3 * (0.5 + 0.5 * std::sin(two_pi * double(i) / rate / 17.0));
      lp2 += a * (w - lp2);
      v = lp2 * (0.7 + 0.3 * std::sin(two_pi * double(i) / rate / 5.3));
    }
    s.samples[i] = static_cast<float>(0.25 * v);
  }
  s.parts.push_back({"noise", 0, s.duration()});
  s.description = colour == 0 ? "white noise" : colour == 1 ? "pink noise" : "swept noise";
  return s;
}

Song make_silence(uint64_t seed, int rate, double seconds) {
  Random rnd(seed);
  Song s;
  s.kind = SongKind::silence;
  s.rate = rate;
  double total = rnd.uniform(30, 120);
  if (seconds > 0) total = seconds;
  s.samples.assign(static_cast<size_t>(total * rate), 0.f);
  // Half of them carry a hiss far below any music, as a quiet recording would.
  bool hiss = rnd.chance(0.5);
  if (hiss)
    for (auto& v : s.samples) v = static_cast<float>(1e-4 * rnd.noise());
  s.parts.push_back({"silence", 0, s.duration()});
  s.description = hiss ? "hiss at -80 dBFS" : "digital silence";
  return s;
}

}  // namespace recap::bench
