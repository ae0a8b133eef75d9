// Each kind of cell value, read from a one-cell sheet: numbers, text in its three stored
// forms, booleans, errors, ISO dates, and numbers whose format makes them dates, times of
// day, dates with time or durations.
#include <gtest/gtest.h>

#include "platform/xlsx/workbook.hpp"
#include "tests/support/support.hpp"
#include "tests/xlsx/fixture.hpp"

namespace recap::test {
namespace {

using xlsx::CellValue;
using xlsx::Date;
using xlsx::DateTime;
using xlsx::Duration;
using xlsx::ErrorValue;
using xlsx::TimeOfDay;

// Durations count microseconds: 3600 seconds of 1,000,000 each, so 30 * hour_us is
// 108,000,000,000.
constexpr std::int64_t hour_us = 3'600'000'000;

// Takes one value through the whole path: the layout is written as a workbook file, opened, and
// read at row 1, column 1. Locals are destroyed in reverse order, so the workbook goes before dir
// removes the file under it.
CellValue read_a1(const BookSpec& layout) {
  TempDir dir;
  auto book = xlsx::Workbook::open(write_book(dir.path(), layout));
  return book.active_sheet().cell(1, 1).value;
}

struct Case {
  const char* what;
  std::string cell;  // the <c> element for A1
  CellValue expected;
  // Inner XML of the shared strings, in order. A cell with t="s" stores a zero-based index into
  // them, so a stored 1 picks "second".
  std::vector<std::string> shared = {};
};

// A number's spelling picks its kind: 7 is an integer, while 7.0 and 1E3 are doubles though both
// are whole. The integer kind ends at 9223372036854775807; one more becomes a double rather than
// wrapping or failing.
TEST(CellValues, KindsAsStored) {
  // Escapes in text are decoded once: _x005F_ gives an underscore, and the x000D_ after it is not
  // joined to that underscore as a second escape, so the literal _x000D_ remains. The pair D83D
  // and DE00 joins into one character, U+1F600, four bytes in UTF-8. A t="d" cell that doesn't
  // parse as a date, time or duration keeps its text.
  const std::vector<Case> cases = {
      {"integer", R"(<c r="A1"><v>7</v></c>)", std::int64_t{7}},
      {"negative integer, t=n", R"(<c r="A1" t="n"><v>-12</v></c>)", std::int64_t{-12}},
      {"a point makes a double", R"(<c r="A1"><v>7.0</v></c>)", 7.0},
      {"double", R"(<c r="A1"><v>62.5</v></c>)", 62.5},
      {"an exponent makes a double", R"(<c r="A1"><v>1E3</v></c>)", 1000.0},
      {"lower-case exponent", R"(<c r="A1"><v>2.5e-05</v></c>)", 2.5e-05},
      {"largest int64", R"(<c r="A1"><v>9223372036854775807</v></c>)",
       std::int64_t{9223372036854775807}},
      {"past int64: a double", R"(<c r="A1"><v>9223372036854775808</v></c>)",
       9223372036854775808.0},
      {"boolean true", R"(<c r="A1" t="b"><v>1</v></c>)", true},
      {"boolean false", R"(<c r="A1" t="b"><v>0</v></c>)", false},
      {"error value", R"(<c r="A1" t="e"><v>#DIV/0!</v></c>)", ErrorValue{"#DIV/0!"}},
      {"formula error", R"(<c r="A1" t="e"><f>NA()</f><v>#N/A</v></c>)", ErrorValue{"#N/A"}},
      {"shared string",
       R"(<c r="A1" t="s"><v>1</v></c>)",
       std::string("second"),
       {"<t>first</t>", "<t>second</t>"}},
      {"rich text runs joined, phonetic runs left out",
       R"(<c r="A1" t="s"><v>0</v></c>)",
       std::string("東京 Tokyo"),
       {"<r><rPr><b/></rPr><t>東京</t></r><r><t xml:space=\"preserve\"> Tokyo</t></r>"
        "<rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh><phoneticPr fontId=\"1\"/>"}},
      {"blanks only are kept",
       R"(<c r="A1" t="s"><v>0</v></c>)",
       std::string("  "),
       {"<t xml:space=\"preserve\">  </t>"}},
      {"empty shared string is the empty text",
       R"(<c r="A1" t="s"><v>0</v></c>)",
       std::string(""),
       {"<t/>"}},
      {"_x000D_ escapes decoded",
       R"(<c r="A1" t="s"><v>0</v></c>)",
       std::string("a\r\nb"),
       {"<t>a_x000D_\nb</t>"}},
      {"escaped underscore keeps a literal escape",
       R"(<c r="A1" t="s"><v>0</v></c>)",
       std::string("_x000D_"),
       {"<t>_x005F_x000D_</t>"}},
      {"surrogate pair escape",
       R"(<c r="A1" t="s"><v>0</v></c>)",
       std::string("\xF0\x9F\x98\x80"),
       {"<t>_xD83D__xDE00_</t>"}},
      {"XML references",
       R"(<c r="A1" t="s"><v>0</v></c>)",
       std::string("a&b <\xC3\xA9>"),
       {"<t>a&amp;b &lt;&#233;&gt;</t>"}},
      {"inline string", R"(<c r="A1" t="inlineStr"><is><t>inline</t></is></c>)",
       std::string("inline")},
      {"inline rich text with escape",
       R"(<c r="A1" t="inlineStr"><is><r><t>x_x0009_</t></r><r><t>y</t></r></is></c>)",
       std::string("x\ty")},
      {"inline CDATA", R"(<c r="A1" t="inlineStr"><is><t><![CDATA[<b>&]]></t></is></c>)",
       std::string("<b>&")},
      {"formula text result", R"(<c r="A1" t="str"><f>"a"&"b"</f><v>ab</v></c>)",
       std::string("ab")},
      {"formula number result", R"(<c r="A1"><f>1+1</f><v>2</v></c>)", std::int64_t{2}},
      {"ISO date", R"(<c r="A1" t="d"><v>2024-01-31</v></c>)", Date{2024, 1, 31}},
      {"ISO date with time", R"(<c r="A1" t="d"><v>2024-01-31T10:20:30.5Z</v></c>)",
       DateTime{{2024, 1, 31}, {10, 20, 30, 500000}}},
      {"ISO time", R"(<c r="A1" t="d"><v>T00:01:02</v></c>)", TimeOfDay{0, 1, 2, 0}},
      {"ISO duration", R"(<c r="A1" t="d"><v>PT30H0M0.000S</v></c>)", Duration{30 * hour_us}},
      {"not ISO after all: the text", R"(<c r="A1" t="d"><v>soon</v></c>)", std::string("soon")},
  };
  for (const auto& c : cases) {
    // All cases share one test, so the trace tells which one failed, and EXPECT_EQ lets the loop
    // go on to the rest.
    SCOPED_TRACE(c.what);
    BookSpec layout;
    layout.sheet_data = "<row r=\"1\">" + c.cell + "</row>";
    layout.shared_strings = c.shared;
    CellValue got = read_a1(layout);
    EXPECT_EQ(got, c.expected) << "got " << show(got) << ", expected " << show(c.expected);
  }
}

TEST(CellValues, CellsWithoutValueAreEmpty) {
  TempDir dir;
  BookSpec layout;
  // A1 has just a style, B1 a formula with no stored result, C1 an empty result and D1 no inline
  // text, so E1 alone is listed. This differs from an empty shared string, which reads as the
  // empty text.
  layout.sheet_data =
      R"(<row r="1"><c r="A1" s="0"/><c r="B1"><f>A1*2</f></c><c r="C1" t="str"><f>X()</f><v></v></c>)"
      R"(<c r="D1" t="inlineStr"/><c r="E1"><v>5</v></c></row>)";
  auto book = xlsx::Workbook::open(write_book(dir.path(), layout));
  const auto cells = book.active_sheet().cells();
  // ASSERT stops the test before cells[0] could be read from an empty list.
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].column, 5);
}

