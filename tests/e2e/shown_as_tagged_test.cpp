// Sources whose picture the program cannot show as a player would: the run goes on, and a
// line names the file and its row and says what is shown instead.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/project.hpp"

namespace recap::test {
namespace {

// The whole output is compared, so a repeated warning, one about plain.mp4 or one at another stage
// fails the test as surely as a missing one.
TEST(ProgramSources, WhatCannotBeHonouredIsSaidOnceWithFileAndRow) {
  Project p;
  p.basics();
  // This also creates the Videos folder, which `make` needs because ffmpeg does not create folders
  // for its output.
  p.video("plain.mp4", 2, "640x360", 25, 440, 0.3);
  auto make = [&](const std::string& name, const std::string& args) {
    // `args` stands after the input and before the output name, so ffmpeg applies it to the file
    // being written.
    sh("ffmpeg -v error -y -f lavfi -i testsrc2=s=320x240:r=25:d=2 -c:v libx264 -preset "
       "ultrafast -pix_fmt yuv420p " +
       args + " " + shell_quote((p / "Videos" / name).string()));
  };
  make("cinema.mp4", "-color_trc smpte428");
  make("squashed.mp4", "-vf setsar=100/1");
  make("ictcp.mp4", "-colorspace ictcp");
  p.options("clip_selection_method: manual\n");
  // The heading is row 1 of the sheet, so plain.mp4 is row 2 and the three odd files are rows 3, 4
  // and 5, the numbers the warnings must give.
  p.workbook(R"([["FILENAME", "START", "END"],
                 ["plain.mp4", 0, 2],
                 ["cinema.mp4", 0, 2],
                 ["squashed.mp4", 0, 2],
                 ["ictcp.mp4", 0, 2]])");
  RunResult r = p.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "Importing data from spreadsheet...\nExtracting clips...\n"
      "Warning: row 3 (\"Videos/cinema.mp4\"): its transfer curve (number 17) is not one the "
      "program "
      "knows, so it is shown as ordinary video.\n"
      "Warning: row 4 (\"Videos/squashed.mp4\"): its sample aspect ratio 100:1 is past belief (a "
      "damaged header?), so its pixels are shown square.\n"
      "Warning: row 5 (\"Videos/ictcp.mp4\"): its colours cannot be converted as tagged, so they "
      "are "
      "shown as stored.\n"
      "Resizing clips...\nAdding crossfade to clips...\nConcatenating clips...\n"
      "Generating subtitles...\nAdding subtitles...\nSaving recap...\n"
      "Recap generation complete! Press Enter to exit.");
  // The odd sources must not stop the recap from being written.
  EXPECT_TRUE(std::filesystem::exists(p / "recap.mp4"));
}

}  // namespace
}  // namespace recap::test
