#include "platform/chorus/repetition.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/chorus/features.hpp"

namespace recap::chorus {
namespace {

// Timbre alone repeats in any piece played by one band; a real return repeats the notes.
double pitch_match(const SelfSimilarity& s, const std::vector<size_t>& occurrences, size_t window) {
  double total = 0;
  for (size_t a = 0; a < occurrences.size(); ++a)
    for (size_t b = a + 1; b < occurrences.size(); ++b) {
      double best = 0;
      for (size_t k = 0; k < key_shifts.size(); ++k) {
        double sum = 0;
        for (size_t u = 0; u < window; ++u)
          sum += s.pitch_at(k, occurrences[a] + u, occurrences[b] + u);
        best = std::max(best, sum / double(window));
      }
      total += best;
    }
  size_t pairs = occurrences.size() * (occurrences.size() - 1) / 2;
  return pairs ? total / double(pairs) : 0;
}

// How long two returns stay alike around the window at `a` and `b` (frames): whether a whole
// strophe comes back (the refrain split), and for the explanation of an answer.
size_t repeat_length(const SelfSimilarity& s, size_t a, size_t b, size_t window, size_t smooth,
                     double run_similarity) {
  size_t lag = b - a, len = s.size() - lag;
  size_t centre = a + window / 2;
  if (centre >= len) return 0;
  size_t best = 0;
  std::vector<double> prefix(len + 1);
  for (size_t k = 0; k < key_shifts.size(); ++k) {
    // Likeness along the diagonal of frame pairs (u, u + lag).
    for (size_t u = 0; u < len; ++u) prefix[u + 1] = prefix[u] + s.at(k, u, u + lag);
    auto mean = [&](size_t u) {
      size_t lo = u > smooth ? u - smooth : 0, hi = std::min(len, u + smooth + 1);
      return (prefix[hi] - prefix[lo]) / double(hi - lo);
    };
    if (mean(centre) < run_similarity) continue;
    size_t lo = centre, hi = centre;
    while (lo > 0 && mean(lo - 1) >= run_similarity) --lo;
    while (hi + 1 < len && mean(hi + 1) >= run_similarity) ++hi;
    best = std::max(best, hi - lo + 1);
  }
  return best;
}

// How alike in pitch two far-apart frames of this song are anyway: music in one key shares its
// chords everywhere, so a return has to stand out from that.
double typical_pitch(const SelfSimilarity& s, size_t min_lag) {
  size_t n = s.size(), step = std::max<size_t>(1, n / 200);
  double sum = 0;
  size_t count = 0;
  for (size_t i = 0; i < n; i += step)
    for (size_t j = i + min_lag; j < n; j += step) {
      float best = 0;
      for (size_t k = 0; k < key_shifts.size(); ++k) best = std::max(best, s.pitch_at(k, i, j));
      sum += best, ++count;
    }
  return count ? sum / double(count) : 0;
}

struct Plateau {
  size_t start = 0, end = 0;
  std::vector<double> smooth;  // the smoothed score per window start
  double top = 0, median = 0;
};

// The first stretch of windows whose smoothed score (contrast counted `extra_contrast` more)
// comes within the plain margin of the best, or within `relative_margin` of the way from the
// median score to the best when that is closer.
Plateau first_plateau(const std::vector<Repeat>& by_start, size_t window, const WindowSearch& w,
                      double extra_contrast, double relative_margin) {
  Plateau p;
  size_t starts = by_start.size();
  size_t half = std::max<size_t>(1, window / size_t(w.smooth_part));
  size_t min_run = std::max<size_t>(1, window / size_t(w.run_part));
  p.smooth.assign(starts, 0.0);
  p.top = -1e9;
  std::vector<double> scores;
  for (size_t i = 0; i < starts; ++i) {
    double sum = 0;
    size_t count = 0;
    for (size_t j = i > half ? i - half : 0; j < std::min(starts, i + half + 1); ++j) {
      const Repeat& r = by_start[j];
      sum += r.qualifies ? r.score + extra_contrast * r.contrast : 0, ++count;
    }
    p.smooth[i] = sum / double(count);
    p.top = std::max(p.top, p.smooth[i]);
    if (by_start[i].qualifies) scores.push_back(p.smooth[i]);
  }
  if (!scores.empty()) {
    auto mid = scores.begin() + long(scores.size() / 2);
    std::nth_element(scores.begin(), mid, scores.end());
    p.median = *mid;
  }
  double margin = w.plateau_margin;
  if (relative_margin > 0) margin = std::min(margin, relative_margin * (p.top - p.median));
  for (size_t i = 0; i < starts;) {
    if (p.smooth[i] < p.top - margin) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < starts && p.smooth[j] >= p.top - margin) ++j;
    if (j - i >= min_run) {
      p.start = i, p.end = j;
      break;
    }
    i = j;
  }
  return p;
}

}  // namespace

