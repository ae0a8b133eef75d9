// Which stretches of a song come back later, found window by window along the diagonals of
// the self-similarity, and the window most likely to open the chorus.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/chorus/parameters.hpp"
#include "platform/chorus/similarity.hpp"

namespace recap::chorus {

// How many of the best windows, one per place, the search keeps for the explanation.
constexpr size_t candidate_count = 5;

// A window of the song and the other places where it comes back.
struct Repeat {
  size_t start = 0;                 // frame
  std::vector<size_t> occurrences;  // frames, itself included, in time order
  double match = 0;                 // mean similarity of the repeats to the window
  double contrast = 0;              // match minus the window's typical similarity
  double loudness = 0;              // dB relative to the loud parts of the song
  double position = 0;              // mean of the occurrences, 0..1
  double tonality = 0;
  double pitch_match = 0;    // mean chroma likeness of the occurrences to one another
  size_t repeat_frames = 0;  // longest run of likeness between the first and a return
  size_t repeat_lag = 0;     // frames from the first to that return
  double score = 0;
  bool qualifies = false;
};

struct RepeatSearch {
  size_t window = 0;             // frames
  std::vector<Repeat> by_start;  // one per window start
  std::optional<size_t> best;    // index into by_start
  double pitch_typical = 0;      // pitch likeness of any two far-apart frames
  // The first stretch of windows nearly as good as the best.
  size_t region_start = 0, region_end = 0;
  // The same when the faithfulness of the returns counts for more and "nearly as good" follows
  // the spread of the scores: in a recording, verse and chorus come back together and score
  // alike, but the chorus comes back with the same words and so more faithfully.
  size_t faithful_start = 0, faithful_end = 0;
  size_t faithful_lead = 0;            // its best window
  std::vector<double> faithful_score;  // per window start, smoothed
  double faithful_top = 0, faithful_median = 0;
  // The best qualifying windows, one per place, best first (at most `candidate_count`).
  std::vector<size_t> candidates;
};

// Looks at every window of `window` frames. `loudness` (dB) and `tonality` are per frame;
// repeats closer than `min_lag` frames are the window's own loop, not a return. The gates and
// weights are the window search's constants in `p`.
RepeatSearch find_repeats(const SelfSimilarity& s, const std::vector<float>& loudness,
                          const std::vector<float>& tonality, size_t window, size_t min_lag,
                          const Parameters& p);

}  // namespace recap::chorus
