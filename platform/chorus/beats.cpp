#include "platform/chorus/beats.hpp"

#include <ebur128.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>

#include "dsp/tempotracking/TempoTrackV2.h"

namespace recap::chorus {
namespace {

// The onset envelope of the beat tracker's own analysis: a step of about 11.6 ms, which its
// tempo prior and windows are laid out for.
constexpr int onset_fft = 512;
constexpr double onset_step_seconds = 512.0 / 44100.0;

struct FftwFree {
  void operator()(void* p) const { fftwf_free(p); }
};
struct PlanDestroy {
  void operator()(fftwf_plan p) const { fftwf_destroy_plan(p); }
};
struct MeterFree {
  void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};

std::mutex& planner_lock() {
  static std::mutex m;
  return m;
}

// Spectral flux of the log magnitude: the sum of its rises over the bins.
std::vector<double> onset_envelope(const Sound& sound, int hop) {
  const auto& x = sound.samples;
  std::vector<double> df;
  if (x.size() < static_cast<size_t>(onset_fft)) return df;
  size_t frames = (x.size() - onset_fft) / static_cast<size_t>(hop) + 1;
  std::unique_ptr<float, FftwFree> in(static_cast<float*>(fftwf_malloc(sizeof(float) * onset_fft)));
  std::unique_ptr<fftwf_complex, FftwFree> out(
      static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (onset_fft / 2 + 1))));
  std::unique_ptr<std::remove_pointer_t<fftwf_plan>, PlanDestroy> plan;
  {
    std::lock_guard lock(planner_lock());
    plan.reset(fftwf_plan_dft_r2c_1d(onset_fft, in.get(), out.get(), FFTW_ESTIMATE));
  }
  std::vector<float> window(onset_fft);
  for (int i = 0; i < onset_fft; ++i)
    window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / onset_fft));
  const int bins = onset_fft / 2 + 1;
  std::vector<float> prev(bins, 0.f), cur(bins);
  df.assign(frames, 0.0);
  for (size_t f = 0; f < frames; ++f) {
    const float* src = x.data() + f * static_cast<size_t>(hop);
    for (int i = 0; i < onset_fft; ++i) in.get()[i] = src[i] * window[i];
    fftwf_execute(plan.get());
    double flux = 0;
    for (int k = 0; k < bins; ++k) {
      float re = out.get()[k][0], im = out.get()[k][1];
      cur[k] = std::log1p(100.f * std::sqrt(re * re + im * im));
      flux += std::max(0.f, cur[k] - prev[k]);
    }
    df[f] = f == 0 ? 0.0 : flux;
    std::swap(prev, cur);
  }
  return df;
}

}  // namespace

std::vector<double> track_beats(const Sound& sound) {
  std::vector<double> out;
  if (sound.rate <= 0) return out;
  int hop = std::max(1, static_cast<int>(std::lround(onset_step_seconds * sound.rate)));
  auto df = onset_envelope(sound, hop);
  if (df.size() < 64) return out;
  if (*std::max_element(df.begin(), df.end()) <= 0) return out;
  TempoTrackV2 tracker(static_cast<float>(sound.rate), static_cast<size_t>(hop));
  // The tracker fills a period per envelope value into a vector of that size.
  std::vector<double> periods(df.size(), 0.0), tempi, beats;
  tracker.calculateBeatPeriod(df, periods, tempi, 120.0, false);
  tracker.calculateBeats(df, periods, beats, 0.9, 4.0);
  // Frame f compares the spectrum centred at f * hop + fft / 2 with the one before.
  for (double b : beats) out.push_back((b * hop + onset_fft / 2.0) / sound.rate);
  return out;
}

std::vector<double> beat_loudness(const Sound& sound, const std::vector<double>& beats) {
  std::vector<double> out;
  if (beats.size() < 2 || sound.rate <= 0) return out;
  std::unique_ptr<ebur128_state, MeterFree> meter(
      ebur128_init(1, static_cast<unsigned long>(sound.rate), EBUR128_MODE_M));
  if (!meter) return std::vector<double>(beats.size() - 1, -70.0);
  const auto& x = sound.samples;
  const auto total = x.size();
  auto sample_at = [&](double t) {
    return std::min(total, static_cast<size_t>(std::max(0.0, t * sound.rate)));
  };
  // The meter's momentary loudness covers the last 400 ms; it is read every 100 ms inside a
  // beat and the readings' power averaged.
  const size_t step = static_cast<size_t>(sound.rate / 10);
  size_t fed = 0;
  auto feed_to = [&](size_t end) {
    if (end > fed) ebur128_add_frames_float(meter.get(), x.data() + fed, end - fed);
    fed = std::max(fed, end);
  };
  feed_to(sample_at(beats[0]));
  for (size_t b = 0; b + 1 < beats.size(); ++b) {
    size_t end = sample_at(beats[b + 1]);
    double power = 0;
    int readings = 0;
    while (true) {
      feed_to(std::min(fed + step, end));
      double lufs = -70;
      if (ebur128_loudness_momentary(meter.get(), &lufs) == EBUR128_SUCCESS && std::isfinite(lufs))
        power += std::pow(10.0, std::max(lufs, -70.0) / 10), ++readings;
      if (fed >= end) break;
    }
    out.push_back(readings ? 10 * std::log10(power / readings) : -70.0);
  }
  return out;
}

}  // namespace recap::chorus
