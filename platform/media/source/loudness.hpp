// Loudness levelling of one clip's sound (EBU R128, measured with libebur128).
#pragma once

#include "platform/media/source/sound.hpp"

namespace recap::media {

struct Loudness {
  double integrated = 0;  // LUFS; -inf for silence or sound too short to measure
  double true_peak = 0;   // dBTP; -inf for silence
};

Loudness measure_loudness(const StereoBuffer& sound);

// Brings the sound to `target` LUFS integrated with a static gain, holds its peaks under the
// ceiling with a look-ahead limiter (re-measuring and repeating a few times, since limiting
// lowers the loudness), and, should the oversampled true peak still pass `ceiling` dBTP,
// lowers the whole clip by the excess. Silence (or sound too short to measure) is left as it
// is. Returns the loudness measured before.
Loudness normalize_loudness(StereoBuffer& sound, double target, double ceiling);

// Holds every sample's magnitude at or under `limit` (linear), lowering the gain smoothly
// over `attack` samples before a peak and letting it recover over about `release` samples.
void limit_peaks(StereoBuffer& sound, float limit, int attack, int release);

// The gain, sample by sample, that holds a mix's oversampled true peak at or under `ceiling`
// dBTP; empty when the mix is under it already. The gain falls in a straight line over 5 ms
// into each peak and rises back in a straight line over 50 ms after it, so it is 1 away
// from the peaks: where two levelled clips crossfade, their sum passes the ceiling only well
// inside the overlap, and the gain is back at 1 at its ends, where one clip sounds alone.
std::vector<float> peak_ride(const StereoBuffer& mix, double ceiling);

}  // namespace recap::media
