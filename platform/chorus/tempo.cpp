#include "platform/chorus/tempo.hpp"

#include <algorithm>
#include <cmath>

namespace recap::chorus {
namespace {

// Onset strength with its slow trend removed, so only the pulses remain.
std::vector<float> pulses(const std::vector<float>& onset, double hop_seconds) {
  int half = std::max(1, static_cast<int>(0.5 / hop_seconds));
  std::vector<double> prefix(onset.size() + 1, 0.0);
  for (size_t i = 0; i < onset.size(); ++i) prefix[i + 1] = prefix[i] + onset[i];
  std::vector<float> out(onset.size());
  for (size_t i = 0; i < onset.size(); ++i) {
    size_t lo = i > static_cast<size_t>(half) ? i - half : 0;
    size_t hi = std::min(onset.size(), i + half + 1);
    double mean = (prefix[hi] - prefix[lo]) / double(hi - lo);
    out[i] = static_cast<float>(std::max(0.0, onset[i] - mean));
  }
  // A little smoothing spreads each pulse over neighbouring hops, so that periods that are
  // not a whole number of hops still line up in the autocorrelation.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<float> s(out.size());
    for (size_t i = 0; i < out.size(); ++i)
      s[i] = 0.5f * out[i] + 0.25f * (i > 0 ? out[i - 1] : 0.f) +
             0.25f * (i + 1 < out.size() ? out[i + 1] : 0.f);
    out.swap(s);
  }
  return out;
}

double sample(const std::vector<float>& v, double at) {
  if (at < 0) return 0;
  size_t i = static_cast<size_t>(at);
  if (i + 1 >= v.size()) return i < v.size() ? v[i] : 0;
  double f = at - double(i);
  return v[i] * (1 - f) + v[i + 1] * f;
}

double comb(const std::vector<float>& env, double period_hops, double phase_hops, size_t lo,
            size_t hi) {
  double sum = 0;
  int n = 0;
  double start = phase_hops + std::ceil((double(lo) - phase_hops) / period_hops) * period_hops;
  for (double t = start; t < double(hi); t += period_hops, ++n) sum += sample(env, t);
  return n ? sum / n : 0;
}

double best_phase(const std::vector<float>& env, double period_hops, size_t lo, size_t hi) {
  double best = 0, best_score = -1;
  for (double ph = 0; ph < period_hops; ph += 0.25) {
    double s = comb(env, period_hops, ph, lo, hi);
    if (s > best_score) {
      best_score = s;
      best = ph;
    }
  }
  return best;
}

}  // namespace

Beat estimate_beat(const std::vector<float>& onset, double hop_seconds, const TempoPrior& t) {
  Beat beat;
  std::vector<float> env = pulses(onset, hop_seconds);
  size_t n = env.size();
  int lag_min = static_cast<int>(std::floor(60.0 / t.max_bpm / hop_seconds));
  int lag_max = static_cast<int>(std::ceil(60.0 / t.min_bpm / hop_seconds));
  int lag_top = 8 * lag_max;
  if (n < static_cast<size_t>(lag_top) * 2) return beat;

  std::vector<double> ac(lag_top + 2, 0.0);
  for (int l = 0; l < lag_top + 2; ++l) {
    double s = 0;
    for (size_t i = 0; i + l < n; ++i) s += double(env[i]) * env[i + l];
    ac[l] = s / double(n - l);
  }
  if (ac[0] <= 0) return beat;
  auto ac_at = [&](double l) {
    size_t i = static_cast<size_t>(l);
    if (i + 1 >= ac.size()) return 0.0;
    double f = l - double(i);
    return ac[i] * (1 - f) + ac[i + 1] * f;
  };
  // Tempi near the prior's are more likely; the weight keeps half and double tempo apart.
  auto prior = [&](double l) {
    double bpm = 60.0 / (l * hop_seconds);
    double o = std::log2(bpm / t.prior_bpm);
    return std::exp(-0.5 * o * o / (t.prior_octaves * t.prior_octaves));
  };
  auto harmonic = [&](double l) {
    double s = 0;
    int k = 1;
    for (; k * l < lag_top; ++k) s += ac_at(k * l);
    return s / (k - 1);
  };
  // Fractional lags throughout: a whole-hop lag drifts off the later multiples of a period.
  double best_l = lag_min, best_s = -1;
  for (double l = lag_min; l <= lag_max; l += 0.02) {
    double s = harmonic(l) * prior(l);
    if (s > best_s) {
      best_s = s;
      best_l = l;
    }
  }
  // Peak height over the typical autocorrelation between beats.
  double mid = 0;
  for (double f = 0.25; f < 0.8; f += 0.05) mid += ac_at(best_l * f);
  mid /= 11;
  double peak = ac_at(best_l);
  beat.clarity = std::clamp((peak - mid) / (ac[0] - mid + 1e-12), 0.0, 1.0);
  // The autocorrelation sees a few seconds; a comb over the whole song pins the period down
  // so that the grid does not drift away from the beats towards the end.
  double fine_l = best_l, fine_phase = 0, fine_s = -1;
  for (double l = best_l - 0.3; l <= best_l + 0.3; l += 0.01) {
    double ph = best_phase(env, l, 0, n);
    double s = comb(env, l, ph, 0, n);
    if (s > fine_s) fine_s = s, fine_l = l, fine_phase = ph;
  }
  beat.period = fine_l * hop_seconds;
  beat.phase = fine_phase * hop_seconds;
  beat.downbeat = beat.phase;
  return beat;
}

double local_phase(const std::vector<float>& onset, double hop_seconds, double period, double from,
                   double to) {
  std::vector<float> env = pulses(onset, hop_seconds);
  size_t lo = static_cast<size_t>(std::max(0.0, from / hop_seconds));
  size_t hi = std::min(env.size(), static_cast<size_t>(std::max(0.0, to / hop_seconds)));
  if (hi <= lo) return 0;
  return best_phase(env, period / hop_seconds, lo, hi) * hop_seconds;
}

bool accents_in_threes(const std::vector<float>& onset, double hop_seconds, double period) {
  if (onset.empty() || period <= 0 || hop_seconds <= 0) return false;
  double mean = 0;
  for (float v : onset) mean += v;
  mean /= double(onset.size());
  // The autocorrelation at `beats` beats, the lag rounded to a hop and searched a hop either
  // side, so that a period between hops finds its peak.
  auto at = [&](int beats) {
    long lag = std::lround(beats * period / hop_seconds), n = long(onset.size());
    double best = -1e300;
    for (long l = std::max(1L, lag - 1); l <= lag + 1 && l < n; ++l) {
      double sum = 0;
      for (long i = 0; i + l < n; ++i)
        sum += (onset[size_t(i)] - mean) * (onset[size_t(i + l)] - mean);
      best = std::max(best, sum / double(n - l));
    }
    return best;
  };
  return at(3) > at(4);
}

}  // namespace recap::chorus
