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

struct Parameters {
  Method method = Method::windows;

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
  // Beats in a bar. Source: musical unit (common time).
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
  // three notes of a triad hold most of a chord's energy (calibrated on generated noise).
  double min_tonality = 0.45;

  // The entry: the chorus comes in with a rise in level, measured over this many seconds before
  // and after a point, of at least this many dB; a build-up keeps the rise within this share of
  // its largest value until the voice comes in. Source: the entry detection of the older search
  // (calibrated on generated songs, checked on the recordings).
  double rise_seconds = 3.0;
  double min_rise_db = 1.5;
  double settle_share = 0.05;
};

// One overridable constant: its name, unit and what it sets.
struct ParameterInfo {
  std::string name;
  std::string unit;
  std::string source;
};

// The constants that can be overridden, in the order of the structure.
std::vector<ParameterInfo> parameter_list();

// Sets the constant `name` to `value` ("families" or "windows" for `method`; a list of integers
// separated by commas for `segment_beats`). Throws std::invalid_argument naming the constant
// and what was expected when the name is unknown or the value does not fit.
void set_parameter(Parameters& p, const std::string& name, const std::string& value);

}  // namespace recap::chorus
