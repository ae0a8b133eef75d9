// How alike the frames of a song are to one another, with pitch compared under key shifts so
// that a repeat a semitone or two higher still matches.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace recap::chorus {

using Chroma = std::array<float, 12>;

// Key shifts tried: the later of two frames may lie this many semitones higher.
inline constexpr std::array<int, 3> key_shifts = {0, 1, 2};

// Cosine of two chroma vectors after moving `later` down by `shift` semitones.
float chroma_match(const Chroma& earlier, const Chroma& later, int shift);

// Chroma scaled to unit length; a frame with no pitch energy stays zero.
Chroma unit(const Chroma& c);

// The share of a frame's pitch energy in its three strongest pitch classes, 0..1 (0 for no
// pitch energy): noise spreads its energy over all twelve, chords gather it in a few.
float tonality(const Chroma& c);

// Frame-by-frame similarity in [0, 1], one matrix per key shift. For the shifted matrices only
// entries with the row before the column (earlier, later) are meaningful.
class SelfSimilarity {
 public:
  // `pitch_weight` (0..1) is the share of pitch in the likeness, the rest timbre's.
  SelfSimilarity(const std::vector<Chroma>& chroma, const std::vector<std::vector<float>>& timbre,
                 const std::vector<bool>& voiced, float pitch_weight = 0.65f);
  size_t size() const { return n_; }
  float at(size_t shift_index, size_t i, size_t j) const { return m_[shift_index][i * n_ + j]; }
  const std::vector<float>& plain() const { return m_[0]; }
  // Pitch alone: the correlation of frame i's chroma with frame j's moved down by the shift.
  float pitch_at(size_t shift_index, size_t i, size_t j) const;

 private:
  size_t n_;
  std::array<std::vector<float>, key_shifts.size()> m_;
  std::vector<Chroma> chroma_;   // unit length
  std::vector<Chroma> centred_;  // less its mean, unit length: likeness as a correlation
};

// Change of texture at each frame: a checkerboard kernel of `half` frames slid along the
// diagonal of the plain similarity.
std::vector<float> novelty(const SelfSimilarity& s, int half);

}  // namespace recap::chorus
