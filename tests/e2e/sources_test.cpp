// Recaps of files as recorders and broadcasts write them, made by the program: a transport
// stream with x264's default ten seconds between key frames, a Matroska file written through
// a pipe (no length stated anywhere), and a recording whose picture begins after its sound.
#include <gtest/gtest.h>

#include <regex>

#include "tests/e2e/decode.hpp"
#include "tests/e2e/project.hpp"

namespace recap::test {
namespace {

constexpr int fps = 25;

// The frames of `recap` from `from` to `to` seconds show the frames of the source `file`
// from `source_from` on, one after another.
void expect_frames(const std::vector<int>& recap, double from, double to,
                   const std::filesystem::path& file, double source_from) {
  std::vector<double> times = picture_times(file, fps);
  for (int j = static_cast<int>(from * fps); j < static_cast<int>(to * fps); ++j) {
    ASSERT_LT(static_cast<size_t>(j), recap.size());
    double t = source_from + j / static_cast<double>(fps) - from;
    int want = 0;
    while (want + 1 < static_cast<int>(times.size()) && times[want + 1] <= t + 1e-4) ++want;
    EXPECT_EQ(recap[j], want) << file.filename() << " at " << t << " s, recap frame " << j;
  }
}

// One run (rendering is the slow part) and what it shows of each source.
TEST(RecordedSources, CutsShowTheirOwnFramesAndAnInexactOneIsSaidSoWithItsRow) {
  Project p;
  p.basics();
  std::filesystem::create_directories(p / "Videos");
  const std::string numbered = " -f lavfi -i \"" + numbered_frames(fps, 12) + "\"";
  const std::string sound = " -f lavfi -i sine=f=440:r=48000:d=12 -af volume=0.3";
  sh("ffmpeg -v error -y" + numbered + sound + " -c:v libx264 -c:a aac -f mpegts " +
     shell_quote((p / "Videos" / "broadcast.ts").string()));
  sh("ffmpeg -v error -y" + numbered + sound +
     " -c:v libx264 -preset ultrafast -c:a aac -f matroska - > " +
     shell_quote((p / "Videos" / "capture.mkv").string()));
  sh("ffmpeg -v error -y -f lavfi -i sine=f=440:r=48000:d=4 -itsoffset 1.5 -f lavfi -i "
     "testsrc2=s=320x240:r=25:d=2.5 -map 1:v -map 0:a -c:v libx264 -preset ultrafast "
     "-c:a aac " +
     shell_quote((p / "Videos" / "late picture.ts").string()));
  p.options("clip_selection_method: manual\n");
  p.workbook(R"([["FILENAME", "START", "END"],
                 ["broadcast.ts", 3, 6],
                 ["capture.mkv", 3, 6],
                 ["late picture.ts", 0, 3]])");
  RunResult r = p.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // Clip 1 plays 0..3 s of the recap, clip 2 2..5 s: each crossfade takes a second.
  std::vector<int> recap = frame_numbers(p / "recap.mp4");
  {
    SCOPED_TRACE("a transport stream cut between key frames");
    expect_frames(recap, 1, 2, p / "Videos" / "broadcast.ts", 4);
  }
  {
    SCOPED_TRACE("a Matroska file written through a pipe");
    expect_frames(recap, 3, 4, p / "Videos" / "capture.mkv", 4);
  }
  // The picture begins 1.5 s in (and a little more: the sound's encoder delay).
  EXPECT_TRUE(std::regex_search(
      r.out, std::regex(R"(Extracting clips\.\.\.\nWarning: row 4 \("Videos/late picture\.ts"\): )"
                        R"(the cut cannot start exactly at 0\.000 s: the file's picture begins )"
                        R"(only at 1\.5\d\d s; its first picture is shown until then\n)"
                        R"(Resizing clips\.\.\.\n)")))
      << r.out;
  EXPECT_EQ(r.out.find("Warning:"), r.out.rfind("Warning:")) << r.out;
}

}  // namespace
}  // namespace recap::test
