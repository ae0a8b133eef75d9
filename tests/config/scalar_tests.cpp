// Kinds of YAML scalars under the core schema: what a plain word in options.yaml becomes.
#include "config/scalar.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "tests/support/support.hpp"

namespace recap::config {
namespace {

using nlohmann::ordered_json;

// Checks how YAML scalar text becomes a JSON value, first by its looks alone and then under an
// explicit tag. Two tables feed parameterised tests that compare both the kind and the value of
// each result. NaN and whole numbers beyond int64 have tests of their own. Plain text that fits no
// other kind stays a string, while tagged text that does not fit its tag gives an empty optional.
struct PlainCase {
  const char* text;
  // The JSON type counts as much as the value: 15 expects a signed integer, 15.0 a float and "15"
  // a string.
  ordered_json expected;
};

class PlainScalar : public testing::TestWithParam<PlainCase> {};

TEST_P(PlainScalar, ResolvesToItsCoreSchemaKind) {
  const auto& c = GetParam();
  const ordered_json got = resolve_plain_scalar(c.text);
  // nlohmann compares numbers across kinds, so 15 equals 15.0 in the next check; without this one,
  // integers turned into doubles would pass.
  EXPECT_EQ(got.type(), c.expected.type()) << c.text << " gave " << got.dump();
  EXPECT_EQ(got, c.expected) << c.text;
}

// Neighbouring cases mark the borders between kinds. 0o17 is 1*8+7 = 15 and 0x1F is 16+15 = 31,
// but a sign before 0x or a digit 8 after 0o leaves text. 1e999 overflows to infinity and 1e-999
// underflows to 0.0, both still floats. A sign is accepted on .inf but turns .nan into text.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PlainScalar,
    testing::Values(
        // null
        PlainCase{"", nullptr}, PlainCase{"~", nullptr}, PlainCase{"null", nullptr},
        PlainCase{"Null", nullptr}, PlainCase{"NULL", nullptr}, PlainCase{"nULL", "nULL"},
        // booleans: only the six spellings of true and false
        PlainCase{"true", true}, PlainCase{"True", true}, PlainCase{"TRUE", true},
        PlainCase{"false", false}, PlainCase{"False", false}, PlainCase{"FALSE", false},
        PlainCase{"yes", "yes"}, PlainCase{"no", "no"}, PlainCase{"on", "on"},
        PlainCase{"off", "off"}, PlainCase{"y", "y"}, PlainCase{"tRUE", "tRUE"},
        // integers stay integers; a leading zero is still decimal
        PlainCase{"15", 15}, PlainCase{"-3", -3}, PlainCase{"+7", 7}, PlainCase{"0", 0},
        PlainCase{"012", 12}, PlainCase{"0o17", 15}, PlainCase{"0x1F", 31}, PlainCase{"0xff", 255},
        PlainCase{"2024", 2024},
        PlainCase{"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        PlainCase{"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        // not integers in YAML 1.2
        PlainCase{"1_000", "1_000"}, PlainCase{"0b101", "0b101"}, PlainCase{"0o8", "0o8"},
        PlainCase{"0x", "0x"}, PlainCase{"-0x1F", "-0x1F"}, PlainCase{"1,000", "1,000"},
        PlainCase{"15 ", "15 "}, PlainCase{"0X1F", "0X1F"},
        // floats
        PlainCase{"15.5", 15.5}, PlainCase{"-0.25", -0.25}, PlainCase{"+.5", 0.5},
        PlainCase{"1.", 1.0}, PlainCase{".5", 0.5}, PlainCase{"1e3", 1000.0},
        PlainCase{"2.5E-1", 0.25}, PlainCase{"15.0", 15.0}, PlainCase{"1e999", HUGE_VAL},
        PlainCase{"-1e999", -HUGE_VAL}, PlainCase{"1e-999", 0.0}, PlainCase{".inf", HUGE_VAL},
        PlainCase{".Inf", HUGE_VAL}, PlainCase{"-.INF", -HUGE_VAL}, PlainCase{"+.inf", HUGE_VAL},
        PlainCase{".", "."}, PlainCase{"1e", "1e"}, PlainCase{"e3", "e3"}, PlainCase{"inf", "inf"},
        PlainCase{"nan", "nan"}, PlainCase{".infinity", ".infinity"}, PlainCase{"-.nan", "-.nan"},
        // text
        PlainCase{"left", "left"}, PlainCase{"Videos/été", "Videos/été"}, PlainCase{"#fff", "#fff"},
        PlainCase{"1:30", "1:30"}),
    [](const auto& i) { return recap::test::case_name(i.index, i.param.text); });

// NaN is unequal to itself, so these spellings would fail the table's EXPECT_EQ and need isnan
// instead.
TEST(PlainScalar, ReadsNanAsNotANumber) {
  for (const char* text : {".nan", ".NaN", ".NAN"}) {
    const ordered_json got = resolve_plain_scalar(text);
    ASSERT_TRUE(got.is_number_float()) << text;
    EXPECT_TRUE(std::isnan(got.get<double>())) << text;
  }
}

// 2^63 is one past the int64 maximum. The hexadecimal case is 16^16 = 2^64, and the negative one,
// -(10^20 - 1), has no exact double and rounds to -1e20.
TEST(PlainScalar, WholeNumbersTooLargeForInt64BecomeDoubles) {
  const ordered_json big = resolve_plain_scalar("9223372036854775808");
  ASSERT_TRUE(big.is_number_float());
  EXPECT_DOUBLE_EQ(big.get<double>(), 9223372036854775808.0);
  const ordered_json hex = resolve_plain_scalar("0x10000000000000000");
  ASSERT_TRUE(hex.is_number_float());
  EXPECT_DOUBLE_EQ(hex.get<double>(), 18446744073709551616.0);
  const ordered_json negative = resolve_plain_scalar("-99999999999999999999");
  ASSERT_TRUE(negative.is_number_float());
  EXPECT_DOUBLE_EQ(negative.get<double>(), -1e20);
}

struct TaggedCase {
  ScalarTag tag;
  const char* text;
  // std::nullopt means the text does not fit the tag; an optional that holds JSON null is a
  // successful !!null.
  std::optional<ordered_json> expected;
};

class TaggedScalar : public testing::TestWithParam<TaggedCase> {};

TEST_P(TaggedScalar, FollowsItsTag) {
  const auto& c = GetParam();
  const auto got = resolve_tagged_scalar(c.tag, c.text);
  // An assertion, so that c.expected is known to hold a value when it is dereferenced below.
  ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
  if (got) {
    EXPECT_EQ(got->type(), c.expected->type()) << c.text;
    EXPECT_EQ(*got, *c.expected) << c.text;
  }
}

// The tag overrides the looks of the text: str keeps 15 and the empty scalar as strings, and
// float_ turns 15 into 15.0.
INSTANTIATE_TEST_SUITE_P(
    Tags, TaggedScalar,
    testing::Values(
        TaggedCase{ScalarTag::str, "15", "15"}, TaggedCase{ScalarTag::str, "true", "true"},
        TaggedCase{ScalarTag::str, "", ""}, TaggedCase{ScalarTag::int_, "15", 15},
        TaggedCase{ScalarTag::int_, "0x10", 16}, TaggedCase{ScalarTag::int_, "1.5", std::nullopt},
        TaggedCase{ScalarTag::int_, "abc", std::nullopt}, TaggedCase{ScalarTag::float_, "15", 15.0},
        TaggedCase{ScalarTag::float_, "1.5", 1.5}, TaggedCase{ScalarTag::float_, "x", std::nullopt},
        TaggedCase{ScalarTag::bool_, "true", true},
        TaggedCase{ScalarTag::bool_, "yes", std::nullopt},
        TaggedCase{ScalarTag::null, "~", nullptr}, TaggedCase{ScalarTag::null, "0", std::nullopt}),
    [](const auto& i) { return recap::test::case_name(i.index, i.param.text); });

}  // namespace
}  // namespace recap::config
