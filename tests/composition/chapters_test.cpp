// The recap's chapters: where each starts, what it is called, and the list as a video's
// description gives it.
#include "composition/chapters.hpp"

#include <gtest/gtest.h>

#include "tests/support/support.hpp"

#include "composition/crossfade.hpp"

namespace recap::composition {
namespace {

// One chapter's caption and file path with the title they must give. Both are plain bytes, so a
// case can hold text that is not valid UTF-8.
struct TitleCase {
  const char* caption;
  const char* path;
  const char* title;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of TitleCase.
void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.path << " " << c.title; }

class ChapterTitle : public testing::TestWithParam<TitleCase> {};

TEST_P(ChapterTitle, IsTheFirstCaptionLineOrTheFileName) {
  const TitleCase& c = GetParam();
  // The three lists run in step: the start, caption and path at one index make one chapter.
  const auto chapters = make_chapters({0}, {c.caption}, {c.path});
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0].title, c.title);
}

// A line of nothing but white space counts as empty, so " \n  \t" falls through to the file name.
// From the path, the folders and the last extension go: "My Song.final.mp4" keeps its ".final".
// Runs of spaces and tabs become one space and the ends are trimmed. A byte that is not valid
// UTF-8 turns into U+FFFD, written here as its three bytes ef bf bd.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChapterTitle,
    testing::Values(TitleCase{"Summer song\nArtist\n2024", "Videos/a.mp4", "Summer song"},
                    // D empty, E filled: the caption starts with an empty line.
                    TitleCase{"\nOnly E", "Videos/a.mp4", "Only E"},
                    TitleCase{"", "Videos/My Song.final.mp4", "My Song.final"},
                    TitleCase{" \n  \t", "Videos/sub/b.mkv", "b"},
                    TitleCase{"  Two   spaces\tand a tab  ", "a.mp4", "Two spaces and a tab"},
                    TitleCase{"שלום עולם\nsecond", "a.mp4", "שלום עולם"},
                    TitleCase{"नमस्ते दुनिया", "a.mp4", "नमस्ते दुनिया"},
                    // A file name in Latin-1, not UTF-8; and a lone continuation byte in a caption.
                    TitleCase{"", "Videos/Caf\xe9.mp4", "Caf\xef\xbf\xbd"},
                    TitleCase{"a\x80z", "x.mp4", "a\xef\xbf\xbdz"}, TitleCase{"7", "x.mp4", "7"}),
    [](const auto& i) { return recap::test::case_name(i.index, i.param.title); });

// The facts about the video are filled in by hand, and the test creates no file at the path. Apart
// from the path, the duration is what differs between the clips here.
media::Clip source(const std::string& path, double duration) {
  media::SourceInfo info;
  info.path = path;
  info.has_video = info.has_audio = true;
  info.coded_size = info.display_size = {1280, 720};
  info.frame_rate = 30;
  info.duration = duration;
  info.sample_rate = 48000;
  info.channels = 2;
  return media::source_clip(info);
}

// With a fade of 1 second each clip starts that much before the one ahead of it ends: 15 - 1 = 14,
// then 14 + 20.4 - 1 = 33.4. The chapter starts must be those overlapped times, not the plain sums
// 15 and 35.4.
TEST(RecapChapters, StartWhereEachClipBeginsToFadeIn) {
  const std::vector<media::Clip> video_clips{source("Videos/one.mp4", 15),
                                             source("Videos/two.mp4", 20.4),
                                             source("Videos/three.mp4", 12.2)};
  std::vector<media::Clip> framed;
  for (const media::Clip& c : video_clips)
    framed.push_back(media::composite(
        {media::image_clip("bg.jpg", {1920, 1080}, c.duration()), c.resized_to_height(1080)}));
  const auto faded = add_crossfade(framed, 1);
  using xlsx::Cell;
  // Column 1 holds the file names; 4 and 5 are the caption's D and E. Row 2 fills both and D wins,
  // row 3 has just E, and row 4 has no caption, so its title is the file name without its
  // extension.
  const xlsx::Sheet ws = xlsx::Sheet::from_cells("S", {{2, 1, std::string("one.mp4")},
                                                       {2, 4, std::string("Opening")},
                                                       {2, 5, std::string("live")},
                                                       {3, 1, std::string("two.mp4")},
                                                       {3, 5, std::string("Second, from E")},
                                                       {4, 1, std::string("three.mp4")}});
  // One cell for each clip, in the order of video_clips, so that captions, clips and starts line
  // up by index.
  const std::vector<Cell> id_cells{ws.cell(2, 1), ws.cell(3, 1), ws.cell(4, 1)};
  const auto chapters = recap_chapters(ws, id_cells, video_clips, faded);
  EXPECT_EQ(chapters,
            (std::vector<media::Chapter>{{0, "Opening"}, {14, "Second, from E"}, {33.4, "three"}}));
}

