// The sections of a song and the groups of sections that repeat one another, with the
// figures a chorus would be judged by (for drawing and explaining the analysis).
#pragma once

#include <cstddef>
#include <vector>

#include "platform/chorus/chorus.hpp"
#include "platform/chorus/similarity.hpp"

namespace recap::chorus {

// Frames where the texture changes most, peaks `threshold_z` deviations over the mean at least
// `min_gap` frames apart; always starts with 0 and ends with the frame count.
std::vector<size_t> pick_boundaries(const std::vector<float>& novelty, size_t min_gap,
                                    double threshold_z);

// How well frames [a0, a1) repeat in [b0, b1) (a before b): the best mean similarity along a
// diagonal, the shorter stretch slid within the longer, over the key shifts.
float section_match(const SelfSimilarity& s, size_t a0, size_t a1, size_t b0, size_t b1);

struct Structure {
  std::vector<Section> sections;
  std::vector<Group> groups;
};

// Splits the song at `boundaries`, groups the sections and scores the groups. `loudness` (dB)
// and `tonality` (0..1) are per frame; the gates and weights are the window search's picture
// constants in `p`.
Structure find_structure(const SelfSimilarity& s, const std::vector<size_t>& boundaries,
                         const std::vector<float>& loudness, const std::vector<float>& tonality,
                         double frame_seconds, const Parameters& p);

}  // namespace recap::chorus
