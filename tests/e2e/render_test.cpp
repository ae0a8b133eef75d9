// Whole recaps made by the program from small generated videos, checked by decoding them.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/e2e/decode.hpp"
#include "tests/e2e/project.hpp"

namespace recap::test {
namespace {

bool near(Rgb p, Rgb want, int tolerance = 40) {
  return std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance &&
         std::abs(p.b - want.b) <= tolerance;
}
std::string show(Rgb p) {
  return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

constexpr Rgb black{0, 0, 0}, red{255, 0, 0}, blue{0, 0, 255}, green{0, 255, 0},
    yellow{255, 255, 0};

// A phone clip: coded landscape (green left half, yellow right half) with a display matrix
// that turns it a quarter clockwise, so it shows upright with green on top.
void phone_video(const Project& p, const std::string& name, double seconds) {
  std::string coded = (p / "coded.mp4").string();
  sh("ffmpeg -v error -y -f lavfi -i color=lime:s=320x360:r=30:d=" + std::to_string(seconds) +
     " -f lavfi -i color=yellow:s=320x360:r=30:d=" + std::to_string(seconds) +
     " -f lavfi -i sine=f=880:r=48000:d=" + std::to_string(seconds) +
     " -filter_complex '[0:v][1:v]hstack[v];[2:a]volume=0.2[a]' -map '[v]' -map '[a]'"
     " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac " +
     shell_quote(coded));
  sh("ffmpeg -v error -y -i " + shell_quote(coded) + " -c copy -metadata:s:v rotate=270 " +
     shell_quote((p / "Videos" / name).string()));
}

class ThreeClipRecap : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    project_ = new Project();
    const Project& p = *project_;
    p.basics();
    // Different sizes and loudness: a quiet 4:3 red clip, a loud 16:9 blue one, a phone clip.
    p.video("quiet red 4-3.mp4", 4, "640x480", 25, 440, 0.03, "color=c=red");
    p.video("loud blue.mp4", 4, "1280x720", 30, 660, 0.9, "color=c=blue");
    phone_video(p, "phone.mp4", 4);
    p.options("clip_selection_method: manual\n");
    p.workbook(R"([["FILENAME", "START", "END"],
                   ["quiet red 4-3.mp4", 0, 3],
                   ["loud blue.mp4", "0:00.5", "0:03.5"],
                   ["phone.mp4", "0", 3]])");
    result_ = new RunResult(p.run());
  }
  static void TearDownTestSuite() {
    delete result_;
    delete project_;
  }
  static std::filesystem::path out() { return *project_ / "recap.mp4"; }
  static Project* project_;
  static RunResult* result_;
};
Project* ThreeClipRecap::project_ = nullptr;
RunResult* ThreeClipRecap::result_ = nullptr;

TEST_F(ThreeClipRecap, RunsThroughEveryStageAndWaitsForEnter) {
  ASSERT_EQ(result_->status, 0) << result_->err;
  EXPECT_EQ(result_->out,
            "Importing data from spreadsheet...\nExtracting clips...\nResizing clips...\n"
            "Adding crossfade to clips...\nConcatenating clips...\nGenerating subtitles...\n"
            "Adding subtitles...\nSaving recap...\n"
            "Recap generation complete! Press Enter to exit.");
  EXPECT_EQ(result_->err, "");  // no progress bar and no library chatter off a terminal
}

TEST_F(ThreeClipRecap, HasTheCanvasSizeDurationAndStreams) {
  ASSERT_EQ(result_->status, 0) << result_->err;
  StreamsInfo info = probe_streams(out());
  EXPECT_EQ(info.width, 1920);
  EXPECT_EQ(info.height, 1080);
  EXPECT_NEAR(info.duration, 3 + 3 + 3 - 2, 0.1);
  EXPECT_EQ(info.video_codec, "h264");
  EXPECT_EQ(info.pixel_format, "yuv420p");
  EXPECT_NEAR(info.frame_rate, 30, 0.01);  // the highest source rate
  EXPECT_EQ(info.audio_codec, "aac");
  EXPECT_EQ(info.sample_rate, 48000);
  EXPECT_EQ(info.channels, 2);
}

