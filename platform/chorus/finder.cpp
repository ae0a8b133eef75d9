#include "platform/chorus/finder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <random>

#include "platform/chorus/beats.hpp"
#include "platform/chorus/entry.hpp"
#include "platform/chorus/families.hpp"
#include "platform/chorus/features.hpp"
#include "platform/chorus/similarity.hpp"

namespace recap::chorus {
namespace {

// The song on its beats: beat i spans [beats[i], beats[i + 1]).
struct BeatFeatures {
  std::vector<double> beats;
  std::vector<Chroma> chroma;
  std::vector<std::vector<float>> timbre;
  std::vector<bool> voiced;
  std::vector<double> loudness;    // K-weighted, LUFS
  std::vector<double> brightness;  // dB of the energy above 1.5 kHz over that below
  std::vector<double> onsets;      // mean onset strength
  std::vector<double> tonality;
  size_t size() const { return chroma.size(); }
};

// Noise spreads its energy over all twelve pitch classes; chords gather it in a few.
BeatFeatures on_beats(const Sound& sound, const Features& f, std::vector<double> beats,
                      const Parameters& p) {
  BeatFeatures b;
  b.beats = std::move(beats);
  if (b.beats.size() < 2 || f.chroma.empty()) return b;
  size_t n = b.beats.size() - 1, hops = f.chroma.size();
  size_t bands = f.timbre[0].size();
  b.chroma.assign(n, Chroma{});
  b.timbre.assign(n, std::vector<float>(bands, 0.f));
  b.brightness.assign(n, 0);
  b.onsets.assign(n, 0);
  std::vector<double> level(n, 0);
  // A hop's spectrum is centred half a transform (1024 samples) after its start.
  double centre = 1024.0 / sound.rate;
  for (size_t i = 0; i < n; ++i) {
    auto first =
        static_cast<size_t>(std::max(0.0, std::ceil((b.beats[i] - centre) / f.hop_seconds)));
    auto last =
        static_cast<size_t>(std::max(0.0, std::ceil((b.beats[i + 1] - centre) / f.hop_seconds)));
    first = std::min(first, hops - 1);
    last = std::clamp(last, first + 1, hops);
    double count = double(last - first), power = 0;
    for (size_t h = first; h < last; ++h) {
      for (int k = 0; k < 12; ++k) b.chroma[i][k] += f.chroma[h][k] / float(count);
      for (size_t k = 0; k < bands; ++k) b.timbre[i][k] += f.timbre[h][k] / float(count);
      b.brightness[i] += f.brightness[h] / count;
      b.onsets[i] += f.onset[h] / count;
      power += std::pow(10.0, f.loudness[h] / 10) / count;
    }
    level[i] = 10 * std::log10(power + 1e-12);
  }
  double peak = *std::max_element(level.begin(), level.end());
  b.voiced.resize(n);
  b.tonality.resize(n);
  for (size_t i = 0; i < n; ++i) {
    b.voiced[i] = level[i] > p.silence_db && level[i] > peak - p.quiet_below_peak_db;
    b.tonality[i] = tonality(b.chroma[i]);
    // Log-compressed chroma (the literature's CLP), so that one loud note does not hide the chord.
    float top = *std::max_element(b.chroma[i].begin(), b.chroma[i].end());
    for (auto& v : b.chroma[i]) v = top > 0 ? std::log1p(100.f * v / top) : 0.f;
  }
  b.loudness = beat_loudness(sound, b.beats);
  return b;
}

std::vector<double> standard_scores(const std::vector<double>& v) {
  if (v.empty()) return v;
  double mean = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size()), var = 0;
  for (double x : v) var += (x - mean) * (x - mean);
  double sd = std::sqrt(var / double(v.size())) + 1e-9;
  std::vector<double> out(v.size());
  for (size_t i = 0; i < v.size(); ++i) out[i] = (v[i] - mean) / sd;
  return out;
}

// The evidence of a section starting at each beat: a change of texture plus a rise in level from
// the bar before to the bar after, each in the song's own standard deviations.
std::vector<double> start_evidence(const SelfSimilarity& s, const BeatFeatures& b,
                                   const Parameters& p) {
  size_t n = b.size();
  auto nov = novelty(s, p.novelty_half_beats);
  std::vector<double> change(nov.begin(), nov.end());
  std::vector<double> rise(n, 0);
  size_t bar = static_cast<size_t>(p.bar_beats);
  for (size_t i = 0; i < n; ++i) {
    double before = 0, after = 0;
    size_t nb = 0, na = 0;
    for (size_t k = i >= bar ? i - bar : 0; k < i; ++k) before += b.loudness[k], ++nb;
    for (size_t k = i; k < std::min(n, i + bar); ++k) after += b.loudness[k], ++na;
    // The first note of the file is no entry of a section.
    rise[i] = na && nb ? after / double(na) - before / double(nb) : 0;
  }
  auto zc = standard_scores(change), zr = standard_scores(rise);
  std::vector<double> e(n);
  for (size_t i = 0; i < n; ++i) e[i] = zc[i] + zr[i];
  return e;
}

struct Part {
  size_t start = 0, length = 0;
  std::vector<Occurrence> occurrences;
};

double mean_over(const std::vector<double>& v, const std::vector<Occurrence>& occ) {
  double sum = 0;
  size_t count = 0;
  for (const auto& o : occ)
    for (size_t i = o.start; i < std::min(o.end, v.size()); ++i) sum += v[i], ++count;
  return count ? sum / double(count) : 0;
}

// The occurrences of the columns [from, to) of a segment, along its occurrences' paths.
std::vector<Occurrence> restrict_to(const std::vector<Occurrence>& occ, size_t from, size_t to) {
  std::vector<Occurrence> out;
  for (const auto& o : occ) {
    Occurrence r = o;
    r.rows.assign(o.rows.begin() + long(from), o.rows.begin() + long(to));
    r.start = r.rows.front();
    r.end = r.rows.back() + 1;
    out.push_back(std::move(r));
  }
  return out;
}

struct Song {
  const BeatFeatures& b;
  const BeatMatrix& m;
  const std::vector<double>& evidence;
  const Parameters& p;
  std::vector<std::string>& steps;
};

std::string seconds_text(double t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f s", t);
  return buf;
}

Part choose_part(const Song& song, Part part, int depth);

// A verse comes back with new words, a chorus with the same ones: along the paths of a block's
// returns the chorus's beats are the more alike. The block is cut where that likeness steps up
// by at least its own spread within the block, and the chorus is the part after the cut.
Part split_by_faithfulness(const Song& song, Part part, int depth) {
  size_t bar = static_cast<size_t>(song.p.bar_beats), min_part = 2 * bar;
  std::vector<double> alike(part.length, 0.0);
  size_t others = 0;
  for (const auto& o : part.occurrences) {
    if (o.self) continue;
    ++others;
    for (size_t c = 0; c < part.length; ++c)
      alike[c] += song.m.raw_at(std::min(song.m.n - 1, o.rows[c]), part.start + c);
  }
  if (others == 0 || part.length < 2 * min_part) return part;
  std::vector<double> prefix(part.length + 1, 0.0);
  for (size_t c = 0; c < part.length; ++c) prefix[c + 1] = prefix[c] + alike[c] / double(others);
  double mean = prefix[part.length] / double(part.length), var = 0;
  for (size_t c = 0; c < part.length; ++c) var += std::pow(alike[c] / double(others) - mean, 2);
  double spread = std::sqrt(var / double(part.length));
  double best = -1e9;
  size_t cut = 0;
  for (size_t d = min_part; d + min_part <= part.length; ++d) {
    double step =
        (prefix[part.length] - prefix[d]) / double(part.length - d) - prefix[d] / double(d);
    if (step > best) best = step, cut = d;
  }
  if (cut == 0 || best < spread) return part;
  Part chosen{part.start + cut, part.length - cut, restrict_to(part.occurrences, cut, part.length)};
  song.steps.push_back("block split at " + seconds_text(song.b.beats[part.start + cut]) +
                       ": the part after it comes back more faithfully");
  if (depth == 0) return choose_part(song, std::move(chosen), 1);
  return chosen;
}

// A repeated verse+chorus block is split where all its occurrences agree on a boundary; the
// chorus is the part that comes back more often, else the one that wins a vote of loudness,
// brightness and onset density, else the later one. Without such a boundary, where its returns
// become more faithful. Once more inside the chosen part, so that a pre-chorus resolves too.
Part choose_part(const Song& song, Part part, int depth) {
  const auto& p = song.p;
  size_t bar = static_cast<size_t>(p.bar_beats);
  // A part may be cut short by the segment's end: it still starts where its section does.
  size_t min_part = 2 * bar;
  if (part.length < 2 * min_part || part.occurrences.size() < 2) return part;
  size_t n = song.b.size();
  double best_e = -1e9;
  size_t cut = 0;
  for (size_t d = min_part; d + min_part <= part.length; ++d) {
    double e = 0;
    for (const auto& o : part.occurrences) e += song.evidence[std::min(n - 1, o.rows[d])];
    e /= double(part.occurrences.size());
    if (e > best_e) best_e = e, cut = d;
  }
  if (cut == 0 || best_e < p.boundary_z) return split_by_faithfulness(song, std::move(part), depth);
  double a_to_b = 0;
  size_t common = std::min(cut, part.length - cut);
  for (size_t i = 0; i < common; ++i) a_to_b += song.m.raw_at(part.start + i, part.start + cut + i);
  a_to_b /= double(common);
  double t_cut = song.b.beats[part.start + cut];
  if (a_to_b >= song.m.threshold) {
    song.steps.push_back("the parts before and after " + seconds_text(t_cut) +
                         " are alike: one section");
    return part;
  }
  Family fa = family_of(song.m, song.b.beats, part.start, cut, p);
  Family fb = family_of(song.m, song.b.beats, part.start + cut, part.length - cut, p);
  Part chosen;
  std::string why;
  if (fa.count() != fb.count()) {
    const Family& f = fa.count() > fb.count() ? fa : fb;
    chosen = {f.start, f.length, f.occurrences};
    why = "it comes back more often (" + std::to_string(f.count()) + " against " +
          std::to_string(std::min(fa.count(), fb.count())) + ")";
  } else {
    auto occ_a = restrict_to(part.occurrences, 0, cut);
    auto occ_b = restrict_to(part.occurrences, cut, part.length);
    int votes = 0;
    for (const auto* cue : {&song.b.loudness, &song.b.brightness, &song.b.onsets}) {
      double va = mean_over(*cue, occ_a), vb = mean_over(*cue, occ_b);
      votes += vb > va ? 1 : vb < va ? -1 : 0;
    }
    if (votes < 0) {
      chosen = {part.start, cut, occ_a};
      why = "it is louder, brighter or busier";
    } else {
      chosen = {part.start + cut, part.length - cut, occ_b};
      why = votes > 0 ? "it is louder, brighter or busier" : "it comes later";
    }
  }
  song.steps.push_back("block split at " + seconds_text(t_cut) + ": the chorus is the part from " +
                       seconds_text(song.b.beats[chosen.start]) + ", " + why);
  if (depth == 0) return choose_part(song, std::move(chosen), 1);
  return chosen;
}

// The best family measure of the song with its bars shuffled: repetition is gone, texture stays.
double null_measure(const BeatFeatures& b, const std::vector<float>& best_likeness,
                    const BeatMatrix& song, Parameters p, size_t length) {
  // Like with like: the measure grows with the log of the length.
  p.segment_beats = {static_cast<int>(length)};
  size_t n = b.size(), bar = static_cast<size_t>(p.bar_beats);
  size_t bars = n / bar;
  if (bars < 2 || p.null_shuffles < 1) return 0;
  std::mt19937 random(12345);
  std::vector<double> best;
  std::vector<size_t> order(bars), beat(bars * bar);
  std::vector<float> shuffled(beat.size() * beat.size());
  for (int k = 0; k < p.null_shuffles; ++k) {
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    for (size_t i = 0; i < beat.size(); ++i) beat[i] = order[i / bar] * bar + i % bar;
    // The likeness of the shuffled beats is the song's, rearranged.
    for (size_t i = 0; i < beat.size(); ++i)
      for (size_t j = 0; j < beat.size(); ++j)
        shuffled[i * beat.size() + j] = best_likeness[beat[i] * n + beat[j]];
    BeatMatrix m = beat_matrix(shuffled, beat.size(), p, &song);
    auto f = best_families(m, b.beats, p, bar, 1);
    best.push_back(f.empty() ? 0 : f.front().measure);
  }
  std::sort(best.begin(), best.end());
  auto at = static_cast<size_t>(std::clamp(p.null_level, 0.0, 1.0) * double(best.size() - 1) + 0.5);
  return best[at];
}

}  // namespace

