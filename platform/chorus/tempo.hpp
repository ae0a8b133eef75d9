// The pulse of a song from its onset strength: tempo by autocorrelation, beat phase by a comb.
#pragma once

#include <vector>

#include "platform/chorus/chorus.hpp"

namespace recap::chorus {

// The tempi looked for (bpm) and the prior that favours tempi near `prior_bpm`, its width in
// octaves.
struct TempoPrior {
  double min_bpm = 50;
  double max_bpm = 200;
  double prior_bpm = 120;
  double prior_octaves = 0.9;
};

// Estimates period, phase and clarity from onset strengths taken every `hop_seconds`. The
// downbeat is left at the phase; the sections decide which beat starts a bar.
Beat estimate_beat(const std::vector<float>& onset, double hop_seconds, const TempoPrior& t = {});

// The phase (seconds, in [0, period)) of the beat grid that best fits the onsets between
// `from` and `to` seconds, for a known period.
double local_phase(const std::vector<float>& onset, double hop_seconds, double period, double from,
                   double to);

// Whether the accents of the onsets recur more every three beats than every four (the
// autocorrelation of the onset strengths, mean removed, at those lags): a piece in three.
bool accents_in_threes(const std::vector<float>& onset, double hop_seconds, double period);

}  // namespace recap::chorus
