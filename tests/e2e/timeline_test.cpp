// recap-timeline run in a project folder: the plan it prints follows the recap's own
// stages, the picture is written, and nothing is rendered.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/decode.hpp"
#include "tests/e2e/project.hpp"

namespace recap::test {
namespace {

RunResult timeline(const Project& p, const std::vector<std::string>& args = {"plan.png"}) {
  std::vector<std::string> argv{(bin_dir() / "recap-timeline").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, p.dir(), std::nullopt, 120);
}

class Timeline : public testing::Test {
 protected:
  void SetUp() override {
    p_.basics();
    p_.video("a.mp4", 5, "320x240");
    p_.video("b b.mp4", 6, "240x320");
    // Clips of 3 and 4 seconds, overlapping by one: 0-3 and 2-6.
    p_.workbook(
        R"([["FILENAME"], ["a.mp4", 1, 4, "Alpha", "two"], ["b b.mp4", "0:01", "0:05", "Béta"]])");
  }
  Project p_;
};

TEST_F(Timeline, PrintsThePlanOfTheStagesAndDrawsIt) {
  struct Case {
    const char* options;
    std::vector<std::string> lines;
    std::vector<std::string> absent;
  };
  for (const Case& c : {
           Case{"",
                {"recap.mp4: 0:06.0 long, 2 clips",
                 "  clip       0:00.0 -  0:03.0  1. a.mp4 (0:01.0 to 0:04.0 of the video, 320x240)",
                 "  clip       0:02.0 -  0:06.0  2. b b.mp4 (0:01.0 to 0:05.0 of the video, "
                 "240x320)",
                 "  subtitle   0:01.0 -  0:02.0  Alpha / two",
                 "  subtitle   0:03.0 -  0:05.0  Béta"},
                {"  title", "  image"}},
           // The first row's lines become the intro title; the intro image is held for
           // no longer than its clip.
           Case{"include_intro: true\nuse_overlay_intro_image: true\nintro_image_file: "
                "1920x1080-black.jpg\n",
                {"  image      0:00.0 -  0:03.0  intro image 1920x1080-black.jpg",
                 "  title      0:01.0 -  0:02.0  Alpha / two",
                 "  subtitle   0:03.0 -  0:05.0  Béta"},
                {"  subtitle   0:01.0"}},
       }) {
    SCOPED_TRACE(c.options);
    p_.options(c.options);
    std::filesystem::remove(p_ / "plan.png");
    RunResult r = timeline(p_);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const std::string& line : c.lines)
      EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\nin:\n" << r.out;
    for (const std::string& line : c.absent)
      EXPECT_EQ(r.out.find(line), std::string::npos) << line << "\nin:\n" << r.out;
    ASSERT_TRUE(std::filesystem::exists(p_ / "plan.png")) << r.out;
    EXPECT_EQ(probe_streams(p_ / "plan.png").width, 1600);
    EXPECT_FALSE(std::filesystem::exists(p_ / "recap.mp4")) << "the tool rendered the recap";
  }
}

TEST_F(Timeline, ThePictureShowsEachClipAndTheOverlap) {
  ASSERT_EQ(timeline(p_).status, 0);
  const Frame f = frame_at(p_ / "plan.png", 0);
  // The plot spans 24 px margins over 1600 px: 6 seconds, 258.67 px a second. Lanes of
  // clips 1 and 2 start at y = 98 and y = 152, 46 px high.
  auto x_of = [](double t) { return 24 + static_cast<int>(t * (1600 - 48) / 6.0); };
  const Rgb solo1 = f.mean(x_of(1.4), 99, x_of(1.6), 101);
  const Rgb solo2 = f.mean(x_of(4.4), 153, x_of(4.6), 155);
  const Rgb before2 = f.mean(x_of(0.4), 153, x_of(0.6), 155);
  const Rgb overlap1 = f.mean(x_of(2.6), 99, x_of(2.8), 101);
  auto differ = [](Rgb a, Rgb b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 30;
  };
  EXPECT_TRUE(differ(solo1, solo2)) << "the clips' bars are alike";
  EXPECT_TRUE(differ(solo2, before2)) << "the second clip's bar starts too early";
  EXPECT_TRUE(differ(solo1, overlap1)) << "the overlap is not shaded";
}

TEST_F(Timeline, RefusesAsRecapDoesAndWritesNothing) {
  // A value of the wrong kind, and a right kind with a wrong value: refused before any
  // clip is cut, in recap's words.
  for (const char* options : {"clip_length: \"15\"\n", "sub_text_color: blurple\n"}) {
    p_.options(options);
    RunResult r = timeline(p_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("OptionsError: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "") << options;
    EXPECT_EQ(r.err, p_.run().err) << options;
    EXPECT_FALSE(std::filesystem::exists(p_ / "plan.png"));
  }

  EXPECT_EQ(timeline(p_, {"a.png", "b.png"}).status, 1);
  RunResult help = timeline(p_, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: recap-timeline"), std::string::npos) << help.out;
}

// The plan is the recap's own composition: a value that stops recap before anything is cut
// stops the plan too, even one that only a schema file beside the programs lets through.
TEST_F(Timeline, RefusesWhatRecapRefusesUnderASchemaFile) {
  const std::string schema =
      "type: object\nproperties:\n  sub_alignment:\n    type: string\n    default: top\n";
  const RunResult recap = p_.run_with_schema(schema);  // puts the schema beside a copy of recap
  EXPECT_EQ(recap.err,
            "OptionsError: sub_alignment: \"top\" is not an alignment; expected \"left\", "
            "\"center\" or \"right\"\n");
  const std::filesystem::path bin = p_.dir() / "program";
  std::filesystem::copy_file(bin_dir() / "recap-timeline", bin / "recap-timeline",
                             std::filesystem::copy_options::overwrite_existing);
  const RunResult r =
      run({(bin / "recap-timeline").string(), "plan.png"}, p_.dir(), std::nullopt, 120);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, recap.err);
  EXPECT_FALSE(std::filesystem::exists(p_ / "plan.png"));
}

}  // namespace
}  // namespace recap::test
