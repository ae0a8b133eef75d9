#include "platform/chorus/families.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace recap::chorus {
namespace {

constexpr float minus_infinity = -std::numeric_limits<float>::infinity();

// The dynamic programme of the thumbnailing literature: the best set of non-overlapping paths,
// each running through all the segment's columns, with steps (1, 1), (1, 2) and (2, 1); between
// paths the score rests in an extra column. Reuses its buffers between segments.
class PathSearch {
 public:
  std::vector<std::vector<size_t>> paths(const BeatMatrix& m, size_t start, size_t length) {
    size_t n = m.n, cols = length + 1;
    // Every cell is written below; only the first row's start is set here.
    score_.resize(n * cols);
    from_.resize(n * cols);
    std::fill(score_.begin(), score_.begin() + long(cols), minus_infinity);
    auto d = [&](size_t r, size_t c) -> float& { return score_[r * cols + c]; };
    auto back = [&](size_t r, size_t c) -> unsigned char& { return from_[r * cols + c]; };
    d(0, 0) = 0;
    d(0, 1) = m.kept_at(0, start);
    for (size_t r = 1; r < n; ++r) {
      const float* row = &m.kept[r * n + start];
      from_[r * cols + 1] = 0;
      bool from_end = d(r - 1, length) > d(r - 1, 0);
      d(r, 0) = from_end ? d(r - 1, length) : d(r - 1, 0);
      back(r, 0) = from_end;
      d(r, 1) = d(r, 0) + row[0];
      const float* up = &score_[(r - 1) * cols];
      const float* up2 = r >= 2 ? &score_[(r - 2) * cols] : nullptr;
      float* here = &score_[r * cols];
      unsigned char* mark = &from_[r * cols];
      for (size_t c = 2; c <= length; ++c) {
        float a = up[c - 1], b = up[c - 2], e = up2 ? up2[c - 1] : minus_infinity;
        unsigned char k = 0;
        float best = a;
        if (b > best) best = b, k = 1;
        if (e > best) best = e, k = 2;
        here[c] = best + row[c - 1];
        mark[c] = k;
      }
    }
    std::vector<std::vector<size_t>> out;
    std::vector<size_t> cells;  // the row of each column of the current path, from its end
    long r = long(n) - 1;
    size_t c = d(n - 1, length) > d(n - 1, 0) ? length : 0;
    auto close = [&]() {
      if (cells.empty()) return;
      std::reverse(cells.begin(), cells.end());
      out.push_back(cells);
      cells.clear();
    };
    while (r >= 0) {
      if (c == 0) {
        close();
        if (r == 0) break;
        c = back(size_t(r), 0) ? length : 0;
        --r;
        continue;
      }
      cells.push_back(size_t(r) * (length + 1) + (c - 1));
      if (c == 1) {
        c = 0;  // D(r, 1) comes from D(r, 0)
        continue;
      }
      if (r == 0) break;
      switch (back(size_t(r), c)) {
        case 0:
          --r, --c;
          break;
        case 1:
          --r, c -= 2;
          break;
        default:
          r -= 2, --c;
          break;
      }
      if (r < 0) break;
    }
    close();
    std::reverse(out.begin(), out.end());
    return out;
  }

 private:
  std::vector<float> score_;
  std::vector<unsigned char> from_;
};

// The occurrences along the paths (cells encoded as row * (length + 1) + column), in time order,
// with the ones that keep the segment's tempo and are alike on the whole.
std::vector<Occurrence> occurrences_of(const BeatMatrix& m, size_t start, size_t length,
                                       const std::vector<std::vector<size_t>>& paths,
                                       const Parameters& p) {
  std::vector<Occurrence> out;
  size_t cols = length + 1;
  for (const auto& cells : paths) {
    Occurrence o;
    o.rows.assign(length, 0);
    std::vector<bool> seen(length, false);
    double sum = 0;
    for (size_t cell : cells) {
      size_t r = cell / cols, c = cell % cols;
      sum += m.kept_at(r, start + c);
      if (!seen[c]) o.rows[c] = r, seen[c] = true;
    }
    // Columns skipped by a (1, 2) step take the row of the column after them.
    for (size_t c = length; c-- > 0;)
      if (!seen[c]) o.rows[c] = c + 1 < length ? o.rows[c + 1] : o.rows[c - 1] + 1;
    o.start = o.rows.front();
    o.end = o.rows.back() + 1;
    o.similarity = cells.empty() ? 0 : sum / double(cells.size());
    double span = double(o.end - o.start);
    if (o.similarity <= 0) continue;
    if (std::abs(span - double(length)) > p.length_tolerance * double(length)) continue;
    size_t lo = std::max(o.start, start), hi = std::min(o.end, start + length);
    size_t overlap = hi > lo ? hi - lo : 0;
    o.self = 2 * overlap > length;
    out.push_back(std::move(o));
  }
  return out;
}

// A section often repeats a phrase inside itself, so one return of it holds several paths of a
// phrase-length segment: occurrences that overlap or follow one another within a bar are one
// return.
std::vector<Occurrence> returns_of(std::vector<Occurrence> occ, const Parameters& p) {
  std::vector<Occurrence> out;
  std::vector<size_t> members;
  auto bar = static_cast<size_t>(std::max(1, p.bar_beats));
  for (auto& o : occ) {
    if (!out.empty() && o.start < out.back().end + bar) {
      Occurrence& r = out.back();
      r.end = std::max(r.end, o.end);
      r.self = r.self || o.self;
      r.similarity += o.similarity;
      ++members.back();
      continue;
    }
    out.push_back(std::move(o));
    members.push_back(1);
  }
  for (size_t i = 0; i < out.size(); ++i) out[i].similarity /= double(members[i]);
  return out;
}

double measure_of(const std::vector<Occurrence>& occ, double seconds, const Parameters& p) {
  double sum = 0;
  size_t others = 0;
  for (const auto& o : occ)
    if (!o.self) sum += o.similarity, ++others;
  if (others == 0) return 0;
  return sum * std::log(std::max(seconds, p.reference_seconds) / p.reference_seconds);
}

}  // namespace

