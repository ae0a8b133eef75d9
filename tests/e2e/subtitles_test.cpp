// Captions and the intro title burnt into real recaps, found by their pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "tests/e2e/decode.hpp"
#include "tests/e2e/project.hpp"

namespace recap::test {
namespace {

// Where near-white (text fill) pixels lie in a frame of grey clips.
struct Box {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1, count = 0;
  bool empty() const { return count == 0; }
  int cx() const { return (x0 + x1) / 2; }
  int cy() const { return (y0 + y1) / 2; }
};

Box pixels_near(const Frame& f, Rgb c, int tolerance) {
  Box b;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      Rgb p = f.at(x, y);
      if (std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance &&
          std::abs(p.b - c.b) <= tolerance) {
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
        ++b.count;
      }
    }
  return b;
}

// Two grey clips of 4 s: the recap lasts 7 s, the entries are (1, 3) and (4, 6).
void two_grey_clips(const Project& p, const std::string& options, const std::string& row1,
                    const std::string& row2) {
  p.basics();
  p.video("one.mp4", 4, "640x360", 25, 440, 0.2, "color=c=0x808080");
  p.video("two.mp4", 4, "640x360", 25, 550, 0.2, "color=c=0x808080");
  p.options("clip_selection_method: manual\n" + options);
  p.workbook("[[\"FILENAME\"], [\"one.mp4\", 0, 4, " + row1 + "], [\"two.mp4\", 0, 4, " + row2 +
             "]]");
}

constexpr Rgb white{255, 255, 255}, yellow{255, 255, 0}, black{0, 0, 0};

TEST(Subtitles, ShownDuringTheirEntriesInFillAndOutlineColoursAndNotBetween) {
  Project p;
  two_grey_clips(p, "sub_text_color: yellow\nsub_stroke_color: black\nsub_stroke_width: 4\n",
                 "\"First caption\", \"second line\"", "\"Next one\"");
  RunResult r = p.run();
  ASSERT_EQ(r.status, 0) << r.err;
  const auto out = p / "recap.mp4";

  Frame during = frame_at(out, 2.0);
  Box fill = pixels_near(during, yellow, 60);
  ASSERT_FALSE(fill.empty());
  // Bottom left, inside the margins (10 at the sides, 20 at the bottom).
  EXPECT_GE(fill.x0, 10);
  EXPECT_LT(fill.x0, 60);
  EXPECT_LE(fill.y1, 1080 - 20);
  EXPECT_GT(fill.y0, 800);
  // Two lines: taller than one line of a 50-pixel font.
  EXPECT_GT(fill.y1 - fill.y0, 70);
  // The outline: black pixels around the letters, where the clip is grey.
  Box outline = pixels_near(during, black, 40);
  EXPECT_GT(outline.count, 200);
  EXPECT_LE(outline.x0, fill.x0);

  Frame between = frame_at(out, 3.5);
  EXPECT_TRUE(pixels_near(between, yellow, 60).empty());
  Frame second = frame_at(out, 5.0);
  Box next = pixels_near(second, yellow, 60);
  ASSERT_FALSE(next.empty());
  EXPECT_LT(next.y1 - next.y0, fill.y1 - fill.y0);  // one line this time
}

class Alignment : public testing::TestWithParam<const char*> {};

TEST_P(Alignment, PutsTheTextWhereItBelongs) {
  Project p;
  std::string a = GetParam();
  two_grey_clips(p, "sub_alignment: " + a + "\n", "\"Placed text\"", "\"x\"");
  RunResult r = p.run();
  ASSERT_EQ(r.status, 0) << r.err;
  Box b = pixels_near(frame_at(p / "recap.mp4", 2.0), white, 40);
  ASSERT_FALSE(b.empty());
  EXPECT_GT(b.y0, 900);
  if (a == "left") {
    EXPECT_GE(b.x0, 10);
    EXPECT_LT(b.x0, 40);
  } else if (a == "right") {
    EXPECT_LE(b.x1, 1910);
    EXPECT_GT(b.x1, 1880);
  } else {
    EXPECT_NEAR(b.cx(), 960, 12);
  }
}

INSTANTIATE_TEST_SUITE_P(Sides, Alignment, testing::Values("left", "center", "right"),
                         [](const auto& i) { return std::string(i.param); });

TEST(Subtitles, IntroTitleIsCentredOverTheFirstClipAndBigger) {
  Project p;
  two_grey_clips(p, "include_intro: true\n", "\"Best of\"", "\"Caption\"");
  RunResult r = p.run();
  ASSERT_EQ(r.status, 0) << r.err;
  Box title = pixels_near(frame_at(p / "recap.mp4", 2.0), white, 40);
  ASSERT_FALSE(title.empty());
  EXPECT_NEAR(title.cx(), 960, 15);
  EXPECT_NEAR(title.cy(), 540, 40);
  EXPECT_GT(title.y1 - title.y0, 80);  // a 150-pixel title
  // The second clip gets its caption at the bottom.
  Box caption = pixels_near(frame_at(p / "recap.mp4", 5.0), white, 40);
  ASSERT_FALSE(caption.empty());
  EXPECT_GT(caption.y0, 900);
}

TEST(Subtitles, RightToLeftAndMarkupCharactersAreDrawnAsTyped) {
  // The same recap twice: once with characters that mean something to subtitle markup, once
  // with plain letters of the same count; the markup must not vanish or break the line.
  Project marked, plain;
  two_grey_clips(marked, "sub_font_file: /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\n",
                 "\"a {b} \\\\N c\"", "\"שלום עולם\"");
  two_grey_clips(plain, "sub_font_file: /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\n",
                 "\"a b c\"", "\"\"");
  RunResult rm = marked.run(), rp = plain.run();
  ASSERT_EQ(rm.status, 0) << rm.err;
  ASSERT_EQ(rp.status, 0) << rp.err;
  Box with_markup = pixels_near(frame_at(marked / "recap.mp4", 2.0), white, 40);
  Box without = pixels_near(frame_at(plain / "recap.mp4", 2.0), white, 40);
  ASSERT_FALSE(with_markup.empty());
  ASSERT_FALSE(without.empty());
  EXPECT_GT(with_markup.x1 - with_markup.x0, without.x1 - without.x0 + 40);  // braces, \N shown
  EXPECT_LT(with_markup.y1 - with_markup.y0, 75);                            // still one line
  EXPECT_GT(with_markup.count, without.count);

  Box hebrew = pixels_near(frame_at(marked / "recap.mp4", 5.0), white, 40);
  ASSERT_FALSE(hebrew.empty());
  EXPECT_GT(hebrew.x1 - hebrew.x0, 150);
  // An empty caption draws nothing.
  EXPECT_TRUE(pixels_near(frame_at(plain / "recap.mp4", 5.0), white, 40).empty());
}

}  // namespace
}  // namespace recap::test
