// The program's messages as a user reads them: numbers as typed, not in six decimals, and a
// count of one in the singular.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/project.hpp"

namespace recap::test {
namespace {

// Each expected line is matched from the very start of standard error. A number printed in six
// decimals fails there: -5.000000 would put a dot where the expected text has the space after -5.
TEST(Wording, NumbersInMessagesAreWrittenAsTyped) {
  Project p;
  p.basics();
  p.workbook(R"([["FILENAME"], ["a.mp4", 1, 3]])");
  struct Case {
    const char* yaml;
    const char* line;
  };
  // The first case holds the whole message with its newline; the others stop after the number's
  // wording. Zero is the boundary, refused because the length must be above 0.
  for (const Case& c :
       {Case{"clip_length: -5\n",
             "OptionsError: clip_length: -5 is not a length of a clip; expected a number of "
             "seconds above 0\n"},
        Case{"clip_length: -2.5\n", "OptionsError: clip_length: -2.5 is not a length"},
        Case{"clip_length: 0\n", "OptionsError: clip_length: 0 is not a length"},
        Case{"clip_length: -0.1\n", "OptionsError: clip_length: -0.1 is not a length"}}) {
    p.options(c.yaml);
    const RunResult r = p.run();
    EXPECT_EQ(r.status, 1) << c.yaml;
    EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
  }
}

TEST(Wording, InitCountsOneFileInTheSingular) {
  struct Case {
    std::vector<const char*> videos;
    const char* line;
  };
  for (const Case& c : {Case{{"a.mp4"}, "Made video_data.xlsx (a row for the one file in Videos/)"},
                        Case{{"a.mp4", "b.mp4"},
                             "Made video_data.xlsx (a row for each of the 2 files in Videos/)"}}) {
    // Each case needs its own project: --init leaves an existing sheet as it was, so a second
    // round in the same folder would not print the "Made" line.
    Project p;
    std::filesystem::create_directories(p / "Videos");
    // --init reads only the names.
    for (const char* v : c.videos) write_file(p / "Videos" / v, "");
    const RunResult r = p.run_with({"--init"}, std::nullopt, 60);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string(c.line) + "\n"), std::string::npos) << r.out;
  }
}

// The cut from 0.5 to 2 lasts 1.5 seconds, and with a single clip no overlap shortens it, hence
// 0:01.5. The newline right after "1 clip" is what makes the plural fail.
TEST(Wording, TheTimelineCountsOneClipInTheSingular) {
  Project p;
  p.basics();
  p.video("a.mp4", 3, "160x120");
  p.workbook(R"([["FILENAME"], ["a.mp4", 0.5, 2, "Hi"]])");
  const RunResult r =
      run({(bin_dir() / "recap-timeline").string(), "plan.png"}, p.dir(), std::nullopt, 120);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("recap.mp4: 0:01.5 long, 1 clip\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace recap::test
