// The program run in a folder as a user runs it: options, spreadsheet and the stage lines,
// up to the point where video work begins.
#include <gtest/gtest.h>

#include "tests/e2e/project.hpp"

namespace recap::test {
namespace {

// Counts newline characters, so "a\nb" gives 1 and an error line without its final newline gives
// 0, which expect_one_error refuses.
int line_count(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// One error line that starts with the kind and names what is wrong.
void expect_one_error(const RunResult& r, const std::string& kind, const std::string& names) {
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(line_count(r.err), 1) << r.err;
  // rfind with position 0 can match only at the very start, so this is a starts-with test.
  EXPECT_EQ(r.err.rfind(kind + ": ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(names), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Traceback"), std::string::npos);
}

// `names` is text the error line must hold: the option's key, or options.yaml where the file
// cannot be read as a set of options at all.
struct BadOptionsCase {
  const char* yaml;
  const char* names;
};

class BadOptionsTest : public testing::TestWithParam<BadOptionsCase> {};

// The workbook is well formed, so an early end points at the options. No video is made either, yet
// the error must be an OptionsError: options are checked first.
TEST_P(BadOptionsTest, EndsBeforeAnyStageWithOneLineNamingTheOption) {
  Project p;
  p.basics();
  p.workbook(R"([["FILENAME"], ["a.mp4", 1, 3]])");
  p.options(GetParam().yaml);
  RunResult r = p.run();
  expect_one_error(r, "OptionsError", GetParam().names);
  EXPECT_EQ(r.out, "");  // not even "Importing data from spreadsheet..."
}

// The cases go from a misspelt key through wrong types, missing values and a key given twice to
// values of the right type that name nothing usable. A lone \xe9 byte is not valid UTF-8, so that
// case expects the file's name rather than an option's.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadOptionsTest,
    testing::Values(BadOptionsCase{"clip_lenght: 15\n", "clip_lenght"},
                    BadOptionsCase{"clip_length: \"15\"\n", "clip_length"},
                    BadOptionsCase{"clip_length: true\n", "clip_length"},
                    BadOptionsCase{"include_intro: 1\n", "include_intro"},
                    BadOptionsCase{"include_intro: yes\n", "include_intro"},
                    BadOptionsCase{"sub_alignment: Left\n", "sub_alignment"},
                    BadOptionsCase{"clip_selection_method: Manual\n", "clip_selection_method"},
                    BadOptionsCase{"video_directory: 2024\n", "video_directory"},
                    BadOptionsCase{"output_file:\n", "output_file"},
                    BadOptionsCase{"sub_font_size: ~\n", "sub_font_size"},
                    BadOptionsCase{"include_intro: true\ninclude_intro: false\n", "include_intro"},
                    BadOptionsCase{"clip_length: [15\n", "options.yaml"},
                    BadOptionsCase{"- clip_length\n", "options.yaml"},
                    BadOptionsCase{"video_directory: \"caf\xe9\"\n", "options.yaml"},
                    BadOptionsCase{"sub_text_color: whte\n", "sub_text_color"},
                    BadOptionsCase{"sub_font_file: Fonts/Missing.ttf\n", "sub_font_file"},
                    BadOptionsCase{"output_file: recap.xyz\n", "output_file"},
                    BadOptionsCase{"output_file: no/such/folder/recap.mp4\n", "output_file"}),
    [](const auto& i) { return recap::test::case_name(i.index, i.param.yaml); });

TEST(Options, QuotedFolderNameAndDecimalsPassValidation) {
  Project p;
  p.basics();
  p.options("video_directory: \"2024\"\nclip_length: 12.5\nvideo_data_file: missing.xlsx\n");
  RunResult r = p.run();
  // Validation passed: the run got as far as the workbook.
  expect_one_error(r, "SpreadsheetError", "missing.xlsx");
  EXPECT_EQ(r.out, "");
}

// The header is row 1, so the first data row is row 2. No video is made, so the error reveals the
// path the defaults led to.
TEST(Options, MissingOptionsFileRunsWithDefaults) {
  Project p;
  p.basics();
  p.workbook(R"([["FILENAME"], ["a.mp4", 1, 3]])");
  RunResult r = p.run();
  // The default folder and method: the video is looked for in Videos/, cut by its times.
  expect_one_error(r, "MediaError", "row 2: \"Videos/a.mp4\": no such file");
}

TEST(Options, SchemaFileBesideTheProgramReplacesTheBuiltInOne) {
  Project p;
  p.basics();
  p.workbook(R"([["FILENAME"], ["a.mp4", None, None]])");
  p.options("video_directory: Videos\n");
  // This schema admits a method the program does not know, and defaults to it.
  RunResult r = p.run_with_schema(
      "type: object\nproperties:\n  clip_selection_method:\n    type: string\n"
      "    default: guess\n");
  // The default satisfies its own schema, so validation passes and the run fails only at the
  // clips, as the two stage lines show.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("clip_selection_method"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "Importing data from spreadsheet...\nExtracting clips...\n");

  // Defaults are checked too: options.yaml does not set clip_length, so "fifteen" comes from the
  // schema and fails the schema's own type.
  RunResult bad_default = p.run_with_schema(
      "type: object\nproperties:\n  clip_length:\n    type: number\n    default: fifteen\n");
  expect_one_error(bad_default, "OptionsError", "clip_length");
}

TEST(Spreadsheet, MissingOrDamagedWorkbookEndsBeforeAnyLine) {
  Project p;
  p.basics();
  p.options("clip_length: 15\n");
  RunResult missing = p.run();
  expect_one_error(missing, "SpreadsheetError", "video_data.xlsx");
  EXPECT_EQ(missing.out, "");

  // An .xlsx file is a ZIP archive, so comma-separated text under that name cannot be opened as
  // one.
  write_file(p / "video_data.xlsx", "FILENAME,start,end\na.mp4,1,2\n");
  RunResult csv = p.run();
  expect_one_error(csv, "SpreadsheetError", "video_data.xlsx");
  EXPECT_EQ(csv.out, "");
}

// A row with an empty column A does not count, whatever its other cells hold. The earlier stages
// still print their lines over no clips at all; the crossfade stage is where the run ends.
TEST(Spreadsheet, NoDataRowsEndAtTheCrossfadeStage) {
  Project p;
  p.basics();
  p.workbook(R"([["FILENAME"], [None, 1, 2, "text in a row without a name"]])");
  RunResult r = p.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Importing data from spreadsheet...\nExtracting clips...\nResizing clips...\n"
            "Adding crossfade to clips...\n");
  EXPECT_NE(r.err.find("no data rows"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(p / "recap.mp4"));
}

TEST(Spreadsheet, TheActiveSheetIsTheOneRead) {
  Project p;
  p.basics();
  p.options("clip_selection_method: manual\n");
  // The first sheet names a video that exists; the active second one names one that does not.
  p.video("first.mp4", 2);
  // openpyxl numbers sheets from 0, so active = 1 picks the second one.
  p.workbook(R"([["FILENAME"], ["first.mp4", 0, 1]])", "video_data.xlsx",
             "ws2 = wb.create_sheet('Second')\nws2.append(['FILENAME'])\n"
             "ws2.append(['second.mp4', 0, 1])\nwb.active = 1\n");
  RunResult r = p.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("second.mp4"), std::string::npos) << r.err;
}

TEST(Spreadsheet, BadTimesNameTheRowAndColumn) {
  Project p;
  p.basics();
  p.video("a.mp4", 2);
  p.options("clip_selection_method: manual\n");
  // The video exists, so only the time is at fault: 75 is too large for the seconds place.
  p.workbook(R"([["FILENAME"], ["a.mp4", "1:75", 2]])");
  RunResult r = p.run();
  expect_one_error(r, "ValueError", "row 2, column B");
  EXPECT_NE(r.err.find("1:75"), std::string::npos);

  // Only the workbook is replaced; the manual method stays in force, and under it an empty end
  // time is an error.
  p.workbook(R"([["FILENAME"], ["a.mp4", 0, None]])");
  expect_one_error(p.run(), "ValueError", "row 2, column C");
}

TEST(Spreadsheet, NumberInColumnANamesTheFileByItsTextForm) {
  Project p;
  p.basics();
  p.options("clip_selection_method: manual\n");
  // The name cell holds a number and no such video exists, so the error shows the path built from
  // it.
  p.workbook(R"([["FILENAME"], [12, 0, 1]])");
  RunResult r = p.run();
  expect_one_error(r, "MediaError", "Videos/12");
}

}  // namespace
}  // namespace recap::test
