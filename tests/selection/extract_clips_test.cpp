/*
 * Runs the clip extraction over small in-memory sheets and checks the clips it returns, the
 * console text it prints and the errors it ends with. A test fills a FakeWorld, which stands for
 * the video files and the chorus finder, builds a sheet with sheet_of, and passes both to extract,
 * which reads the file names from the sheet and then cuts the clips through the world's services.
 * Those services may be called from several threads, so the world guards what it records with a
 * lock and has to be filled before the run. No media is decoded; the near-match test alone puts
 * files on disk, because suggestions come from a real folder listing.
 */
#include "selection/extract_clips.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "platform/error.hpp"
#include "selection/near_name.hpp"
#include "selection/spreadsheet.hpp"
#include "tests/support/support.hpp"

namespace recap::selection {
namespace {

using xlsx::Cell;
using xlsx::CellValue;

// Keeps lines and prompts in one string, so a test can check their order as well as their words. A
// line gets a newline and a prompt does not, which is why the expected reports end in "Press Enter
// to exit." without one.
class FakeConsole : public Console {
 public:
  // The default answer is a bare Enter, enough to get past a prompt. Passing nullopt plays the end
  // of the input instead.
  explicit FakeConsole(std::optional<std::string> input = std::string("\n")) : input_(input) {}
  void line(const std::string& text) override { out += text + "\n"; }
  void prompt(const std::string& text) override { out += text; }
  // Gives the same answer at every call, so a test that cares how often the user was asked has to
  // look at `reads`.
  std::optional<std::string> read_line() override {
    ++reads;
    return input_;
  }
  std::string out;
  int reads = 0;

 private:
  std::optional<std::string> input_;
};

// Videos of 60 s each; the finder knows the choruses listed in `choruses`; the pictures of
// those in `late_pictures` begin that many seconds into the file; those in `silent` have no
// sound and those in `missing` cannot be opened, as a file that is not there.
struct FakeWorld {
  // Keyed by the joined path, such as "Videos/b.mp4", not by the name in the cell. A path that is
  // not listed gives the same answer as one listed with nullopt: no chorus.
  std::map<std::string, std::optional<double>> choruses;
  std::map<std::string, double> late_pictures;
  std::set<std::string> silent, missing;
  // Holds one entry per finder call that got past the missing-file check, so a repeated call shows
  // up as a repeated path.
  std::vector<std::string> finder_calls;  // sorted: the rows' files are looked into at once
  // Counts attempts to open, including those that then fail as missing.
  std::map<std::string, int> opened;
  // Cuts that run past this length are shortened to it, and several expected durations rely on
  // that: a cut from 50 s for 12.5 s lasts 10 s.
  double video_length = 60;
  // Guards `finder_calls` and `opened`, which the services write. The other members are read
  // without it, so they must not change while a run is going on.
  std::mutex lock;

  // Throws the same error type from all three services, so a missing file fails the run whichever
  // of them reaches it first.
  void fail_if_missing(const std::string& p) const {
    if (missing.count(p)) throw MediaError(p + ": cannot open: No such file or directory");
  }

