// Which conversion each kind of source's colours take on the way to the recap's BT.709, and
// what of them cannot be honoured.
#include "platform/media/picture/picture_colour.hpp"

#include <gtest/gtest.h>

namespace recap::test {
namespace {

using media::ColourPath;
using media::ColourTags;
using media::Size;

constexpr Size sd{640, 480}, pal{720, 576}, hd{1920, 1080}, hd720{1280, 720};

TEST(PlanColour, EachSourceTakesTheConversionItNeeds) {
  struct Case {
    const char* what;
    ColourTags tags;  // matrix, primaries, transfer, range
    Size size;
    bool rgb;
    ColourPath path;
    ColourTags resolved;
  };
  const Case cases[] = {
      // Untagged video: SD sizes are BT.601, HD sizes BT.709, as players take them.
      {"untagged HD", {2, 2, 2, 0}, hd, false, ColourPath::as_is, {1, 1, 1, 1}},
      {"untagged 720p", {2, 2, 2, 0}, hd720, false, ColourPath::as_is, {1, 1, 1, 1}},
      {"untagged SD", {2, 2, 2, 0}, sd, false, ColourPath::matrix, {6, 6, 1, 1}},
      {"untagged PAL", {2, 2, 2, 0}, pal, false, ColourPath::matrix, {6, 5, 1, 1}},
      {"BT.709 SD", {1, 1, 1, 1}, sd, false, ColourPath::as_is, {1, 1, 1, 1}},
      {"BT.709 full range", {1, 1, 1, 2}, hd, false, ColourPath::as_is, {1, 1, 1, 2}},
      {"BT.601 HD", {6, 6, 6, 1}, hd, false, ColourPath::matrix, {6, 6, 6, 1}},
      {"PAL tags", {5, 5, 5, 1}, pal, false, ColourPath::matrix, {5, 5, 5, 1}},
      {"SMPTE 240M", {7, 7, 7, 1}, hd, false, ColourPath::matrix, {7, 7, 7, 1}},
      // The SD primaries are shown as they are (players do not map them on an SDR screen).
      {"BT.709 matrix, SD primaries", {1, 6, 6, 1}, hd, false, ColourPath::as_is, {1, 6, 6, 1}},
      {"BT.2020 SDR", {9, 9, 14, 1}, hd, false, ColourPath::gamut, {9, 9, 14, 1}},
      {"Display P3", {1, 12, 13, 1}, hd, false, ColourPath::gamut, {1, 12, 13, 1}},
      {"linear light", {1, 1, 8, 1}, hd, false, ColourPath::gamut, {1, 1, 8, 1}},
      {"HLG", {9, 9, 18, 1}, hd, false, ColourPath::tone_map, {9, 9, 18, 1}},
      {"PQ", {9, 9, 16, 1}, hd, false, ColourPath::tone_map, {9, 9, 16, 1}},
      {"PQ without primaries", {9, 2, 16, 0}, hd, false, ColourPath::tone_map, {9, 9, 16, 1}},
      // RGB pictures are made BT.709 by the scaler itself.
      {"RGB", {0, 2, 2, 2}, sd, true, ColourPath::as_is, {2, 2, 2, 0}},
  };
  for (const Case& c : cases) {
    media::ColourPlan plan = media::plan_colour(c.tags, c.size, c.rgb);
    EXPECT_EQ(plan.path, c.path) << c.what;
    EXPECT_EQ(plan.source, c.resolved) << c.what;
    EXPECT_EQ(plan.problem, "") << c.what;
  }
}

TEST(PlanColour, TagsItDoesNotKnowAreSaidAndReadAsBt709) {
  struct Case {
    ColourTags tags;
    const char* said;
  };
  const Case cases[] = {
      {{11, 1, 1, 1}, "colour matrix (number 11)"},
      {{1, 3, 1, 1}, "colour primaries (number 3)"},
      {{1, 1, 17, 1}, "transfer curve (number 17)"},
  };
  for (const Case& c : cases) {
    media::ColourPlan plan = media::plan_colour(c.tags, hd, false);
    EXPECT_NE(plan.problem.find(c.said), std::string::npos) << plan.problem;
    EXPECT_EQ(plan.path, ColourPath::as_is) << c.said;
    EXPECT_EQ(plan.source, (ColourTags{1, 1, 1, 1})) << c.said;
  }
}

}  // namespace
}  // namespace recap::test
