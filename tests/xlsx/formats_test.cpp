// What a number format says a number is, and the conversions of serials and ISO text.
#include <gtest/gtest.h>

#include "platform/xlsx/number_format.hpp"
#include "platform/xlsx/serial.hpp"
#include "tests/xlsx/fixture.hpp"

namespace recap::test {
namespace {

using xlsx::FormatKind;

// Lets the tests compare words, so that a failure shows "date" against "time" rather than two
// numbers. Give a new kind its own word here: two kinds that both fell through to "?" would
// compare equal.
const char* name(FormatKind k) {
  switch (k) {
    case FormatKind::number:
      return "number";
    case FormatKind::date:
      return "date";
    case FormatKind::time:
      return "time";
    case FormatKind::date_time:
      return "date_time";
    case FormatKind::duration:
      return "duration";
  }
  return "?";
}

// The rows come in groups. A letter in quotes or after a backslash, _ or * is literal and makes no
// date. A lone m is a month but counts as minutes beside h or s. Brackets around h, m or s mean
// elapsed time, while colour, condition and locale brackets leave the kind to the rest of the
// code. Unclosed quotes and brackets must give a number, not an error.
TEST(FormatCodes, Classified) {
  const std::vector<std::pair<std::string, FormatKind>> cases = {
      {"General", FormatKind::number},
      {"0.00E+00", FormatKind::number},
      {"#,##0.00 \"m\"", FormatKind::number},
      {"0\\m", FormatKind::number},
      {"_m0", FormatKind::number},
      {"*m0", FormatKind::number},
      {"@", FormatKind::number},
      {"\"d\"0", FormatKind::number},
      {"[Red]General", FormatKind::number},
      {"[<=9999999]###-####;(###) ###-####", FormatKind::number},
      {"\"Total: \"0;-0;\"nothing\"", FormatKind::number},
      {"0;yyyy", FormatKind::number},  // only the first section counts
      {"yyyy;0", FormatKind::date},
      {"m/d/yyyy", FormatKind::date},
      {"yyyy\\-mm\\-dd", FormatKind::date},
      {"[$-409]mmmm d, yyyy;@", FormatKind::date},
      {"[DBNum1][$-804]yyyy\"年\"m\"月\"d\"日\"", FormatKind::date},
      {"mmm", FormatKind::date},
      {"m", FormatKind::date},
      {"D", FormatKind::date},
      {"ddd", FormatKind::date},
      {"mm:ss", FormatKind::time},
      {"mm:ss.000", FormatKind::time},
      {"h", FormatKind::time},
      {"s", FormatKind::time},
      {"h\"時\"mm\"分\"", FormatKind::time},
      {"hh:mm AM/PM", FormatKind::time},
      {"AM/PM", FormatKind::time},
      {"[$-F400]h:mm:ss\\ AM/PM", FormatKind::time},
      {"yyyy-mm-dd hh:mm", FormatKind::date_time},
      {"d/m/yy h:mm", FormatKind::date_time},
      {"[h]:mm:ss", FormatKind::duration},
      {"[HH]", FormatKind::duration},
      {"[h]:mm", FormatKind::duration},
      {"[m]", FormatKind::duration},
      {"[mm]:ss", FormatKind::duration},
      {"[ss].00", FormatKind::duration},
      {"", FormatKind::number},
      {"\"unterminated", FormatKind::number},
      {"[unterminated", FormatKind::number},
  };
  for (const auto& [code, kind] : cases)
    EXPECT_STREQ(name(xlsx::classify_format_code(code)), name(kind)) << code;
}

// Ids on both sides of a change of kind are paired where possible: 13 and 14, 17 and 18, 21 and
// 22, 58 and 59. 164 is where a workbook's own formats begin, so it has no built-in meaning and
// counts as a number.
TEST(FormatCodes, BuiltInIds) {
  const std::vector<std::pair<int, FormatKind>> cases = {
      {0, FormatKind::number},     {9, FormatKind::number},     {13, FormatKind::number},
      {14, FormatKind::date},      {17, FormatKind::date},      {18, FormatKind::time},
      {21, FormatKind::time},      {22, FormatKind::date_time}, {37, FormatKind::number},
      {45, FormatKind::time},      {46, FormatKind::duration},  {47, FormatKind::time},
      {49, FormatKind::number},    {27, FormatKind::date},      {32, FormatKind::time},
      {34, FormatKind::date_time}, {36, FormatKind::date},      {50, FormatKind::date},
      {58, FormatKind::date},      {59, FormatKind::number},    {164, FormatKind::number},
  };
  for (const auto& [id, kind] : cases)
    EXPECT_STREQ(name(xlsx::builtin_format_kind(id)), name(kind)) << id;
}

TEST(Serials, RoundingAtTheEdges) {
  struct Case {
    double serial;
    FormatKind kind;
    xlsx::CellValue expected;
  };
  // Serials count days. 45322 is 2024-01-31, and a date drops the fraction where a date_time
  // rounds it. The literal 45322.9999999999999 is nearer to 45323 than a double can resolve, so it
  // already is 45323, or 2024-02-01. Minus one second is -1/86400 of a day, hence -1,000,000
  // microseconds. 1e9 days would be 8.64e19 microseconds, more than a signed 64-bit count holds.
  const std::vector<Case> cases = {
      // Just short of midnight rounds up: a time of day cannot say 24:00, so it stops short.
      {0.9999999999999, FormatKind::time, xlsx::TimeOfDay{23, 59, 59, 999999}},
      {45322.9999999999999, FormatKind::date_time, xlsx::DateTime{{2024, 2, 1}, {0, 0, 0, 0}}},
      {45322.99999999, FormatKind::date, xlsx::Date{2024, 1, 31}},
      {0.5, FormatKind::date, xlsx::Date{1899, 12, 31}},  // the 1900 system's day 0
      {-1.0 / 86400, FormatKind::duration, xlsx::Duration{-1'000'000}},
      {1e9, FormatKind::duration, xlsx::CellValue{}},  // beyond: the caller keeps the number
  };
  for (const auto& c : cases) {
    // With false the serials are read in the 1900 system, as the expected dates show.
    auto got = xlsx::serial_to_value(c.serial, c.kind, false);
    // No result is turned into CellValue{}, so that refusals fit in the same table as values.
    xlsx::CellValue value = got ? *got : xlsx::CellValue{};
    EXPECT_EQ(value, c.expected) << c.serial << ": " << show(value);
  }
}

// The offset of a zone is dropped, not applied: 10:00 at +02:00 stays 10:00. Fractions are rounded
// to microseconds, so .123456789 gives 123457. PT1H30M is 5400 seconds, or 5,400,000,000
// microseconds. Well-formed text with an impossible date or hour, such as 2023-02-29, gives no
// value, just as plain words do.
TEST(Serials, IsoText) {
  const std::vector<std::pair<std::string, xlsx::CellValue>> cases = {
      {"2024-01-31", xlsx::Date{2024, 1, 31}},
      {"2024-01-31T10:00:00", xlsx::DateTime{{2024, 1, 31}, {10, 0, 0, 0}}},
      {"2024-01-31 10:00", xlsx::DateTime{{2024, 1, 31}, {10, 0, 0, 0}}},
      {"2024-01-31T10:00:00.123456789+02:00", xlsx::DateTime{{2024, 1, 31}, {10, 0, 0, 123457}}},
      {"10:20:30", xlsx::TimeOfDay{10, 20, 30, 0}},
      {"T10:20", xlsx::TimeOfDay{10, 20, 0, 0}},
      {"PT1H30M", xlsx::Duration{5'400'000'000}},
      {"P1DT0.5S", xlsx::Duration{86'400'500'000}},
      {"-PT1S", xlsx::Duration{-1'000'000}},
      {"P1W", xlsx::Duration{7 * 86'400'000'000}},
      {"2023-02-29", xlsx::CellValue{}},
      {"2024-13-01", xlsx::CellValue{}},
      {"2024-01-31T25:00", xlsx::CellValue{}},
      {"P1Y", xlsx::CellValue{}},  // a year has no fixed length
      {"P", xlsx::CellValue{}},
      {"yesterday", xlsx::CellValue{}},
      {"", xlsx::CellValue{}},
  };
  for (const auto& [text, expected] : cases) {
    auto got = xlsx::parse_iso_value(text);
    xlsx::CellValue value = got ? *got : xlsx::CellValue{};
    EXPECT_EQ(value, expected) << text << ": " << show(value);
  }
}

}  // namespace
}  // namespace recap::test
