// The two searches behind analyze(): the families of repeated segments on beats, and the older
// search of fixed windows of seconds.
#pragma once

#include "platform/chorus/chorus.hpp"

namespace recap::chorus {

// Beats -> features per beat -> one similarity matrix with the song's own threshold ->
// families of repeated segments -> the split of a repeated block -> the start that all the
// occurrences agree on, at the entry -> `none` or a time.
Analysis analyze_families(const Sound& sound, const Parameters& p);

// Fixed windows of seconds followed along the diagonals, the first plateau of their score.
Analysis analyze_windows(const Sound& sound, const Parameters& p);

}  // namespace recap::chorus
