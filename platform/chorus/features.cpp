/*
 * Slides a 2048-sample window over the sound in steps of 512 and derives an onset strength, a
 * level and a brightness at each step. The same pass adds energies and pitch weights into the
 * frame that holds the hop, and a last loop turns the frame sums into logarithms. Bin tables are
 * built once per call from the sound's rate.
 */
#include "platform/chorus/features.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>

namespace recap::chorus {
namespace {

constexpr int fft_size = 2048;
constexpr int hop_size = 512;
constexpr int band_count = 16;
constexpr int onset_bands = 48;

struct FftwFree {
  void operator()(void* p) const { fftwf_free(p); }
};
struct PlanDestroy {
  void operator()(fftwf_plan p) const { fftwf_destroy_plan(p); }
};

// FFTW's planner is not reentrant; only planning needs the lock.
std::mutex& planner_lock() {
  static std::mutex m;
  return m;
}

struct BinMap {
  int bin;
  int pitch_class;
  float weight;
};

// Bins from 100 to 3000 Hz go to the nearest semitone's class, weighted from 1 on the pitch down
// to 0 halfway between two. At 11025 Hz, bin 82 is 441.4 Hz, pitch 69.06: class 9 with weight
// 0.97.
std::vector<BinMap> chroma_map(int rate) {
  std::vector<BinMap> map;
  for (int k = 1; k <= fft_size / 2; ++k) {
    double f = double(k) * rate / fft_size;
    if (f < 100 || f > 3000) continue;
    double pitch = 69 + 12 * std::log2(f / 440.0);
    double nearest = std::round(pitch);
    double d = pitch - nearest;
    float w = static_cast<float>(0.5 + 0.5 * std::cos(2 * std::numbers::pi * d));
    int pc = ((static_cast<int>(nearest) % 12) + 12) % 12;
    map.push_back({k, pc, w});
  }
  return map;
}

// The edges stand at equal ratios of about 1.32 before truncation to bins; at 11025 Hz they run
// from bin 11 to bin 928.
std::vector<int> band_edges(int rate) {
  std::vector<int> edges;
  double lo = 60, hi = 5000;
  for (int b = 0; b <= band_count; ++b) {
    double f = lo * std::pow(hi / lo, double(b) / band_count);
    edges.push_back(std::clamp(static_cast<int>(f * fft_size / rate), 1, fft_size / 2));
  }
  return edges;
}

}  // namespace

Features compute_features(const Sound& sound, int hops_per_frame) {
  Features out;
  out.hop_seconds = double(hop_size) / sound.rate;
  out.frame_seconds = out.hop_seconds * hops_per_frame;
  const auto& x = sound.samples;
  // A sound shorter than one transform returns with its two durations set and its vectors empty,
  // which analyze_families tests for through chroma.
  if (x.size() < static_cast<size_t>(fft_size)) return out;
  // Only whole windows count: 3000 samples give 2 hops, and the last 440 are not read.
  size_t hops = (x.size() - fft_size) / hop_size + 1;

  std::unique_ptr<float, FftwFree> in(static_cast<float*>(fftwf_malloc(sizeof(float) * fft_size)));
  std::unique_ptr<fftwf_complex, FftwFree> spectrum(
      static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (fft_size / 2 + 1))));
  // The plan is tied to these two buffers, so each hop is copied into the same input; declared
  // last, it is destroyed before they are freed.
  std::unique_ptr<std::remove_pointer_t<fftwf_plan>, PlanDestroy> plan;
  {
    std::lock_guard lock(planner_lock());
    plan.reset(fftwf_plan_dft_r2c_1d(fft_size, in.get(), spectrum.get(), FFTW_ESTIMATE));
  }

  std::vector<float> window(fft_size);
  for (int i = 0; i < fft_size; ++i)
    window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / fft_size));
  const auto cmap = chroma_map(sound.rate);
  const auto edges = band_edges(sound.rate);
  const int bins = fft_size / 2 + 1;

  // Rounded up: 10 hops at 4 per frame make 3 frames, the last pooling 2.
  size_t frames = (hops + hops_per_frame - 1) / hops_per_frame;
  out.chroma.assign(frames, {});
  out.timbre.assign(frames, std::vector<float>(band_count, 0.f));
  out.loudness.assign(frames, 0.f);
  std::vector<double> energy(frames, 0.0);
  std::vector<int> pooled(frames, 0);
  out.onset.assign(hops, 0.f);
  out.hop_loudness.assign(hops, 0.f);
  out.hop_brightness.assign(hops, 0.f);
  out.brightness.assign(frames, 0.f);
  const int bright_bin = 1500 * fft_size / sound.rate;
  std::vector<double> high(frames, 0.0), low(frames, 0.0);

  // Onsets from the rise of log energy in narrow bands: nearly what a per-bin rise gives, for
  // a fraction of the logarithms.
  std::vector<int> onset_edges;
  for (int b = 0; b <= onset_bands; ++b)
    onset_edges.push_back(std::clamp(
        static_cast<int>(40.0 * std::pow(sound.rate / 2 / 40.0, double(b) / onset_bands) *
                         fft_size / sound.rate),
        1, bins));
  std::vector<float> mag(bins), logband(onset_bands), prev(onset_bands, 0.f);
  std::vector<std::vector<double>> band_sum(frames, std::vector<double>(band_count, 0.0));
  for (size_t h = 0; h < hops; ++h) {
    const float* src = x.data() + h * hop_size;
    double e = 0;
    for (int i = 0; i < fft_size; ++i) {
      in.get()[i] = src[i] * window[i];
    }
    // The level comes from the middle 512 unwindowed samples, so neighbouring hops share none and
    // frame sums count no sample twice.
    for (int i = (fft_size - hop_size) / 2; i < (fft_size + hop_size) / 2; ++i)
      e += double(src[i]) * src[i];
    fftwf_execute(plan.get());
    const fftwf_complex* s = spectrum.get();
    double hi = 0, lo = 0;
    for (int k = 0; k < bins; ++k) {
      float p = s[k][0] * s[k][0] + s[k][1] * s[k][1];
      mag[k] = std::sqrt(p);
      (k >= bright_bin ? hi : lo) += p;
    }
    float flux = 0;
    for (int b = 0; b < onset_bands; ++b) {
      float sum = 0;
      for (int k = onset_edges[b]; k < std::max(onset_edges[b + 1], onset_edges[b] + 1); ++k)
        sum += mag[k];
      logband[b] = std::log1p(100.f * sum);
      flux += std::max(0.f, logband[b] - prev[b]);
    }
    // The first hop has only zeros to compare with, so its whole spectrum would pass for an onset.
    out.onset[h] = h == 0 ? 0.f : flux;
    std::swap(prev, logband);

    size_t f = h / hops_per_frame;
    auto& c = out.chroma[f];
    for (const auto& m : cmap) c[m.pitch_class] += m.weight * mag[m.bin];
    for (int b = 0; b < band_count; ++b) {
      double sum = 0;
      // A band whose two edges fall on the same bin still reads that bin.
      for (int k = edges[b]; k < std::max(edges[b + 1], edges[b] + 1); ++k)
        sum += double(mag[k]) * mag[k];
      band_sum[f][b] += sum;
    }
    out.hop_loudness[h] = static_cast<float>(10 * std::log10(e / hop_size + 1e-12));
    out.hop_brightness[h] = static_cast<float>(10 * std::log10((hi + 1e-9) / (lo + 1e-9)));
    high[f] += hi, low[f] += lo;
    energy[f] += e;
    pooled[f] += 1;
  }
  for (size_t f = 0; f < frames; ++f) {
    double n = std::max(1, pooled[f]);
    // Dividing by the hops really pooled keeps a short last frame from reading as quieter.
    double ms = energy[f] / (n * hop_size);
    out.loudness[f] = static_cast<float>(10 * std::log10(ms + 1e-12));
    out.brightness[f] = static_cast<float>(10 * std::log10((high[f] + 1e-9) / (low[f] + 1e-9)));
    for (int b = 0; b < band_count; ++b)
      out.timbre[f][b] = static_cast<float>(std::log10(band_sum[f][b] / n + 1e-6));
  }
  return out;
}

double loud_reference(const std::vector<float>& db) {
  std::vector<float> v(db);
  if (v.empty()) return 0;
  // For 20 values k is 18, the second highest, so two of them reach it.
  size_t k = v.size() * 9 / 10;
  std::nth_element(v.begin(), v.begin() + long(k), v.end());
  return v[k];
}

}  // namespace recap::chorus
