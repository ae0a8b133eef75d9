// The reader over a corpus of real workbooks written by many programs: every file is read
// or refused with an XlsxError, the ones that must be refused are, and what we read agrees
// with openpyxl's reading wherever openpyxl is right.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "platform/xlsx/workbook.hpp"
#include "tests/support/support.hpp"
#include "tests/xlsx/fixture.hpp"
#include "tests/xlsx/oracle.hpp"

namespace recap::test {
namespace {

std::filesystem::path corpus() { return shared_dir() / "xlsx-corpus" / "files"; }

std::vector<std::filesystem::path> corpus_files() {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(corpus()))
    if (e.path().extension() == ".xlsx") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Files that are no readable workbook: encrypted, another format, or a broken package.
// The last four have a chart sheet active, which holds no cells: we refuse those too, so
// that the user hears why nothing was read rather than meeting an empty sheet.
const std::set<std::string> must_refuse = {
    "calamine-pass_protected.xlsx",
    "edr-agile_AES256_SHA512_CBC_pwd_password.xlsx",
    "edr-standard_AES128_SHA1_ECB_pwd_password.xlsx",
    "excelize-encryptAES.xlsx",
    "calamine-any_sheets.xls-renamed.xlsx",
    "calamine-any_sheets.xlsb-renamed.xlsx",
    "calamine-any_sheets.ods-renamed.xlsx",
    "closedxml-lockfile-LoadPivotTables.xlsx",
    "edr-EmptyZipFile.xlsx",
    "exceljs-missing-bits.xlsx",
    "exceljs-invalid-xml.xlsx",
    "tealeg-badfile_noWorkbookRels.xlsx",
    "tealeg-badfile_noWorksheets.xlsx",
    "excelize-BadWorkbook.xlsx",
    "calamine-issue438.xlsx",
    "readxl-embedded-chartsheet.xlsx",
    "rxw-chartsheet01.xlsx",
    "tealeg-testchartsheet.xlsx",
};

// Where openpyxl is known to read a file wrongly, or to read it by another convention.
std::map<std::string, Allowed> known_differences() {
  std::map<std::string, Allowed> known;
  // openpyxl leaves _x000D_ and its like undecoded; Excel shows a carriage return.
  for (const char* f : {"calamine-has_x000D_.xlsx", "calamine-has_x000D_inline.xlsx",
                        "exceljs-shared_string_with_escape.xlsx", "sheetjs-crlf.xlsx"})
    known[f].decoded_escapes = true;
  // Serial 60 is 1900-02-29, which never was; openpyxl shows 1900-02-28, we #VALUE!.
  known["readxl-dates-leap-year-1900.xlsx"].cells = {"A5"};
  known["edr-Test_git_issue_283_TimeSpan.xlsx"].cells = {"C6"};
  // A date-formatted number past 9999-12-31: openpyxl makes it #VALUE!, we keep the number.
  known["edr-Test_git_issue_14_InvalidOADate.xlsx"].cells = {"A1"};
  // The East Asian built-in date format 58, which openpyxl does not know; and H1, covered
  // by a merged range, whose value openpyxl drops.
  known["phpss-issue.3654.xlsx"].formats_it_misses = true;
  known["phpss-issue.3654.xlsx"].cells = {"H1"};
  // Every format code LibreOffice knows: openpyxl misses the one-letter ones ("D", "H",
  // "S") and upper-case elapsed brackets ("[HH]"); and it turns negative date serials,
  // which a spreadsheet shows as ####, into dates before 1900, where we keep the number.
  for (const char* f : {"sheetjs-LONumbers.xlsx", "sheetjs-LONumbers-2010.xlsx"}) {
    known[f].formats_it_misses = true;
    known[f].negative_date_serials = true;
  }
  return known;
}

struct Output {
  int status = -1;
  std::string out;
};

// xlsx-cells over every file, a few at a time.
std::map<std::string, Output> run_tool(const std::vector<std::filesystem::path>& files) {
  std::map<std::string, Output> outputs;
  for (const auto& f : files) outputs[f.filename().string()];
  std::vector<std::thread> threads;
  const std::size_t n = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  for (std::size_t t = 0; t < n; ++t)
    threads.emplace_back([&, t] {
      for (std::size_t i = t; i < files.size(); i += n) {
        auto r =
            run({(bin_dir() / "xlsx-cells").string(), files[i].string()}, ".", std::nullopt, 120);
        outputs.at(files[i].filename().string()) = Output{r.status, r.out};
      }
    });
  for (auto& th : threads) th.join();
  return outputs;
}

TEST(Corpus, EveryFileIsReadOrRefusedWithAnXlsxError) {
  if (!std::filesystem::exists(corpus())) GTEST_SKIP() << corpus() << " is absent";
  for (const auto& f : corpus_files()) {
    const std::string name = f.filename().string();
    SCOPED_TRACE(name);
    try {
      auto book = xlsx::Workbook::open(f);
      EXPECT_FALSE(must_refuse.count(name)) << "read, but should have been refused";
      book.active_sheet().cells();
    } catch (const xlsx::XlsxError& e) {
      EXPECT_TRUE(must_refuse.count(name)) << "refused: " << e.what();
      EXPECT_NE(std::string(e.what()).find(f.string()), std::string::npos) << e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "an error of another kind: " << e.what();
    }
  }
}

TEST(Corpus, AgreesWithOpenpyxlWhereOpenpyxlIsRight) {
  if (!std::filesystem::exists(corpus())) GTEST_SKIP() << corpus() << " is absent";
  if (!std::filesystem::exists(bin_dir() / "xlsx-cells"))
    GTEST_SKIP() << bin_dir() / "xlsx-cells"
                 << " is not built";
  auto python = oracle_python();
  if (!python) GTEST_SKIP() << "no python3 with openpyxl (apt-get install python3-openpyxl)";

  const auto files = corpus_files();
  TempDir expected;
  run_oracle(*python, *oracle_script(), files, expected.path());
  const auto ours = run_tool(files);
  const auto known = known_differences();

  int compared = 0;
  for (const auto& f : files) {
    const std::string name = f.filename().string();
    SCOPED_TRACE(name);
    const Output& our = ours.at(name);
    const std::string theirs = read_file(expected / (name + ".txt"));
    EXPECT_EQ(our.status, must_refuse.count(name) ? 1 : 0) << our.out.substr(0, 300);
    if (must_refuse.count(name)) {
      EXPECT_EQ(our.out.rfind("ERROR\t", 0), 0u) << our.out.substr(0, 300);
      continue;
    }
    // openpyxl cannot read some valid files (Strict OOXML, backslashes in entry names,
    // parts outside xl/, ...): there it is no truth at all.
    if (theirs.rfind("ERROR\t", 0) == 0) continue;
    auto it = known.find(name);
    auto diffs = disagreements(our.out, theirs, it == known.end() ? Allowed{} : it->second);
    ++compared;
    std::string shown;
    for (std::size_t i = 0; i < diffs.size() && i < 8; ++i) shown += "\n  " + diffs[i];
    EXPECT_TRUE(diffs.empty()) << diffs.size() << " cells disagree:" << shown;
  }
  EXPECT_GT(compared, 100);
}

// Files saved twice, by two programs or in two forms, hold the same cells; for the Strict
// ones this is the only check there is, since openpyxl reads no Strict file.
TEST(Corpus, TwinsReadAlike) {
  if (!std::filesystem::exists(corpus())) GTEST_SKIP() << corpus() << " is absent";
  const std::vector<std::pair<const char*, const char*>> twins = {
      {"sheetjs-sheet_visibility_strict.xlsx", "sheetjs-sheet_visibility.xlsx"},
      {"edr-strict-roo_1904_base.xlsx", "edr-roo_1904_base.xlsx"},
      {"calamine-issue_261.xlsx", "calamine-issue_261_fixed_by_excel.xlsx"},
      {"calamine-minimal_package.xlsx", "readxl-los-angeles-arrests.xlsx"},
  };
  for (const auto& [a, b] : twins) {
    SCOPED_TRACE(std::string(a) + " / " + b);
    auto sa = xlsx::Workbook::open(corpus() / a).active_sheet().cells();
    auto sb = xlsx::Workbook::open(corpus() / b).active_sheet().cells();
    ASSERT_EQ(sa.size(), sb.size());
    for (std::size_t i = 0; i < sa.size(); ++i) {
      EXPECT_EQ(sa[i].row, sb[i].row);
      EXPECT_EQ(sa[i].column, sb[i].column);
      EXPECT_TRUE(sa[i].value == sb[i].value) << xlsx::cell_address(sa[i].row, sa[i].column);
    }
  }
}

// Files openpyxl cannot read, with values checked by hand against their XML.
TEST(Corpus, FilesOpenpyxlCannotRead) {
  if (!std::filesystem::exists(corpus())) GTEST_SKIP() << corpus() << " is absent";
  struct Case {
    const char* file;
    const char* address;
    xlsx::CellValue expected;
  };
  const std::vector<Case> cases = {
      // Backslashes in entry names; activeTab 30 of a single sheet.
      {"calamine-issue_530.xlsx", "A1", std::string("报表导出人：")},
      {"phpss-Zip-Windows-Directory-Separator.xlsx", "A1", std::string("Key ID")},
      // Strict OOXML, with t="d" ISO durations and dates.
      {"closedxml-universal-content-strict.xlsx", "A1", std::int64_t{1}},
      {"closedxml-universal-content-strict.xlsx", "B1", std::string("String1")},
      {"edr-strict-Test_git_issue_283_TimeSpan.xlsx", "A2", xlsx::Duration{86'400'000'000}},
      {"edr-strict-Test_git_issue_283_TimeSpan.xlsx", "C7", xlsx::Date{1900, 3, 1}},
      // Parts in a folder of their own, named only by the relationships.
      {"sheetjs-wtf_path.xlsx", "A1", std::int64_t{1}},
      {"sheetjs-wtf_path.xlsx", "D2", std::string("sheetjs")},
      // t="d" with milliseconds and a zone; a time format on a serial past one day.
      {"sheetjs-xlsx-stream-d-date-cell.xlsx", "B5",
       xlsx::DateTime{{2014, 2, 14}, {8, 27, 48, 765000}}},
      {"sheetjs-xlsx-stream-d-date-cell.xlsx", "B7", xlsx::DateTime{{1900, 1, 1}, {12, 0, 0, 0}}},
      // s="" on every cell.
      {"calamine-empty_s_attribute.xlsx", "B2", std::int64_t{1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.address);
    auto book = xlsx::Workbook::open(corpus() / c.file);
    xlsx::CellValue got = book.active_sheet().cell(c.address).value;
    EXPECT_EQ(got, c.expected) << show(got);
  }
}

// The comparison must not pass what it should catch.
TEST(OracleComparison, ConventionsPassAndRealDifferencesShow) {
  Allowed escapes, cell_a5;
  escapes.decoded_escapes = true;
  cell_a5.cells = {"A5"};
  struct Case {
    const char* what;
    std::string ours, theirs;
    Allowed allowed;
    std::size_t differences;
  };
  const std::vector<Case> cases = {
      {"same", "A1\tinteger\t7\n", "A1\tinteger\t7\n", {}, 0},
      {"kind differs", "A1\tinteger\t7\n", "A1\tdouble\t7.0\n", {}, 1},
      {"text differs", "A1\ttext\ta\n", "A1\ttext\tb\n", {}, 1},
      {"a cell missing", "A1\ttext\ta\nB1\ttext\tb\n", "A1\ttext\ta\n", {}, 1},
      {"a cell extra", "", "A1\ttext\ta\n", {}, 1},
      {"date for midnight", "A1\tdate\t2024-01-31\n", "A1\tdatetime\t2024-01-31 00:00:00\n", {}, 0},
      {"date for a hidden time",
       "A1\tdate\t2024-01-31\n",
       "A1\tdatetime\t2024-01-31 08:00:00\n",
       {},
       0},
      {"another date", "A1\tdate\t2024-01-30\n", "A1\tdatetime\t2024-01-31 00:00:00\n", {}, 1},
      {"milliseconds", "A1\ttime\t10:47:19.811999\n", "A1\ttime\t10:47:19.812000\n", {}, 0},
      {"a millisecond off", "A1\ttime\t10:47:19.810999\n", "A1\ttime\t10:47:19.812000\n", {}, 1},
      {"escapes not allowed", "A1\ttext\ta\\rb\n", "A1\ttext\ta_x000D_b\n", {}, 1},
      {"escapes allowed", "A1\ttext\ta\\rb\n", "A1\ttext\ta_x000D_b\n", escapes, 0},
      {"an allowed cell", "A5\terror\t#VALUE!\n", "A5\tdatetime\t1900-02-28 00:00:00\n", cell_a5,
       0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(disagreements(c.ours, c.theirs, c.allowed).size(), c.differences) << c.what;
}

}  // namespace
}  // namespace recap::test
