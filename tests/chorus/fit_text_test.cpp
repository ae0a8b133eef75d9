// Labels cut to their room: whole when they fit, else cut between two letters with an
// ellipsis, never inside a letter.
#include "tools/plot/fit.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/media/text/text.hpp"
#include "tools/plot/plot.hpp"

namespace recap::plot {
namespace {

// Ten pixels for each code point, so that a letter written with a combining mark is wider
// than its base letter alone.
int ten_per_code_point(const std::string& s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return 10 * n;
}

TEST(FitText, CutsBetweenLettersAndEndsInAnEllipsis) {
  struct Case {
    const char* text;
    int width;
    const char* shown;
  };
  const std::string e_acute = "e\u0301";  // e and a combining acute accent: one letter
  for (const Case& c : {
           Case{"Summer Song", 110, "Summer Song"},
           Case{"Summer Song", 200, "Summer Song"},
           Case{"Summer Song", 109, "Summer So\u2026"},
           Case{"Summer Song", 60, "Summe\u2026"},
           // No blank before the ellipsis.
           Case{"ab cd", 40, "ab\u2026"},
           Case{"ab cd", 10, "\u2026"},
           Case{"ab cd", 9, ""},
           // Two-byte letters are never cut inside.
           Case{"B\u00e9ta \u00e9t\u00e9", 40, "B\u00e9t\u2026"},
       })
    EXPECT_EQ(fit_text(c.text, c.width, ten_per_code_point), c.shown) << c.text << " " << c.width;

  // The accent stays with its letter: with room for "e…" but not "é…", only "…" is left.
  const std::string three = e_acute + e_acute + e_acute;
  EXPECT_EQ(fit_text(three, 25, ten_per_code_point), "\u2026");
  EXPECT_EQ(fit_text(three, 30, ten_per_code_point), e_acute + "\u2026");
}

TEST(FitText, ADrawnLabelEndsInsideItsRoom) {
  const std::string font = default_font_file();
  if (font.empty()) GTEST_SKIP() << "no sans-serif font file is installed";
  media::TextStyle style;
  style.font_file = font;
  style.font_size = 17;
  style.outline_width = 0;
  media::TextRenderer renderer(style, {4000, 200}, {media::HPos::left, media::VPos::top});
  const auto width_of = [&](const std::string& s) {
    const auto image = renderer.render(s);
    return image.empty() ? 0 : image.x + image.width;
  };
  const std::string label =
      "12. A very long file name of a concert recording (live at the hall).mp4";
  const int whole = width_of(label);
  for (int room : {whole, whole / 2, whole / 5, 40}) {
    const std::string shown = fit_text(label, room, width_of);
    EXPECT_LE(width_of(shown), room) << shown;
    if (room == whole) {
      EXPECT_EQ(shown, label);
      continue;
    }
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026") << shown;
    const std::string head = shown.substr(0, shown.size() - 3);
    EXPECT_EQ(label.rfind(head, 0), 0u) << shown;
    // The longest such beginning: one letter more would not fit.
    EXPECT_GT(width_of(label.substr(0, head.size() + 1) + "\u2026"), room) << shown;
  }
}

}  // namespace
}  // namespace recap::plot
