/*
 * Turns per-frame chroma and timbre into frame-by-frame likeness matrices, and reads changes of
 * texture off the unshifted one. The constructor scales the features first, so that plain dot
 * products serve as cosines, then fills one n by n matrix per key shift; time and memory grow with
 * the square of the frame count. The chroma, timbre and voiced inputs share one frame index and
 * must be equally long.
 */
#include "platform/chorus/similarity.hpp"

#include <array>

#include <functional>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace recap::chorus {
namespace {

constexpr size_t envelope_coefficients = 6;

// Centres and scales a band by its mean and deviation over the voiced frames, then brings the
// frame to unit length, so the dot product of two rows is their cosine. Unvoiced frames stay all
// zero and do not disturb the statistics. Rows must be at least as wide as the first.
std::vector<std::vector<float>> standardised(const std::vector<std::vector<float>>& timbre,
                                             const std::vector<bool>& voiced) {
  std::vector<std::vector<float>> out(timbre.size());
  if (timbre.empty()) return out;
  size_t bands = timbre[0].size();
  std::vector<double> mean(bands, 0), var(bands, 0);
  size_t count = 0;
  for (size_t i = 0; i < timbre.size(); ++i) {
    if (!voiced[i]) continue;
    ++count;
    for (size_t b = 0; b < bands; ++b) mean[b] += timbre[i][b];
  }
  if (count == 0) count = 1;
  for (auto& m : mean) m /= double(count);
  for (size_t i = 0; i < timbre.size(); ++i) {
    if (!voiced[i]) continue;
    for (size_t b = 0; b < bands; ++b) var[b] += std::pow(timbre[i][b] - mean[b], 2);
  }
  // The small addend keeps a band that never varies from dividing by zero.
  for (auto& v : var) v = std::sqrt(v / double(count)) + 1e-3;
  for (size_t i = 0; i < timbre.size(); ++i) {
    out[i].assign(bands, 0.f);
    if (!voiced[i]) continue;
    double norm = 0;
    for (size_t b = 0; b < bands; ++b) {
      out[i][b] = static_cast<float>((timbre[i][b] - mean[b]) / var[b]);
      norm += double(out[i][b]) * out[i][b];
    }
    norm = std::sqrt(norm) + 1e-9;
    for (auto& v : out[i]) v = static_cast<float>(v / norm);
  }
  return out;
}

// The broad shape of the spectrum: the first cosine coefficients of the log band energies.
// Finer detail moves with the notes and would keep a transposed repeat from matching.
std::vector<std::vector<float>> envelope(const std::vector<std::vector<float>>& timbre) {
  std::vector<std::vector<float>> out(timbre.size());
  for (size_t i = 0; i < timbre.size(); ++i) {
    size_t bands = timbre[i].size();
    out[i].assign(envelope_coefficients, 0.f);
    for (size_t c = 0; c < envelope_coefficients; ++c) {
      double sum = 0;
      for (size_t b = 0; b < bands; ++b)
        sum += timbre[i][b] *
               std::cos(std::numbers::pi * double(c) * (double(b) + 0.5) / double(bands));
      out[i][c] = static_cast<float>(sum);
    }
  }
  return out;
}

}  // namespace

float chroma_match(const Chroma& earlier, const Chroma& later, int shift) {
  float dot = 0, ne = 0, nl = 0;
  for (int p = 0; p < 12; ++p) {
    // With shift 2, the earlier frame's class 11 meets the later one's class 1. A negative shift
    // could index below zero, since % keeps the sign.
    float l = later[(p + shift) % 12];
    dot += earlier[p] * l;
    ne += earlier[p] * earlier[p];
    nl += l * l;
  }
  return ne > 0 && nl > 0 ? dot / std::sqrt(ne * nl) : 0.f;
}

Chroma unit(const Chroma& c) {
  float n = 0;
  for (float v : c) n += v * v;
  Chroma out{};
  if (n <= 0) return out;
  n = std::sqrt(n);
  for (int p = 0; p < 12; ++p) out[p] = c[p] / n;
  return out;
}

