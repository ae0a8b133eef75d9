/*
 * Checks the path from sheet cells to text. Typed values go through text_form and is_filled side
 * by side. Then get_video_filenames picks names out of column A and returns them with the cells
 * they came from, and row_cell uses such a cell to reach another column of the same row.
 */
#include "selection/spreadsheet.hpp"

#include <gtest/gtest.h>

#include "tests/support/support.hpp"

namespace recap::selection {
namespace {

using xlsx::CellValue;

struct FormCase {
  CellValue value;
  const char* text;
  bool filled;
};

class TextFormTest : public testing::TestWithParam<FormCase> {};

TEST_P(TextFormTest, TextAndFilledRule) {
  const FormCase& c = GetParam();
  EXPECT_EQ(text_form(c.value), c.text);
  // The flag doesn't follow from the text: the number 0 reads "0" yet is unfilled, while the
  // string "0" and the time 00:00:00 are filled.
  EXPECT_EQ(is_filled(c.value), c.filled) << c.text;
}

// Whole doubles keep their ".0" below 1e16 and take an exponent from there up. Durations count
// microseconds and split into whole days, rounded down, plus a remainder under 24 hours: 30 hours
// is 1 day and 6 hours, and -1 second is -1 day plus 23:59:59.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TextFormTest,
    testing::Values(
        FormCase{std::string("a b\nc"), "a b\nc", true}, FormCase{std::string(" "), " ", true},
        FormCase{std::string(""), "", false}, FormCase{std::string("0"), "0", true},
        FormCase{std::int64_t{7}, "7", true}, FormCase{std::int64_t{-12}, "-12", true},
        FormCase{std::int64_t{0}, "0", false}, FormCase{7.0, "7.0", true},
        FormCase{62.5, "62.5", true}, FormCase{0.0, "0.0", false}, FormCase{-0.5, "-0.5", true},
        FormCase{0.1, "0.1", true}, FormCase{1e16, "1e+16", true},
        FormCase{1.5e16, "1.5e+16", true}, FormCase{9999999999999998.0, "9999999999999998.0", true},
        FormCase{2.5e-05, "2.5e-05", true}, FormCase{0.0001, "0.0001", true},
        FormCase{123456789.125, "123456789.125", true}, FormCase{1e100, "1e+100", true},
        FormCase{true, "True", true}, FormCase{false, "False", false},
        FormCase{xlsx::Date{2024, 1, 31}, "2024-01-31", true},
        FormCase{xlsx::TimeOfDay{0, 0, 0, 0}, "00:00:00", true},
        FormCase{xlsx::TimeOfDay{0, 1, 2, 500000}, "00:01:02.500000", true},
        FormCase{xlsx::DateTime{{2024, 1, 31}, {0, 1, 2, 0}}, "2024-01-31 00:01:02", true},
        FormCase{xlsx::Duration{62'000'000}, "0:01:02", true},
        FormCase{xlsx::Duration{0}, "0:00:00", false},
        FormCase{xlsx::Duration{30LL * 3600 * 1'000'000}, "1 day, 6:00:00", true},
        FormCase{xlsx::Duration{50LL * 3600 * 1'000'000}, "2 days, 2:00:00", true},
        FormCase{xlsx::Duration{-1'000'000}, "-1 day, 23:59:59", true},
        FormCase{xlsx::Duration{1'500'000}, "0:00:01.500000", true}),
    [](const auto& i) { return recap::test::case_name(i.index, i.param.text); });

xlsx::Cell a(int row, CellValue v) { return xlsx::Cell{row, 1, std::move(v)}; }

TEST(GetVideoFilenames, KeepsDataRowsInSheetOrder) {
  // Rows 1 and 6 hold exactly "FILENAME" and drop out, header or not, while "Filename" and
  // "FILENAME " with a blank stay. Rows 4, 12 and 14 have no text in A. The 0 and false in rows 9
  // and 10 are kept, so being unfilled by is_filled does not exclude a row.
  xlsx::Sheet ws = xlsx::Sheet::from_cells(
      "Sheet1",
      {a(1, std::string("FILENAME")), a(2, std::string("a.mp4")), a(3, std::string("b.mp4")),
       xlsx::Cell{4, 2, std::string("ignored: A is empty")}, a(5, std::string("Filename")),
       a(6, std::string("FILENAME")), a(7, std::int64_t{12}), a(8, 12.0), a(9, std::int64_t{0}),
       a(10, false), a(11, std::string("  ")), a(12, std::string("")),
       a(13, std::string("FILENAME ")), a(15, std::string(" c.mp4"))});
  auto [ids, id_cells] = get_video_filenames(ws);
  std::vector<std::string> expected{"a.mp4", "b.mp4", "Filename", "12",        "12.0",
                                    "0",     "False", "  ",       "FILENAME ", " c.mp4"};
  EXPECT_EQ(ids, expected);
  ASSERT_EQ(id_cells.size(), ids.size());
  std::vector<int> rows;
  for (const auto& c : id_cells) rows.push_back(c.row);
  EXPECT_EQ(rows, (std::vector<int>{2, 3, 5, 7, 8, 9, 10, 11, 13, 15}));
}

TEST(GetVideoFilenames, HeaderAndTrailingEmptyRowsGiveThreeRows) {
  xlsx::Sheet ws = xlsx::Sheet::from_cells(
      "S", {a(1, std::string("FILENAME")), a(2, std::string("x.mp4")), a(3, std::string("y.mp4")),
            a(4, std::string("z.mp4")), a(5, std::string("")), a(6, std::string(""))});
  EXPECT_EQ(get_video_filenames(ws).first.size(), 3u);
}

TEST(RowCell, AddressesTheDataRowsOwnRow) {
  // B11 holds a different number, so reading the wrong row would show. C12 is absent and reads as
  // unfilled.
  xlsx::Sheet ws = xlsx::Sheet::from_cells(
      "S", {a(12, std::string("v.mp4")), xlsx::Cell{12, 2, 62.5}, xlsx::Cell{11, 2, 1.0}});
  xlsx::Cell b = row_cell(ws, ws.cell(12, 1), 'B');
  EXPECT_EQ(b.row, 12);
  EXPECT_EQ(text_form(b.value), "62.5");
  EXPECT_FALSE(is_filled(row_cell(ws, ws.cell(12, 1), 'C').value));
}

}  // namespace
}  // namespace recap::selection