  // The callbacks stand in the order finder, opener, sound check, and must keep to the order of
  // the members of ExtractServices. They capture `this`, so the world has to outlive the services
  // made from it.
  ExtractServices services() {
    return {[this](const std::string& p) {
              fail_if_missing(p);
              std::lock_guard hold(lock);
              // Inserting at the sorted place makes the list independent of which thread finishes
              // first, so that tests can compare it with a fixed vector.
              finder_calls.insert(std::upper_bound(finder_calls.begin(), finder_calls.end(), p), p);
              auto it = choruses.find(p);
              return it == choruses.end() ? std::optional<double>{} : it->second;
            },
            [this](const std::string& p) {
              {
                // The inner block frees the lock once the count is made, so the check and the
                // building of the clip run without holding it.
                std::lock_guard hold(lock);
                ++opened[p];
              }
              fail_if_missing(p);
              media::SourceInfo info;
              info.path = p;
              info.has_video = info.has_audio = true;
              info.display_size = info.coded_size = {640, 360};
              info.frame_rate = 30;
              info.duration = video_length;
              // Files that are not listed keep the default picture start of SourceInfo, and the
              // tests expect no late-picture warning for them.
              if (auto late = late_pictures.find(p); late != late_pictures.end())
                info.picture_start = late->second;
              return media::source_clip(info);
            },
            [this](const std::string& p) {
              fail_if_missing(p);
              return silent.count(p) == 0;
            }};
  }
};

// One data row: the file name for column A and the values for columns B (start) and C (end).
// CellValue{} stands for an empty cell.
struct Row {
  std::string name;
  CellValue b, c;
};

// Writes the header in row 1 and the data from row 2 on, so `rows[i]` lands on sheet row i + 2.
// That is why the first row of a test is called "row 2" in the expected messages, while its
// progress line says clip 1.
xlsx::Sheet sheet_of(const std::vector<Row>& rows) {
  std::vector<Cell> cells{{1, 1, std::string("FILENAME")}};
  int r = 2;
  for (const Row& row : rows) {
    cells.push_back({r, 1, row.name});
    cells.push_back({r, 2, row.b});
    cells.push_back({r, 3, row.c});
    ++r;
  }
  return xlsx::Sheet::from_cells("S", cells);
}

// The text is a copy of all the console has gathered so far, so each run whose text is compared
// needs a fresh console.
struct Extracted {
  std::vector<media::Clip> clips;
  std::string out;
};

// The folder is fixed to "Videos", so the paths put into the world must begin with "Videos/". If
// the run throws, nothing is returned, and a test has to read the output from the console it
// passed in.
Extracted extract(const xlsx::Sheet& ws, const std::string& method, FakeWorld& world,
                  FakeConsole& console, double clip_length = 15) {
  auto [ids, id_cells] = get_video_filenames(ws);
  auto clips =
      extract_clips(ws, ids, id_cells, method, clip_length, "Videos", console, world.services());
  return {clips, console.out};
}

// Covers the kinds of value a time cell may hold: whole number, text, time of day and decimal
// number. Row 3 runs from 30 s to 41.5 s, hence 11.5 s; row 4 asks for 0 to 90 s and gets the 60 s
// the video has. The text "0" is a valid start here.
TEST(ExtractClips, ManualCutsByTheCellsWithNoLinesAndNoFinder) {
  FakeWorld world;
  FakeConsole console;
  auto ws = sheet_of({{"a.mp4", std::int64_t{5}, std::string("0:20")},
                      {"b.mp4", xlsx::TimeOfDay{0, 0, 30, 0}, 41.5},
                      {"c.mp4", std::string("0"), std::int64_t{90}}});  // end cut at 60
  Extracted run = extract(ws, "manual", world, console);
  ASSERT_EQ(run.clips.size(), 3u);
  EXPECT_DOUBLE_EQ(run.clips[0].cut_start(), 5);
  EXPECT_DOUBLE_EQ(run.clips[0].duration(), 15);
  EXPECT_DOUBLE_EQ(run.clips[1].cut_start(), 30);
  EXPECT_DOUBLE_EQ(run.clips[1].duration(), 11.5);
  EXPECT_DOUBLE_EQ(run.clips[2].duration(), 60);
  EXPECT_TRUE(run.clips[0].normalizes_audio());
  EXPECT_EQ(run.clips[0].source().path, "Videos/a.mp4");
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(world.finder_calls.empty());
}

// A cut that cannot start exactly is made all the same, and said so with its row and file.
TEST(ExtractClips, ACutThatCannotStartExactlyIsMadeWithAWarning) {
  FakeWorld world;
  world.late_pictures = {{"Videos/b.ts", 1.5}};
  world.choruses = {{"Videos/b.ts", 0.0}};
  // Only row 3 may warn: its cut starts at 0 s, before the picture begins at 1.5 s. Row 4 cuts the
  // same file from 2 s, when the picture is already there, and row 2 uses a file whose picture is
  // not late.
  auto ws = sheet_of({{"a.mp4", std::int64_t{0}, std::int64_t{10}},
                      {"b.ts", std::int64_t{0}, std::int64_t{10}},
                      {"b.ts", std::int64_t{2}, std::int64_t{10}}});
  const std::string warning =
      "Warning: row 3 (\"Videos/b.ts\"): the cut cannot start exactly at 0.000 s: the file's "
      "picture begins only at 1.500 s; its first picture is shown until then\n";
  FakeConsole manual;
  Extracted run = extract(ws, "manual", world, manual);
  EXPECT_EQ(run.clips.size(), 3u);
  EXPECT_EQ(run.out, warning);
  // A cut from a found chorus is told the same way.
  FakeConsole automatic;
  // The cells are empty, so the start of 0 s comes from the chorus listed above. The warning
  // follows the progress line, which manual selection does not print.
  auto found = sheet_of({{"b.ts", CellValue{}, CellValue{}}});
  run = extract(found, "auto", world, automatic);
  EXPECT_EQ(run.clips.size(), 1u);
  EXPECT_EQ(run.out,
            "Extracting clip 1 of 1\nWarning: row 2 (\"Videos/b.ts\"): the cut cannot start "
            "exactly at 0.000 s: the file's picture begins only at 1.500 s; its first "
            "picture is shown until then\n");
}

TEST(ExtractClips, AutoUsesCellsWhenBothFilledAndTheFinderOtherwise) {
  FakeWorld world;
  world.choruses = {{"Videos/b.mp4", 30.0}, {"Videos/c.mp4", 0.0}, {"Videos/d.mp4", 50.0}};
  FakeConsole console;
  auto ws = sheet_of({{"a.mp4", std::int64_t{5}, std::int64_t{20}},
                      {"b.mp4", std::int64_t{5}, CellValue{}},       // only B: finder
                      {"c.mp4", std::int64_t{0}, std::int64_t{20}},  // number 0 is not filled
                      {"d.mp4", CellValue{}, CellValue{}}});
  // The length of 12.5 s differs from the 15 s that row 2 spans by its cells, so the durations
  // below show which clips were cut by the cells and which from the chorus.
  Extracted run = extract(ws, "auto", world, console, 12.5);
  const std::string how =
      "; the clip is cut from the chorus instead. To cut it by hand, write both the start (B) "
      "and the end (C); a start at the very beginning as the text 0 or as 0:00.\n";
  EXPECT_EQ(run.out,
            "Extracting clip 1 of 4\nExtracting clip 2 of 4\n"
            "Warning: row 3 (\"Videos/b.mp4\"): its times are not used, because column B has a "
            "start (5) but column C has no end" +
                how +
                "Extracting clip 3 of 4\n"
                "Warning: row 4 (\"Videos/c.mp4\"): its times are not used, because the start in "
                "column B is the number 0, which counts as no start" +
                how + "Extracting clip 4 of 4\n");
  // "Videos/a.mp4" is absent because both its cells were filled and used; a file cut by its cells
  // costs no finder call.
  EXPECT_EQ(world.finder_calls,
            (std::vector<std::string>{"Videos/b.mp4", "Videos/c.mp4", "Videos/d.mp4"}));
  ASSERT_EQ(run.clips.size(), 4u);
  EXPECT_DOUBLE_EQ(run.clips[0].duration(), 15);
  EXPECT_DOUBLE_EQ(run.clips[1].cut_start(), 30);
  EXPECT_DOUBLE_EQ(run.clips[1].duration(), 12.5);
  EXPECT_DOUBLE_EQ(run.clips[2].cut_start(), 0);  // a chorus at 0 s is a chorus
  // The chorus starts at 50 s and would end at 62.5 s, past the 60 s of the video, so 10 s are
  // left.
  EXPECT_DOUBLE_EQ(run.clips[3].duration(), 10);  // cut at the video's end
}

// The rows' files are looked into side by side, each distinct file once, and what goes wrong
// with one is told at its row, after the rows before it.
TEST(ExtractClips, EachFileIsOpenedOnceAndItsErrorStaysWithItsRow) {
  FakeWorld world;
  world.choruses = {{"Videos/a.mp4", 30.0}, {"Videos/b.mp4", 20.0}};
  world.missing = {"Videos/gone.mp4"};
  FakeConsole console;
  std::vector<Row> rows;
  // Even rows name b.mp4 and odd ones a.mp4; every third row, from the first, has the times 5 to
  // 9. So clip 1 is a.mp4 from its chorus at 30 s, clip 2 is b.mp4 from 20 s, and clip 3 is a.mp4
  // again, now from the typed 5 s. Both files thus come up with and without times.
  for (int i = 0; i < 12; ++i)
    rows.push_back({i % 2 ? "a.mp4" : "b.mp4", i % 3 ? CellValue{} : CellValue{std::int64_t{5}},
                    i % 3 ? CellValue{} : CellValue{std::int64_t{9}}});
  Extracted run = extract(sheet_of(rows), "auto", world, console);
  ASSERT_EQ(run.clips.size(), 12u);
  EXPECT_DOUBLE_EQ(run.clips[1].cut_start(), 30);
  EXPECT_DOUBLE_EQ(run.clips[2].cut_start(), 20);
  EXPECT_DOUBLE_EQ(run.clips[3].cut_start(), 5);
  // These records are checked before the second run below, which uses the same world and would add
  // to them.
  EXPECT_EQ(world.opened, (std::map<std::string, int>{{"Videos/a.mp4", 1}, {"Videos/b.mp4", 1}}));
  EXPECT_EQ(world.finder_calls, (std::vector<std::string>{"Videos/a.mp4", "Videos/b.mp4"}));

  // Index 7 puts the missing file on sheet row 9 as clip 8 of 13. The lines up to clip 8 must
  // still appear and that of clip 9 must not, although the files are looked into side by side.
  rows.insert(rows.begin() + 7, {"gone.mp4", CellValue{}, CellValue{}});
  FakeConsole failing;
  try {
    extract(sheet_of(rows), "auto", world, failing);
    FAIL() << "no error";
  } catch (const MediaError& e) {
    EXPECT_NE(std::string(e.what()).find("row 9: "), std::string::npos) << e.what();
  }
  EXPECT_NE(failing.out.find("Extracting clip 8 of 13\n"), std::string::npos) << failing.out;
  EXPECT_EQ(failing.out.find("Extracting clip 9 of 13"), std::string::npos) << failing.out;
}

// The text "0" counts as a filled cell, unlike the number 0, which automatic selection takes as no
// start. The clip therefore runs from 0 to 20 s without asking the finder.
TEST(ExtractClips, TextZeroInBIsUsedAsTheStart) {
  FakeWorld world;
  FakeConsole console;
  auto ws = sheet_of({{"a.mp4", std::string("0"), std::int64_t{20}}});
  Extracted run = extract(ws, "auto", world, console);
  EXPECT_TRUE(world.finder_calls.empty());
  EXPECT_DOUBLE_EQ(run.clips[0].duration(), 20);
}

// A missing chorus does not stop the loop: the later rows are still tried, and the names are
// gathered for one report at the end. After the report comes a single prompt, and then the
// TypeError, so the clip found for b.mp4 is not returned.
TEST(ExtractClips, MissingChorusesAreReportedTogetherThenEndTheRun) {
  FakeWorld world;
  world.choruses = {{"Videos/b.mp4", 30.0}};
  FakeConsole console;
  auto ws = sheet_of({{"a.mp4", CellValue{}, CellValue{}},
                      {"b.mp4", CellValue{}, CellValue{}},
                      {"it's.mp4", CellValue{}, CellValue{}}});
  auto [ids, id_cells] = get_video_filenames(ws);
  try {
    extract_clips(ws, ids, id_cells, "auto", 15, "Videos", console, world.services());
    FAIL() << "expected the run to end";
  } catch (const TypeError& e) {
    EXPECT_STREQ(e.what(), "Auto-generation failed for some clips.");
  }
  // In the closing list a name stands in single quotes, or in double quotes when it holds an
  // apostrophe itself, as "it's.mp4" does.
  EXPECT_EQ(console.out,
            "Extracting clip 1 of 3\n"
            "No chorus found for video a.mp4. Please choose a clip manually.\n"
            "Extracting clip 2 of 3\n"
            "Extracting clip 3 of 3\n"
            "No chorus found for video it's.mp4. Please choose a clip manually.\n"
            "Auto-generation failed for some clips. Please choose clips manually for the videos "
            "specified below then try again.\n"
            "['a.mp4', \"it's.mp4\"]\n"
            "Press Enter to exit.");
  EXPECT_EQ(console.reads, 1);
}

// With no input left, the prompt after the report ends in EndOfInputError in place of the
// TypeError that follows an ordinary Enter.
TEST(ExtractClips, EndOfInputAtTheReportPromptIsAnError) {
  FakeWorld world;
  FakeConsole console(std::nullopt);
  auto ws = sheet_of({{"a.mp4", CellValue{}, CellValue{}}});
  auto [ids, id_cells] = get_video_filenames(ws);
  EXPECT_THROW(extract_clips(ws, ids, id_cells, "auto", 15, "Videos", console, world.services()),
               EndOfInputError);
}

TEST(ExtractClips, ABadTimeEndsTheRunAtOnceNamingRowAndColumn) {
  struct Case {
    CellValue b, c;
    const char* method;
    const char* message_part;
  };
  // The first four cases fail on the value of a cell: empty, 75 seconds in "1:75", a boolean, a
  // date. The last two hold valid times that do not fit: a start at 70 s in a video of 60 s, and
  // an end at 10 s before a start at 20 s. Their messages name the file as well as the row.
  const Case cases[] = {
      {CellValue{}, std::int64_t{20}, "manual", "row 3, column B: the start time is empty"},
      {std::string("1:75"), std::int64_t{20}, "manual", "row 3, column B: the start time \"1:75\""},
      {std::int64_t{5}, true, "manual", "row 3, column C: the end time \"True\" is not a time"},
      {std::int64_t{5}, xlsx::Date{2024, 1, 31}, "auto", "\"2024-01-31\" is not a time"},
      {std::int64_t{70}, std::int64_t{80}, "manual", "row 3 (\"Videos/b.mp4\"): the start time"},
      {std::int64_t{20}, std::int64_t{10}, "auto", "row 3 (\"Videos/b.mp4\"): the end time"},
  };
  for (const Case& c : cases) {
    FakeWorld world;
    FakeConsole console;
    // In automatic selection the first row has no chorus; in manual selection it is fine.
    bool manual = std::string(c.method) == "manual";
    // In automatic selection row 2 already has a missing chorus waiting to be reported when row 3
    // fails. That makes the check below meaningful: the bad time must end the run before that
    // report is printed.
    auto ws = sheet_of({{"a.mp4", manual ? CellValue{std::int64_t{1}} : CellValue{},
                         manual ? CellValue{std::int64_t{5}} : CellValue{}},
                        {"b.mp4", c.b, c.c}});
    auto [ids, id_cells] = get_video_filenames(ws);
    try {
      extract_clips(ws, ids, id_cells, c.method, 15, "Videos", console, world.services());
      ADD_FAILURE() << "no error for " << c.message_part;
    } catch (const ValueError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
    // The run ends mid-loop: no report of the row without a chorus, no prompt.
    EXPECT_EQ(console.out.find("Auto-generation failed"), std::string::npos);
  }
}

// The sheet still has its header row, so this is a sheet without data, not an empty one.
TEST(ExtractClips, NoDataRowsGiveNoClipsAndNoLines) {
  for (const char* method : {"auto", "manual"}) {
    FakeWorld world;
    FakeConsole console;
    Extracted run = extract(sheet_of({}), method, world, console);
    EXPECT_TRUE(run.clips.empty());
    EXPECT_EQ(run.out, "");
  }
}

// In automatic selection a time typed without its partner, or a start typed as the number 0,
// is not used; each such row is warned about once, naming the row and the file.
TEST(ExtractClips, TypedTimesThatAreNotUsedAreWarnedAboutOncePerRow) {
  struct Case {
    CellValue b, c;
    const char* why;  // nullptr: no warning
  };
  // An empty text counts as an empty cell, and 0.0 is treated like the whole number 0. When the
  // start is the number 0 and the end is empty as well, the warning names the missing end, not the
  // zero.
  const Case cases[] = {
      {std::string("1:05"), CellValue{}, "column B has a start (1:05) but column C has no end"},
      {CellValue{}, std::int64_t{90}, "column C has an end (90) but column B has no start"},
      {std::string(""), 42.5, "column C has an end (42.5) but column B has no start"},
      {std::int64_t{0}, std::string("0:20"),
       "the start in column B is the number 0, which counts as no start"},
      {0.0, xlsx::TimeOfDay{0, 0, 20, 0},
       "the start in column B is the number 0, which counts as no start"},
      {std::int64_t{0}, CellValue{}, "column B has a start (0) but column C has no end"},
      {std::int64_t{12}, std::int64_t{0},
       "the end in column C is the number 0, which counts as no end"},
      {CellValue{}, CellValue{}, nullptr},
      {std::string("0"), std::int64_t{20}, nullptr},  // used: no finder, no warning
  };
  for (const Case& c : cases) {
    FakeWorld world;
    world.choruses = {{"Videos/x y.mp4", 30.0}};
    FakeConsole console;
    // Whatever the warning, one clip must come out: from the chorus at 30 s, or by the cells in
    // the last case.
    Extracted run = extract(sheet_of({{"x y.mp4", c.b, c.c}}), "auto", world, console);
    ASSERT_EQ(run.clips.size(), 1u);
    std::string expected = "Extracting clip 1 of 1\n";
    if (c.why)
      expected += std::string(
                      "Warning: row 2 (\"Videos/x y.mp4\"): its times are not used, "
                      "because ") +
                  c.why +
                  "; the clip is cut from the chorus instead. To cut it by hand, write both "
                  "the start (B) and the end (C); a start at the very beginning as the text 0 "
                  "or as 0:00.\n";
    EXPECT_EQ(run.out, expected) << (c.why ? c.why : "no warning");
    // Manual selection uses what is there, or refuses it; it never warns of this.
    FakeConsole manual;
    // Some of these rows are refused in manual selection, for instance those with an empty start,
    // and others are cut. Either is accepted here, since only the absence of the warning is
    // checked; an error of another type would still fail the test.
    try {
      extract(sheet_of({{"x y.mp4", c.b, c.c}}), "manual", world, manual);
    } catch (const ValueError&) {
    }
    EXPECT_EQ(manual.out.find("not used"), std::string::npos) << manual.out;
  }
}

// Row 1 with a header that is almost "FILENAME" is a data row by the sheet's rules; when it
// then fails as a video, the error says it reads like a header and names the header expected.
TEST(ExtractClips, ARowThatReadsLikeAHeaderSaysSoWhenItFails) {
  struct Case {
    const char* a1;
    CellValue b, c;
    const char* method;
  };
  // The near misses differ from "FILENAME" in case, a blank, an underscore or a plural. They also
  // fail in different ways: "START" is not a time in manual selection, while the row with empty
  // cells has nothing wrong but its missing file. All must end in the same ValueError, not in the
  // MediaError of an ordinary missing video.
  const Case cases[] = {
      {"Filename", std::string("START"), std::string("END"), "auto"},
      {"File name", std::string("START"), std::string("END"), "manual"},
      {"FILENAME ", std::string("Start"), std::string("End"), "auto"},
      {"filename", CellValue{}, CellValue{}, "auto"},
      {"File_Name", std::string("from"), CellValue{}, "auto"},
      {"Filenames", std::string("START"), std::string("END"), "manual"},
  };
  for (const Case& c : cases) {
    FakeWorld world;
    world.missing = {std::string("Videos/") + c.a1};
    FakeConsole console;
    // Built cell by cell because sheet_of would write a proper header into row 1, where the near
    // miss has to stand. Row 2 is a valid row, so the failure can come only from row 1.
    auto ws = xlsx::Sheet::from_cells("S", {{1, 1, std::string(c.a1)},
                                            {1, 2, c.b},
                                            {1, 3, c.c},
                                            {2, 1, std::string("a.mp4")},
                                            {2, 2, std::int64_t{1}},
                                            {2, 3, std::int64_t{5}}});
    try {
      extract(ws, c.method, world, console);
      ADD_FAILURE() << "no error for " << c.a1;
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("row 1 reads like a header: column A holds \"") + c.a1 +
                    "\", but only the exact text \"FILENAME\" (in capitals, with nothing before "
                    "or after it) marks a header row; write FILENAME in cell A1");
    }
  }
  // A video that is called so, and is there, is cut like any other.
  FakeWorld world;
  FakeConsole console;
  auto ws = xlsx::Sheet::from_cells(
      "S", {{1, 1, std::string("Filename")}, {1, 2, std::int64_t{1}}, {1, 3, std::int64_t{4}}});
  EXPECT_EQ(extract(ws, "manual", world, console).clips.size(), 1u);
  // The exact header does not count as a near miss, nor does a longer name that merely contains
  // the words.
  EXPECT_FALSE(reads_like_header("FILENAME"));
  EXPECT_FALSE(reads_like_header("a file name.mp4"));
}

// A file without sound has no chorus to look for: one line says so, then the lines of a
// missing chorus follow as for any other row.
TEST(ExtractClips, AFileWithoutSoundSaysSoBeforeTheMissingChorusLines) {
  // Two files end without a chorus for different reasons: still.mp4 has no sound and gets the
  // extra line, quiet.mp4 has sound but no chorus listed and does not. Both appear in the closing
  // list.
  FakeWorld world;
  world.silent = {"Videos/still.mp4"};
  world.choruses = {{"Videos/song.mp4", 10.0}};
  FakeConsole console;
  auto ws = sheet_of({{"still.mp4", CellValue{}, CellValue{}},
                      {"song.mp4", CellValue{}, CellValue{}},
                      {"quiet.mp4", CellValue{}, CellValue{}}});  // has sound, no chorus
  EXPECT_THROW(extract(ws, "auto", world, console), TypeError);
  EXPECT_EQ(console.out,
            "Extracting clip 1 of 3\n"
            "Row 2 (\"Videos/still.mp4\"): the file has no sound to look for a chorus in.\n"
            "No chorus found for video still.mp4. Please choose a clip manually.\n"
            "Extracting clip 2 of 3\n"
            "Extracting clip 3 of 3\n"
            "No chorus found for video quiet.mp4. Please choose a clip manually.\n"
            "Auto-generation failed for some clips. Please choose clips manually for the videos "
            "specified below then try again.\n"
            "['still.mp4', 'quiet.mp4']\n"
            "Press Enter to exit.");
}

// A video that is not there is named in quotes, so that a stray blank shows, and a file that
// differs only in letter case, extension or blanks is offered.
TEST(ExtractClips, AMissingVideoIsQuotedAndItsNearMatchOffered) {
  // The folder is real because the suggestion is looked up among the files on disk. Opening still
  // goes through the FakeWorld, so the wanted path has to be listed as missing there too.
  test::TempDir dir;
  const std::string videos = (dir / "Videos").string();
  std::filesystem::create_directories(dir / "Videos" / "Live");
  for (const char* name : {"on the run (Live).mkv", "on the run (Live).txt", "Live/Encore.webm",
                           "intro.mp4", "intro.MOV"})
    test::write_file(dir / "Videos" / name, "x");
  struct Case {
    const char* id;
    const char* suggestion;  // nullptr: none
  };
  // The suggestion is given relative to the videos folder, so a match in a subfolder keeps its
  // "Live/" in front. An id without a folder is compared only with the files directly in the
  // videos folder, which is why "encore.webm" gets no suggestion.
  const Case cases[] = {
      {"On The Run (live).mkv", "on the run (Live).mkv"},
      {"on the run (Live).mp4", "on the run (Live).mkv"},  // the first by name
      {"on the run(Live).mkv ", "on the run (Live).mkv"},
      {"ON THE RUN (LIVE)", "on the run (Live).mkv"},
      {"Live/encore.mp4", "Live/Encore.webm"},
      {"intro.mov", "intro.MOV"},  // the same extension comes first
      {"on the road.mkv", nullptr},
      {"encore.webm", nullptr},  // another folder is not looked in
  };
  for (const Case& c : cases) {
    for (const char* method : {"auto", "manual"}) {
      // Must match the path the extraction builds character for character, including the trailing
      // blank in one of the ids; otherwise the world would not treat it as missing.
      const std::string path = videos + "/" + c.id;
      FakeWorld world;
      world.missing = {path};
      FakeConsole console;
      const bool manual = std::string(method) == "manual";
      // With no end, automatic selection cannot use the cells and turns to the chorus, while
      // manual selection cuts from 1 to 3 s. The error text must be the same by both ways.
      auto ws =
          sheet_of({{c.id, std::int64_t{1}, manual ? CellValue{std::int64_t{3}} : CellValue{}}});
      auto [ids, id_cells] = get_video_filenames(ws);
      std::string expected = "row 2: \"" + path + "\": no such file";
      if (c.suggestion) expected += std::string("; did you mean \"") + c.suggestion + "\"?";
      try {
        extract_clips(ws, ids, id_cells, method, 15, videos, console, world.services());
        ADD_FAILURE() << "no error for " << c.id;
      } catch (const MediaError& e) {
        EXPECT_EQ(std::string(e.what()), expected) << method;
      }
    }
  }
}

// An absolute name drops the folder altogether. An empty folder adds no slash, since "/a.mp4"
// would point to the root of the file system instead of the current folder.
TEST(VideoPath, JoinsUnderTheFolderUnlessAbsolute) {
  EXPECT_EQ(video_path("Videos", "a b.mp4"), "Videos/a b.mp4");
  EXPECT_EQ(video_path("Videos", "Live/a.mp4"), "Videos/Live/a.mp4");
  EXPECT_EQ(video_path("Videos", "/abs/a.mp4"), "/abs/a.mp4");
  EXPECT_EQ(video_path("", "a.mp4"), "a.mp4");
}

}  // namespace
}  // namespace recap::selection
