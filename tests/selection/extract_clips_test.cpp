#include "selection/extract_clips.hpp"

#include <gtest/gtest.h>

#include <map>

#include "platform/error.hpp"
#include "selection/spreadsheet.hpp"

namespace recap::selection {
namespace {

using xlsx::Cell;
using xlsx::CellValue;

class FakeConsole : public Console {
 public:
  explicit FakeConsole(std::optional<std::string> input = std::string("\n")) : input_(input) {}
  void line(const std::string& text) override { out += text + "\n"; }
  void prompt(const std::string& text) override { out += text; }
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
// those in `late_pictures` begin that many seconds into the file.
struct FakeWorld {
  std::map<std::string, std::optional<double>> choruses;
  std::map<std::string, double> late_pictures;
  std::vector<std::string> finder_calls;
  double video_length = 60;

  ExtractServices services() {
    return {[this](const std::string& p) {
              finder_calls.push_back(p);
              auto it = choruses.find(p);
              return it == choruses.end() ? std::optional<double>{} : it->second;
            },
            [this](const std::string& p) {
              media::SourceInfo info;
              info.path = p;
              info.has_video = info.has_audio = true;
              info.display_size = info.coded_size = {640, 360};
              info.frame_rate = 30;
              info.duration = video_length;
              if (auto late = late_pictures.find(p); late != late_pictures.end())
                info.picture_start = late->second;
              return media::source_clip(info);
            }};
  }
};

struct Row {
  std::string name;
  CellValue b, c;
};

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

struct Extracted {
  std::vector<media::Clip> clips;
  std::string out;
};

Extracted extract(const xlsx::Sheet& ws, const std::string& method, FakeWorld& world,
                  FakeConsole& console, double clip_length = 15) {
  auto [ids, id_cells] = get_video_filenames(ws);
  auto clips =
      extract_clips(ws, ids, id_cells, method, clip_length, "Videos", console, world.services());
  return {clips, console.out};
}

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
  auto ws = sheet_of({{"a.mp4", std::int64_t{0}, std::int64_t{10}},
                      {"b.ts", std::int64_t{0}, std::int64_t{10}},
                      {"b.ts", std::int64_t{2}, std::int64_t{10}}});
  const std::string warning =
      "Warning: row 3 (Videos/b.ts): the cut cannot start exactly at 0.000 s: the file's "
      "picture begins only at 1.500 s; its first picture is shown until then\n";
  FakeConsole manual;
  Extracted run = extract(ws, "manual", world, manual);
  EXPECT_EQ(run.clips.size(), 3u);
  EXPECT_EQ(run.out, warning);
  // A cut from a found chorus is told the same way.
  FakeConsole automatic;
  auto found = sheet_of({{"b.ts", CellValue{}, CellValue{}}});
  run = extract(found, "auto", world, automatic);
  EXPECT_EQ(run.clips.size(), 1u);
  EXPECT_EQ(run.out,
            "Extracting clip 1 of 1\nWarning: row 2 (Videos/b.ts): the cut cannot start "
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
  Extracted run = extract(ws, "auto", world, console, 12.5);
  EXPECT_EQ(run.out,
            "Extracting clip 1 of 4\nExtracting clip 2 of 4\nExtracting clip 3 of 4\n"
            "Extracting clip 4 of 4\n");
  EXPECT_EQ(world.finder_calls,
            (std::vector<std::string>{"Videos/b.mp4", "Videos/c.mp4", "Videos/d.mp4"}));
  ASSERT_EQ(run.clips.size(), 4u);
  EXPECT_DOUBLE_EQ(run.clips[0].duration(), 15);
  EXPECT_DOUBLE_EQ(run.clips[1].cut_start(), 30);
  EXPECT_DOUBLE_EQ(run.clips[1].duration(), 12.5);
  EXPECT_DOUBLE_EQ(run.clips[2].cut_start(), 0);  // a chorus at 0 s is a chorus
  EXPECT_DOUBLE_EQ(run.clips[3].duration(), 10);  // cut at the video's end
}

TEST(ExtractClips, TextZeroInBIsUsedAsTheStart) {
  FakeWorld world;
  FakeConsole console;
  auto ws = sheet_of({{"a.mp4", std::string("0"), std::int64_t{20}}});
  Extracted run = extract(ws, "auto", world, console);
  EXPECT_TRUE(world.finder_calls.empty());
  EXPECT_DOUBLE_EQ(run.clips[0].duration(), 20);
}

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
  const Case cases[] = {
      {CellValue{}, std::int64_t{20}, "manual", "row 3, column B: the start time is empty"},
      {std::string("1:75"), std::int64_t{20}, "manual", "row 3, column B: the start time \"1:75\""},
      {std::int64_t{5}, true, "manual", "row 3, column C: the end time \"True\" is not a time"},
      {std::int64_t{5}, xlsx::Date{2024, 1, 31}, "auto", "\"2024-01-31\" is not a time"},
      {std::int64_t{70}, std::int64_t{80}, "manual", "row 3 (Videos/b.mp4): the start time"},
      {std::int64_t{20}, std::int64_t{10}, "auto", "row 3 (Videos/b.mp4): the end time"},
  };
  for (const Case& c : cases) {
    FakeWorld world;
    FakeConsole console;
    // In automatic selection the first row has no chorus; in manual selection it is fine.
    bool manual = std::string(c.method) == "manual";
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

TEST(ExtractClips, NoDataRowsGiveNoClipsAndNoLines) {
  for (const char* method : {"auto", "manual"}) {
    FakeWorld world;
    FakeConsole console;
    Extracted run = extract(sheet_of({}), method, world, console);
    EXPECT_TRUE(run.clips.empty());
    EXPECT_EQ(run.out, "");
  }
}

TEST(VideoPath, JoinsUnderTheFolderUnlessAbsolute) {
  EXPECT_EQ(video_path("Videos", "a b.mp4"), "Videos/a b.mp4");
  EXPECT_EQ(video_path("Videos", "Live/a.mp4"), "Videos/Live/a.mp4");
  EXPECT_EQ(video_path("Videos", "/abs/a.mp4"), "/abs/a.mp4");
  EXPECT_EQ(video_path("", "a.mp4"), "a.mp4");
}

}  // namespace
}  // namespace recap::selection
