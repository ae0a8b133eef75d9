/*
 * Builds a song's sound by adding notes and drum hits, sample by sample, into one mono float
 * buffer, which finish() then scales and write_wav() stores as 16-bit PCM. A pitched note reads a
 * one-cycle wavetable, built once per distinct harmonic list, or runs a plucked-string loop.
 * Sounds that reach past the end of the buffer are cut there; the buffer never grows. Noise and
 * starting phases come from the caller's Random, so the order of calls is part of what a seed
 * means: one extra draw changes every later sound. finish() measures the whole sum, so it belongs
 * after the last sound.
 */
#include "bench/chorus/synth.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <numbers>
#include <stdexcept>

namespace recap::bench {
namespace {

constexpr double two_pi = 2 * std::numbers::pi;
constexpr int table_size = 2048;

double midi_hz(double m) { return 440.0 * std::pow(2.0, (m - 69) / 12); }

// Dividing by the peak makes a note's gain mean the same amplitude for every harmonic list, and
// the 1e-9 floor keeps an all-zero list from dividing by zero. The extra last entry repeats the
// first, so interpolation between k and k + 1 needs no wrap at k = 2047.
std::vector<float> wavetable(const std::vector<float>& harmonics) {
  std::vector<float> t(table_size + 1, 0.f);
  for (int i = 0; i < table_size; ++i) {
    double ph = two_pi * i / table_size, v = 0;
    for (size_t h = 0; h < harmonics.size(); ++h) v += harmonics[h] * std::sin(ph * double(h + 1));
    t[i] = static_cast<float>(v);
  }
  float peak = 1e-9f;
  for (float v : t) peak = std::max(peak, std::abs(v));
  for (auto& v : t) v /= peak;
  t[table_size] = t[0];
  return t;
}

// The release multiplies the running attack-decay curve instead of replacing it. A piano note of
// 0.5 s, at age 0.65 s, has decayed to about 0.35 and is halfway through its 0.3 s release, so it
// sounds at about 0.18.
double envelope(const Timbre& tb, double age, double dur) {
  double level;
  if (age < tb.attack)
    level = age / tb.attack;
  else if (age < tb.attack + tb.decay)
    level = 1 - (1 - tb.sustain) * (age - tb.attack) / tb.decay;
  else
    level = tb.sustain;
  if (age > dur) level *= std::max(0.0, 1 - (age - dur) / tb.release);
  return level;
}

}  // namespace

// Box-Muller: two uniform draws give one normal value. The floor on the first keeps the logarithm
// finite, which also limits the result to about 7.4 either way.
double Random::normal() {
  double u = std::max(1e-12, uniform()), v = uniform();
  return std::sqrt(-2 * std::log(u)) * std::cos(two_pi * v);
}

// Fields a branch leaves alone keep the defaults of Timbre, so a cutoff, vibrato or detune not set
// here stays off.
Timbre timbre(const std::string& name) {
  Timbre t;
  if (name == "flute") {
    t.harmonics = {1, 0.25f, 0.08f, 0.03f};
    t.attack = 0.04, t.decay = 0.1, t.sustain = 0.8, t.release = 0.08, t.vibrato = 0.12;
  } else if (name == "reed") {
    t.harmonics = {1, 0.05f, 0.55f, 0.05f, 0.35f, 0.03f, 0.2f, 0.02f, 0.1f};
    t.attack = 0.02, t.decay = 0.1, t.sustain = 0.75, t.release = 0.06, t.vibrato = 0.08;
  } else if (name == "brass") {
    t.harmonics = {1, 0.5f, 0.33f, 0.25f, 0.2f, 0.16f, 0.14f, 0.12f, 0.1f};
    t.attack = 0.05, t.decay = 0.15, t.sustain = 0.7, t.release = 0.1, t.cutoff = 3500;
    t.vibrato = 0.06;
  } else if (name == "bell") {
    t.harmonics = {1, 0.1f, 0.4f, 0.05f, 0.2f};
    t.attack = 0.003, t.decay = 0.6, t.sustain = 0.15, t.release = 0.4;
  } else if (name == "organ") {
    t.harmonics = {1, 0.7f, 0.2f, 0.5f, 0, 0.2f, 0, 0.3f};
    t.attack = 0.01, t.decay = 0.05, t.sustain = 0.9, t.release = 0.05;
  } else if (name == "pad") {
    t.harmonics = {1, 0.5f, 0.33f, 0.25f, 0.2f, 0.16f};
    t.attack = 0.25, t.decay = 0.3, t.sustain = 0.8, t.release = 0.4, t.cutoff = 1800;
    t.detune = 0.12;
  } else if (name == "bass") {
    t.harmonics = {1, 0.6f, 0.3f, 0.15f, 0.08f};
    t.attack = 0.005, t.decay = 0.2, t.sustain = 0.6, t.release = 0.05, t.cutoff = 900;
  } else if (name == "synth_bass") {
    t.harmonics = {1, 0.5f, 0.33f, 0.25f, 0.2f, 0.16f, 0.14f};
    t.attack = 0.003, t.decay = 0.15, t.sustain = 0.5, t.release = 0.04, t.cutoff = 700;
  } else if (name == "pluck") {
    t.pluck = true, t.release = 0.05;
  } else if (name == "piano") {
    t.harmonics = {1, 0.4f, 0.25f, 0.12f, 0.08f, 0.05f};
    t.attack = 0.003, t.decay = 0.8, t.sustain = 0.2, t.release = 0.3;
  } else {
    throw std::invalid_argument("no timbre called " + name);
  }
  return t;
}

void Mix::note(const Timbre& tb, double t, double dur, double midi, double gain, Random& rnd) {
  if (t < 0) t = 0;
  size_t start = static_cast<size_t>(t * rate_);
  double hz = midi_hz(midi);
  // A fundamental above half the sample rate cannot be represented. Returning before any draw
  // leaves the random sequence where it was.
  if (hz * 2 > rate_) return;
  if (tb.pluck) {
    // Karplus-Strong: a burst of noise circulating in a delay line one period long.
    size_t period = std::max<size_t>(2, static_cast<size_t>(rate_ / hz));
    // One period of noise sets the pitch, rounded to whole samples: 440 Hz at a rate of 22050
    // gives 50 samples, which sounds at 441 Hz.
    std::vector<float> line(period);
    for (auto& v : line) v = rnd.noise();
    size_t len = static_cast<size_t>((dur + 0.6) * rate_);
    float prev = 0;
    for (size_t i = 0; i < len && start + i < buf_.size(); ++i) {
      size_t k = i % period;
      float v = line[k];
      // Averaging neighbours is a low-pass, so high harmonics die first as in a real string; 2 *
      // 0.498 = 0.996 adds a small loss on every trip round the line.
      line[k] = 0.498f * (v + line[(k + 1) % period]);
      double fade =
          double(i) / rate_ > dur ? std::max(0.0, 1 - (double(i) / rate_ - dur) / 0.6) : 1.0;
      prev = v;
      buf_[start + i] += static_cast<float>(gain * prev * fade);
    }
    return;
  }
  auto it = tables_.find(tb.harmonics);
  // References into a std::map survive later insertions, so the table can be used without copying
  // it.
  if (it == tables_.end()) it = tables_.emplace(tb.harmonics, wavetable(tb.harmonics)).first;
  const auto& table = it->second;
  size_t len = static_cast<size_t>((dur + tb.release) * rate_);
  // Random phases keep notes that start together from lining their peaks up. The second phase is
  // drawn even without detune, so a wavetable note always takes three draws.
  double ph1 = rnd.uniform(), ph2 = rnd.uniform();
  double detune_ratio = std::pow(2.0, tb.detune / 12);
  // With alpha at 1 the filter passes its input unchanged. The bass cutoff of 900 Hz at a rate of
  // 22050 gives about 0.23.
  double lp = 0, alpha = tb.cutoff > 0 ? 1 - std::exp(-two_pi * tb.cutoff / rate_) : 1;
  double vib_phase = rnd.uniform() * two_pi;
  for (size_t i = 0; i < len && start + i < buf_.size(); ++i) {
    double age = double(i) / rate_;
    double f = hz;
    if (tb.vibrato > 0 && age > 0.15)
      f *= std::pow(2.0, tb.vibrato / 12 * std::sin(vib_phase + two_pi * tb.vibrato_rate * age));
    // Phase is counted in cycles and summed step by step, so vibrato bends the pitch without a
    // jump in the wave. Wrapping to below 1 keeps k + 1 inside the table.
    ph1 += f / rate_;
    ph1 -= std::floor(ph1);
    double pos = ph1 * table_size;
    size_t k = static_cast<size_t>(pos);
    double v = table[k] + (table[k + 1] - table[k]) * (pos - double(k));
    if (tb.detune != 0) {
      ph2 += f * detune_ratio / rate_;
      ph2 -= std::floor(ph2);
      double p2 = ph2 * table_size;
      size_t k2 = static_cast<size_t>(p2);
      // Halving the sum of both oscillators keeps a detuned voice within the peak of a single one.
      v = 0.5 * (v + table[k2] + (table[k2 + 1] - table[k2]) * (p2 - double(k2)));
    }
    lp += alpha * (v - lp);
    buf_[start + i] += static_cast<float>(gain * envelope(tb, age, dur) * lp);
  }
}

// The pitch falls from 160 Hz towards 50 Hz with a time constant of 30 ms. The phase has to be
// summed because the frequency changes at every sample.
void Mix::kick(double t, double gain) {
  size_t start = static_cast<size_t>(std::max(0.0, t) * rate_);
  size_t len = static_cast<size_t>(0.35 * rate_);
  double ph = 0;
  for (size_t i = 0; i < len && start + i < buf_.size(); ++i) {
    double age = double(i) / rate_;
    double f = 50 + 110 * std::exp(-age / 0.03);
    ph += two_pi * f / rate_;
    buf_[start + i] += static_cast<float>(gain * std::sin(ph) * std::exp(-age / 0.12));
  }
}

void Mix::snare(double t, double gain, Random& rnd) {
  size_t start = static_cast<size_t>(std::max(0.0, t) * rate_);
  size_t len = static_cast<size_t>(0.25 * rate_);
  double prev = 0, ph = 0;
  for (size_t i = 0; i < len && start + i < buf_.size(); ++i) {
    double age = double(i) / rate_;
    double n = rnd.noise();
    // Subtracting part of the previous sample thins out the low end of the noise, leaving the body
    // of the drum to the 190 Hz sine.
    double hp = n - 0.6 * prev;
    prev = n;
    ph += two_pi * 190 / rate_;
    double v = 0.7 * hp * std::exp(-age / 0.07) + 0.5 * std::sin(ph) * std::exp(-age / 0.04);
    buf_[start + i] += static_cast<float>(gain * v);
  }
}

void Mix::hat(double t, double gain, bool open, Random& rnd) {
  size_t start = static_cast<size_t>(std::max(0.0, t) * rate_);
  double tau = open ? 0.12 : 0.025;
  // Six time constants bring the sound down to about 0.25 % before it stops, so the cut is not
  // heard as a click: 0.15 s closed, 0.72 s open.
  size_t len = static_cast<size_t>(tau * 6 * rate_);
  double prev = 0;
  for (size_t i = 0; i < len && start + i < buf_.size(); ++i) {
    double n = rnd.noise();
    double hp = n - prev;
    prev = n;
    buf_[start + i] += static_cast<float>(gain * 0.5 * hp * std::exp(-double(i) / rate_ / tau));
  }
}

void Mix::crash(double t, double gain, Random& rnd) {
  size_t start = static_cast<size_t>(std::max(0.0, t) * rate_);
  // Two seconds are four time constants of 0.5 s, by which time the level is down to about 2 %.
  size_t len = static_cast<size_t>(2.0 * rate_);
  double prev = 0;
  for (size_t i = 0; i < len && start + i < buf_.size(); ++i) {
    double n = rnd.noise();
    double hp = n - 0.9 * prev;
    prev = n;
    buf_[start + i] += static_cast<float>(gain * 0.4 * hp * std::exp(-double(i) / rate_ / 0.5));
  }
}

void Mix::add(size_t at, const std::vector<float>& s, double gain) {
  for (size_t i = 0; i < s.size() && at + i < buf_.size(); ++i)
    buf_[at + i] += static_cast<float>(gain * s[i]);
}

void Mix::finish(double peak_db) {
  float peak = 0;
  for (float v : buf_) peak = std::max(peak, std::abs(v));
  // A silent mix stays as it is; going on would divide by zero.
  if (peak <= 0) return;
  // Aim a little above the target and let tanh round off the few highest peaks.
  double target = std::pow(10.0, peak_db / 20);
  double drive = 1.3 * target / peak;
  // tanh is nearly linear for small values, so quiet samples are just multiplied by the drive,
  // while no sample can pass the target. The loudest one lands at tanh(1.3), about 0.86 of it.
  for (auto& v : buf_) v = static_cast<float>(target * std::tanh(drive * v / target));
}

void write_wav(const std::string& path, const std::vector<float>& samples, int rate) {
  std::ofstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot write " + path);
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  f.write("RIFF", 4);
  // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk, 8 of
  // the data header, then the samples.
  u32(36 + data);
  f.write("WAVEfmt ", 8);
  u32(16);
  // Format tag 1 is plain PCM; the second 1 is the channel count. The byte rate and the 2-byte
  // block below follow from one 16-bit channel.
  u16(1);
  u16(1);
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate * 2));
  u16(2);
  u16(16);
  f.write("data", 4);
  u32(data);
  std::vector<int16_t> pcm(samples.size());
  for (size_t i = 0; i < samples.size(); ++i)
    pcm[i] = static_cast<int16_t>(std::lround(std::clamp(samples[i], -1.f, 1.f) * 32767));
  f.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(data));
  if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace recap::bench
