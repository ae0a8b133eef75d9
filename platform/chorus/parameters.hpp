// Every constant of the chorus finder, in one place, with its unit and where its value comes
// from. The tools override one for a run by name (`--param NAME=VALUE`), so that a benchmark can
// move a constant without rebuilding.
#pragma once

#include <string>
#include <vector>

namespace recap::chorus {

// Which search decides the chorus: the repeated-section families on beats, or the older search
// of fixed windows of seconds (kept for comparison while the families are developed).
enum class Method { families, windows };

// The window search: fixed windows of seconds compared with their returns along the diagonals of
// a frame similarity, a score per window, the chorus at the score's first plateau, its start at
// the rise in level where it comes in. "Generated" means calibrated on the generated benchmark
// songs (bench/chorus); "recordings, step N" means set in answer to the real recordings at that
// step of bench/chorus/LOG.md.
struct WindowSearch {
  // The pulse: tempi looked for, bpm, and the prior that favours tempi near prior_bpm, with a
  // width in octaves. Source: musical (the range of song tempi; 120 bpm as the beat tracker's).
  double tempo_min_bpm = 50.0;
  double tempo_max_bpm = 200.0;
  double tempo_prior_bpm = 120.0;
  double tempo_prior_octaves = 0.9;
  // Frames. Hops of the features pooled into a frame (8 hops of 46 ms, about 0.37 s), and the
  // most frames a song gets (longer pieces get longer frames). Source: generated (resolution
  // against time).
  int hops_per_frame = 8;
  int max_frames = 2400;
  // Half-width of the texture-change kernel, s. Source: generated (step 2).
  double novelty_half_seconds = 8.0;
  // Windows and their returns. The stretch compared with its returns, s; closer returns than
  // min_lag_seconds are the section's own loop. Source: generated (step 5).
  double window_seconds = 10.0;
  double min_lag_seconds = 20.0;
  // A window and a return at least this alike (0..1); the returns this much more alike than the
  // window is to the rest of the song. Source: generated (steps 5-8).
  double repeat_similarity = 0.72;
  double min_contrast = 0.10;
  // The returns are alike in their notes too, by correlation of chroma (0..1), and more than
  // any two far-apart places of the song. Source: generated (step 6-8); lowered from 0.5 on the
  // recordings in step 14.
  double min_pitch_match = 0.4;
  // The window score: occurrences counted up to max_count, plus these weights times loudness
  // (per dB over the song's loud parts), position (0..1 in the song) and contrast. Source:
  // generated (steps 5-6).
  int max_count = 4;
  double loudness_weight = 0.4;
  double position_weight = 1.5;
  double contrast_weight = 2.0;
  // The plateau: windows whose smoothed score comes within this of the best are chorus too;
  // the score is smoothed over 1/smooth_part of a window either side, and a plateau lasts at
  // least 1/run_part of a window. Source: generated (step 5).
  double plateau_margin = 1.0;
  int smooth_part = 5;
  int run_part = 3;
  // How long the first return stays alike, which the strophe test of the refrain split asks:
  // likeness that keeps a return going, 0..1. Source: generated (step 5), in the answer since
  // step 46.
  double run_similarity = 0.7;
  // A plateau that begins this near the first sound opens the song, s. Source: generated (step 5).
  double opening_seconds = 5.0;
  // The entry on the plain plateau: looked for from 1 s before its edge to this share of a window
  // after it; without a rise in level, the strongest change of texture within this many seconds
  // either side of the edge. Source: generated (steps 5, 10).
  double rise_reach = 0.8;
  double change_seconds = 6.0;
  // The local beat phase is fitted over this many seconds either side of a start; a bar-line
  // snap farther than this share of a bar falls back to the nearest beat. Source: generated.
  double phase_seconds = 6.0;
  double bar_snap_share = 0.6;
  // A start on a change of texture goes to the nearest line of a phrase of this many bars,
  // counted from the first bar line at or after the first sound, when that lies at most a bar
  // away. Source: musical (four-bar phrases), step 67.
  bool phrase_snap = true;
  int phrase_bars = 4;
  // No phrase line where the onsets' accents recur more every three beats than every four: a
  // bar of that piece is no four beats. Source: musical (metre from the accents), step 68.
  bool phrase_metre = true;

