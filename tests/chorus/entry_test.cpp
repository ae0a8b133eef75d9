// Where a chorus comes in: the largest rise in level, and what the time before the file counts as.
#include <gtest/gtest.h>

#include <vector>

#include "platform/chorus/entry.hpp"

namespace recap::chorus {
namespace {

constexpr double hop = 0.05;

// A level per hop: `steps` are (seconds, dB) from which the level holds, silence before the first.
Features levels(double seconds, const std::vector<std::pair<double, float>>& steps) {
  Features f;
  f.hop_seconds = hop;
  auto n = static_cast<size_t>(seconds / hop);
  f.hop_loudness.assign(n, -120.f);
  f.hop_brightness.assign(n, 0.f);
  for (size_t i = 0; i < n; ++i)
    for (const auto& [from, db] : steps)
      if (double(i) * hop >= from - 1e-9) f.hop_loudness[i] = db;
  return f;
}

struct RiseCase {
  const char* name;
  std::vector<std::pair<double, float>> steps;
  bool inside_first;
  double expected;  // seconds
};

TEST(FindRise, ARiseFromBeforeTheFileDecidesOnlyWhereNoneIsFoundInsideIt) {
  const std::vector<RiseCase> cases = {
      // A file cut from a longer recording: full level from the first sample, the chorus 4 s in.
      {"cut file, inner entry", {{0, -12.f}, {4, -6.f}}, true, 4.0},
      {"cut file, before the file as silence", {{0, -12.f}, {4, -6.f}}, false, 0.0},
      // A file that opens with its chorus and holds its level: the first sound is the entry.
      {"opens with its chorus", {{0, -6.f}}, true, 0.0},
      // A small swell inside the file is not an entry; the rise from silence is.
      {"a swell below the minimum", {{0, -8.f}, {4, -7.f}}, true, 0.0},
  };
  const RiseSearch base{3.0, 3.0, 0.05, 0.0};
  for (const auto& c : cases) {
    Features f = levels(20, c.steps);
    RiseSearch s = base;
    s.inside_first = c.inside_first;
    Rise r = find_rise(f, s, -1.0, 8.0, 1.5, 0);
    EXPECT_TRUE(r.reached) << c.name;
    EXPECT_NEAR(r.largest, c.expected, hop + 1e-9) << c.name;
  }
}

}  // namespace
}  // namespace recap::chorus
