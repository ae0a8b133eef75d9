/*
 * Checks when each caption is on screen and what it says. subtitle_times turns clip durations and
 * the fade length into pairs of whole seconds, with the first clip's pair set apart when there is
 * an intro. neumaier_sum is the exact adding that such times depend on, and row_text builds a
 * caption from a sheet's row.
 */
#include "composition/subtitles.hpp"

#include <gtest/gtest.h>

#include "tests/support/support.hpp"

#include "composition/framing.hpp"

namespace recap::composition {
namespace {

using Pairs = std::vector<std::pair<int, int>>;

struct TimingCase {
  std::vector<double> durations;
  bool include_intro;
  Pairs intro;
  Pairs subs;
};

class SubtitleTimesTest : public testing::TestWithParam<TimingCase> {};

TEST_P(SubtitleTimesTest, EntriesFollowTheTimeline) {
  const TimingCase& c = GetParam();
  EntryTimes t = subtitle_times(c.durations, 1, c.include_intro);
  EXPECT_EQ(t.intro, c.intro);
  EXPECT_EQ(t.subs, c.subs);
}

// A caption runs from 1 second after its clip starts to 1 second before it ends, both cut down to
// whole seconds. The second clip of 15, 20.4, 12.2 spans 14 to 34.4, which gives (15, 33).
INSTANTIATE_TEST_SUITE_P(
    Cases, SubtitleTimesTest,
    testing::Values(TimingCase{{15, 20.4, 12.2}, false, {}, {{1, 14}, {15, 33}, {34, 44}}},
                    TimingCase{{15, 20.4, 12.2}, true, {{1, 14}}, {{15, 33}, {34, 44}}},
                    // a naive sum gives 29.999999999999996 here, and so (19, 29)
                    TimingCase{{10.1, 10.7, 12.2}, false, {}, {{1, 9}, {10, 18}, {19, 30}}},
                    TimingCase{{8}, true, {{1, 7}}, {}}, TimingCase{{8}, false, {}, {{1, 7}}},
                    TimingCase{{}, true, {}, {}}),
    [](const auto& i) {
      return recap::test::case_name(i.index,
                                    i.param.include_intro ? "with intro" : "without intro");
    });

// Adding 1.0 to 1e100 loses the 1.0 in a double, so a plain loop would return 0 in the last case.
TEST(NeumaierSum, CompensatesWhereANaiveSumLoses) {
  EXPECT_EQ(neumaier_sum({}), 0);
  EXPECT_EQ(neumaier_sum({9.1, 9.7, 11.2}), 30.0);
  EXPECT_EQ(neumaier_sum({1.0, 1e100, 1.0, -1e100}), 2.0);
}

xlsx::Sheet sheet(std::vector<xlsx::Cell> cells) { return xlsx::Sheet::from_cells("S", cells); }

TEST(RowText, JoinsDEFWithLineBreaks) {
  using xlsx::Cell;
  xlsx::Sheet ws = sheet({
      {2, 1, std::string("a")},
      {2, 4, std::string("One")},
      {2, 6, std::string("Three")},
      {3, 1, std::string("b")},
      {3, 5, std::string("Two")},
      {4, 1, std::string("c")},
      {4, 4, std::int64_t{7}},
      {4, 5, 7.0},
      {4, 6, std::int64_t{0}},
      {5, 1, std::string("d")},
      {6, 1, std::string("e")},
      {6, 4, std::string("")},
      {6, 5, false},
      {6, 6, std::string(" ")},
  });
  // E and F each bring a line break in front when filled, and nothing when empty. So the gap at E
  // leaves no blank line here, while an empty D below still leaves its break.
  EXPECT_EQ(row_text(ws, ws.cell(2, 1)), "One\nThree");
  EXPECT_EQ(row_text(ws, ws.cell(3, 1)), "\nTwo");
  // A whole number and a floating one keep their kinds in the text, and the 0 in F counts as
  // empty.
  EXPECT_EQ(row_text(ws, ws.cell(4, 1)), "7\n7.0");
  EXPECT_EQ(row_text(ws, ws.cell(5, 1)), "");
  // An empty string and false count as empty too, but a single space is text.
  EXPECT_EQ(row_text(ws, ws.cell(6, 1)), "\n ");
}

}  // namespace
}  // namespace recap::composition
