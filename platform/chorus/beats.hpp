// The beats of a song, tracked through tempo changes on the finder's own onset envelope, and
// K-weighted loudness at those beats.
#pragma once

#include <vector>

#include "platform/chorus/chorus.hpp"

namespace recap::chorus {

// Beat times in seconds, in order; empty when the sound is too short or silent.
std::vector<double> track_beats(const Sound& sound);

// Mean K-weighted loudness (LUFS) of each stretch between consecutive `beats`; one fewer value
// than beats. Stretches shorter than the loudness meter's 400 ms window are measured over the
// 400 ms that end with them.
std::vector<double> beat_loudness(const Sound& sound, const std::vector<double>& beats);

}  // namespace recap::chorus
