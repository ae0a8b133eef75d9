/*
 * Cuts a song into sections where its novelty peaks, then finds which sections are the same
 * material coming back. pick_boundaries gives ascending frame indices that run from 0 to the frame
 * count, and find_structure turns each neighbouring pair into a section. It compares all pairs of
 * sections once with section_match, and clustering, group similarity and contrast all read that
 * one matrix. Labels are cluster indices until the last step, which swaps them for positions in
 * the list of groups, with -1 for a section that belongs to none.
 */
#include "platform/chorus/sections.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

#include "platform/chorus/features.hpp"

namespace recap::chorus {
namespace {

// Averages power rather than decibels, so loud frames dominate: 0 dB and -20 dB give about -3 dB,
// not -10. An empty range yields -120 dB, because the divisor is at least 1 and the small term
// keeps the logarithm finite.
double power_mean_db(const std::vector<float>& db, size_t a, size_t b) {
  double sum = 0;
  for (size_t i = a; i < b; ++i) sum += std::pow(10.0, db[i] / 10.0);
  return 10 * std::log10(sum / double(std::max<size_t>(1, b - a)) + 1e-12);
}

struct Run {
  int label;
  size_t first, last;  // sections
  double start, end, loudness;
};

// Joins neighbouring sections that share a label into one run. Sections labelled -1 are never
// joined, even side by side, since having no group does not make them alike.
std::vector<Run> make_runs(const std::vector<int>& label, const std::vector<Section>& sections) {
  std::vector<Run> runs;
  for (size_t a = 0; a < label.size(); ++a) {
    const auto& sec = sections[a];
    double len = sec.end - sec.start;
    if (!runs.empty() && label[a] >= 0 && runs.back().label == label[a]) {
      auto& r = runs.back();
      double old = r.end - r.start;
      // Loudness is weighted by duration in the power domain: 10 s at 0 dB joined to 10 s at -10
      // dB gives about -2.6 dB. This has to come before r.end moves, as the old length is taken
      // from it.
      r.loudness =
          10 *
          std::log10((std::pow(10, r.loudness / 10) * old + std::pow(10, sec.loudness / 10) * len) /
                     (old + len));
      r.end = sec.end;
      r.last = a;
    } else {
      runs.push_back({label[a], a, a, sec.start, sec.end, sec.loudness});
    }
  }
  return runs;
}

bool same_run(const std::vector<Run>& runs, size_t a, size_t b) {
  for (const auto& r : runs)
    if (r.first <= a && a <= r.last) return r.first <= b && b <= r.last;
  return false;
}

// Two short groups that always come one straight after the other are the two halves of one
// section, split where its tune turns round.
void merge_halves(std::vector<int>& label, const std::vector<Section>& sections,
                  double half_section_seconds) {
  bool changed = true;
  while (changed) {
    changed = false;
    // Runs are rebuilt on every pass because a merge fuses neighbours into longer runs, which may
    // then be too long to count as halves.
    auto runs = make_runs(label, sections);
    std::vector<int> labels;
    for (const auto& r : runs)
      if (r.label >= 0 && std::find(labels.begin(), labels.end(), r.label) == labels.end())
        labels.push_back(r.label);
    auto longest = [&](int l) {
      double len = 0;
      for (const auto& r : runs)
        if (r.label == l) len = std::max(len, r.end - r.start);
      return len;
    };
    for (int g : labels) {
      for (int h : labels) {
        if (g == h || longest(g) >= half_section_seconds || longest(h) >= half_section_seconds)
          continue;
        // The rule must hold both ways: every g run is directly followed by h, and every h run
        // directly preceded by g. A B C A B merges to A A C A A, but one lone B anywhere prevents
        // it.
        bool always = true;
        for (size_t k = 0; k < runs.size() && always; ++k) {
          if (runs[k].label == g) always = k + 1 < runs.size() && runs[k + 1].label == h;
          if (runs[k].label == h) always = k > 0 && runs[k - 1].label == g;
        }
        if (!always) continue;
        for (auto& l : label)
          if (l == h) l = g;
        // The runs and labels are stale once h is gone, so both loops are left and the search
        // restarts. Each merge removes one label, so this ends.
        changed = true;
        break;
      }
      if (changed) break;
    }
  }
}

}  // namespace

std::vector<size_t> pick_boundaries(const std::vector<float>& novelty, size_t min_gap,
                                    double threshold_z) {
  size_t n = novelty.size();
  std::vector<size_t> peaks;
  // Even without frames there are two boundaries, so the caller sees one empty section.
  if (n == 0) return {0, 0};
  double mean = std::accumulate(novelty.begin(), novelty.end(), 0.0) / double(n);
  double var = 0;
  for (float v : novelty) var += (v - mean) * (v - mean);
  double threshold = mean + threshold_z * std::sqrt(var / double(n));
  size_t w = std::max<size_t>(1, min_gap / 2);
  for (size_t i = 1; i + 1 < n; ++i) {
    if (novelty[i] < threshold) continue;
    size_t lo = i > w ? i - w : 0, hi = std::min(n, i + w + 1);
    bool top = true;
    // Among equal values in the neighbourhood the earliest wins, so a flat top gives one peak
    // instead of several or none.
    for (size_t j = lo; j < hi && top; ++j)
      if (novelty[j] > novelty[i] || (novelty[j] == novelty[i] && j < i)) top = false;
    if (top) peaks.push_back(i);
  }
  // Drop the weaker end of any stretch shorter than the gap.
  std::vector<size_t> b{0};
  b.insert(b.end(), peaks.begin(), peaks.end());
  b.push_back(n);
  bool changed = true;
  while (changed && b.size() > 2) {
    changed = false;
    // Peaks can be as close as w + 1 frames: with min_gap 8, peaks at 20 and 25 both survive the
    // scan above, and the weaker goes here. The ends 0 and n are never dropped; a short first or
    // last stretch loses its inner boundary instead.
    for (size_t k = 0; k + 1 < b.size(); ++k) {
      if (b[k + 1] - b[k] >= min_gap) continue;
      size_t drop;
      if (k == 0)
        drop = 1;
      else if (k + 1 == b.size() - 1)
        drop = k;
      else
        drop = novelty[b[k]] < novelty[b[k + 1]] ? k : k + 1;
      if (drop == 0 || drop == b.size() - 1) continue;
      b.erase(b.begin() + long(drop));
      changed = true;
      break;
    }
  }
  return b;
}

// Slides the shorter section along the longer one and keeps the best mean similarity over all
// offsets and key shifts. Lengths 10 and 13 try offsets 0 to 3. The result is never below 0, and
// an empty section matches nothing.
float section_match(const SelfSimilarity& s, size_t a0, size_t a1, size_t b0, size_t b1) {
  size_t la = a1 - a0, lb = b1 - b0;
  if (la == 0 || lb == 0) return 0;
  bool a_short = la <= lb;
  size_t len = a_short ? la : lb;
  size_t slack = a_short ? lb - la : la - lb;
  float best = 0;
  for (size_t k = 0; k < key_shifts.size(); ++k) {
    for (size_t o = 0; o <= slack; ++o) {
      double sum = 0;
      for (size_t u = 0; u < len; ++u) {
        size_t i = a_short ? a0 + u : a0 + o + u;
        size_t j = a_short ? b0 + o + u : b0 + u;
        sum += s.at(k, i, j);
      }
      best = std::max(best, static_cast<float>(sum / double(len)));
    }
  }
  return best;
}

Structure find_structure(const SelfSimilarity& s, const std::vector<size_t>& boundaries,
                         const std::vector<float>& loudness, const std::vector<float>& tonality,
                         double frame_seconds, const Parameters& p) {
  const WindowSearch& w = p.window;
  Structure out;
  // The boundaries must ascend and stay within the frames of loudness and tonality, which are
  // indexed by them directly.
  size_t m = boundaries.size() < 2 ? 0 : boundaries.size() - 1;
  double total = double(s.size()) * frame_seconds;
  double ref = loud_reference(loudness);
  for (size_t k = 0; k < m; ++k) {
    Section sec;
    sec.start = double(boundaries[k]) * frame_seconds;
    sec.end = double(boundaries[k + 1]) * frame_seconds;
    sec.loudness = power_mean_db(loudness, boundaries[k], boundaries[k + 1]) - ref;
    out.sections.push_back(sec);
  }
  if (m < 2) return out;

  std::vector<float> match(m * m, 0.f);
  for (size_t a = 0; a < m; ++a)
    for (size_t b = a + 1; b < m; ++b) {
      float v =
          section_match(s, boundaries[a], boundaries[a + 1], boundaries[b], boundaries[b + 1]);
      match[a * m + b] = match[b * m + a] = v;
    }

  // Average-linkage grouping: join the two most alike groups while they are alike enough.
  std::vector<std::vector<size_t>> clusters;
  for (size_t a = 0; a < m; ++a) clusters.push_back({a});
  auto linkage = [&](const std::vector<size_t>& x, const std::vector<size_t>& y) {
    double sum = 0;
    for (size_t a : x)
      for (size_t b : y) sum += match[a * m + b];
    return sum / double(x.size() * y.size());
  };
  while (clusters.size() > 1) {
    double best = -1;
    size_t bx = 0, by = 0;
    for (size_t x = 0; x < clusters.size(); ++x)
      for (size_t y = x + 1; y < clusters.size(); ++y) {
        double l = linkage(clusters[x], clusters[y]);
        if (l > best) {
          best = l;
          bx = x;
          by = y;
        }
      }
    // The limit is rounded to float like the stored matches; otherwise a match of exactly 0.7,
    // held as a float just under 0.7, would fail a double limit of 0.7.
    if (best < static_cast<float>(w.group_similarity)) break;
    clusters[bx].insert(clusters[bx].end(), clusters[by].begin(), clusters[by].end());
    // Erasing by leaves bx valid, because the search keeps bx below by.
    clusters.erase(clusters.begin() + long(by));
  }

  std::vector<int> label(m, -1);
  for (size_t c = 0; c < clusters.size(); ++c)
    if (clusters[c].size() >= 2)
      for (size_t a : clusters[c]) label[a] = static_cast<int>(c);
  merge_halves(label, out.sections, w.group_half_seconds);

  // Neighbouring sections of one group are one occurrence of it: a chorus sung twice in a row
  // counts once, and so do the halves of a verse split where its chords turn round.
  std::vector<Run> runs = make_runs(label, out.sections);
  std::vector<int> ids(clusters.size(), -1);
  for (size_t c = 0; c < clusters.size(); ++c) {
    std::vector<size_t> members, others;
    for (size_t a = 0; a < m; ++a) (label[a] == int(c) ? members : others).push_back(a);
    std::vector<const Run*> mine;
    for (const auto& r : runs)
      if (r.label == int(c)) mine.push_back(&r);
    // This also skips single sections and labels that merge_halves emptied. Everything below
    // relies on it: linkage would divide by zero without members, and lengths[1] needs a second
    // run.
    if (mine.size() < 2) continue;
    Group g;
    g.id = static_cast<int>(out.groups.size());
    ids[c] = g.id;
    g.count = static_cast<int>(mine.size());
    double within = 0;
    int pairs = 0;
    // Pairs inside one run are left out, since neighbours that are alike say nothing about a
    // return later in the song.
    for (size_t a : members)
      for (size_t b : members)
        if (a < b && !same_run(runs, a, b)) within += match[a * m + b], ++pairs;
    g.similarity = pairs ? within / pairs : 0;
    // Contrast sets the group's own similarity against its average likeness to all other sections.
    // When the group covers the whole song there is nothing to compare, and contrast equals
    // similarity.
    double cross = others.empty() ? 0 : linkage(members, others);
    g.contrast = g.similarity - cross;
    double tonal = 0;
    size_t frames = 0;
    for (size_t a : members)
      for (size_t i = boundaries[a]; i < boundaries[a + 1]; ++i) tonal += tonality[i], ++frames;
    g.tonality = frames ? tonal / double(frames) : 0;
    std::vector<double> lengths;
    for (const Run* r : mine) {
      lengths.push_back(r->end - r->start);
      g.loudness += r->loudness / g.count;
      g.position += (r->start + r->end) / 2 / total / g.count;
      g.length = std::max(g.length, r->end - r->start);
    }
    // A short stretch that happens to fit somewhere inside a long one is no repeat: two
    // occurrences must be long.
    std::sort(lengths.begin(), lengths.end(), std::greater<>());
    // Sorted longest first, lengths[1] is the second longest run: runs of 30 s and 6 s are judged
    // by the 6 s.
    g.qualifies = lengths[1] >= w.group_min_seconds &&
                  g.similarity >= static_cast<float>(w.group_min_similarity) &&
                  g.contrast >= static_cast<float>(w.group_min_contrast) &&
                  g.tonality >= static_cast<float>(p.min_tonality);
    // Occurrences beyond max_count add nothing to the score. Groups that fail the gates are scored
    // and kept too, so readers must check qualifies.
    g.score = std::min(g.count, w.max_count) + w.group_loudness_weight * g.loudness +
              w.group_position_weight * g.position + w.group_contrast_weight * g.contrast;
    out.groups.push_back(g);
  }
  // A cluster whose sections form a single run got no group, so its id is still -1 and its
  // sections end up ungrouped.
  for (size_t a = 0; a < m; ++a) out.sections[a].group = label[a] >= 0 ? ids[size_t(label[a])] : -1;
  return out;
}

}  // namespace recap::chorus
