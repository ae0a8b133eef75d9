// Drafts (--preview) of the sources that need the most work on the way to the canvas: an
// interlaced clip, an SD clip with narrow pixels and BT.601 colours, and an HDR clip. The
// draft decodes and scales them the fast way, but each must have the shape and colours the
// full recap gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "tests/e2e/decode.hpp"
#include "tests/e2e/project.hpp"

namespace recap::test {
namespace {

std::string show(Rgb p) {
  return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

int distance(Rgb a, Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Three 3 s clips, each on screen alone at 1.5, 3.5 and 5.5 s of the 640 x 360 draft.
TEST(Drafts, InterlacedSdAndHdrSourcesHaveTheirShapeAndColours) {
  Project p;
  p.basics();
  std::filesystem::create_directories(p / "Videos");
  auto videos = [&](const std::string& name) {
    return shell_quote((p / "Videos" / name).string());
  };
  // A white bar on black moving 4 pixels a field, top field first.
  sh("ffmpeg -v error -y -f lavfi -i \"color=black:s=640x360:r=50:d=3[b];"
     "color=white:s=24x360:r=50:d=3[w];[b][w]overlay=x='20+200*t':y=0\" -vf "
     "interlace=scan=tff -c:v libx264 -preset ultrafast -flags +ildct+ilme -top 1 "
     "-pix_fmt yuv420p " +
     videos("interlaced.mp4"));
  // NTSC-sized, 4:3 by its narrow pixels, the green stored as BT.601 and left untagged.
  const Rgb green{39, 179, 59};
  sh("ffmpeg -v error -y -f lavfi -i color=c=0x27B33B:s=720x480:r=25:d=3,format=rgb24 -vf "
     "scale=out_color_matrix=bt601:out_range=tv,format=yuv420p,setsar=8/9 -c:v libx264 "
     "-preset ultrafast " +
     videos("sd.mp4"));
  std::string rows = R"([["FILENAME", "START", "END"], ["interlaced.mp4", 0, 3], ["sd.mp4", 0, 3])";
  const bool hdr = has_libx265();
  if (hdr) {
    // HLG as phones write it: a red, a green and a grey patch.
    hdr_patches(p / "Videos" / "hdr.mp4", "arib-std-b67", "160x270");
    rows += R"(, ["hdr.mp4", 0, 3])";
  }
  p.options("clip_selection_method: manual\n");
  p.workbook(rows + "]");
  RunResult r = p.run_with({"--preview"}, std::string("\n"), 300);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::filesystem::path draft = p / "recap.preview.mp4";
  StreamsInfo info = probe_streams(draft);
  ASSERT_EQ(info.width, 640);
  ASSERT_EQ(info.height, 360);

  // Made whole: the bar's edges are clean, not combed.
  Frame interlaced = frame_at(draft, 1.5);
  EXPECT_LT(combed_pixels(interlaced, 0, 0, 640, 360), 300);
  EXPECT_GT(interlaced.count_near(0, 0, 640, 360, {255, 255, 255}, 40), 12 * 300);

  // 4:3 between bars: 480 wide, from column 80; and BT.709's green.
  Frame sd = frame_at(draft, 3.5);
  EXPECT_LT(sd.mean(0, 100, 70, 260).g, 20) << show(sd.mean(0, 100, 70, 260));
  EXPECT_LT(sd.mean(570, 100, 640, 260).g, 20) << show(sd.mean(570, 100, 640, 260));
  Rgb got = sd.mean(100, 60, 540, 300);
  EXPECT_LE(distance(got, green), 6) << show(got);

  if (!hdr) GTEST_SKIP() << "this ffmpeg has no libx265 to make the HDR clip with";
  // Tone-mapped to SDR as the ffmpeg tool's careful conversion makes it look.
  const Frame reference = tone_mapped_reference(p / "Videos" / "hdr.mp4");
  ASSERT_EQ(reference.width, 480);
  Frame tone_mapped = frame_at(draft, 5.5);
  for (int k = 0; k < 3; ++k) {
    Rgb want = reference.mean(160 * k + 50, 90, 160 * k + 110, 180);
    Rgb shown = tone_mapped.mean(213 * k + 70, 120, 213 * k + 143, 240);
    EXPECT_LE(distance(shown, want), 10)
        << "patch " << k << ": " << show(shown) << ", want " << show(want);
  }
}

}  // namespace
}  // namespace recap::test
