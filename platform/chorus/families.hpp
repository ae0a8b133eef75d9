// Repeated segments of a song on its beats: one similarity matrix whose threshold is set per
// song, and for a segment the family of all the places where it comes back, found as the best
// set of non-overlapping paths through the matrix.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/chorus/parameters.hpp"
#include "platform/chorus/similarity.hpp"

namespace recap::chorus {

// Beat-by-beat similarity: `raw` in [0, 1], the best over the key shifts, averaged along the
// diagonals; `kept` the same after the song's own threshold (the kept cells rescaled to [0, 1],
// the others at the penalty). Row-major, n x n.
struct BeatMatrix {
  size_t n = 0;
  std::vector<float> raw;
  std::vector<float> kept;
  float threshold = 0;  // the raw value from which a cell is kept
  float span = 1;       // the raw values from the threshold to the top
  float raw_at(size_t i, size_t j) const { return raw[i * n + j]; }
  float kept_at(size_t i, size_t j) const { return kept[i * n + j]; }
};

// The likeness of every two beats, the best over the key shifts; n x n, row-major, symmetric.
std::vector<float> best_over_shifts(const SelfSimilarity& s);

// The matrix of the beats whose likeness is `best` (from best_over_shifts). With `standard`, its
// threshold and span are used instead of this matrix's own: the song with its bars shuffled is
// judged by the song's standard of "alike".
BeatMatrix beat_matrix(const std::vector<float>& best, size_t n, const Parameters& p,
                       const BeatMatrix* standard = nullptr);
inline BeatMatrix beat_matrix(const SelfSimilarity& s, const Parameters& p) {
  return beat_matrix(best_over_shifts(s), s.size(), p);
}

// One place where a segment comes back: the beats [start, end) it spans, its path through the
// matrix (the row of each of the segment's beats it passes), and its mean kept similarity.
struct Occurrence {
  size_t start = 0, end = 0;
  std::vector<size_t> rows;  // per beat of the segment, the row where the path is
  double similarity = 0;
  bool self = false;  // the segment itself
};

// A segment [start, start + length) beats and its occurrences in time order, itself included.
// `measure` grows with each occurrence and with the log of the segment's duration.
struct Family {
  size_t start = 0, length = 0;
  std::vector<Occurrence> occurrences;
  double measure = 0;
  size_t count() const { return occurrences.size(); }
};

// The family of one segment. `beats` gives the time of each beat (one more than the matrix's
// rows: the end of the last).
Family family_of(const BeatMatrix& m, const std::vector<double>& beats, size_t start, size_t length,
                 const Parameters& p);

// The best family of every segment length and start (starts every `start_step` beats), those
// with at least two occurrences, best first; a family whose segment lies mostly inside an
// occurrence of a better one is left out. At most `limit`.
std::vector<Family> best_families(const BeatMatrix& m, const std::vector<double>& beats,
                                  const Parameters& p, size_t start_step, size_t limit);

}  // namespace recap::chorus
