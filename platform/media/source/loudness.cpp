#include "platform/media/source/loudness.hpp"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>

#include "platform/error.hpp"
#include "platform/media/base/time.hpp"

namespace recap::media {
namespace {

struct MeterDeleter {
  void operator()(ebur128_state* p) const { ebur128_destroy(&p); }
};

double to_db(double linear) {
  return linear > 0 ? 20 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

void scale(StereoBuffer& sound, double gain) {
  auto g = static_cast<float>(gain);
  for (float& s : sound.left) s *= g;
  for (float& s : sound.right) s *= g;
}

}  // namespace

namespace {

Loudness measure(const StereoBuffer& sound, int mode) {
  Loudness result{-std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()};
  if (sound.size() == 0) return result;
  std::unique_ptr<ebur128_state, MeterDeleter> meter(
      ebur128_init(2, output_sample_rate, mode | EBUR128_MODE_TRUE_PEAK));
  if (!meter) throw MediaError("cannot set up the loudness meter");
  constexpr std::int64_t chunk = 4800;
  std::vector<float> frames(2 * chunk);
  for (std::int64_t at = 0; at < sound.size(); at += chunk) {
    std::int64_t n = std::min(chunk, sound.size() - at);
    for (std::int64_t i = 0; i < n; ++i) {
      frames[2 * i] = sound.left[at + i];
      frames[2 * i + 1] = sound.right[at + i];
    }
    if (ebur128_add_frames_float(meter.get(), frames.data(), static_cast<size_t>(n)) !=
        EBUR128_SUCCESS)
      throw MediaError("the loudness meter failed");
  }
  double lufs = 0;
  if ((mode & EBUR128_MODE_I) == EBUR128_MODE_I &&
      ebur128_loudness_global(meter.get(), &lufs) == EBUR128_SUCCESS && std::isfinite(lufs) &&
      lufs > -70)
    result.integrated = lufs;
  double peak = 0;
  for (unsigned ch = 0; ch < 2; ++ch) {
    double p = 0;
    if (ebur128_true_peak(meter.get(), ch, &p) == EBUR128_SUCCESS) peak = std::max(peak, p);
  }
  result.true_peak = to_db(peak);
  return result;
}

// The oversampled true peak alone, dBTP.
double true_peak(const StereoBuffer& sound) { return measure(sound, 0).true_peak; }

}  // namespace

Loudness measure_loudness(const StereoBuffer& sound) { return measure(sound, EBUR128_MODE_I); }

namespace {

// Per sample, the highest gain under 1 that keeps the louder channel at or under `limit`,
// falling in a straight line over `attack` samples into each peak (a backward pass). How it
// recovers after a peak is the caller's to shape.
std::vector<float> gain_into_peaks(const StereoBuffer& sound, float limit, int attack) {
  const std::int64_t n = sound.size();
  std::vector<float> gain(n);
  for (std::int64_t i = 0; i < n; ++i) {
    float peak = std::max(std::abs(sound.left[i]), std::abs(sound.right[i]));
    gain[i] = peak > limit ? limit / peak : 1.0f;
  }
  const float fall = 1.0f / static_cast<float>(std::max(1, attack));
  for (std::int64_t i = n - 2; i >= 0; --i) gain[i] = std::min(gain[i], gain[i + 1] + fall);
  return gain;
}

void apply_gain(StereoBuffer& sound, const std::vector<float>& gain) {
  for (std::int64_t i = 0; i < sound.size(); ++i) {
    sound.left[i] *= gain[i];
    sound.right[i] *= gain[i];
  }
}

}  // namespace

void limit_peaks(StereoBuffer& sound, float limit, int attack, int release) {
  const std::int64_t n = sound.size();
  if (n == 0) return;
  std::vector<float> gain = gain_into_peaks(sound, limit, attack);
  // After a peak the gain recovers exponentially instead of jumping back.
  const float keep = std::exp(-1.0f / static_cast<float>(std::max(1, release)));
  for (std::int64_t i = 1; i < n; ++i)
    gain[i] = std::min(gain[i], 1.0f - (1.0f - gain[i - 1]) * keep);
  apply_gain(sound, gain);
}

namespace {

// As gain_into_peaks, recovering in a straight line over `release` samples: it reaches 1 again,
// so a ride ends where its overlap does.
std::vector<float> ride_gain(const StereoBuffer& mix, float limit, int attack, int release) {
  std::vector<float> gain = gain_into_peaks(mix, limit, attack);
  const float rise = 1.0f / static_cast<float>(release);
  for (std::int64_t i = 1; i < mix.size(); ++i) gain[i] = std::min(gain[i], gain[i - 1] + rise);
  return gain;
}

StereoBuffer ridden(const StereoBuffer& mix, const std::vector<float>& gain) {
  StereoBuffer out = mix;
  apply_gain(out, gain);
  return out;
}

}  // namespace

std::vector<float> peak_ride(const StereoBuffer& mix, double ceiling) {
  double peak = true_peak(mix);
  if (!(peak > ceiling)) return {};
  // As in levelling: sample peaks a little under the ceiling, then lower the limit by what
  // the peaks between samples still pass it.
  double limit_db = ceiling - 0.5;
  std::vector<float> gain;
  for (int round = 0; round < 6; ++round) {
    gain = ride_gain(mix, static_cast<float>(std::pow(10.0, limit_db / 20)),
                     output_sample_rate / 200, output_sample_rate / 20);
    peak = true_peak(ridden(mix, gain));
    if (peak <= ceiling) return gain;
    limit_db -= peak - ceiling + 0.01;
  }
  const auto rest = static_cast<float>(std::pow(10.0, (ceiling - peak) / 20) * 0.999);
  for (float& g : gain) g *= rest;
  return gain;
}

Loudness normalize_loudness(StereoBuffer& sound, double target, double ceiling) {
  const Loudness before = measure_loudness(sound);
  if (!std::isfinite(before.integrated)) return before;
  // Sample peaks a little under the ceiling leave room for the peaks between samples.
  const auto limit = static_cast<float>(std::pow(10.0, (ceiling - 0.5) / 20));
  Loudness now = before;
  // Limiting takes some loudness away with the peaks; a few rounds of gain and limiting
  // bring the clip back to the target.
  for (int round = 0; round < 6; ++round) {
    double gain_db = target - now.integrated;
    scale(sound, std::pow(10.0, gain_db / 20));
    if (now.true_peak + gain_db > ceiling)
      limit_peaks(sound, limit, output_sample_rate / 200, output_sample_rate / 20);
    now = measure_loudness(sound);
    if (!std::isfinite(now.integrated)) break;
    if (std::abs(now.integrated - target) < 0.3 && now.true_peak <= ceiling) break;
  }
  if (now.true_peak > ceiling) scale(sound, std::pow(10.0, (ceiling - now.true_peak) / 20) * 0.999);
  return before;
}

}  // namespace recap::media
