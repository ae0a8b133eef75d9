// Where a chorus comes in: at a rise in level, placed where a build-up ends.
#pragma once

#include "platform/chorus/features.hpp"

namespace recap::chorus {

// How a rise is measured: seconds of level compared before and after a point, and how a
// build-up is followed (a rise within `settle_share` of the largest counts as as large, up to
// `settle_reach` seconds after it).
struct RiseSearch {
  double before = 3.0;
  double after = 3.0;
  double settle_share = 0.05;
  double settle_reach = 2.5;
  // What came before the first sample is unknown: a rise measured against it counts only where
  // no point whose level before lies wholly inside the file rises enough.
  bool inside_first = false;
};

// The chorus usually enters with a jump in level (fuller band, a cymbal).
struct Rise {
  double largest = 0;    // seconds: where the level rises most
  double settled = 0;    // seconds: where that rise ends (see below)
  bool reached = false;  // whether the rise reached the minimum asked for
};

// The largest rise in loudness between `from` and `to` seconds (a rise in brightness, in dB,
// counting `brightness` times), and where it settles; `reached` when it is at least `min_rise` dB.
Rise find_rise(const Features& f, const RiseSearch& search, double from, double to, double min_rise,
               double brightness);

}  // namespace recap::chorus