Analysis analyze_families(const Sound& sound, const Parameters& p) {
  Analysis a;
  a.duration = sound.rate > 0 ? double(sound.samples.size()) / sound.rate : 0;
  Features f = compute_features(sound, 1);
  a.frame_seconds = f.frame_seconds;
  a.loudness = f.loudness;
  if (f.chroma.empty()) return a;
  float peak = *std::max_element(f.loudness.begin(), f.loudness.end());
  if (peak < p.silence_db) {
    a.steps.push_back("silence");
    return a;
  }
  BeatFeatures b = on_beats(sound, f, track_beats(sound), p);
  a.beats = b.beats;
  size_t n = b.size();
  size_t min_len =
      static_cast<size_t>(*std::min_element(p.segment_beats.begin(), p.segment_beats.end()));
  if (n < 2 * min_len) {
    a.steps.push_back("too few beats");
    return a;
  }
  if (!a.beats.empty() && a.beats.size() > 1)
    a.beat.period = (a.beats.back() - a.beats.front()) / double(a.beats.size() - 1);
  SelfSimilarity s(b.chroma, b.timbre, b.voiced, p.pitch_weight);
  auto likeness = best_over_shifts(s);
  BeatMatrix m = beat_matrix(likeness, n, p);
  auto evidence = start_evidence(s, b, p);
  auto families = best_families(m, b.beats, p, 1, 5);
  for (const auto& fam : families) {
    Analysis::FamilyView v;
    v.start = b.beats[fam.start];
    v.end = b.beats[fam.start + fam.length];
    for (const auto& o : fam.occurrences) v.occurrences.push_back(b.beats[o.start]);
    v.measure = fam.measure;
    a.families.push_back(std::move(v));
  }
  if (families.empty()) {
    a.steps.push_back("nothing comes back");
    return a;
  }
  a.null_measure = null_measure(b, likeness, m, p, families.front().length);
  if (families.front().measure <= a.null_measure) {
    a.steps.push_back("the best family is no better than the song with its bars shuffled");
    return a;
  }
  const Family& best = families.front();
  // A return brings back the tune and the chords: by pitch alone, the returns must be alike by
  // the song's own standard, or the family is a match of texture only.
  {
    SelfSimilarity pitch(b.chroma, b.timbre, b.voiced, 1.0f);
    BeatMatrix pm = beat_matrix(best_over_shifts(pitch), n, p);
    double sum = 0;
    size_t cells = 0;
    for (const auto& o : best.occurrences) {
      if (o.self) continue;
      for (size_t c = 0; c < best.length; ++c)
        sum += pm.raw_at(std::min(n - 1, o.rows[c]), best.start + c), ++cells;
    }
    double alike = cells ? sum / double(cells) : 0;
    if (alike < pm.threshold) {
      a.steps.push_back("the best family's returns are not alike in pitch (" +
                        std::to_string(alike) + " under " + std::to_string(pm.threshold) + ")");
      return a;
    }
  }
  Song song{b, m, evidence, p, a.steps};
  Part part = choose_part(song, {best.start, best.length, best.occurrences}, 0);
  double tonal = mean_over(b.tonality, part.occurrences);
  if (tonal < p.min_tonality) {
    a.steps.push_back("not chords: tonality " + std::to_string(tonal));
    return a;
  }
  // Every occurrence starts at the same musical offset: the evidence of all of them is added up
  // within a bar either side.
  long bar = p.bar_beats;
  auto evidence_at = [&](long i) { return evidence[size_t(std::clamp(i, 0L, long(n) - 1))]; };
  long shift = 0;
  double best_sum = -1e9;
  for (long d = -bar; d <= bar; ++d) {
    double sum = 0;
    for (const auto& o : part.occurrences) sum += evidence_at(long(o.start) + d);
    if (sum > best_sum) best_sum = sum, shift = d;
  }
  // The answer is the first occurrence: one occurrence's own evidence is too noisy to choose by.
  const Occurrence* chosen = &*std::min_element(
      part.occurrences.begin(), part.occurrences.end(),
      [](const Occurrence& x, const Occurrence& y) { return x.start < y.start; });
  for (const auto& o : part.occurrences)
    a.chorus_occurrences.push_back(
        b.beats[size_t(std::clamp(long(o.start) + shift, 0L, long(n) - 1))]);
  double edge = b.beats[size_t(std::clamp(long(chosen->start) + shift, 0L, long(n) - 1))];
  a.chorus_edge = edge;
  // Where in that bar the chorus comes in: the rise in level, where a build-up ends.
  double bar_seconds = a.beat.period * double(bar);
  RiseSearch search{p.rise_seconds, p.rise_seconds, p.settle_share, bar_seconds};
  Rise rise = find_rise(f, search, edge - bar_seconds, edge + bar_seconds, p.min_rise_db, 0);
  double t = rise.reached ? rise.settled : edge;
  a.chorus_entry = rise.reached ? ChorusEntry::rise_in_level : ChorusEntry::change_of_texture;
  auto nearest = std::min_element(b.beats.begin(), b.beats.end(), [&](double x, double y) {
    return std::abs(x - t) < std::abs(y - t);
  });
  t = *nearest;
  // Before the first beat a chorus that opens the song starts with its first sound.
  a.chorus_start = std::max(0.0, t);
  a.steps.push_back("chorus from " + seconds_text(b.beats[part.start]) + ", " +
                    std::to_string(part.occurrences.size()) + " occurrences, answered at " +
                    seconds_text(*a.chorus_start));
  return a;
}

}  // namespace recap::chorus