  // The faithful plateau (step 13): the score with the returns' contrast counted this much more,
  // and its margin as a share of how far the best score stands above the median one. Source:
  // recordings, step 13.
  double faithful_contrast_weight = 4.0;
  double faithful_margin = 0.4;
  // A move to the chorus lies this many seconds past the plain edge at least, and at most; a
  // plain edge within move_min of the best window's first occurrence found the chorus already
  // (step 16). Source: recordings, steps 13 and 16.
  double move_min = 4.0;
  double move_max = 45.0;
  // The lift of the sound: seconds before a point compared with the seconds after it, with a dB
  // of brightness counting as lift_brightness dB of level. Source: recordings, step 13.
  double lift_before = 12.0;
  double lift_after = 8.0;
  double lift_brightness = 0.5;
  // The faithful plateau's start, and the best window's first occurrence well before the plain
  // edge (step 15), must lift the sound this much, dB; the faithful plateau's entry is looked for
  // from entry_before to entry_after seconds around it, on level, else on level and brightness
  // counting entry_brightness. Source: recordings, steps 13, 15 and 18 (entry_before was 6).
  double min_lift_db = 0.5;
  double entry_before = 4.0;
  double entry_after = 6.0;
  double entry_brightness = 1.0;
  // No move when the plain answer stands this far from the median faithful score to its top.
  // Source: recordings, step 14.
  double faithful_already = 0.5;
  // The first return of the faithful plateau's best window must lift the sound this much, dB;
  // its entry is looked for in the lead_reach seconds before it. Source: recordings, step 14.
  double lead_lift_db = 0.7;
  double lead_reach = 8.0;
  // Of the faithful plateau's start and its best window's first return, the one where the sound
  // lifts more (else the plateau's first). Source: recordings, step 18.
  bool larger_lift = true;
  // The pitch gate is asked of the windows in order of score (else of the best only). Source:
  // recordings (the Opus copy), step 19.
  bool gate_in_order = true;
  // Whether the chorus lies elsewhere is judged at the largest rise, not where it settles.
  // Source: recordings (copies of one), step 20.
  bool judge_at_largest = true;
  // A plateau from the first note over a whole strophe (its first return stays alike for the
  // strophe less a window) is verse and refrain: the answer moves to the refrain, after the
  // change of texture that the first two strophes agree on, with verse and refrain each at least
  // strophe_middle of the strophe; unless the verse is the louder part (the song opens with its
  // chorus). Source: musical (verse-refrain form; refrains of 8-16 bars in strophes of 16-32),
  // step 46.
  bool strophe_split = true;
  double strophe_middle = 0.25;
  // A rise against the time before the file (taken as silence) decides the entry only where no
  // rise inside the file is large enough. Source: what a file is (cut from a longer one), step 72.
  bool rise_inside_first = true;
  // The strophe of the refrain split is counted at the return whose likeness runs longest, not
  // at the first. Source: verse-refrain form (a strophe comes back whole), step 75.
  bool strophe_longest_return = true;
  // Where the bars are of four, the refrain split's boundary lies within half a bar of a phrase
  // line of the strophe. Source: musical (whole phrases of verse and refrain), step 76.
  bool refrain_on_phrase = true;
  // The refrain split is also asked where the plateau begins less than phrase_bars bars after
  // the first sound: inside an introduction. Source: musical (an introduction of a phrase),
  // step 77.
  bool strophe_in_phrase = true;
  // The phrase grid begins at the first bar line at or after the first sound less half a beat:
  // a song that begins on a bar line has it estimated up to a frame before its first note.
  // Source: musical (half a beat), step 80.
  bool bar_at_sound = true;
  // The move to the best window's first occurrence is made only where its lift_before span lies
  // after the first sound. Source: what a file is (cut from a longer one), step 85.
  bool lift_inside = true;
  // Where the plateau opens the song and its first rise_seconds sound at least at the chosen
  // window's level less min_rise_db, the entry is the first sound. Source: what a file is (cut
  // inside its chorus, or a cold open), step 90.
  bool open_at_level = true;