RepeatSearch find_repeats(const SelfSimilarity& s, const std::vector<float>& loudness,
                          const std::vector<float>& tonality, size_t window, size_t min_lag,
                          const Parameters& p) {
  const WindowSearch& w = p.window;
  const auto repeat_similarity = static_cast<float>(w.repeat_similarity);
  RepeatSearch out;
  out.window = window;
  size_t n = s.size();
  if (window == 0 || n < 2 * window) return out;
  size_t starts = n - window + 1;
  min_lag = std::max(min_lag, window);

  // match[i * starts + j], i < j: the best mean similarity of windows i and j over the key
  // shifts, by running sums along each diagonal.
  std::vector<float> match(starts * starts, 0.f);
  for (size_t k = 0; k < key_shifts.size(); ++k) {
    for (size_t lag = min_lag; lag < n; ++lag) {
      double sum = 0;
      for (size_t u = 0; u + lag < n; ++u) {
        sum += s.at(k, u, u + lag);
        if (u >= window) sum -= s.at(k, u - window, u - window + lag);
        if (u + 1 >= window) {
          size_t i = u + 1 - window;
          if (i + lag >= starts) break;
          float v = static_cast<float>(sum / double(window));
          float& m = match[i * starts + i + lag];
          m = std::max(m, v);
        }
      }
    }
  }
  auto at = [&](size_t a, size_t b) {
    return a < b ? match[a * starts + b] : match[b * starts + a];
  };

  std::vector<double> prefix_db(n + 1, 0), prefix_tonal(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    prefix_db[i + 1] = prefix_db[i] + std::pow(10.0, loudness[i] / 10);
    prefix_tonal[i + 1] = prefix_tonal[i] + tonality[i];
  }
  double ref = loud_reference(loudness);
  double total = double(n);

  out.by_start.resize(starts);
  double best_score = -1e9;
  std::vector<std::pair<float, size_t>> peaks;
  for (size_t i = 0; i < starts; ++i) {
    Repeat& r = out.by_start[i];
    r.start = i;
    peaks.clear();
    double all = 0;
    size_t counted = 0;
    for (size_t j = 0; j < starts; ++j) {
      if (j + min_lag > i && i + min_lag > j) continue;
      float v = at(i, j);
      all += v, ++counted;
      if (v < repeat_similarity) continue;
      bool top = true;
      for (size_t d = 1; d <= window / 2 && top; ++d) {
        if (j >= d && at(i, j - d) > v) top = false;
        if (j + d < starts && at(i, j + d) >= v) top = false;
      }
      if (top) peaks.push_back({v, j});
    }
    std::sort(peaks.begin(), peaks.end(), std::greater<>());
    r.occurrences = {i};
    double sum = 0;
    for (const auto& [v, j] : peaks) {
      bool apart = std::all_of(r.occurrences.begin(), r.occurrences.end(),
                               [&](size_t o) { return (j > o ? j - o : o - j) >= min_lag; });
      if (!apart) continue;
      r.occurrences.push_back(j);
      sum += v;
    }
    std::sort(r.occurrences.begin(), r.occurrences.end());
    size_t repeats = r.occurrences.size() - 1;
    r.match = repeats ? sum / double(repeats) : 0;
    double typical = counted ? all / double(counted) : 0;
    r.contrast = r.match - typical;
    r.loudness =
        10 * std::log10((prefix_db[i + window] - prefix_db[i]) / double(window) + 1e-12) - ref;
    r.tonality = (prefix_tonal[i + window] - prefix_tonal[i]) / double(window);
    for (size_t o : r.occurrences) r.position += (double(o) + window / 2.0) / total;
    r.position /= double(r.occurrences.size());
    r.qualifies = repeats >= 1 && r.contrast >= w.min_contrast && r.tonality >= p.min_tonality;

    r.score = std::min<int>(int(r.occurrences.size()), w.max_count) +
              w.loudness_weight * r.loudness + w.position_weight * r.position +
              w.contrast_weight * r.contrast;
    if (r.qualifies && r.score > best_score) {
      best_score = r.score;
      out.best = i;
    }
  }
  if (!out.best) return out;
  out.pitch_typical = typical_pitch(s, min_lag);
  // The window that scores best may return in its sound alone (the band's timbre) while the
  // chorus, a little lower, returns in its notes too: the best window whose returns repeat the
  // notes is the chorus window, and without one there is none.
  auto pitch_passes = [&](Repeat& r) {
    r.pitch_match = pitch_match(s, r.occurrences, window);
    return r.pitch_match >= w.min_pitch_match && r.pitch_match >= out.pitch_typical;
  };
  std::vector<size_t> order;
  for (size_t i = 0; i < starts; ++i)
    if (out.by_start[i].qualifies) order.push_back(i);
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return out.by_start[a].score > out.by_start[b].score; });
  // The runners-up, each away from the occurrences of those before it.
  for (size_t i : order) {
    if (out.candidates.size() == candidate_count) break;
    bool apart = std::all_of(out.candidates.begin(), out.candidates.end(), [&](size_t c) {
      return std::all_of(out.by_start[c].occurrences.begin(), out.by_start[c].occurrences.end(),
                         [&](size_t o) { return (i > o ? i - o : o - i) >= window; });
    });
    if (apart) out.candidates.push_back(i);
  }
  // Without the order, only the best window is asked.
  auto asked = w.gate_in_order ? order.end() : order.begin() + 1;
  auto passing =
      std::find_if(order.begin(), asked, [&](size_t i) { return pitch_passes(out.by_start[i]); });
  if (passing == asked) passing = order.end();
  if (passing == order.end()) {
    out.best.reset();
    return out;
  }
  out.best = *passing;
  Repeat& chosen = out.by_start[*out.best];
  size_t longest = 0;
  size_t spread = std::max<size_t>(1, window / size_t(w.smooth_part));
  chosen.repeat_lag =
      chosen.occurrences.size() > 1 ? chosen.occurrences[1] - chosen.occurrences[0] : 0;
  for (size_t o = 1; o < chosen.occurrences.size(); ++o) {
    size_t run = repeat_length(s, chosen.occurrences[0], chosen.occurrences[o], window, spread,
                               w.run_similarity);
    if (run > longest) {
      longest = run;
      if (w.strophe_longest_return)
        chosen.repeat_lag = chosen.occurrences[o] - chosen.occurrences[0];
    }
  }
  chosen.repeat_frames = longest;
  // Windows starting anywhere in the chorus, and a little before it, score about as well as
  // the best: the chorus is a plateau of the (smoothed) score, and the song's first plateau
  // begins a little before its first chorus.
  Plateau plain = first_plateau(out.by_start, window, w, 0, 0);
  out.region_start = plain.start;
  out.region_end = plain.end;
  Plateau faithful =
      first_plateau(out.by_start, window, w, w.faithful_contrast_weight, w.faithful_margin);
  out.faithful_start = faithful.start;
  out.faithful_end = faithful.end;
  out.faithful_score = std::move(faithful.smooth);
  out.faithful_top = faithful.top;
  out.faithful_median = faithful.median;
  out.faithful_lead = out.faithful_start;
  auto weighed = [&](size_t i) {
    return out.by_start[i].score + w.faithful_contrast_weight * out.by_start[i].contrast;
  };
  for (size_t i = out.faithful_start; i < out.faithful_end; ++i)
    if (out.by_start[i].qualifies && weighed(i) > weighed(out.faithful_lead)) out.faithful_lead = i;
  return out;
}

}  // namespace recap::chorus
