#include "platform/chorus/chorus.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

#include "platform/chorus/decode.hpp"
#include "platform/chorus/entry.hpp"
#include "platform/chorus/features.hpp"
#include "platform/chorus/finder.hpp"
#include "platform/chorus/repetition.hpp"
#include "platform/chorus/sections.hpp"
#include "platform/chorus/similarity.hpp"
#include "platform/chorus/tempo.hpp"

namespace recap::chorus {
namespace {

// The song's phrases: a line every `phrase_bars` bars from the first bar line at or after its
// first sound (less half a beat: a song that begins on a bar line has that line estimated up to
// a frame before its first note). Needs a beat period.
struct Phrases {
  double bar, phrase, first_bar;
  Phrases(const Beat& beat, const Parameters& q, double first_sound)
      : bar(q.bar_beats * beat.period),
        phrase(q.window.phrase_bars * bar),
        first_bar(first_bar_line(beat, bar, q.window.bar_at_sound, first_sound)) {}
  static double first_bar_line(const Beat& beat, double bar, bool early, double first_sound) {
    double from = first_sound - (early ? 0.5 * beat.period : 0.0);
    return beat.downbeat + std::ceil((from - beat.downbeat) / bar - 1e-6) * bar;
  }
  double nearest_line(double t) const {
    return first_bar + std::round((t - first_bar) / phrase) * phrase;
  }
};

// The bar line nearest `t`: beats from the local phase, bars from the song's downbeat. With
// `first_sound`, the line that begins the nearest phrase when it is at most a bar from that.
double snap_to_bar(const Features& f, const Beat& beat, const Parameters& q, double t,
                   std::optional<double> first_sound = {}) {
  const WindowSearch& w = q.window;
  double p = beat.period;
  double phase = local_phase(f.onset, f.hop_seconds, p, t - w.phase_seconds, t + w.phase_seconds);
  double bar = q.bar_beats * p;
  double g = beat.downbeat + std::round((t - beat.downbeat) / bar) * bar;
  if (first_sound && w.phrase_bars > 0) {
    double line = Phrases(beat, q, *first_sound).nearest_line(g);
    if (std::abs(line - g) <= bar + 1e-6) g = line;
    t = g;  // the phrase line replaces the change of texture as what the snap stays near
  }
  double snapped = phase + std::round((g - phase) / p) * p;
  if (std::abs(snapped - t) > w.bar_snap_share * bar)
    snapped = phase + std::round((t - phase) / p) * p;
  return std::max(0.0, snapped);
}

// Where the texture changes most between `from` and `to` seconds: the section boundary nearest
// a chorus that comes in without getting louder.
double strongest_change(const std::vector<float>& novelty, double frame_s, double from, double to) {
  size_t lo = static_cast<size_t>(std::max(0.0, from / frame_s));
  size_t hi = std::min(novelty.size(), static_cast<size_t>(std::max(0.0, to / frame_s)) + 1);
  size_t best = lo;
  for (size_t i = lo; i < hi; ++i)
    if (novelty[i] > novelty[best]) best = i;
  return double(best) * frame_s;
}

// The frames from `from` to `to` seconds: their level (dB, a power mean), their mean brightness
// (each frame's clamped to -40..10 dB) and how long they last.
struct Span {
  double level = -120, brightness = 0, seconds = 0;
};

Span span_of(const Features& f, double from, double to) {
  double fs = f.frame_seconds, power = 0, bright = 0;
  size_t count = 0;
  for (auto i = static_cast<size_t>(std::max(0.0, from / fs));
       i < std::min(f.loudness.size(), static_cast<size_t>(std::max(0.0, to / fs))); ++i) {
    power += std::pow(10.0, f.loudness[i] / 10);
    bright += std::clamp(double(f.brightness[i]), -40.0, 10.0);
    ++count;
  }
  if (count == 0) return {};
  return {10 * std::log10(power / double(count) + 1e-12), bright / double(count),
          double(count) * fs};
}

// How much louder (dB, with a dB of brightness counted as `brightness` dB) the sound is from `at`
// to `to` seconds than from `from` to `at`; 0 when either side is shorter than a second.
double lift(const Features& f, double brightness, double from, double at, double to) {
  Span before = span_of(f, from, at), after = span_of(f, at, to);
  // Without a second of sound on both sides there is nothing to compare.
  if (before.seconds < 1.0 || after.seconds < 1.0) return 0.0;
  return (after.level + brightness * after.brightness) -
         (before.level + brightness * before.brightness);
}

// Where a recording's chorus lies when the plain plateau (starting at `edge`, answering
// `plain` seconds) began at its verse: the verse and chorus come back together and score
// alike, but the chorus comes back with the same words, so more faithfully, and it lifts the
// sound. No move when the plain answer itself comes back nearly as faithfully, or when the
// plain plateau begins at the best window's first occurrence. Otherwise the chorus is looked
// for at that first occurrence when it lies well before the plateau, then at the start of the
// faithful plateau or the first return of that plateau's best window, where the sound lifts
// more.
struct Move {
  std::optional<double> to;    // seconds: the new edge
  double from = 0, until = 0;  // seconds: where to look for the entry
  ChorusPlace place = ChorusPlace::plateau;
};

Move move_to_chorus(const Features& f, const WindowSearch& w, const RepeatSearch& rs, double edge,
                    double plain, double first_sound) {
  Move m;
  auto lift = [&](double from, double at, double to) {
    return chorus::lift(f, w.lift_brightness, from, at, to);
  };
  double fs = f.frame_seconds;
  const auto& score = rs.faithful_score;
  if (score.empty() || rs.faithful_end <= rs.faithful_start) return m;
  auto standing = [&](double t) {
    auto i = std::min(score.size() - 1, static_cast<size_t>(std::max(0.0, t / fs)));
    return (score[i] - rs.faithful_median) / (rs.faithful_top - rs.faithful_median + 1e-9);
  };
  if (standing(plain) >= w.faithful_already) return m;
  auto lifts = [&](double at, double min_db) {
    return at > edge + w.move_min && at < edge + w.move_max &&
           lift(std::max(edge, at - w.lift_before), at, at + w.lift_after) >= min_db;
  };
  double faithful = double(rs.faithful_start) * fs;
  double best = double(rs.by_start[*rs.best].occurrences.front()) * fs;
  // The best window's first occurrence lies well before the plain plateau: the first chorus
  // came back changed (it matches the later ones less), but it is the first chorus.
  // The lift is measured only over sound the file holds: what came before a cut is unknown.
  bool inside = !w.lift_inside || best - w.lift_before >= first_sound;
  if (best + w.move_min < edge && inside &&
      lift(best - w.lift_before, best, best + w.lift_after) >= w.min_lift_db) {
    m.to = best;
    m.from = best - w.lead_reach, m.until = best + 1.0;
    m.place = ChorusPlace::first_occurrence;
    return m;
  }
  // The plain plateau begins where the best window first occurs: it found the chorus, and a
  // faithful plateau later on lies inside it.
  if (std::abs(best - edge) < w.move_min) return m;
  // The faithful plateau often begins a few seconds before its chorus (a window that starts
  // in the verse already holds much of the chorus), so the first return of its best window,
  // when later and lifting the sound more, is nearer the entry.
  double first = double(rs.by_start[rs.faithful_lead].occurrences.front()) * fs;
  auto lift_at = [&](double at) {
    return lift(std::max(edge, at - w.lift_before), at, at + w.lift_after);
  };
  bool first_lifts = lifts(first, w.lead_lift_db);
  if (w.larger_lift && first_lifts && first > faithful && lift_at(first) > lift_at(faithful)) {
    m.to = first;
    m.from = first - w.lead_reach, m.until = first + 1.0;
    m.place = ChorusPlace::faithful_return;
    return m;
  }
  if (lifts(faithful, w.min_lift_db)) {
    m.to = faithful;
    m.from = faithful - w.entry_before, m.until = faithful + w.entry_after;
    m.place = ChorusPlace::faithful_plateau;
    return m;
  }
  if (first_lifts) {
    m.to = first;
    m.from = first - w.lead_reach, m.until = first + 1.0;
    m.place = ChorusPlace::faithful_return;
  }
  return m;
}

// A plateau from the first note (or from inside an introduction) that holds a whole strophe
// (its return that stays alike longest does so for the strophe less a window) has found the
// verse: in verse-refrain form the refrain ends each strophe. The boundary is the change of texture
// that the first two strophes agree on, in the middle of the strophe and, where the bars are of
// four beats, on one of its phrase lines; none when the part before it is the louder one, since
// then the song opens with its chorus.
std::optional<double> refrain_of_strophe(const Features& f, const Parameters& p, const Repeat& best,
                                         size_t window, const std::vector<float>& novelty,
                                         double edge, const Beat& beat, bool in_fours,
                                         double first_sound) {
  const WindowSearch& w = p.window;
  if (!w.strophe_split || best.occurrences.size() < 2) return {};
  size_t lag = best.repeat_lag;
  if (best.repeat_frames + window < lag) return {};
  double fs = f.frame_seconds;
  auto first = static_cast<size_t>(std::max(0.0, edge / fs));
  double share = std::clamp(w.strophe_middle, 0.0, 0.5);
  auto lo = first + static_cast<size_t>(std::ceil(share * double(lag)));
  auto hi = first + static_cast<size_t>(std::floor((1 - share) * double(lag)));
  // Where the bars are of four, verse and refrain are whole phrases: the refrain begins within
  // half a bar of a phrase line, counted from the song's first bar line.
  bool lines = w.refrain_on_phrase && in_fours && w.phrase_bars > 0;
  std::optional<Phrases> phrases;
  if (lines) phrases.emplace(beat, p, first_sound);
  auto on_line = [&](size_t i) {
    double t = double(i) * fs;
    return std::abs(t - phrases->nearest_line(t)) <= 0.5 * phrases->bar + 1e-6;
  };
  auto best_cut = [&](bool on_lines) {
    std::optional<size_t> cut;
    double most = 0;
    for (size_t i = lo; i <= hi && i < novelty.size(); ++i) {
      if (on_lines && !on_line(i)) continue;
      double sum = novelty[i] + (i + lag < novelty.size() ? novelty[i + lag] : 0.f);
      if (!cut || sum > most) cut = i, most = sum;
    }
    return cut;
  };
  std::optional<size_t> cut = lines ? best_cut(true) : std::nullopt;
  if (!cut) cut = best_cut(false);
  if (!cut) return {};
  double at = double(*cut) * fs;
  if (lift(f, 0, edge, at, edge + double(lag) * fs) <= -p.min_rise_db) return {};
  return at;
}

double snap_to_beat(const Features& f, const Beat& beat, const WindowSearch& w, double t) {
  double p = beat.period;
  double phase = local_phase(f.onset, f.hop_seconds, p, t - w.phase_seconds, t + w.phase_seconds);
  return std::max(0.0, phase + std::round((t - phase) / p) * p);
}

// Which beat of the bar starts the bars: the one on which the sections change most.
double choose_downbeat(const Beat& beat, int bar_beats, const std::vector<float>& novelty,
                       double frame_s) {
  double best = beat.phase, best_sum = -1;
  for (int k = 0; k < bar_beats; ++k) {
    double start = beat.phase + k * beat.period, sum = 0;
    for (double t = start; t / frame_s < double(novelty.size()); t += bar_beats * beat.period)
      sum += novelty[static_cast<size_t>(t / frame_s)];
    if (sum > best_sum) {
      best_sum = sum;
      best = start;
    }
  }
  return best;
}

// The group whose sections fill most of the clip from `from` to `to` (-1: sections that repeat
// nothing fill more): a start a moment before a section boundary would otherwise name the group
// of what comes before.
int group_of_clip(const std::vector<Section>& sections, double from, double to) {
  std::vector<double> share(1, 0.0);  // [0]: sections of no group
  for (const auto& sec : sections) {
    auto g = static_cast<size_t>(sec.group + 1);
    if (share.size() <= g) share.resize(g + 1, 0.0);
    share[g] += std::max(0.0, std::min(to, sec.end) - std::max(from, sec.start));
  }
  auto best = std::max_element(share.begin(), share.end());
  return *best > 0 ? int(best - share.begin()) - 1 : -1;
}

}  // namespace

Analysis analyze_windows(const Sound& sound, const Parameters& p) {
  const WindowSearch& w = p.window;
  Analysis a;
  a.duration = sound.rate > 0 ? double(sound.samples.size()) / sound.rate : 0;
  int hpf = w.hops_per_frame;
  double hop_s = 512.0 / analysis_rate;
  while (a.duration / (hop_s * hpf) > double(w.max_frames)) hpf *= 2;
  Features f = compute_features(sound, hpf);
  a.frame_seconds = f.frame_seconds;
  a.loudness = f.loudness;
  size_t n = f.chroma.size();
  if (n == 0) return a;
  float peak = *std::max_element(f.loudness.begin(), f.loudness.end());
  std::vector<bool> voiced(n);
  for (size_t i = 0; i < n; ++i)
    voiced[i] = f.loudness[i] > p.silence_db && f.loudness[i] > peak - p.quiet_below_peak_db;
  a.chroma.resize(n);
  for (size_t i = 0; i < n; ++i) a.chroma[i] = voiced[i] ? unit(f.chroma[i]) : Chroma{};
  a.tonality.resize(n);
  for (size_t i = 0; i < n; ++i) a.tonality[i] = tonality(f.chroma[i]);
  if (peak < p.silence_db) return a;

  SelfSimilarity s(f.chroma, f.timbre, voiced, static_cast<float>(p.pitch_weight));
  int half = std::max(2, static_cast<int>(std::lround(w.novelty_half_seconds / f.frame_seconds)));
  a.novelty = novelty(s, half);
  auto boundaries = pick_boundaries(
      a.novelty, static_cast<size_t>(std::lround(w.section_gap_seconds / f.frame_seconds)),
      w.section_boundary_z);
  Structure st = find_structure(s, boundaries, f.loudness, a.tonality, f.frame_seconds, p);
  a.similarity = s.plain();
  a.sections = st.sections;
  a.groups = st.groups;

  a.beat =
      estimate_beat(f.onset, f.hop_seconds,
                    {w.tempo_min_bpm, w.tempo_max_bpm, w.tempo_prior_bpm, w.tempo_prior_octaves});
  if (a.beat.period > 0)
    a.beat.downbeat = choose_downbeat(a.beat, p.bar_beats, a.novelty, f.frame_seconds);
  RepeatSearch rs =
      find_repeats(s, f.loudness, a.tonality,
                   static_cast<size_t>(std::lround(w.window_seconds / f.frame_seconds)),
                   static_cast<size_t>(std::lround(w.min_lag_seconds / f.frame_seconds)), p);
  a.repeat_score.assign(n, 0.f);
  for (const auto& r : rs.by_start) a.repeat_score[r.start] = r.qualifies ? float(r.score) : 0.f;
  a.pitch_typical = rs.pitch_typical;
  for (size_t c : rs.candidates) {
    Analysis::FamilyView v;
    v.start = double(c) * f.frame_seconds;
    v.end = double(c + rs.window) * f.frame_seconds;
    for (size_t o : rs.by_start[c].occurrences)
      v.occurrences.push_back(double(o) * f.frame_seconds);
    v.measure = rs.by_start[c].score;
    a.candidates.push_back(std::move(v));
  }
  if (rs.best) {
    a.chorus_match = rs.by_start[*rs.best].match;
    a.chorus_contrast = rs.by_start[*rs.best].contrast;
    a.chorus_pitch_match = rs.by_start[*rs.best].pitch_match;
    a.chorus_repeat_seconds = double(rs.by_start[*rs.best].repeat_frames) * f.frame_seconds;
    for (size_t o : rs.by_start[*rs.best].occurrences)
      a.chorus_occurrences.push_back(double(o) * f.frame_seconds);
    double edge = double(rs.region_start) * f.frame_seconds;
    // A plateau from the first notes on: the song opens with its chorus.
    double first_sound = 0;
    for (size_t i = 0; i < n && !voiced[i]; ++i) first_sound = double(i + 1) * f.frame_seconds;
    bool opens = edge - first_sound < w.opening_seconds;
    if (opens) edge = first_sound;
    // Seconds of level compared before and after a point; a rise this much short of the largest
    // is as large, within the same span after it.
    const RiseSearch window_rise = {p.rise_seconds, p.rise_seconds, p.settle_share, p.rise_seconds,
                                    w.rise_inside_first};
    double reach = w.rise_reach * w.window_seconds;
    // Where the plain search would start the chorus.
    Rise plain = find_rise(f, window_rise, edge - 1.0, edge + reach, p.min_rise_db, 0);
    a.chorus_entry = plain.reached ? ChorusEntry::rise_in_level : ChorusEntry::change_of_texture;
    double t = plain.settled;
    // Whether the chorus lies elsewhere is judged at the largest rise, so that where a build-up
    // ends does not decide it.
    double judged = w.judge_at_largest ? plain.largest : plain.settled;
    if (!plain.reached)
      t = judged = strongest_change(a.novelty, f.frame_seconds, edge - w.change_seconds,
                                    edge + w.change_seconds);
    Move move = move_to_chorus(f, w, rs, edge, judged, first_sound);
    // Whether the bars are of four beats, so that sections are built of four-bar phrases.
    // Read once, and only when a start asks for it.
    std::optional<bool> fours;
    auto in_fours = [&] {
      if (!fours)
        fours = a.beat.period > 0 &&
                !(w.phrase_metre && accents_in_threes(f.onset, f.hop_seconds, a.beat.period));
      return *fours;
    };
    // A plateau less than a phrase after the first sound lies in the introduction before the
    // first strophe, which then begins at the plateau.
    bool in_intro = w.strophe_in_phrase && !opens && a.beat.period > 0 &&
                    edge - first_sound < Phrases(a.beat, p, first_sound).phrase;
    std::optional<double> refrain;
    if ((opens || in_intro) && !move.to)
      refrain = refrain_of_strophe(f, p, rs.by_start[*rs.best], rs.window, a.novelty, edge, a.beat,
                                   in_fours(), first_sound);
    if (refrain) {
      edge = t = *refrain;
      a.chorus_place = ChorusPlace::refrain;
      a.chorus_entry = ChorusEntry::change_of_texture;
    }
    if (move.to) {
      edge = *move.to;
      a.chorus_place = move.place;
      Rise moved = move.place == ChorusPlace::faithful_plateau
                       ? find_rise(f, window_rise, edge - 1.0, edge + reach, p.min_rise_db, 0)
                       : find_rise(f, window_rise, move.from, move.until, p.min_rise_db, 0);
      t = moved.settled;
      a.chorus_entry = ChorusEntry::rise_in_level;
      if (!moved.reached) {
        // Mastered sound hardly gets louder: the entry is where it gets louder and brighter.
        t = find_rise(f, window_rise, move.from, move.until, -1e9, w.entry_brightness).settled;
        a.chorus_entry = ChorusEntry::lift_in_sound;
      }
    }
    // A file whose first seconds already sound at the chorus window's level began inside its
    // chorus (a copy cut from a longer recording, or a cold open): the entry is the first sound,
    // and a rise a few seconds in lies inside that chorus.
    if (w.open_at_level && opens && !refrain && !move.to) {
      double from = double(*rs.best) * f.frame_seconds;
      double chorus = span_of(f, from, from + double(rs.window) * f.frame_seconds).level;
      if (span_of(f, first_sound, first_sound + p.rise_seconds).level >= chorus - p.min_rise_db) {
        t = first_sound;
        a.chorus_entry = ChorusEntry::rise_in_level;
      }
    }
    a.chorus_edge = edge;
    // An entry on a rise is on a beat; a change of texture is only near one, so on a bar line,
    // and on the line of a phrase where the bars are of four beats.
    if (a.beat.period > 0) {
      if (a.chorus_entry == ChorusEntry::change_of_texture) {
        t = snap_to_bar(
            f, a.beat, p, t,
            w.phrase_snap && in_fours() ? std::optional<double>(first_sound) : std::nullopt);
      } else {
        t = snap_to_beat(f, a.beat, w, t);
      }
    }
    a.chorus_start = t;
    a.chorus_group = group_of_clip(a.sections, t, std::min(a.duration, t + chorus_length));
  }
  return a;
}

Analysis analyze(const Sound& sound, const Parameters& p) {
  return p.method == Method::families ? analyze_families(sound, p) : analyze_windows(sound, p);
}

std::optional<Analysis> analyze(const std::string& path, const Parameters& p) {
  auto sound = decode_sound(path, analysis_rate);
  if (!sound) return std::nullopt;
  return analyze(*sound, p);
}

std::optional<double> find_chorus(const std::string& path, const Parameters& p) {
  auto a = analyze(path, p);
  if (!a) return std::nullopt;
  return a->chorus_start;
}

}  // namespace recap::chorus
