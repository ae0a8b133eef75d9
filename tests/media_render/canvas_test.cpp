// A recap drawn on a smaller canvas, as a preview is: the full-size recap at a third of the
// size, with the same timeline, framing, fades and captions in the same places.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/media_render/fixtures.hpp"

namespace recap::test {
namespace {

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

// The bounds of the pixels near `c`.
Box bounds(const Frame& f, Rgb c, int tolerance) {
  Box b;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      if (near(f.at(x, y), c, tolerance)) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x + 1);
        b.y1 = std::max(b.y1, y + 1);
      }
  return b;
}

// A 4:3 clip (pillarboxed) faded in and out, with a yellow caption at the bottom left.
class SmallCanvas : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    colour_video(*dir_ / "red.mp4", "red", "640x480", 25, 3, 0.3);
    Builder b(*dir_);
    media::TextStyle style;
    style.font_file = "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf";
    style.font_size = 90;
    style.fill = {255, 255, 0, 255};
    style.outline = {0, 0, 0, 255};
    style.outline_width = 6;
    style.margin = {90, 60};
    Clip video = b.timeline({b.framed(media::open_video((*dir_ / "red.mp4").string()))});
    Clip track = media::text_track({{0, 3, "HELLO"}}, style, {1920, 1080})
                     .positioned({media::HPos::left, media::VPos::bottom});
    const Clip recap = media::composite({video, track});
    media::render(recap, (*dir_ / "full.mp4").string(), fast());
    media::RenderSettings small = fast();
    small.canvas_height = 360;
    small.decode.skip_loop_filter = true;
    small.decode.scaling = media::ScalingQuality::fast;
    media::render(recap, (*dir_ / "small.mp4").string(), small);
  }
  static void TearDownTestSuite() { delete dir_; }
  static TempDir* dir_;
};
TempDir* SmallCanvas::dir_ = nullptr;

TEST_F(SmallCanvas, SmallerFrameSameLengthAndRate) {
  StreamsInfo full = probe_streams(*dir_ / "full.mp4");
  StreamsInfo small = probe_streams(*dir_ / "small.mp4");
  EXPECT_EQ(small.width, 640);
  EXPECT_EQ(small.height, 360);
  EXPECT_EQ(full.width, 1920);
  EXPECT_NEAR(small.duration, full.duration, 0.001);
  EXPECT_NEAR(small.frame_rate, full.frame_rate, 0.001);
  EXPECT_TRUE(small.has_audio);
}

TEST_F(SmallCanvas, FramingAndCaptionAtAThirdOfTheirPlaces) {
  Frame full = frame_at(*dir_ / "full.mp4", 1.5);
  Frame small = frame_at(*dir_ / "small.mp4", 1.5);
  // The 4:3 picture is 1440 wide in the middle: bars of 240 (80 at a third).
  EXPECT_TRUE(near(small.mean(90, 10, 550, 200), red)) << show(small.mean(90, 10, 550, 200));
  EXPECT_TRUE(near(small.mean(0, 0, 75, 360), black, 8)) << show(small.mean(0, 0, 75, 360));
  EXPECT_TRUE(near(small.mean(565, 0, 640, 360), black, 8));
  const Box big = bounds(full, yellow, 60), little = bounds(small, yellow, 60);
  ASSERT_GT(big.x1, big.x0) << "no caption in the full recap";
  ASSERT_GT(little.x1, little.x0) << "no caption in the small one";
  for (auto [a, b] : {std::pair{big.x0, little.x0}, std::pair{big.y0, little.y0},
                      std::pair{big.x1, little.x1}, std::pair{big.y1, little.y1}})
    EXPECT_NEAR(a / 3.0, b, 3.0) << "a caption edge at " << a << " full size, " << b << " small";
}

TEST_F(SmallCanvas, FadesAtTheSameTimes) {
  for (double t : {0.3, 0.6, 2.5}) {
    Rgb full = frame_at(*dir_ / "full.mp4", t).mean(600, 100, 1320, 600);
    Rgb small = frame_at(*dir_ / "small.mp4", t).mean(200, 33, 440, 200);
    EXPECT_NEAR(small.r, full.r, 12) << "at " << t << " s";
  }
}

}  // namespace
}  // namespace recap::test