struct FormatCase {
  const char* what;
  std::string stored;
  int num_fmt_id;    // built-in id, or 164 for `code`
  std::string code;  // custom format code
  // Moves the start of the calendar: 43860 with it is the same day as 45322 without it, a shift of
  // 1462 days.
  bool date1904;
  CellValue expected;
};

// The format chooses how a number is read, but the number's size can change the kind. A day counts
// as 1 and the time is its fraction: 0.000717592592592593 * 86400 is 62 seconds, so 00:01:02. A
// time format on 1.5 gives a date with time, and a date-time format on 0.25 gives just 06:00.
TEST(CellValues, NumbersReadThroughTheirFormat) {
  // In the 1900 system serial 60 stands for 29 February 1900, which didn't exist, so it reads as
  // an error between 28 February (59) and 1 March (61). In the 1904 system 60 is a real day, 1
  // March, after 31 days of January and 29 of February. Dates out of range stay numbers of the
  // kind their spelling gives: 2958466 an integer, -5.5 a double. An elapsed-time format does take
  // a negative value.
  const std::vector<FormatCase> cases = {
      {"m/d/yyyy", "45322", 14, "", false, Date{2024, 1, 31}},
      {"a date format hides the time of day", "45322.75", 14, "", false, Date{2024, 1, 31}},
      {"date with time (22)", "45322.5", 22, "", false, DateTime{{2024, 1, 31}, {12, 0, 0, 0}}},
      {"time of day (21) below 1", "0.000717592592592593", 21, "", false, TimeOfDay{0, 1, 2, 0}},
      {"time of day zero", "0", 20, "", false, TimeOfDay{0, 0, 0, 0}},
      {"time format past one day: a date with time", "1.5", 21, "", false,
       DateTime{{1900, 1, 1}, {12, 0, 0, 0}}},
      {"date-time format below 1: a time of day", "0.25", 22, "", false, TimeOfDay{6, 0, 0, 0}},
      {"mm:ss.0 (47) keeps tenths", "0.000723379629629630", 47, "", false,
       TimeOfDay{0, 1, 2, 500000}},
      {"microseconds rounded", "45322.0000000057870", 22, "", false,
       DateTime{{2024, 1, 31}, {0, 0, 0, 500}}},
      {"[h]:mm:ss (46)", "1.25", 46, "", false, Duration{30 * hour_us}},
      {"duration zero", "0", 46, "", false, Duration{0}},
      {"negative duration", "-0.5", 46, "", false, Duration{-12 * hour_us}},
      {"serial 1 is 1900-01-01", "1", 14, "", false, Date{1900, 1, 1}},
      {"serial 59 is 1900-02-28", "59", 14, "", false, Date{1900, 2, 28}},
      {"serial 60 is the day that never was", "60", 14, "", false, ErrorValue{"#VALUE!"}},
      {"serial 60 with a time", "60.5", 22, "", false, ErrorValue{"#VALUE!"}},
      {"serial 61 is 1900-03-01", "61", 14, "", false, Date{1900, 3, 1}},
      {"last day a sheet shows", "2958465", 14, "", false, Date{9999, 12, 31}},
      {"past 9999: stays a number", "2958466", 14, "", false, std::int64_t{2958466}},
      {"negative date: stays a number", "-5.5", 14, "", false, -5.5},
      {"1904 system: serial 0", "0", 14, "", true, Date{1904, 1, 1}},
      {"1904 system", "43860", 14, "", true, Date{2024, 1, 31}},
      {"1904 system keeps the 1900 system's day 60", "60", 14, "", true, Date{1904, 3, 1}},
      {"1904 system duration", "1.25", 46, "", true, Duration{30 * hour_us}},
      {"custom ISO date with escapes", "45322", 164, R"(yyyy\-mm\-dd)", false, Date{2024, 1, 31}},
      {"custom [h]:mm:ss", "1.25", 164, "[h]:mm:ss", false, Duration{30 * hour_us}},
      {"custom [mm]:ss", "0.5", 164, "[mm]:ss", false, Duration{12 * hour_us}},
      {"custom mm:ss is a time of day", "0.5", 164, "mm:ss", false, TimeOfDay{12, 0, 0, 0}},
      {"custom quoted text is not a date", "7", 164, R"("days: "0)", false, std::int64_t{7}},
      {"custom colour and currency", "7.5", 164, R"([Red][$$-409]#,##0.00)", false, 7.5},
      {"custom locale date", "45322", 164, "[$-409]mmmm d, yyyy;@", false, Date{2024, 1, 31}},
      {"custom d/m/yy h:mm", "45322.5", 164, "d/m/yy h:mm", false,
       DateTime{{2024, 1, 31}, {12, 0, 0, 0}}},
      {"a built-in id redefined as a plain number", "45322", 14, "0.00", false,
       std::int64_t{45322}},
      {"CJK built-in date (58)", "45322", 58, "", false, Date{2024, 1, 31}},
      {"CJK built-in time (32)", "0.5", 32, "", false, TimeOfDay{12, 0, 0, 0}},
      {"general", "45322", 0, "", false, std::int64_t{45322}},
      {"percent", "0.5", 9, "", false, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The layout has to be new for each case: num_fmts is set only when there is a custom code,
    // and a leftover entry would carry over into later cases.
    BookSpec layout;
    layout.sheet_data = "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>" + c.stored + "</v></c></row>";
    // With no code the reader has to know the id itself. Id 14 with the code 0.00 checks that an
    // entry in the file wins over the built-in meaning.
    if (!c.code.empty())
      layout.num_fmts = "<numFmt numFmtId=\"" + std::to_string(c.num_fmt_id) + "\" formatCode=\"" +
                        xml_escape(c.code) + "\"/>";
    // The cell's s="1" is an index into this list, so it takes the second entry, not the general
    // format at 0.
    layout.cell_formats = {0, c.num_fmt_id};
    layout.date1904 = c.date1904;
    CellValue got = read_a1(layout);
    EXPECT_EQ(got, c.expected) << "got " << show(got) << ", expected " << show(c.expected);
  }
}

// An empty or unreadable s is the default style 0, as with no s at all; an index past the
// cell formats has no format.
TEST(CellValues, OddStyleIndexes) {
  const std::vector<std::pair<std::string, CellValue>> cases = {
      {"", Date{2024, 1, 31}},
      {"s=\"\"", Date{2024, 1, 31}},
      {"s=\"x\"", Date{2024, 1, 31}},
      {"s=\"9\"", std::int64_t{45322}},
  };
  for (const auto& [attr, expected] : cases) {
    SCOPED_TRACE(attr);
    BookSpec layout;
    // The one entry, at index 0, is a date format. Falling back to style 0 therefore shows as a
    // date, while index 9 finds no entry and the number stays 45322.
    layout.cell_formats = {14};
    layout.sheet_data = "<row r=\"1\"><c r=\"A1\" " + attr + "><v>45322</v></c></row>";
    CellValue got = read_a1(layout);
    EXPECT_EQ(got, expected) << show(got);
  }
}

}  // namespace
}  // namespace recap::test
