// Workbooks written by libraries, as users' files often are: libxlsxwriter (C) and openpyxl
// (Python), each with the second sheet active. We read what was written, and read it as
// openpyxl reads it back.
#include <gtest/gtest.h>

#ifdef RECAP_HAVE_XLSXWRITER
#include <xlsxwriter.h>
#endif

#include "platform/xlsx/workbook.hpp"
#include "tests/support/support.hpp"
#include "tests/xlsx/fixture.hpp"
#include "tests/xlsx/oracle.hpp"

namespace recap::test {
namespace {

using xlsx::CellValue;
// Durations are counted in microseconds: 3600 s times 1,000,000. The value is already past the
// largest 32-bit signed integer, so the 64-bit type has to stay, and 30 * hour_us stays 64-bit
// with it.
constexpr std::int64_t hour_us = 3'600'000'000;

void expect_cells(const xlsx::Sheet& ws,
                  const std::vector<std::pair<std::string, CellValue>>& expected) {
  // Only the listed addresses are looked at, so a cell the list leaves out is not checked.
  // EXPECT_EQ lets the loop go on after a mismatch, so one run shows all the wrong cells.
  for (const auto& [address, value] : expected) {
    CellValue got = ws.cell(address).value;
    EXPECT_EQ(got, value) << address << ": got " << show(got) << ", expected " << show(value);
  }
}

// Where openpyxl can read the file, our tool's lines must agree with its.
void expect_openpyxl_agrees(const std::filesystem::path& book) {
  auto python = oracle_python();
  auto script = oracle_script();
  auto tool = bin_dir() / "xlsx-cells";
  // Returns without a failure or a skip when python, the script or the tool is missing; the
  // caller's own cell checks then stand alone.
  if (!python || !script || !std::filesystem::exists(tool)) return;
  TempDir out;
  run_oracle(*python, *script, {book}, out.path());
  auto ours = run({tool.string(), book.string()});
  // The oracle's listing is looked up in the output directory under the book's file name plus
  // ".txt", so written.xlsx is compared with written.xlsx.txt.
  auto diffs =
      disagreements(ours.out, read_file(out / (book.filename().string() + ".txt")), Allowed{});
  // The message, and with it diffs.front(), is evaluated only when the expectation fails, that is
  // when diffs has a first element.
  EXPECT_TRUE(diffs.empty()) << diffs.size() << " disagree, first: " << diffs.front();
}

#ifdef RECAP_HAVE_XLSXWRITER
TEST(Writers, Libxlsxwriter) {
  TempDir dir;
  auto path = dir / "written.xlsx";
  lxw_workbook* wb = workbook_new(path.c_str());
  ASSERT_NE(wb, nullptr);
  lxw_worksheet* intro = workbook_add_worksheet(wb, "Intro");
  // A1 differs between the two sheets, so reading the first sheet instead of the active one fails
  // on the text as well as on the name.
  worksheet_write_string(intro, 0, 0, "not this sheet", nullptr);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Songs");
  lxw_format* date = workbook_add_format(wb);
  // A date, a time and a duration are all stored as plain numbers; the number format is what lets
  // the reader tell them apart.
  format_set_num_format(date, "yyyy-mm-dd");
  lxw_format* time = workbook_add_format(wb);
  format_set_num_format(time, "hh:mm:ss");
  lxw_format* elapsed = workbook_add_format(wb);
  format_set_num_format(elapsed, "[h]:mm:ss");
  lxw_format* bold = workbook_add_format(wb);
  format_set_bold(bold);

  // Rows and columns count from zero here, so (1, 3) is the cell checked as D2 below.
  worksheet_write_string(ws, 0, 0, "FILENAME", nullptr);
  worksheet_write_string(ws, 1, 0, "a b.mp4", nullptr);
  worksheet_write_number(ws, 1, 1, 62.5, nullptr);
  worksheet_write_number(ws, 1, 2, 12, nullptr);
  lxw_datetime day = {2024, 1, 31, 0, 0, 0};
  worksheet_write_datetime(ws, 1, 3, &day, date);
  // With the date fields at zero this is a bare time of day, 62 seconds after midnight.
  lxw_datetime clock = {0, 0, 0, 0, 1, 2};
  worksheet_write_datetime(ws, 1, 4, &clock, time);
  // The unit is days: 1.25 days under the [h] format is 30 hours, hence 30 * hour_us for F2.
  worksheet_write_number(ws, 1, 5, 1.25, elapsed);
  worksheet_write_boolean(ws, 1, 6, 1, nullptr);
  // The last argument is the result stored beside the formula. The reader is expected to return
  // that stored result, 2 here and "ab" in the next cell, not the formula's text.
  worksheet_write_formula_num(ws, 1, 7, "=1+1", nullptr, 2);
  worksheet_write_formula_str(ws, 1, 8, "=\"a\"&\"b\"", nullptr, "ab");
  worksheet_write_string(ws, 1, 9, "line one\nline two\tend", nullptr);
  lxw_rich_string_tuple part1 = {bold, const_cast<char*>("bold")};
  lxw_rich_string_tuple part2 = {nullptr, const_cast<char*>(" plain")};
  // The null pointer ends the list of parts; the library reads on until it meets it.
  lxw_rich_string_tuple* parts[] = {&part1, &part2, nullptr};
  worksheet_write_rich_string(ws, 1, 10, parts, nullptr);
  // Two blanks must survive as text, and they alone make row 3 count in max_row below.
  worksheet_write_string(ws, 2, 0, "  ", nullptr);
  worksheet_activate(ws);
  // Closing is what writes the file and frees the workbook, so it must come before open, and wb
  // and its sheets must not be used afterwards.
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

  auto book = xlsx::Workbook::open(path);
  const auto& sheet = book.active_sheet();
  EXPECT_EQ(sheet.name(), "Songs");
  expect_cells(sheet, {{"A1", std::string("FILENAME")},
                       {"A2", std::string("a b.mp4")},
                       {"B2", 62.5},
                       {"C2", std::int64_t{12}},
                       {"D2", xlsx::Date{2024, 1, 31}},
                       {"E2", xlsx::TimeOfDay{0, 1, 2, 0}},
                       {"F2", xlsx::Duration{30 * hour_us}},
                       {"G2", true},
                       {"H2", std::int64_t{2}},
                       {"I2", std::string("ab")},
                       {"J2", std::string("line one\nline two\tend")},
                       {"K2", std::string("bold plain")},
                       {"A3", std::string("  ")}});
  EXPECT_EQ(sheet.max_row(), 3);
  expect_openpyxl_agrees(path);
}
#endif

TEST(Writers, Openpyxl) {
  auto python = oracle_python();
  if (!python) GTEST_SKIP() << "no python3 with openpyxl (apt-get install python3-openpyxl)";
  TempDir dir;
  auto path = dir / "written.xlsx";
  // The raw string passes \t and \n on as backslash escapes, which Python then turns into a tab
  // and a newline. The script saves to the path given as its first argument.
  write_file(dir / "write.py", R"(import datetime, sys, openpyxl
wb = openpyxl.Workbook()
wb.active.title = 'Intro'
wb.active['A1'] = 'not this sheet'
ws = wb.create_sheet('Songs')
ws['A1'] = 'FILENAME'
ws['A2'] = 'a.mp4'
ws['B2'] = 62.5
ws['C2'] = 12
ws['D2'] = datetime.date(2024, 1, 31)
ws['E2'] = datetime.time(0, 1, 2, 500000)
ws['F2'] = datetime.datetime(2024, 1, 31, 0, 1, 2)
ws['G2'] = datetime.timedelta(hours=30)
ws['H2'] = False
ws['I2'] = 'tab\there\nline'
ws['J2'] = ' '
ws['K2'] = '=1+1'
ws['L2'] = 1e16
ws['M2'] = -2.5e-05
ws['A4'] = 0
wb.active = 1
wb.save(sys.argv[1])
)");
  auto r = run({*python, (dir / "write.py").string(), path.string()});
  // An ASSERT, since without a written file the rest has nothing to read.
  ASSERT_EQ(r.status, 0) << r.err;

  auto book = xlsx::Workbook::open(path);
  const auto& sheet = book.active_sheet();
  EXPECT_EQ(sheet.name(), "Songs");
  // Row 3 is left empty by the script, so A4 also checks that a gap in the rows does not shift
  // addresses. L2 is a whole number but is expected as a double, unlike C2.
  expect_cells(sheet, {{"A2", std::string("a.mp4")},
                       {"B2", 62.5},
                       {"C2", std::int64_t{12}},
                       {"D2", xlsx::Date{2024, 1, 31}},
                       {"E2", xlsx::TimeOfDay{0, 1, 2, 500000}},
                       {"F2", xlsx::DateTime{{2024, 1, 31}, {0, 1, 2, 0}}},
                       {"G2", xlsx::Duration{30 * hour_us}},
                       {"H2", false},
                       {"I2", std::string("tab\there\nline")},
                       {"J2", std::string(" ")},
                       {"K2", CellValue{}},  // a formula openpyxl cannot compute: no value
                       {"L2", 1e16},
                       {"M2", -2.5e-05},
                       {"A4", std::int64_t{0}}});
  expect_openpyxl_agrees(path);
}

}  // namespace
}  // namespace recap::test
