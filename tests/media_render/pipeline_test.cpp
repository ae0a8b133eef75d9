// A source's pictures through their chain, checked by decoding what is rendered: a stage
// whose filter this build lacks is bypassed and the render goes on; an interlaced source
// plays at its field rate; a mirrored clip is the right way round; a stream that changes
// size keeps each part's shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "platform/media/timeline/clip.hpp"
#include "tests/media_render/fixtures.hpp"

namespace recap::test {
namespace {

std::string q(const fs::path& p) { return shell_quote(p.string()); }

// Every frame of a video as grey levels.
std::vector<std::vector<std::uint8_t>> grey_frames(const fs::path& video, int width, int height) {
  RunResult r = run(
      {"ffmpeg", "-v", "error", "-i", video.string(), "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  const size_t size = static_cast<size_t>(width) * height;
  std::vector<std::vector<std::uint8_t>> frames;
  for (size_t at = 0; at + size <= r.out.size(); at += size)
    frames.emplace_back(r.out.begin() + static_cast<std::ptrdiff_t>(at),
                        r.out.begin() + static_cast<std::ptrdiff_t>(at + size));
  return frames;
}

// Where a white bar that moves right stands on row `y`: its first lit column.
int bar_column(const std::vector<std::uint8_t>& grey, int width, int y) {
  for (int x = 0; x < width; ++x)
    if (grey[static_cast<size_t>(y) * width + x] > 128) return x;
  return -1;
}

// A white bar on black moving 6 pixels a field, top field first, 25 frames (50 fields) a
// second: what a 50i camera makes.
fs::path interlaced_bar(const TempDir& dir, double seconds = 1) {
  fs::path p = dir / "50i.mp4";
  const std::string d = std::to_string(seconds);
  sh("ffmpeg -v error -y -f lavfi -i \"color=black:s=320x240:r=50:d=" + d +
     "[b];color=white:s=16x240:r=50:d=" + d +
     "[w];[b][w]overlay=x='10+300*t':y=0\" -vf interlace=scan=tff -c:v libx264 -preset "
     "ultrafast -flags +ildct+ilme -top 1 -pix_fmt yuv420p " +
     q(p));
  return p;
}

// Lines that differ from both lines around them in the same direction: two fields woven.
int combed_pixels(const std::vector<std::uint8_t>& grey, int width, int height) {
  int n = 0;
  for (int y = 1; y + 1 < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int above = grey[(y - 1) * width + x], here = grey[y * width + x],
                below = grey[(y + 1) * width + x];
      if ((here - above) * (here - below) > 60 * 60) ++n;
    }
  return n;
}

// A 50i source in a recap of its own: 50 pictures a second, each field a picture of its own,
// so the bar stands further on in every picture.
TEST(Pipeline, InterlacedSourcePlaysAtItsFieldRate) {
  TempDir dir;
  fs::path source = interlaced_bar(dir);
  fs::path out = dir / "out.mp4";
  media::render(media::composite({media::open_video(source.string())}), out.string(), fast());
  StreamsInfo info = probe_streams(out);
  EXPECT_NEAR(info.frame_rate, 50, 0.01);
  auto frames = grey_frames(out, 320, 240);
  ASSERT_GE(frames.size(), 48u);
  int moved = 0;
  for (size_t k = 2; k + 2 < frames.size(); ++k) {
    const int before = bar_column(frames[k - 1], 320, 120), now = bar_column(frames[k], 320, 120);
    EXPECT_GT(now, before) << "picture " << k << " shows no field of its own";
    moved += now - before >= 4 && now - before <= 8;
  }
  EXPECT_GE(moved, static_cast<int>(frames.size()) - 6) << "the bar moves 6 pixels a field";
}

// Without the filter a stage needs, the stage is bypassed and the render goes on: probing
// says so in a clause for the warning, and a render told the filter is missing (though the
// source was probed with it) shows the source as stored.
TEST(Pipeline, AStageWhoseFilterIsMissingIsBypassedAndTheRenderGoesOn) {
  TempDir dir;
  fs::path interlaced = interlaced_bar(dir);
  fs::path sd = dir / "sd.mp4";
  sh("ffmpeg -v error -y -f lavfi -i color=c=0x27B33B:s=320x240:r=25:d=1,format=rgb24 -vf "
     "scale=out_color_matrix=bt601:out_range=tv,format=yuv420p -c:v libx264 -preset ultrafast " +
     q(sd));
  struct Case {
    fs::path source;
    std::string filter;
    std::string said;
  };
  const std::vector<Case> cases{
      {interlaced, "bwdif", "no deinterlacer (bwdif), so it is shown with its fields woven"},
      {sd, "zscale", "(zscale or tonemap is missing), so they are shown unconverted"},
  };
  for (const Case& c : cases) {
    media::SourceInfo without = media::probe(c.source.string(), {c.filter});
    ASSERT_EQ(without.problems.size(), 1u) << c.filter;
    EXPECT_NE(without.problems[0].find(c.said), std::string::npos) << without.problems[0];
    EXPECT_TRUE(media::probe(c.source.string()).problems.empty()) << c.filter;

    media::RenderSettings settings = fast();
    settings.decode.missing_filters = {c.filter};
    fs::path out = dir / ("without " + c.filter + ".mp4");
    ASSERT_NO_THROW(media::render(media::composite({media::open_video(c.source.string())}),
                                  out.string(), settings))
        << c.filter;
    StreamsInfo info = probe_streams(out);
    EXPECT_NEAR(info.duration, 1, 0.05) << c.filter;
  }
  // Woven: the bar's edges are combed where the fields were not made whole.
  auto woven = grey_frames(dir / "without bwdif.mp4", 320, 240);
  ASSERT_GT(woven.size(), 10u);
  EXPECT_GT(combed_pixels(woven[10], 320, 240), 500);
  // Unconverted: the BT.601 green read as BT.709 is off, but it is there.
  Frame green = frame_at(dir / "without zscale.mp4", 0.5);
  Rgb got = green.mean(100, 80, 220, 160);
  EXPECT_GT(got.g, 150) << show(got);
  EXPECT_GT(std::abs(got.r - 39) + std::abs(got.b - 59), 10) << show(got);
}

// Sets the display matrix of an MP4 file's (only) track: a b / c d, in whole units.
void set_display_matrix(const fs::path& file, int a, int b, int c, int d) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t tkhd = bytes.find("tkhd");
  ASSERT_NE(tkhd, std::string::npos);
  // After the version and flags: times, track id, duration and reserved words, then layer,
  // group, volume and a reserved word; the 64-bit times of version 1 are 12 bytes longer.
  const size_t matrix = tkhd + 4 + 4 + (bytes[tkhd + 4] == 1 ? 32 : 20) + 8 + 8;
  auto put = [&](size_t at, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(v >> (24 - 8 * k));
  };
  ASSERT_EQ(bytes.substr(matrix, 4), std::string("\x00\x01\x00\x00", 4)) << "not the matrix";
  put(matrix, a * 65536);
  put(matrix + 4, b * 65536);
  put(matrix + 12, c * 65536);
  put(matrix + 16, d * 65536);
  std::ofstream(file, std::ios::binary) << bytes;
}

// Four quarters of four colours, as stored; each display matrix shows them elsewhere, as
// players show them: mirrored left to right, mirrored top to bottom, or mirrored along the
// diagonal (a quarter turn and a mirror, standing portrait).
TEST(Pipeline, AMirroredClipIsShownTheRightWayRound) {
  TempDir dir;
  fs::path stored = dir / "stored.mp4";
  sh("ffmpeg -v error -y -f lavfi -i \"color=red:s=160x120:r=25:d=1[a];color=blue:s=160x120:r=25:"
     "d=1[b];color=green:s=160x120:r=25:d=1[c];color=yellow:s=160x120:r=25:d=1[e];"
     "[a][b][c][e]xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0\" -c:v libx264 -preset ultrafast "
     "-pix_fmt yuv420p " +
     q(stored));
  struct Case {
    const char* name;
    int a, b, c, d;
    Size shown;
    Rgb top_left, top_right, bottom_left, bottom_right;
  };
  const Rgb pure_green{0, 128, 0};
  const std::vector<Case> cases{
      {"mirrored", -1, 0, 0, 1, {320, 240}, blue, red, yellow, pure_green},
      {"upside down mirrored", 1, 0, 0, -1, {320, 240}, pure_green, yellow, red, blue},
      {"diagonal", 0, 1, 1, 0, {240, 320}, red, pure_green, blue, yellow},
  };
  for (const Case& c : cases) {
    fs::path source = dir / (std::string(c.name) + ".mp4");
    fs::copy_file(stored, source);
    set_display_matrix(source, c.a, c.b, c.c, c.d);
    Clip clip = media::open_video(source.string());
    EXPECT_EQ(clip.size(), c.shown) << c.name;
    fs::path out = dir / (std::string(c.name) + " out.mp4");
    media::render(media::composite({clip}), out.string(), fast());
    Frame f = frame_at(out, 0.5);
    const int w = c.shown.width, h = c.shown.height;
    const Rgb got[4] = {
        f.mean(10, 10, w / 2 - 10, h / 2 - 10), f.mean(w / 2 + 10, 10, w - 10, h / 2 - 10),
        f.mean(10, h / 2 + 10, w / 2 - 10, h - 10), f.mean(w / 2 + 10, h / 2 + 10, w - 10, h - 10)};
    const Rgb want[4] = {c.top_left, c.top_right, c.bottom_left, c.bottom_right};
    for (int k = 0; k < 4; ++k)
      EXPECT_TRUE(near(got[k], want[k]))
          << c.name << ", quarter " << k << ": " << show(got[k]) << ", want " << show(want[k]);
  }
}

// A stream that changes size midway (16:9 red, then 4:3 green): the second part is fitted
// into the layer afresh, keeping its shape between black bars, not stretched to the first.
TEST(Pipeline, ASizeChangeMidStreamKeepsEachPartsShape) {
  TempDir dir;
  fs::path wide = dir / "wide.ts", narrow = dir / "narrow.ts", both = dir / "both.ts";
  sh("ffmpeg -v error -y -f lavfi -i color=red:s=320x180:r=25:d=1 -c:v libx264 -preset "
     "ultrafast -pix_fmt yuv420p " +
     q(wide));
  sh("ffmpeg -v error -y -f lavfi -i color=green:s=240x180:r=25:d=1 -c:v libx264 -preset "
     "ultrafast -pix_fmt yuv420p -output_ts_offset 1 " +
     q(narrow));
  sh("cat " + q(wide) + " " + q(narrow) + " > " + q(both));
  Clip clip = media::open_video(both.string());
  ASSERT_EQ(clip.size(), (Size{320, 180}));
  fs::path out = dir / "out.mp4";
  media::render(media::composite({clip.subclip(0, 2)}), out.string(), fast());
  Frame first = frame_at(out, 0.5), second = frame_at(out, 1.5);
  EXPECT_TRUE(near(first.mean(0, 60, 20, 120), red)) << show(first.mean(0, 60, 20, 120));
  EXPECT_TRUE(near(first.mean(300, 60, 320, 120), red));
  // 240 x 180 in 320 x 180: 40 columns of black on either side.
  EXPECT_TRUE(near(second.mean(0, 60, 30, 120), black)) << show(second.mean(0, 60, 30, 120));
  EXPECT_TRUE(near(second.mean(290, 60, 320, 120), black)) << show(second.mean(290, 60, 320, 120));
  EXPECT_TRUE(near(second.mean(50, 60, 270, 120), green)) << show(second.mean(50, 60, 270, 120));
}

}  // namespace
}  // namespace recap::test
