#include "selection/time_text.hpp"

#include <gtest/gtest.h>

#include "tests/support/support.hpp"

namespace recap::selection {
namespace {

struct TimeCase {
  const char* text;
  std::optional<double> seconds;
};

class TimeTextTest : public testing::TestWithParam<TimeCase> {};

TEST_P(TimeTextTest, ReadsOrRefuses) {
  const TimeCase& c = GetParam();
  auto got = parse_time_text(c.text);
  ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.text;
  if (c.seconds) {
    EXPECT_DOUBLE_EQ(*got, *c.seconds) << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TimeTextTest,
    testing::Values(
        // decimal seconds, as integers and doubles reach the cut
        TimeCase{"0", 0.0}, TimeCase{"62.5", 62.5}, TimeCase{"90", 90.0}, TimeCase{"7.0", 7.0},
        TimeCase{"2.5e-05", 2.5e-05}, TimeCase{"1e+16", 1e16}, TimeCase{".5", 0.5},
        // clock forms: mm:ss, h:mm:ss, hh:mm:ss.ffffff, times of day and durations
        TimeCase{"1:02", 62.0}, TimeCase{"01:02", 62.0}, TimeCase{"0:01:02", 62.0},
        TimeCase{"00:01:02", 62.0}, TimeCase{"00:01:02.500000", 62.5}, TimeCase{"1:00:00", 3600.0},
        TimeCase{"12:34.25", 754.25},
        // not times: empty cell, booleans, dates, out-of-range fields, junk
        TimeCase{"", std::nullopt}, TimeCase{"None", std::nullopt}, TimeCase{"True", std::nullopt},
        TimeCase{"2024-01-31", std::nullopt}, TimeCase{"2024-01-31 00:01:02", std::nullopt},
        TimeCase{"1:75", std::nullopt}, TimeCase{"1:60:00", std::nullopt},
        TimeCase{"1:2", std::nullopt}, TimeCase{"1:02:03:04", std::nullopt},
        TimeCase{"abc", std::nullopt}, TimeCase{" 12", std::nullopt}, TimeCase{"12s", std::nullopt},
        TimeCase{"nan", std::nullopt}, TimeCase{"inf", std::nullopt},
        TimeCase{"1 day, 6:00:00", std::nullopt}, TimeCase{"1:02.", std::nullopt},
        // one sign at most, and only in front
        TimeCase{"+3", 3.0}, TimeCase{"+-3", std::nullopt}, TimeCase{"-+3", std::nullopt},
        TimeCase{"++3", std::nullopt}, TimeCase{"+", std::nullopt}, TimeCase{"3-", std::nullopt}),
    [](const auto& i) { return recap::test::case_name(i.index, i.param.text); });

}  // namespace
}  // namespace recap::selection