TEST_F(ThreeClipRecap, FadesFromBlackCrossfadesAndFramesEachClip) {
  ASSERT_EQ(result_->status, 0) << result_->err;
  Frame first = frame_at(out(), 0);
  EXPECT_TRUE(near(first.mean(0, 0, 1920, 1080), black, 8)) << show(first.mean(0, 0, 1920, 1080));

  // Clip 1 alone: 4:3 red, 1440 wide, black bars of 240 at the sides.
  Frame one = frame_at(out(), 1.5);
  EXPECT_TRUE(near(one.at(960, 540), red)) << show(one.at(960, 540));
  EXPECT_TRUE(near(one.at(100, 540), black, 12)) << show(one.at(100, 540));
  EXPECT_TRUE(near(one.at(1820, 540), black, 12));
  EXPECT_TRUE(near(one.at(300, 540), red));

  // Mid-crossfade (clip 2 starts at 2 s): red and blue blended.
  Frame blend = frame_at(out(), 2.5);
  Rgb mid = blend.at(960, 540);
  EXPECT_GT(mid.r, 70) << show(mid);
  EXPECT_GT(mid.b, 70) << show(mid);
  EXPECT_LT(mid.r, 190) << show(mid);
  EXPECT_LT(mid.b, 190) << show(mid);
  // Where clip 1 had bars, the blend is black giving way to blue.
  Rgb edge = blend.at(100, 540);
  EXPECT_LT(edge.r, 30) << show(edge);

  // Clip 2 alone fills the canvas.
  Frame two = frame_at(out(), 3.5);
  EXPECT_TRUE(near(two.at(960, 540), blue)) << show(two.at(960, 540));
  EXPECT_TRUE(near(two.at(20, 20), blue));

  // The phone clip upright (green on top) between wide black bars: 608 x 1080.
  Frame three = frame_at(out(), 5.5);
  EXPECT_TRUE(near(three.at(960, 200), green)) << show(three.at(960, 200));
  EXPECT_TRUE(near(three.at(960, 880), yellow)) << show(three.at(960, 880));
  EXPECT_TRUE(near(three.at(500, 540), black, 12)) << show(three.at(500, 540));
  EXPECT_TRUE(near(three.at(1420, 540), black, 12));
  EXPECT_TRUE(near(three.at(700, 300), green)) << show(three.at(700, 300));  // inside its left edge

  // Fading out to black at the end.
  Frame last = frame_at(out(), 6.92);
  EXPECT_LT(last.mean(0, 0, 1920, 1080).g, 40);
}

TEST_F(ThreeClipRecap, EvensOutTheLoudnessOfEachClip) {
  ASSERT_EQ(result_->status, 0) << result_->err;
  // Each clip where it plays alone, away from the fades.
  double a = loudness(out(), 0.8, 2.0);
  double b = loudness(out(), 3.1, 4.0);
  double c = loudness(out(), 5.1, 6.0);
  EXPECT_NEAR(a, b, 1.0);
  EXPECT_NEAR(b, c, 1.0);
  EXPECT_NEAR(a, -14, 1.5);
}

TEST(Render, AnExistingOutputSurvivesAFailedRun) {
  Project p;
  p.basics();
  p.video("a.mp4", 2);
  write_file(p / "Videos" / "broken.mp4", "this is not a video");
  write_file(p / "recap.mp4", "the recap of last year");
  p.options("clip_selection_method: manual\n");
  p.workbook(R"([["FILENAME"], ["a.mp4", 0, 1], ["broken.mp4", 0, 1]])");
  RunResult r = p.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("broken.mp4"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(p / "recap.mp4"), "the recap of last year");
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(p.dir())) files += e.is_regular_file();
  EXPECT_EQ(files, 5);  // options, workbook, its maker, picture, old recap: no partial file
}

TEST(Render, AnOutputThatNamesAnInputVideoIsRefused) {
  Project p;
  p.basics();
  p.video("a.mp4", 2);
  std::string before = read_file(p / "Videos" / "a.mp4");
  p.options("clip_selection_method: manual\noutput_file: Videos/a.mp4\n");
  p.workbook(R"([["FILENAME"], ["a.mp4", 0, 1]])");
  RunResult r = p.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("a.mp4"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(p / "Videos" / "a.mp4"), before);
}

struct ContainerCase {
  const char* file;
  const char* format;
  const char* video;
  const char* audio;
};

class Containers : public testing::TestWithParam<ContainerCase> {};

TEST_P(Containers, TheExtensionPicksTheContainer) {
  const ContainerCase& c = GetParam();
  Project p;
  p.basics();
  p.video("a.mp4", 2, "320x240", 25, 440, 0.2);
  p.options(std::string("clip_selection_method: manual\noutput_file: ") + c.file + "\n");
  p.workbook(R"([["FILENAME"], ["a.mp4", 0, 2]])");
  RunResult r = p.run();
  ASSERT_EQ(r.status, 0) << r.err;
  StreamsInfo info = probe_streams(p / c.file);
  EXPECT_NE(info.format_name.find(c.format), std::string::npos) << info.format_name;
  EXPECT_EQ(info.video_codec, c.video);
  EXPECT_EQ(info.audio_codec, c.audio);
  EXPECT_NEAR(info.duration, 2, 0.1);
  // One clip, one chapter, named by the file (its row has no captions).
  const auto chapters = read_chapters(p / c.file);
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0].title, "a");
  EXPECT_NEAR(chapters[0].start, 0, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Containers,
                         testing::Values(ContainerCase{"out.mov", "mov", "h264", "aac"},
                                         ContainerCase{"out.mkv", "matroska", "h264", "aac"},
                                         ContainerCase{"out.webm", "webm", "vp9", "opus"}),
                         [](const auto& i) {
                           return recap::test::case_name(i.index, i.param.file);
                         });

}  // namespace
}  // namespace recap::test
