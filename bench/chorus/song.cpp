/*
 * Builds whole songs from a seed, together with the times of their parts, so that a chorus finder
 * can be checked against a known answer. `make_song` starts the random sequence and picks a
 * builder. The musical builders draw tempo, key and voices, let `Composer` write tunes as scale
 * degrees, and have `Renderer` turn them into notes and drum hits added to one `Mix`. Composing
 * and playing share a single `Random`, so the order of the draws is part of the result: one draw
 * added, dropped or moved changes everything after it for the same seed.
 */
#include "bench/chorus/song.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <sstream>

#include "bench/chorus/synth.hpp"

namespace recap::bench {
namespace {

using Form = std::vector<std::pair<std::string, int>>;

// Semitones above the tonic for each of the seven scale degrees; `Composer::pitch` picks the table
// by mode.
constexpr int major_scale[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int minor_scale[7] = {0, 2, 3, 5, 7, 8, 10};

// Scale degrees counted from 0 at the tonic, one chord a bar. Rows are picked by index, so adding
// or moving one changes the songs existing seeds give.
const std::vector<std::vector<int>> progressions = {
    {0, 4, 5, 3}, {0, 5, 3, 4}, {5, 3, 0, 4}, {0, 3, 4, 3}, {3, 4, 2, 5}, {0, 3, 0, 4},
    {0, 2, 3, 4}, {3, 0, 4, 5}, {0, 6, 5, 6}, {5, 6, 0, 0}, {0, 3, 6, 2}, {1, 4, 0, 5},
};

// Forms of the classic kind, as labels with bar counts. Each label must be a key of the materials
// set up in `verse_chorus`.
const std::vector<Form> templates = {
    {{"intro", 4},
     {"verse", 8},
     {"chorus", 8},
     {"verse", 8},
     {"chorus", 8},
     {"bridge", 8},
     {"chorus", 8},
     {"chorus", 8},
     {"outro", 4}},
    {{"intro", 4},
     {"verse", 16},
     {"pre", 4},
     {"chorus", 8},
     {"verse", 16},
     {"pre", 4},
     {"chorus", 8},
     {"bridge", 8},
     {"chorus", 8},
     {"chorus", 8},
     {"outro", 4}},
    {{"chorus", 8}, {"verse", 8}, {"chorus", 8}, {"verse", 8}, {"chorus", 8}, {"outro", 4}},
    {{"verse", 8}, {"verse", 8}, {"chorus", 8}, {"verse", 8}, {"chorus", 8}, {"chorus", 8}},
    {{"intro", 8},
     {"verse", 8},
     {"pre", 4},
     {"chorus", 8},
     {"intro", 4},
     {"verse", 8},
     {"pre", 4},
     {"chorus", 8},
     {"bridge", 8},
     {"pre", 4},
     {"chorus", 8},
     {"chorus", 8},
     {"outro", 8}},
    {{"intro", 4},
     {"verse", 8},
     {"chorus", 16},
     {"verse", 8},
     {"chorus", 16},
     {"bridge", 8},
     {"chorus", 16},
     {"outro", 4}},
    {{"chorus", 8},
     {"intro", 4},
     {"verse", 16},
     {"chorus", 8},
     {"verse", 16},
     {"chorus", 8},
     {"chorus", 8}},
    {{"intro", 4},
     {"verse", 8},
     {"pre", 8},
     {"chorus", 8},
     {"verse", 8},
     {"pre", 8},
     {"chorus", 8},
     {"bridge", 8},
     {"chorus", 8},
     {"outro", 4}},
};

// The forms of the other kinds; `flat` takes those of `block`.
const std::vector<Form> block_forms = {
    {{"intro", 4}, {"verse", 8}, {"chorus", 8}, {"verse", 8}, {"chorus", 8}, {"outro", 4}},
    {{"intro", 4},
     {"verse", 8},
     {"chorus", 8},
     {"verse", 8},
     {"chorus", 8},
     {"verse", 8},
     {"chorus", 8},
     {"outro", 4}},
    {{"intro", 4}, {"verse", 16}, {"chorus", 8}, {"verse", 16}, {"chorus", 8}, {"outro", 4}},
    {{"verse", 8},
     {"chorus", 8},
     {"verse", 8},
     {"chorus", 8},
     {"bridge", 8},
     {"verse", 8},
     {"chorus", 8},
     {"outro", 4}},
    {{"intro", 8}, {"verse", 8}, {"chorus", 16}, {"verse", 8}, {"chorus", 16}, {"outro", 8}},
};

// A pre-chorus leads into each chorus, except the last one of the first form, which follows the
// bridge directly.
const std::vector<Form> prechorus_forms = {
    {{"intro", 4},
     {"verse", 8},
     {"pre", 4},
     {"chorus", 8},
     {"verse", 8},
     {"pre", 4},
     {"chorus", 8},
     {"bridge", 8},
     {"chorus", 8},
     {"outro", 4}},
    {{"intro", 4},
     {"verse", 8},
     {"pre", 8},
     {"chorus", 8},
     {"verse", 8},
     {"pre", 8},
     {"chorus", 8},
     {"outro", 4}},
    {{"intro", 4},
     {"verse", 16},
     {"pre", 4},
     {"chorus", 8},
     {"verse", 16},
     {"pre", 4},
     {"chorus", 8},
     {"bridge", 8},
     {"pre", 4},
     {"chorus", 8},
     {"outro", 4}},
    {{"verse", 8},
     {"pre", 4},
     {"chorus", 8},
     {"verse", 8},
     {"pre", 4},
     {"chorus", 8},
     {"verse", 8},
     {"pre", 4},
     {"chorus", 8},
     {"outro", 4}},
};

// Choruses come in pairs throughout, so the repeated unit is 16 bars long while the parts list
// still names two choruses of 8.
const std::vector<Form> double_forms = {
    {{"intro", 4},
     {"verse", 8},
     {"chorus", 8},
     {"chorus", 8},
     {"verse", 8},
     {"chorus", 8},
     {"chorus", 8},
     {"outro", 4}},
    {{"intro", 4},
     {"verse", 16},
     {"chorus", 8},
     {"chorus", 8},
     {"verse", 16},
     {"chorus", 8},
     {"chorus", 8},
     {"bridge", 8},
     {"chorus", 8},
     {"chorus", 8},
     {"outro", 4}},
    {{"verse", 8},
     {"chorus", 8},
     {"chorus", 8},
     {"verse", 8},
     {"chorus", 8},
     {"chorus", 8},
     {"outro", 4}},
};

// Only the chorus after the bridge is doubled. That pair is what the breakdown in `verse_chorus`
// needs: a thin first time and a full second.
const std::vector<Form> last_double_forms = {
    {{"intro", 4},
     {"verse", 8},
     {"chorus", 8},
     {"verse", 8},
     {"chorus", 8},
     {"bridge", 8},
     {"chorus", 8},
     {"chorus", 8},
     {"outro", 4}},
    {{"intro", 4},
     {"verse", 16},
     {"chorus", 8},
     {"verse", 16},
     {"chorus", 8},
     {"bridge", 8},
     {"chorus", 8},
     {"chorus", 8},
     {"outro", 4}},
    {{"intro", 4},
     {"verse", 8},
     {"pre", 4},
     {"chorus", 8},
     {"verse", 8},
     {"pre", 4},
     {"chorus", 8},
     {"bridge", 8},
     {"chorus", 8},
     {"chorus", 8},
     {"outro", 4}},
};

// The rise starts at the last chorus, so that a doubled last chorus goes up for its second time.
const std::vector<Form> key_up_forms = {
    {{"intro", 4},
     {"verse", 8},
     {"chorus", 8},
     {"verse", 8},
     {"chorus", 8},
     {"bridge", 8},
     {"chorus", 8},
     {"outro", 4}},
    {{"intro", 4},
     {"verse", 8},
     {"chorus", 8},
     {"verse", 8},
     {"chorus", 8},
     {"chorus", 8},
     {"outro", 4}},
    {{"intro", 4},
     {"verse", 16},
     {"pre", 4},
     {"chorus", 8},
     {"verse", 16},
     {"pre", 4},
     {"chorus", 8},
     {"bridge", 8},
     {"chorus", 8},
     {"chorus", 8},
     {"outro", 4}},
    {{"verse", 8},
     {"chorus", 8},
     {"verse", 8},
     {"chorus", 8},
     {"verse", 8},
     {"chorus", 8},
     {"chorus", 8}},
};

// A kind without a case here would quietly play the classic forms through the return after the
// switch.
const std::vector<Form>& forms_of(FormKind kind) {
  switch (kind) {
    case FormKind::classic:
      return templates;
    case FormKind::block:
    case FormKind::flat:
      return block_forms;
    case FormKind::prechorus:
      return prechorus_forms;
    case FormKind::double_chorus:
      return double_forms;
    case FormKind::last_double:
      return last_double_forms;
    case FormKind::key_up:
      return key_up_forms;
  }
  return templates;
}

// Holds a degree rather than a pitch, so one tune can be played in any key, mode or transposition.
struct Note {
  double beat;  // from the start of its bar
  double beats;
  int degree;  // scale degree from the tonic, any octave
};
using Bar = std::vector<Note>;

// What a kind of section plays: its chords, its tune, and who plays.
struct Material {
  // Must not be empty: `section` and `material` take the bar number modulo its size.
  std::vector<int> chords;  // scale degree of each bar's chord, looped
  std::vector<Bar> tune;    // four bars, looped; bar 7 of 8 gets `answer`
  Bar answer;
  bool lead = true, bass = true, pad = true, arp = false, double_lead = false;
  int drums = 2;  // 0 none, 1 hats, 2 groove, 3 full, 4 half time
  double level = 1.0;
  double rise = 0;  // the first bar this much quieter than the last, rising bar by bar
  // The same notes, harmony and fills at every occurrence, drawn from `variation_seed`;
  // otherwise drawn afresh each time, with harmony only in later occurrences.
  bool same_each_time = false;
  // `section` starts a new `Random` from this at every call, which is what makes the occurrences
  // alike.
  uint64_t variation_seed = 0;
  bool harmony = false;  // when the same each time: a third below the lead, if doubled
  bool fill = false;     // a snare fill in the last bar every time
};

// Chosen once for a song, so its sections differ by who plays and how loudly, not by instrument.
struct Voices {
  Timbre lead, pad, bass, arp;
  double lead_gain, pad_gain, bass_gain, arp_gain, drum_gain;
};

// Writes melodies. It keeps a reference to the song's `Random`, so composing moves the same
// sequence that playing draws from.
class Composer {
 public:
  Composer(Random& rnd, bool minor) : rnd_(rnd), minor_(minor) {}

  // Converts a degree to a semitone number above or below `base`. The octave is rounded down for
  // negative degrees too, which keeps the table index within 0 to 6: in major, degree -1 gives
  // octave -1 and scale[6], so base - 12 + 11 = base - 1, the note just under the tonic.
  int pitch(int degree, int base) const {
    const int* scale = minor_ ? minor_scale : major_scale;
    int oct = degree >= 0 ? degree / 7 : -((-degree + 6) / 7);
    return base + 12 * oct + scale[degree - 7 * oct];
  }

  // Writes one bar within degrees `lo` to `hi`. `prev` carries the last note in and out, so that
  // successive bars join into one line instead of jumping.
  Bar bar(int chord, int lo, int hi, bool busy, int& prev) {
    // The lengths of each rhythm add up to 4 beats, in both sets; a row with another sum would
    // leave a hole or run into the next bar.
    static const std::vector<std::vector<double>> busy_rhythms = {
        {1, 0.5, 0.5, 1, 1}, {0.5, 0.5, 0.5, 0.5, 1, 1}, {1, 1, 0.5, 0.5, 1}, {0.5, 1, 0.5, 2}};
    static const std::vector<std::vector<double>> broad_rhythms = {
        {2, 2}, {1.5, 1.5, 1}, {1, 1, 2}, {3, 1}, {1, 0.5, 0.5, 2}};
    const auto& set = busy ? busy_rhythms : broad_rhythms;
    const auto& rhythm = set[size_t(rnd_.below(int(set.size())))];
    Bar out;
    double at = 0;
    for (double len : rhythm) {
      int d;
      if (rnd_.chance(0.7)) {
        // Nearest chord tone to the last note, within range.
        int best = prev, best_dist = 99;
        for (int c = lo - 2; c <= hi + 2; ++c) {
          // The second modulo keeps the result positive when `c` lies below the chord's root. For
          // c = 2 and chord = 5 the remainder is -3, which becomes 4: the fifth of the chord.
          int rel = ((c - chord) % 7 + 7) % 7;
          if (rel != 0 && rel != 2 && rel != 4) continue;
          // Now and then up to 2 is added to the distance, so the nearest chord tone does not win
          // every time.
          int dist = std::abs(c - prev) + (rnd_.chance(0.3) ? rnd_.below(3) : 0);
          // The last note itself has distance 0 and is passed over, unless the random extra lifts
          // it; this keeps the tune moving.
          if (dist > 0 && dist < best_dist) best = c, best_dist = dist;
        }
        d = best;
      } else {
        d = prev + (rnd_.chance(0.5) ? 1 : -1);
      }
      // The search reaches two degrees beyond the range and a step may leave it, so the result is
      // pulled back here.
      d = std::clamp(d, lo, hi);
      // Sounding for nine tenths of its length leaves a small gap before the next note.
      out.push_back({at, len * 0.9, d});
      prev = d;
      at += len;
    }
    return out;
  }

  // Writes the four bars of tune and the answer; players, drums and level keep their defaults
  // until the caller sets them.
  Material material(const std::vector<int>& chords, int lo, int hi, bool busy, bool hook) {
    Material m;
    m.chords = chords;
    int prev = (lo + hi) / 2;
    for (int b = 0; b < 4; ++b) {
      // A hook brings the first bar back as the third, giving the pattern A B A C. No draws are
      // made for it, and the fourth bar carries on from the end of the second.
      if (hook && b == 2) {
        m.tune.push_back(m.tune[0]);
        continue;
      }
      m.tune.push_back(bar(chords[size_t(b) % chords.size()], lo, hi, busy, prev));
    }
    // Written over the fourth chord, because bar 7 of an eight-bar section falls on it when four
    // chords loop.
    m.answer = bar(chords[3 % chords.size()], lo, hi, busy, prev);
    return m;
  }

 private:
  Random& rnd_;
  bool minor_;
};

// Plays materials into the mix. It holds references, so the mix, random source, composer and
// voices must outlive it.
struct Renderer {
  Mix& mix;
  Random& rnd;
  const Composer& comp;
  const Voices& v;
  double beat;  // seconds
  int key;

  // Small shifts in time and loudness, drawn afresh for each hit, so that two passes of the same
  // notes never match sample for sample.
  double jitter() { return 0.008 * rnd.normal(); }
  double vel() { return 1 + 0.1 * rnd.normal(); }

  // Stacks thirds within the scale, so the chord is major, minor or diminished as its degree
  // demands. Chord 4 on base 60 in major gives 67, 71 and 74.
  void chord_tones(int chord, int base, int transpose, std::vector<int>& out) const {
    out.clear();
    for (int k : {0, 2, 4}) out.push_back(comp.pitch(chord + k, base) + transpose);
  }

  // One occurrence of a section: `occurrence` counts earlier ones of the same label.
  void section(const Material& m, double t0, int bars, int occurrence, int transpose,
               double fade_out) {
    std::vector<int> tones;
    int base = 60 + key;
    if (m.drums == 3) mix.crash(t0, v.drum_gain * 0.8, rnd);
    // What is played comes from `choice`; the playing (timing, velocity, sound) from `rnd`.
    Random same(m.variation_seed);
    // With `same_each_time` the note choices come from the restarted sequence, so each occurrence
    // makes the same ones; otherwise `choice` is `rnd` itself and they vary.
    Random& choice = m.same_each_time ? same : rnd;
    bool harmony = m.same_each_time ? m.double_lead && m.harmony
                                    : occurrence > 0 && m.double_lead && rnd.chance(0.6);
    bool fill = m.fill || choice.chance(0.5);
    for (int b = 0; b < bars; ++b) {
      double tb = t0 + b * 4 * beat;
      // The fade is stepped by bar: a 4-bar outro with a fade of 0.9 plays at 1, 0.775, 0.55 and
      // 0.325 of its level.
      double g = m.level * (fade_out > 0 ? 1 - fade_out * b / bars : 1);
      // With a rise of 0.35 over 4 bars the first bar plays at about 0.74 and the last at full
      // level.
      if (m.rise > 0) g *= 1 - m.rise * (1 - double(b + 1) / bars);
      int chord = m.chords[size_t(b) % m.chords.size()];
      chord_tones(chord, base, transpose, tones);
      if (m.pad)
        for (int p : tones)
          mix.note(v.pad, tb + jitter(), 4 * beat * 0.95, p - 12, g * v.pad_gain, rnd);
      if (m.bass) {
        int root = comp.pitch(chord, base - 36) + transpose;
        // Beats between bass notes: eighths under full drums, half notes in half time, quarters
        // otherwise.
        double step = m.drums == 3 ? 0.5 : (m.drums == 4 ? 2 : 1);
        for (double x = 0; x < 4; x += step)
          mix.note(v.bass, tb + x * beat + jitter(), step * beat * 0.8, root,
                   g * v.bass_gain * vel(), rnd);
      }
      // Eight eighth notes run through the three chord tones an octave up, starting over at the
      // root in each bar.
      if (m.arp)
        for (int x = 0; x < 8; ++x)
          mix.note(v.arp, tb + x * beat / 2 + jitter(), beat / 2, tones[size_t(x) % 3] + 12,
                   g * v.arp_gain * vel(), rnd);
      if (m.lead) {
        // Sections under 8 bars never reach the answer; one of 16 bars plays it twice, in bars 7
        // and 15 counted from 0.
        const Bar& bar = (bars >= 8 && b % 8 == 7) ? m.answer : m.tune[size_t(b) % 4];
        for (const auto& n : bar) {
          int d = n.degree;
          // Repeats are never quite the same: now and then a neighbouring note.
          if (choice.chance(0.1)) d += choice.chance(0.5) ? 1 : -1;
          int p = comp.pitch(d, base) + transpose;
          double t = tb + n.beat * beat + jitter();
          double gain = g * v.lead_gain * vel();
          mix.note(v.lead, t, n.beats * beat, p, gain, rnd);
          if (m.double_lead) mix.note(v.lead, t, n.beats * beat, p + 12, gain * 0.4, rnd);
          // Two scale degrees lower is a third that stays in the key, which a fixed number of
          // semitones would not.
          if (harmony)
            mix.note(v.lead, t, n.beats * beat, comp.pitch(d - 2, base) + transpose, gain * 0.5,
                     rnd);
        }
      }
      // The bar's level, with its fade or rise, reaches the drums too, and a fill is kept for the
      // last bar.
      drums(m.drums, tb, g, fill && b == bars - 1);
    }
  }

  // Plays one bar. Styles 0 and 1 return before the kick and snare, so a requested fill has no
  // effect there.
  void drums(int style, double tb, double g, bool fill) {
    double d = g * v.drum_gain;
    if (style == 0) return;
    for (int x = 0; x < 8; ++x) {
      bool off = x % 2 == 1;
      if (style == 3 && off)
        mix.hat(tb + x * beat / 2 + jitter(), d * 0.35 * vel(), true, rnd);
      else if (style != 4 || !off)
        mix.hat(tb + x * beat / 2 + jitter(), d * (off ? 0.2 : 0.3) * vel(), false, rnd);
    }
    if (style == 1) return;
    std::vector<double> kicks = style == 3   ? std::vector<double>{0, 1, 2, 3}
                                : style == 4 ? std::vector<double>{0}
                                             : std::vector<double>{0, 2, 2.5};
    std::vector<double> snares = style == 4 ? std::vector<double>{2} : std::vector<double>{1, 3};
    for (double k : kicks) mix.kick(tb + k * beat + jitter(), d * vel());
    // The fill replaces both usual snare hits with eight sixteenths over beats 2 and 3, growing
    // from 0.3 to 0.65 of the drum level.
    if (fill) {
      for (int x = 8; x < 16; ++x)
        mix.snare(tb + x * beat / 4 + jitter(), d * (0.3 + 0.05 * (x - 8)) * vel(), rnd);
    } else {
      for (double s : snares) mix.snare(tb + s * beat + jitter(), d * 0.7 * vel(), rnd);
    }
  }
};

// The bound given to each `below` must equal the length of its list, and a longer list changes
// what existing seeds sound like.
Voices choose_voices(Random& rnd) {
  static const char* leads[] = {"flute", "reed", "brass", "organ", "bell"};
  static const char* pads[] = {"pad", "organ", "piano"};
  static const char* basses[] = {"bass", "synth_bass"};
  static const char* arps[] = {"pluck", "bell", "piano"};
  Voices v;
  v.lead = timbre(leads[rnd.below(5)]);
  v.pad = timbre(pads[rnd.below(3)]);
  v.bass = timbre(basses[rnd.below(2)]);
  v.arp = timbre(arps[rnd.below(3)]);
  v.lead_gain = rnd.uniform(0.22, 0.4);
  v.pad_gain = rnd.uniform(0.05, 0.12);
  v.bass_gain = rnd.uniform(0.25, 0.45);
  v.arp_gain = rnd.uniform(0.06, 0.14);
  v.drum_gain = rnd.uniform(0.35, 0.7);
  return v;
}

Form random_form(Random& rnd, double bpm, FormKind kind) {
  const auto& forms = forms_of(kind);
  // A copy, because the bar counts are changed below and the shared tables must stay as they are.
  Form f = forms[size_t(rnd.below(int(forms.size())))];
  // Fast songs get longer sections so that a chorus still lasts its usual time.
  if (bpm > 130)
    for (auto& [label, bars] : f)
      if ((label == "verse" || label == "chorus") && bars == 8) bars = 16;
  // Slow songs get the opposite treatment: at 80 bpm a 16-bar verse would last 48 s, and 8 bars
  // last 24 s.
  if (bpm < 85)
    for (auto& [label, bars] : f)
      if (label == "verse" && bars == 16) bars = 8;
  return f;
}

// A song's kind, rate, tempo, key and mode, drawn in that order.
Song new_song(const SongOptions& o, Random& rnd) {
  Song s;
  s.kind = o.kind;
  s.rate = o.rate;
  // A tempo given in the options skips this draw, so the same seed then gives another key, mode
  // and tune than it does without one.
  s.bpm = o.bpm > 0 ? o.bpm : std::round(rnd.uniform(70, 160));
  s.key = rnd.below(12);
  s.minor = rnd.chance(0.35);
  return s;
}

Song verse_chorus(const SongOptions& o, Random& rnd) {
  Song s = new_song(o, rnd);
  s.form_kind = o.form_kind;
  const bool classic = s.form_kind == FormKind::classic;
  // Any value from 0 up overrides the kind, so 0 forces a song without a rise; a negative one
  // leaves the choice to the kind.
  if (o.key_up_last >= 0)
    s.key_up_last = o.key_up_last;
  else if (classic)
    s.key_up_last = rnd.chance(0.25) ? 1 + rnd.below(2) : 0;
  else if (s.form_kind == FormKind::key_up)
    s.key_up_last = rnd.chance(0.7) ? 2 : 1;
  // A form from the options is played with its bar counts as they are, without the tempo
  // adjustment of `random_form`.
  Form form = o.form.empty() ? random_form(rnd, s.bpm, s.form_kind) : o.form;
  Composer comp(rnd, s.minor);
  Voices voices = choose_voices(rnd);

  auto pick = [&] { return progressions[size_t(rnd.below(int(progressions.size())))]; };
  std::map<std::string, Material> mats;
  auto verse_chords = pick();
  // A quarter of the songs begin with the verse's chords in the chorus, and the redraw that
  // follows may leave them equal. Such a chorus differs from the verse by tune, range and band
  // alone.
  auto chorus_chords = rnd.chance(0.25) ? verse_chords : pick();
  while (chorus_chords == verse_chords && rnd.chance(0.7)) chorus_chords = pick();
  mats["verse"] = comp.material(verse_chords, 0, 6, true, false);
  // The chorus lies higher than the verse, moves in longer notes and has the hook.
  mats["chorus"] = comp.material(chorus_chords, 3, 10, false, true);
  mats["pre"] = comp.material(pick(), 2, 8, true, false);
  mats["bridge"] = comp.material(pick(), 1, 8, false, false);
  mats["intro"] = comp.material(rnd.chance(0.5) ? chorus_chords : verse_chords, 0, 7, false, false);
  // Copied before the players are chosen, so the outro shares the intro's chords while its bass,
  // arpeggio and drums are drawn separately.
  mats["outro"] = mats["intro"];

  // References into a `std::map` stay valid as entries are added, so `verse`, `chorus` and the
  // others can be used down to the end.
  auto& verse = mats["verse"];
  verse.pad = rnd.chance(0.4);
  verse.level = 0.75;
  verse.drums = 2;
  auto& chorus = mats["chorus"];
  chorus.arp = rnd.chance(0.6);
  chorus.double_lead = rnd.chance(0.5);
  chorus.drums = 3;
  auto& pre = mats["pre"];
  pre.drums = 2;
  pre.level = 0.8;
  auto& bridge = mats["bridge"];
  bridge.drums = rnd.chance(0.5) ? 4 : 0;
  bridge.lead = rnd.chance(0.6);
  bridge.level = 0.7;
  for (const char* name : {"intro", "outro"}) {
    auto& m = mats[name];
    m.lead = false;
    m.bass = rnd.chance(0.5);
    m.arp = rnd.chance(0.5);
    m.drums = rnd.chance(0.5) ? 1 : 0;
    m.level = 0.6;
  }
  // Classic songs make none of the draws in this block, so changes here leave what their seeds
  // give untouched.
  if (!classic) {
    for (auto& [name, m] : mats) {
      m.same_each_time = true;
      // The map is walked in alphabetical order of labels, so a new label would shift the seeds of
      // those after it.
      m.variation_seed = rnd.next();
    }
    chorus.harmony = rnd.chance(0.6);
    verse.level = rnd.uniform(0.7, 0.9);
    // A pre-chorus builds up to the chorus: louder bar by bar, a fill into the chorus.
    pre.level = 0.9;
    pre.rise = 0.35;
    pre.fill = true;
    if (s.form_kind == FormKind::flat)
      // One band at one level: verse, pre-chorus and bridge played like the chorus, without
      // the chorus's crash and full kit.
      for (const char* name : {"verse", "pre", "bridge", "chorus"}) {
        auto& m = mats[name];
        m.level = 1;
        m.rise = 0;
        m.drums = 2;
        m.pad = true;
        m.lead = true;
        // Taking the chorus's own draws gives the verse, pre-chorus and bridge the same line-up,
        // which leaves tune and chords to tell them apart.
        m.arp = chorus.arp;
        m.double_lead = chorus.double_lead;
        m.harmony = chorus.harmony;
      }
  }
  // Half of the doubled last choruses start as a breakdown: the same tune over a thin band,
  // the full band joining for the last time round.
  const bool breakdown = s.form_kind == FormKind::last_double && rnd.chance(0.5);
  // Copied once the chorus is fully set up, variation seed included, so the thin version makes the
  // same note choices as the full one.
  Material thin = chorus;
  thin.drums = 1;
  thin.bass = false;
  thin.arp = false;
  thin.level = 0.75;

  double beat = 60.0 / s.bpm;
  int bars = 0;
  for (const auto& p : form) bars += p.second;
  // The 2.5 s beyond the last bar leave room for notes to ring out. The first classic form has 64
  // bars, 128 s at 120 bpm, so its mix is 130.5 s long.
  Mix mix(o.rate, bars * 4 * beat + 2.5);
  Renderer r{mix, rnd, comp, voices, beat, s.key};
  // The size of the form stands for "no chorus", and the test on it below then leaves the whole
  // song untransposed.
  size_t last_chorus = form.size();
  for (size_t i = form.size(); i-- > 0;)
    if (form[i].first == "chorus") {
      // In the first classic form the choruses are at 2, 4, 6 and 7: the search stops at 7 and the
      // walk back moves it to 6. A key-up song would stay at 7.
      last_chorus = i;
      // A run of choruses at the end rises as a whole, except where the rise is the kind's
      // point: there the last chorus rises from the one before it.
      if (s.form_kind != FormKind::key_up)
        while (last_chorus > 0 && form[last_chorus - 1].first == "chorus") --last_chorus;
      break;
    }
  std::map<std::string, int> seen;
  double t = 0;
  for (size_t i = 0; i < form.size(); ++i) {
    const auto& [label, n] = form[i];
    // The rise holds from that chorus to the end of the song, outro included.
    int transpose = i >= last_chorus && last_chorus < form.size() ? s.key_up_last : 0;
    double fade = label == "outro" ? 0.9 : 0;
    // Thins only the first of the final choruses, and only if another follows directly to bring
    // the band back.
    bool thin_here =
        breakdown && i == last_chorus && i + 1 < form.size() && form[i + 1].first == "chorus";
    // A label without a material makes `at` throw. The count passed on is that of earlier
    // occurrences, 0 for the first.
    r.section(thin_here ? thin : mats.at(label), t, n, seen[label]++, transpose, fade);
    double end = t + n * 4 * beat;
    // Parts meet without gaps and follow the exact beat grid; the timing shifts of single notes
    // and the ringing tail are not counted.
    s.parts.push_back({label, t, end});
    t = end;
  }
  mix.finish(rnd.uniform(-6, -1));
  s.samples = std::move(mix.samples());
  std::ostringstream d;
  // Other kinds put their traits before the form, as in "keyup, up 2: intro4 verse8 ..."; a
  // classic song is described by its form alone, even if it rises.
  if (!classic) {
    d << form_kind_name(s.form_kind);
    if (breakdown) d << ", breakdown";
    if (s.key_up_last) d << ", up " << s.key_up_last;
    d << ": ";
  }
  for (size_t i = 0; i < form.size(); ++i) d << (i ? " " : "") << form[i].first << form[i].second;
  s.description = d.str();
  return s;
}

Song through_composed(const SongOptions& o, Random& rnd) {
  Song s = new_song(o, rnd);
  Composer comp(rnd, s.minor);
  Voices voices = choose_voices(rnd);
  double beat = 60.0 / s.bpm;
  int sections = 6 + rnd.below(5);
  // A section lasts 32 beats, 16 s at 120 bpm, so 100 s gives 6 sections; the length is rounded
  // down, but never below two sections.
  if (o.seconds > 0) sections = std::max(2, static_cast<int>(o.seconds / (32 * beat)));
  Mix mix(o.rate, sections * 8 * 4 * beat + 2.5);
  double t = 0;
  int key = s.key;
  for (int k = 0; k < sections; ++k) {
    // Every bar its own chord and tune; keys wander between sections.
    std::vector<int> chords;
    for (int b = 0; b < 8; ++b) {
      int c;
      // Drawn again while it equals the chord before it, so the harmony changes at every bar
      // within a section.
      do c = rnd.below(7);
      while (!chords.empty() && c == chords.back());
      chords.push_back(c);
    }
    Material m = comp.material(chords, rnd.below(3), 6 + rnd.below(4), rnd.chance(0.5), false);
    m.chords = chords;
    int prev = 4;
    // Extends the tune from four bars to eight, one for each chord; otherwise the second half
    // would repeat the first.
    for (int b = 4; b < 8; ++b) m.tune.push_back(comp.bar(chords[size_t(b)], 0, 9, true, prev));
    m.pad = rnd.chance(0.7);
    m.arp = rnd.chance(0.4);
    m.bass = rnd.chance(0.8);
    // Full drums are left out: `section` opens them with a crash, and here it is called once for
    // each bar.
    m.drums = std::array<int, 4>{0, 1, 2, 4}[size_t(rnd.below(4))];
    m.level = rnd.uniform(0.6, 1.0);
    if (rnd.chance(0.5)) key = (key + (rnd.chance(0.5) ? 2 : 5)) % 12;
    // Eight bars of eight different tune bars, each bar in a key of its own, so that no run
    // of chords comes back anywhere in the piece, not even by chance.
    Material eight = m;
    for (int b = 0; b < 8; ++b) {
      Material one = eight;
      one.chords = {chords[size_t(b)]};
      one.tune = {eight.tune[size_t(b) % eight.tune.size()]};
      // The key belongs to the renderer, so each bar gets its own, while the mix and the voices
      // carry on through the piece.
      Renderer r{mix, rnd, comp, voices, beat, (key + rnd.below(12)) % 12};
      // Being a section's last bar as well as its first, each bar has an even chance of a fill in
      // the styles that have a snare.
      r.section(one, t + b * 4 * beat, 1, 0, 0, 0);
    }
    s.parts.push_back({"part", t, t + 8 * 4 * beat});
    t += 8 * 4 * beat;
  }
  mix.finish(rnd.uniform(-6, -1));
  s.samples = std::move(mix.samples());
  s.description = std::to_string(sections) + " parts, none repeated";
  return s;
}

}  // namespace

// Judged by the parts and not by the kind, so a verse-chorus song given a form without a chorus
// answers false.
bool Song::has_chorus() const {
  return std::any_of(parts.begin(), parts.end(), [](const Part& p) { return p.label == "chorus"; });
}

std::string kind_name(SongKind kind) {
  switch (kind) {
    case SongKind::verse_chorus:
      return "verse-chorus";
    case SongKind::through_composed:
      return "through-composed";
    case SongKind::speech:
      return "speech";
    case SongKind::noise:
      return "noise";
    case SongKind::silence:
      return "silence";
  }
  return "?";
}

namespace {
// Serves both directions of the conversion. A kind missing here would be printed as "?" and could
// not be chosen by name.
constexpr std::pair<FormKind, const char*> form_kind_names[] = {
    {FormKind::classic, "classic"},
    {FormKind::block, "block"},
    {FormKind::prechorus, "prechorus"},
    {FormKind::double_chorus, "double"},
    {FormKind::last_double, "lastdouble"},
    {FormKind::key_up, "keyup"},
    {FormKind::flat, "flat"},
};
}  // namespace

std::string form_kind_name(FormKind kind) {
  for (const auto& [k, name] : form_kind_names)
    if (k == kind) return name;
  return "?";
}

// Matches the exact spelling, case included. On false `kind` is left untouched, so the caller must
// not read it unless it was set before.
bool form_kind_from_name(const std::string& name, FormKind& kind) {
  for (const auto& [k, n] : form_kind_names)
    if (name == n) {
      kind = k;
      return true;
    }
  return false;
}

// The same options give the same song. Speech, noise and silence start their own sequence from the
// seed and take no notice of the tempo and form options.
Song make_song(const SongOptions& o) {
  Random rnd(o.seed);
  switch (o.kind) {
    case SongKind::verse_chorus:
      return verse_chorus(o, rnd);
    case SongKind::through_composed:
      return through_composed(o, rnd);
    case SongKind::speech:
      return make_speech(o.seed, o.rate, o.seconds);
    case SongKind::noise:
      return make_noise(o.seed, o.rate, o.seconds);
    case SongKind::silence:
      return make_silence(o.seed, o.rate, o.seconds);
  }
  // Reached only by a value outside the enumeration, which gives an empty song.
  return {};
}

}  // namespace recap::bench