SelfSimilarity::SelfSimilarity(const std::vector<Chroma>& chroma,
                               const std::vector<std::vector<float>>& timbre,
                               const std::vector<bool>& voiced, float pitch_weight)
    : n_(chroma.size()) {
  auto tz = standardised(timbre, voiced);
  // A repeat in another key moves the finer spectral detail too; shifted comparisons look at
  // the broad shape only.
  auto te = standardised(envelope(timbre), voiced);
  chroma_.resize(n_);
  for (size_t i = 0; i < n_; ++i) chroma_[i] = voiced[i] ? unit(chroma[i]) : Chroma{};
  const auto& cu = chroma_;
  centred_.resize(n_);
  for (size_t i = 0; i < n_; ++i) {
    float mean = 0;
    for (float v : chroma_[i]) mean += v / 12;
    Chroma c{};
    for (int p = 0; p < 12; ++p) c[p] = voiced[i] ? chroma_[i][p] - mean : 0.f;
    centred_[i] = unit(c);
  }
  for (auto& m : m_) m.assign(n_ * n_, 0.f);
  for (size_t i = 0; i < n_; ++i) {
    for (size_t j = i; j < n_; ++j) {
      if (!voiced[i] || !voiced[j]) continue;
      float t = 0, t_broad = 0;
      for (size_t b = 0; b < tz[i].size(); ++b) t += tz[i][b] * tz[j][b];
      for (size_t b = 0; b < te[i].size(); ++b) t_broad += te[i][b] * te[j][b];
      t = std::max(0.f, t);
      t_broad = std::max(0.f, t_broad);
      for (size_t s = 0; s < key_shifts.size(); ++s) {
        float c = 0;
        for (int p = 0; p < 12; ++p) c += cu[i][p] * cu[j][(p + key_shifts[s]) % 12];
        // At weight 0.65, pitch 0.8 and timbre 0.5 give 0.52 + 0.175 = 0.695.
        float v = pitch_weight * c + (1 - pitch_weight) * (s == 0 ? t : t_broad);
        m_[s][i * n_ + j] = v;
        // Only the unshifted likeness is symmetric; a shift has a direction, so below the diagonal
        // the shifted matrices stay zero.
        if (s == 0) m_[s][j * n_ + i] = v;
      }
    }
  }
}

// The index picks an entry of key_shifts and is not itself a number of semitones. With the mean
// removed the result can fall below zero; an unvoiced frame gives 0.
float SelfSimilarity::pitch_at(size_t shift_index, size_t i, size_t j) const {
  float c = 0;
  int shift = key_shifts[shift_index];
  for (int p = 0; p < 12; ++p) c += centred_[i][p] * centred_[j][(p + shift) % 12];
  return c;
}

std::vector<float> novelty(const SelfSimilarity& s, int half) {
  size_t n = s.size();
  std::vector<float> out(n, 0.f);
  std::vector<float> taper(2 * half);
  for (int a = -half; a < half; ++a) {
    // The half step centres the taper between frames i - 1 and i: for half = 2 the weights are
    // about 0.32, 0.88, 0.88, 0.32.
    double x = (a + 0.5) / half;
    taper[a + half] = static_cast<float>(std::exp(-2.0 * x * x));
  }
  const auto& m = s.plain();
  for (size_t i = 0; i < n; ++i) {
    double sum = 0, weight = 0;
    for (int a = -half; a < half; ++a) {
      long r = long(i) + a;
      if (r < 0 || r >= long(n)) continue;
      for (int b = -half; b < half; ++b) {
        long c = long(i) + b;
        if (c < 0 || c >= long(n)) continue;
        float w = taper[a + half] * taper[b + half];
        // Alike within each side, unlike across: a change of texture at i.
        float sign = ((a < 0) == (b < 0)) ? 1.f : -1.f;
        sum += sign * w * m[size_t(r) * n + size_t(c)];
        weight += w;
      }
    }
    // Away from the song's ends, two uniform sides wholly unlike each other give 0.5, doubled to
    // 1, and an even texture cancels to 0. Near the ends the cells outside the matrix are left out
    // of both sums.
    out[i] = weight > 0 ? static_cast<float>(std::max(0.0, sum / weight * 2)) : 0.f;
  }
  return out;
}

float tonality(const Chroma& c) {
  std::array<float, 12> e;
  float total = 0;
  for (int p = 0; p < 12; ++p) total += e[p] = c[p] * c[p];
  if (total <= 0) return 0;
  // Only the three largest need sorting: twelve equal classes give 3/12 = 0.25, three equal ones
  // alone give 1.
  std::partial_sort(e.begin(), e.begin() + 3, e.end(), std::greater<>());
  return (e[0] + e[1] + e[2]) / total;
}

}  // namespace recap::chorus
