/*
 * Checks how source clips are placed on a 1920 x 1080 canvas. resize_clips turns each clip into a
 * composite whose layers run from back to front: the background, the clip, and on the first clip
 * an intro image if one is asked for. The tests read sizes and durations from those layers and
 * render nothing. The fixture makes the pictures with ffmpeg before the first test, so ffmpeg has
 * to be installed.
 */
#include "composition/framing.hpp"

#include <gtest/gtest.h>

#include "platform/error.hpp"
#include "tests/support/support.hpp"

namespace recap::composition {
namespace {

using media::Clip;
using media::Size;

// Stands in for a 30 fps video of the given size; the test makes no file called v.mp4.
Clip source(Size size, double duration = 10) {
  media::SourceInfo info;
  info.path = "v.mp4";
  info.has_video = info.has_audio = true;
  info.coded_size = info.display_size = size;
  info.frame_rate = 30;
  info.duration = duration;
  return media::source_clip(info);
}

// Pictures made once for the whole suite.
class FramingTest : public testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so the folder is held by a static
  // pointer, made here and deleted in TearDownTestSuite.
  static void SetUpTestSuite() {
    dir_ = new test::TempDir();
    // Writes one black frame; ffmpeg picks JPEG or PNG from the extension. The path is quoted
    // because the command goes through a shell.
    auto pic = [](const std::string& name, Size s) {
      test::sh("ffmpeg -v error -f lavfi -i color=black:s=" + std::to_string(s.width) + "x" +
               std::to_string(s.height) + " -frames:v 1 -y " +
               test::shell_quote((dir_->path() / name).string()));
    };
    pic("bg.jpg", {1920, 1080});
    pic("bg720.jpg", {1280, 720});
    pic("wide.png", {1920, 1080});
    pic("wider.png", {1366, 768});
    pic("square.png", {1000, 1000});
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string at(const std::string& name) { return (dir_->path() / name).string(); }
  static test::TempDir* dir_;
};
test::TempDir* FramingTest::dir_ = nullptr;

// A source size, the size of its layer on the canvas, and whether it is wider than 16:9, which
// decides the background's size.
struct LayerCase {
  Size source;
  Size layer;
  bool wider;
};

TEST_F(FramingTest, ClipLayerFitsTheCanvasAndBackgroundFollowsTheRule) {
  const LayerCase cases[] = {
      {{1920, 1080}, {1920, 1080}, false},  // exactly 16:9 counts as not wider
      {{640, 480}, {1440, 1080}, false},    // 4:3: bars left and right
      {{1080, 1920}, {608, 1080}, false},   // portrait between wide bars
      {{854, 480}, {1920, 1079}, true},     // a little wider than 16:9
      {{2390, 1000}, {1920, 803}, true},    // 2.39:1: bars above and below
      {{3840, 2160}, {1920, 1080}, false},
  };
  // The side that meets the canvas first sets the scale and the other is rounded: 1080 x 1920
  // gives 607.5, so 608 wide, and 854 x 480 gives 1079.16, so 1079 high. The second argument 0
  // asks for no intro image, hence two layers and a "missing.png" that does no harm.
  for (const LayerCase& c : cases) {
    auto framed = resize_clips({source(c.source)}, 0, 10, true, "missing.png", at("bg720.jpg"));
    ASSERT_EQ(framed.size(), 1u);
    const auto& layers = framed[0].layers();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[1].size(), c.layer) << c.source.width << "x" << c.source.height;
    EXPECT_EQ(layers[1].position(), media::Position{});
    // A background of its own size (1280 x 720 here) is kept only behind a wider clip.
    EXPECT_EQ(layers[0].size(), (c.wider ? Size{1280, 720} : Size{1920, 1080}));
    // The composite takes its size from the background, so a background left at 1280 x 720 makes
    // the whole frame that size.
    EXPECT_EQ(framed[0].size(), layers[0].size());
    EXPECT_DOUBLE_EQ(framed[0].duration(), 10);
    EXPECT_DOUBLE_EQ(layers[0].duration(), 10);
  }
}

struct OverlayCase {
  Size clip;
  const char* image;
  bool fullscreen;
  Size overlay;
  bool background_scaled;
};

// Fullscreen fits the image to 1920 x 1080, otherwise to 960 x 540, keeping its shape. In these
// cases the 1280 x 720 background keeps its own size just where clip and image are both wider than
// 16:9: "wider.png" at 1366 x 768 is, by a hair, but over a 640 x 480 clip the background is still
// scaled up.
TEST_F(FramingTest, IntroImageInItsFourCasesAtFullAndHalfSize) {
  const OverlayCase cases[] = {
      {{640, 480}, "square.png", true, {1080, 1080}, true},
      {{640, 480}, "square.png", false, {540, 540}, true},
      {{1920, 1080}, "wide.png", false, {960, 540}, true},
      {{854, 480}, "square.png", true, {1080, 1080}, true},
      {{640, 480}, "wider.png", true, {1920, 1079}, true},
      {{854, 480}, "wider.png", true, {1920, 1079}, false},
      {{854, 480}, "wider.png", false, {960, 540}, false},
  };
  for (const OverlayCase& c : cases) {
    auto framed = resize_clips({source(c.clip, 12), source({640, 480}, 8)}, 1, 10, c.fullscreen,
                               at(c.image), at("bg720.jpg"));
    ASSERT_EQ(framed.size(), 2u);
    const auto& layers = framed[0].layers();
    ASSERT_EQ(layers.size(), 3u) << c.image;
    EXPECT_EQ(layers[2].size(), c.overlay) << c.image << " fullscreen " << c.fullscreen;
    EXPECT_DOUBLE_EQ(layers[2].duration(), 10);
    EXPECT_EQ(layers[0].size(), (c.background_scaled ? Size{1920, 1080} : Size{1280, 720}));
    EXPECT_DOUBLE_EQ(framed[0].duration(), 12);
    EXPECT_EQ(framed[1].layers().size(), 2u);  // only the first clip carries the image
  }
}

// The image is asked for 10 seconds but the clip lasts 6; a longer hold would stretch the
// composite past its clip.
TEST_F(FramingTest, IntroImageIsHeldNoLongerThanItsClip) {
  auto framed = resize_clips({source({1920, 1080}, 6)}, 1, 10, true, at("wide.png"), at("bg.jpg"));
  EXPECT_DOUBLE_EQ(framed[0].layers()[2].duration(), 6);
  EXPECT_DOUBLE_EQ(framed[0].duration(), 6);
}

// A missing intro image matters just when the overlay is on, while a missing background throws
// even with it off.
TEST_F(FramingTest, IntroImageIsNeverOpenedWithoutAnOverlay) {
  EXPECT_NO_THROW(resize_clips({source({640, 480})}, 0, 10, true, at("missing.png"), at("bg.jpg")));
  EXPECT_THROW(resize_clips({source({640, 480})}, 1, 10, true, at("missing.png"), at("bg.jpg")),
               MediaError);
  EXPECT_THROW(resize_clips({source({640, 480})}, 0, 10, true, "x.png", at("missing.jpg")),
               MediaError);
}

TEST_F(FramingTest, SourceClipsAreLeftAsTheyWere) {
  std::vector<Clip> clips{source({640, 480})};
  resize_clips(clips, 0, 10, true, "x.png", at("bg.jpg"));
  EXPECT_EQ(clips[0].size(), (Size{640, 480}));
}

}  // namespace
}  // namespace recap::composition