  // The picture only (sections at changes of texture, grouped; they do not decide the answer):
  // novelty peaks this many deviations over the mean, sections at least this far apart (s),
  // sections this alike in one group, halves shorter than this merged; a group qualifies as a
  // chorus when at least two members are this long, this alike, this much more alike than the
  // rest; its score weights per dB, position and contrast. Source: generated (steps 1-2).
  double section_boundary_z = 0.5;
  double section_gap_seconds = 4.0;
  double group_similarity = 0.80;
  double group_half_seconds = 11.0;
  double group_min_seconds = 9.0;
  double group_min_similarity = 0.80;
  double group_min_contrast = 0.08;
  double group_loudness_weight = 0.25;
  double group_position_weight = 1.5;
  double group_contrast_weight = 2.0;
};

struct Parameters {
  Method method = Method::windows;

  // Sound. Quieter than silence_db everywhere: nothing to find; a frame this far below the
  // song's peak is silence. Source: generated (both searches).
  double silence_db = -60.0;
  double quiet_below_peak_db = 45.0;

  // Similarity. Pitch carries melody and harmony, timbre tells a sparse verse from a full chorus
  // on the same chords; share of pitch in the similarity, 0..1. Source: fitted on generated
  // songs in earlier work (the one free weight; not fitted on real songs).
  double pitch_weight = 0.65;
  // Paths are enhanced by averaging along the diagonal, beats. Source: two bars (a musical unit).
  int smooth_beats = 8;
  // Share of the cells of the similarity matrix kept as "alike", 0..1. Source: the relative
  // threshold of the thumbnailing literature (top 15 %).
  double kept_share = 0.15;
  // Value of a cell that is not kept, so that a path through it pays. Source: the same literature.
  double penalty = -2.0;

  // Segments. Lengths tried, beats: 4, 6, 8, 12, 16 and 20 bars (musical units), each kept within
  // the chorus lengths of the chorus-detection literature, seconds.
  std::vector<int> segment_beats = {16, 24, 32, 48, 64, 80};
  double min_segment_seconds = 7.7;
  double max_segment_seconds = 40.0;
  // A repeat plays at nearly the tempo of what it repeats: an occurrence spans the segment's
  // length within this share, 0..1. Source: musical (a repeat is not played at another tempo).
  double length_tolerance = 0.25;
  // The family measure grows with the log of the segment's duration over this, seconds. Source:
  // the chorus-detection literature (Goto's measure).
  double reference_seconds = 1.4;

  // Boundaries. Half-width of the novelty kernel, beats. Source: two bars (8 beats), Foote's
  // checkerboard on beat frames.
  int novelty_half_beats = 8;
  // Beats in a bar. Source: musical unit (common time). Both searches.
  int bar_beats = 4;
  // A block is split only where its occurrences agree on a boundary this strong, in the song's
  // standard deviations of the boundary evidence. Source: per-song statistic (one deviation).
  double boundary_z = 1.0;

  // "No chorus": the best family must stand above what the song gives with its bars shuffled
  // (which destroys repetition and keeps texture); the share of the shuffles it must beat, and
  // how many (twenty, so that a 95 % level is one of them). Source: per-song statistic.
  double null_level = 0.95;
  int null_shuffles = 20;
  // Chords, not noise: share of pitch energy in the three strongest pitch classes, 0..1. Source:
  // three notes of a triad hold most of a chord's energy (calibrated on generated noise). Both
  // searches.
  double min_tonality = 0.45;

  // The entry: the chorus comes in with a rise in level, measured over this many seconds before
  // and after a point, of at least this many dB; a build-up keeps the rise within this share of
  // its largest value until the voice comes in, for up to one rise_seconds after it (step 94).
  // Source: the entry detection of the older search (calibrated on generated songs, checked on
  // the recordings).
  double rise_seconds = 3.0;
  double min_rise_db = 1.5;
  double settle_share = 0.05;

  // The window search's own constants.
  WindowSearch window;
};

// One overridable constant: its name, its value when not overridden, its unit and where that
// value comes from.
struct ParameterInfo {
  std::string name;
  std::string unit;
  std::string source;
  std::string value;
};

// The constants that can be overridden, in the order of the structure.
std::vector<ParameterInfo> parameter_list();

// Sets the constant `name` to `value` ("families" or "windows" for `method`; a list of integers
// separated by commas for `segment_beats`; "on" or "off" for a switch). Throws
// std::invalid_argument naming the constant and what was expected when the name is unknown or the
// value does not fit.
void set_parameter(Parameters& p, const std::string& name, const std::string& value);

}  // namespace recap::chorus
