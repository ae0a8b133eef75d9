// A small synthesiser for test and benchmark songs: wavetable and plucked voices, drums from
// noise bursts, mixed into one mono buffer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace recap::bench {

// A fast, seedable random source (xorshift), so that a seed always gives the same song.
class Random {
 public:
  explicit Random(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) { next(); }
  uint64_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_;
  }
  double uniform() { return double(next() >> 11) / double(1ull << 53); }  // [0, 1)
  double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  int below(int n) { return static_cast<int>(uniform() * n); }
  bool chance(double p) { return uniform() < p; }
  double normal();
  float noise() { return static_cast<float>(2 * uniform() - 1); }

 private:
  uint64_t s_;
};

// How a pitched voice sounds: its harmonics, envelope, filter and vibrato.
struct Timbre {
  std::vector<float> harmonics{1.f};  // amplitude of harmonic 1, 2, ...
  double attack = 0.01, decay = 0.2, sustain = 0.7, release = 0.1;  // seconds, level
  double cutoff = 0;        // one-pole low-pass in Hz; 0: none
  double vibrato = 0;       // depth in semitones
  double vibrato_rate = 5;  // Hz
  double detune = 0;        // a second oscillator this many semitones off; 0: none
  bool pluck = false;       // plucked string instead of the wavetable
};

// Stock timbres by name: flute, reed, brass, bell, organ, pad, bass, synth_bass, pluck, piano.
Timbre timbre(const std::string& name);

class Mix {
 public:
  Mix(int rate, double seconds) : rate_(rate), buf_(static_cast<size_t>(rate * seconds) + 1) {}
  int rate() const { return rate_; }
  std::vector<float>& samples() { return buf_; }

  // A note at MIDI pitch `midi` (fractional allowed) from `t` for `dur` seconds.
  void note(const Timbre& tb, double t, double dur, double midi, double gain, Random& rnd);
  void kick(double t, double gain);
  void snare(double t, double gain, Random& rnd);
  void hat(double t, double gain, bool open, Random& rnd);
  void crash(double t, double gain, Random& rnd);
  // Adds ready-made samples from sample `at` on.
  void add(size_t at, const std::vector<float>& s, double gain);

  // Scales the mix so that its peak lies at `peak_db` dBFS, softening the loudest peaks.
  void finish(double peak_db);

 private:
  int rate_;
  std::vector<float> buf_;
  std::map<std::vector<float>, std::vector<float>> tables_;  // wavetables by harmonics
};

// Writes mono 16-bit PCM WAV; throws std::runtime_error when it cannot.
void write_wav(const std::string& path, const std::vector<float>& samples, int rate);

}  // namespace recap::bench