std::vector<float> best_over_shifts(const SelfSimilarity& s) {
  size_t n = s.size();
  std::vector<float> best(n * n, 0.f);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i; j < n; ++j) {
      float v = 0;
      for (size_t k = 0; k < key_shifts.size(); ++k) v = std::max(v, s.at(k, i, j));
      best[i * n + j] = best[j * n + i] = v;
    }
  return best;
}

BeatMatrix beat_matrix(const std::vector<float>& best, size_t n, const Parameters& p,
                       const BeatMatrix* standard) {
  BeatMatrix m;
  m.n = n;
  if (n == 0) return m;
  // Averaged along each diagonal over `smooth_beats` beats centred on the cell (fewer at the
  // ends), so that a cell speaks for the beats around it and segments stay where they are.
  m.raw.assign(n * n, 0.f);
  long len = std::max(1, p.smooth_beats), lo = -(len / 2), hi = len - len / 2;
  for (long i = 0; i < long(n); ++i)
    for (long j = 0; j < long(n); ++j) {
      float sum = 0;
      int count = 0;
      for (long l = std::max({lo, -i, -j}); l < hi && i + l < long(n) && j + l < long(n); ++l)
        sum += best[size_t(i + l) * n + size_t(j + l)], ++count;
      m.raw[size_t(i) * n + size_t(j)] = sum / float(count);
    }
  if (standard) {
    m.threshold = standard->threshold;
    m.span = standard->span;
  } else {
    std::vector<float> sorted(m.raw);
    auto k = static_cast<size_t>(std::clamp(1.0 - p.kept_share, 0.0, 1.0) * double(n * n - 1));
    std::nth_element(sorted.begin(), sorted.begin() + long(k), sorted.end());
    m.threshold = sorted[k];
    float top = *std::max_element(m.raw.begin(), m.raw.end());
    m.span = std::max(1e-6f, top - m.threshold);
  }
  m.kept.resize(n * n);
  for (size_t c = 0; c < n * n; ++c)
    m.kept[c] = m.raw[c] >= m.threshold ? (m.raw[c] - m.threshold) / m.span : float(p.penalty);
  return m;
}

Family family_of(const BeatMatrix& m, const std::vector<double>& beats, size_t start, size_t length,
                 const Parameters& p) {
  Family f;
  f.start = start, f.length = length;
  if (start + length > m.n || length < 2) return f;
  PathSearch search;
  f.occurrences =
      returns_of(occurrences_of(m, start, length, search.paths(m, start, length), p), p);
  f.measure = measure_of(f.occurrences, beats[start + length] - beats[start], p);
  return f;
}

std::vector<Family> best_families(const BeatMatrix& m, const std::vector<double>& beats,
                                  const Parameters& p, size_t start_step, size_t limit) {
  std::vector<Family> all;
  PathSearch search;
  start_step = std::max<size_t>(1, start_step);
  for (int beats_long : p.segment_beats) {
    auto length = static_cast<size_t>(beats_long);
    if (length + 1 > m.n) continue;
    for (size_t s = 0; s + length <= m.n; s += start_step) {
      double seconds = beats[s + length] - beats[s];
      if (seconds < p.min_segment_seconds || seconds > p.max_segment_seconds) continue;
      Family f;
      f.start = s, f.length = length;
      f.occurrences = returns_of(occurrences_of(m, s, length, search.paths(m, s, length), p), p);
      if (f.count() < 2) continue;
      f.measure = measure_of(f.occurrences, seconds, p);
      all.push_back(std::move(f));
    }
  }
  std::sort(all.begin(), all.end(),
            [](const Family& a, const Family& b) { return a.measure > b.measure; });
  std::vector<Family> out;
  for (auto& f : all) {
    if (out.size() >= limit) break;
    bool inside = std::any_of(out.begin(), out.end(), [&](const Family& g) {
      return std::any_of(g.occurrences.begin(), g.occurrences.end(), [&](const Occurrence& o) {
        size_t lo = std::max(o.start, f.start), hi = std::min(o.end, f.start + f.length);
        return hi > lo && 2 * (hi - lo) > f.length;
      });
    });
    if (!inside) out.push_back(std::move(f));
  }
  return out;
}

}  // namespace recap::chorus
