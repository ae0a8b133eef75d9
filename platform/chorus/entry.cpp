#include "platform/chorus/entry.hpp"

#include <algorithm>
#include <cmath>

namespace recap::chorus {

Rise find_rise(const Features& f, const RiseSearch& search, double from, double to, double min_rise,
               double brightness) {
  const auto& db = f.hop_loudness;
  double hop = f.hop_seconds;
  long n = static_cast<long>(db.size());
  long before = std::lround(search.before / hop), after = std::lround(search.after / hop);
  std::vector<double> prefix(db.size() + 1, 0.0);
  for (size_t i = 0; i < db.size(); ++i) prefix[i + 1] = prefix[i] + std::pow(10.0, db[i] / 10);
  // Before the file begins there is silence: a chorus that opens the song rises from there.
  auto level = [&](long a, long b) {
    a = std::clamp(a, 0L, n), b = std::clamp(b, 0L, n);
    return b > a ? 10 * std::log10((prefix[b] - prefix[a]) / double(b - a) + 1e-12) : -120.0;
  };
  std::vector<double> prefix_bright(db.size() + 1, 0.0);
  for (size_t i = 0; i < db.size(); ++i)
    prefix_bright[i + 1] = prefix_bright[i] + std::clamp(double(f.hop_brightness[i]), -40.0, 10.0);
  auto bright = [&](long a, long b) {
    a = std::clamp(a, 0L, n), b = std::clamp(b, 0L, n);
    return b > a ? (prefix_bright[b] - prefix_bright[a]) / double(b - a) : -40.0;
  };
  auto rise_at = [&](long u) {
    double r = std::clamp(level(u, u + after) - level(u - before, u), -6.0, 12.0);
    if (brightness > 0)
      r += brightness * std::clamp(bright(u, u + after) - bright(u - before, u), -6.0, 6.0);
    return r;
  };
  long lo = std::max(0L, std::lround(from / hop)), hi = std::min(n - after, std::lround(to / hop));
  long best = lo;
  double best_rise = -1e9;
  auto search_from = [&](long start) {
    best = start, best_rise = -1e9;
    for (long u = start; u <= hi; ++u) {
      double rise = rise_at(u);
      if (rise > best_rise) best_rise = rise, best = u;
    }
  };
  search_from(search.inside_first ? std::max(lo, before) : lo);
  if (search.inside_first && best_rise < min_rise && lo < before) search_from(lo);
  if (best_rise < min_rise) return {from, from, false};
  // A build-up (a fill, a crescendo) raises the level over a few seconds, and the rise measured
  // over seconds either side stays near its top all along; the voice comes in where the build-up
  // ends, at the last point that rises nearly as much.
  long last = best;
  for (long u = best + 1; u <= std::min(n - after, best + std::lround(search.settle_reach / hop));
       ++u)
    if (rise_at(u) >= best_rise - search.settle_share * std::abs(best_rise)) last = u;
  return {double(best) * hop, double(last) * hop, true};
}

}  // namespace recap::chorus