// Chapters and the recap's whole length, with the lines expected. A list that breaks the video
// sites' rule has one more line at its end, saying why.
struct ListCase {
  std::vector<media::Chapter> chapters;
  double duration;
  std::vector<std::string> lines;
};

// Prints the last line, which tells the cases apart better than the first. A case must have at
// least one line, since back() on an empty vector is undefined.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.lines.back(); }

class ChapterList : public testing::TestWithParam<ListCase> {};

TEST_P(ChapterList, LinesAsADescriptionGivesThem) {
  const ListCase& c = GetParam();
  EXPECT_EQ(chapter_list(c.chapters, c.duration), c.lines);
}

// The fixed beginning of the warning line; each case that expects the warning adds its own
// reasons.
const std::string rule =
    "Video sites will not show these as chapters: they want three or more, each at least 10 "
    "seconds long, and ";

INSTANTIATE_TEST_SUITE_P(
    Cases, ChapterList,
    testing::Values(
        // Cut down to whole seconds; a sum a hair under a second counts as that second.
        ListCase{{{0, "Intro"}, {14, "Two"}, {33.4, "Three"}, {29.999999999999996 + 30, "Four"}},
                 75.6,
                 {"0:00 Intro", "0:14 Two", "0:33 Three", "1:00 Four"}},
        // Past an hour, H:MM:SS; lengths are those of the written times (9:59 to 10:09).
        ListCase{{{0, "A"}, {599.9, "B"}, {609.2, "C"}, {3599.5, "D"}, {3725, "E"}},
                 3800,
                 {"0:00 A", "9:59 B", "10:09 C", "59:59 D", "1:02:05 E"}},
        ListCase{{{0, "A"}, {20, "B"}, {29.5, "C"}},
                 50,
                 {"0:00 A", "0:20 B", "0:29 C", rule + "\"B\" lasts 9 seconds."}},
        // The last chapter's length runs to the end of the recap.
        ListCase{{{0, "A"}, {20, "B"}, {40, "C"}},
                 49.9,
                 {"0:00 A", "0:20 B", "0:40 C", rule + "\"C\" lasts 9 seconds."}},
        ListCase{{{0, "A"}, {20, "B"}}, 40, {"0:00 A", "0:20 B", rule + "there are only 2."}},
        ListCase{{{0, "Solo"}},
                 1.5,
                 {"0:00 Solo", rule + "there is only 1 and \"Solo\" lasts 1 second."}}),
    [](const auto& i) {
      // The index goes in with the text because first lines repeat ("0:00 A" opens four cases) and
      // GoogleTest needs unique names. The check for no lines keeps front() off an empty vector.
      return recap::test::case_name(i.index, i.param.lines.empty() ? "" : i.param.lines.front());
    });

// The leading unit has no padding and those after it have two digits, so minutes gain a zero once
// there are hours: 61 is 1:01, but 36061 = 10 * 3600 + 61 is 10:01:01.
TEST(ChapterClock, MinutesAndSecondsThenHours) {
  EXPECT_EQ(chapter_clock(0), "0:00");
  EXPECT_EQ(chapter_clock(59), "0:59");
  EXPECT_EQ(chapter_clock(61), "1:01");
  EXPECT_EQ(chapter_clock(3599), "59:59");
  EXPECT_EQ(chapter_clock(3600), "1:00:00");
  EXPECT_EQ(chapter_clock(36061), "10:01:01");
}

}  // namespace
}  // namespace recap::composition
