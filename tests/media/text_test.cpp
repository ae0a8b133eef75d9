// Drawing captions with libass: the font file is the one used, the text lands where its
// position says, and what users type is shown as typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/media/text/text.hpp"
#include "tests/support/support.hpp"

namespace recap::media {
namespace {

namespace fs = std::filesystem;

const std::string liberation_sans =
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
const std::string liberation_bold = "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf";
const std::string liberation_serif =
    "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf";
const std::string dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string dejavu_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

constexpr Size hd{1920, 1080};
constexpr Rgba red{255, 0, 0, 255};
constexpr Rgba blue{0, 0, 255, 255};

#define REQUIRE_FONTS(...)                   \
  for (const std::string& f : {__VA_ARGS__}) \
    if (!fs::exists(f))                      \
  GTEST_SKIP() << f << " is not installed (fonts-liberation, fonts-dejavu-core)"

TextStyle style_with(const std::string& font, double size = 50, double outline = 3,
                     Margin margin = {10, 20}) {
  TextStyle s;
  s.font_file = font;
  s.font_size = size;
  s.fill = red;
  s.outline = blue;
  s.outline_width = outline;
  s.margin = margin;
  return s;
}

TextImage draw(const TextStyle& style, const std::string& text,
               Position position = {HPos::center, VPos::bottom}, Size frame = hd) {
  TextRenderer renderer(style, frame, position);
  return renderer.render(text);
}

std::size_t count_pixels(const TextImage& image, Rgba colour) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    if (image.rgba[i] == colour.r && image.rgba[i + 1] == colour.g &&
        image.rgba[i + 2] == colour.b && image.rgba[i + 3] == colour.a) {
      ++n;
    }
  }
  return n;
}

// The ink of each column: summed alpha, for comparing shapes left to right.
std::vector<long> column_ink(const TextImage& image) {
  std::vector<long> ink(image.width, 0);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) ink[x] += image.rgba[(y * image.width + x) * 4 + 3];
  }
  return ink;
}

long difference(const std::vector<long>& a, const std::vector<long>& b) {
  long d = 0;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    d += std::abs((i < a.size() ? a[i] : 0) - (i < b.size() ? b[i] : 0));
  }
  return d;
}

bool same_pixels(const TextImage& a, const TextImage& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

// A copy of a font file with names in its name table replaced by others of the same length
// (UTF-16BE on the Windows platform, bytes on the Mac one).
void write_renamed_font(const std::string& from, const fs::path& to,
                        const std::vector<std::pair<std::string, std::string>>& names) {
  std::string bytes = test::read_file(from);
  for (const auto& [old_name, new_name] : names) {
    ASSERT_EQ(old_name.size(), new_name.size());
    std::string old16, new16;
    for (std::size_t i = 0; i < old_name.size(); ++i) {
      old16 += '\0';
      old16 += old_name[i];
      new16 += '\0';
      new16 += new_name[i];
    }
    bool found = false;
    for (const auto& [o, n] : {std::pair{old16, new16}, std::pair{old_name, new_name}}) {
      for (auto at = bytes.find(o); at != std::string::npos; at = bytes.find(o, at + n.size())) {
        bytes.replace(at, o.size(), n);
        found = true;
      }
    }
    ASSERT_TRUE(found) << old_name << " is not in " << from;
  }
  test::write_file(to, bytes);
}

// --- font files ------------------------------------------------------------------------

void expect_font_error(const std::string& path, const std::string& reason) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (attempt == 0) {
        check_font_file(path);
      } else {
        TextRenderer renderer(style_with(path), hd, {});
      }
      ADD_FAILURE() << path << " was accepted";
    } catch (const MediaError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("\"" + path + "\": cannot load the font file: ", 0), 0u) << message;
      EXPECT_NE(message.find(reason), std::string::npos) << message;
    }
  }
}

TEST(FontFile, MissingFileIsAMediaErrorNamingIt) {
  test::TempDir dir;
  expect_font_error((dir / "no such font.ttf").string(), "No such file");
}

TEST(FontFile, TextFileNamedTtfIsNotAFont) {
  test::TempDir dir;
  test::write_file(dir / "fake.ttf", "this is not a font, only words\n");
  expect_font_error((dir / "fake.ttf").string(), "not a TrueType or OpenType font");
}

TEST(FontFile, EmptyFileFolderAndTruncatedFontAreRefused) {
  REQUIRE_FONTS(liberation_sans);
  test::TempDir dir;
  test::write_file(dir / "empty.ttf", "");
  expect_font_error((dir / "empty.ttf").string(), "empty");
  fs::create_directory(dir / "folder.ttf");
  expect_font_error((dir / "folder.ttf").string(), "folder");
  test::write_file(dir / "cut.ttf", test::read_file(liberation_sans).substr(0, 200));
  EXPECT_THROW(check_font_file((dir / "cut.ttf").string()), MediaError);
  expect_font_error("", "no file name");
}

TEST(FontFile, RealFontsPass) {
  REQUIRE_FONTS(liberation_sans, dejavu_sans);
  EXPECT_NO_THROW(check_font_file(liberation_sans));
  EXPECT_NO_THROW(check_font_file(dejavu_sans));
}

// --- the font used ---------------------------------------------------------------------

TEST(TextFont, DifferentFilesGiveDifferentPixels) {
  REQUIRE_FONTS(liberation_sans, dejavu_sans, liberation_bold);
  const TextImage a = draw(style_with(liberation_sans), "Hamburgefonstiv");
  const TextImage b = draw(style_with(dejavu_sans), "Hamburgefonstiv");
  const TextImage c = draw(style_with(liberation_bold), "Hamburgefonstiv");
  ASSERT_FALSE(a.empty());
  EXPECT_FALSE(same_pixels(a, b));
  // The system also has the regular face of the bold file's family; the bold one is drawn.
  EXPECT_FALSE(same_pixels(a, c));
  EXPECT_GT(count_pixels(c, red), count_pixels(a, red) * 5 / 4);
}

TEST(TextFont, TheFileWinsOverASystemFontOfTheSameName) {
  REQUIRE_FONTS(dejavu_bold, liberation_serif);
  // DejaVu Sans Bold, renamed to a full name that an installed font has.
  test::TempDir dir;
  const fs::path renamed = dir / "renamed.ttf";
  write_renamed_font(dejavu_bold, renamed,
                     {{"DejaVu Sans Bold", "Liberation Serif"}, {"DejaVu Sans", "Test Family"}});
  const TextImage from_renamed = draw(style_with(renamed.string()), "Hamburgefonstiv");
  EXPECT_TRUE(same_pixels(from_renamed, draw(style_with(dejavu_bold), "Hamburgefonstiv")));
  EXPECT_FALSE(same_pixels(from_renamed, draw(style_with(liberation_serif), "Hamburgefonstiv")));
}

TEST(TextFont, TheFileWinsOverAnotherFaceOfItsFamily) {
  REQUIRE_FONTS(dejavu_bold, dejavu_sans);
  // A bold face whose full name is only its family name: the family's regular face (also
  // installed) must not be taken for it.
  test::TempDir dir;
  const fs::path renamed = dir / "bold.ttf";
  write_renamed_font(dejavu_bold, renamed, {{"DejaVu Sans Bold", "DejaVu Sans     "}});
  const TextImage bold = draw(style_with(renamed.string()), "Hamburgefonstiv");
  EXPECT_TRUE(same_pixels(bold, draw(style_with(dejavu_bold), "Hamburgefonstiv")));
}

// The size is the em size: a capital H stands the font's cap height times the size.
TEST(TextFont, SizeIsTheEmSize) {
  REQUIRE_FONTS(liberation_sans, dejavu_sans);
  struct Case {
    std::string font;
    double cap_height_per_em;
  };
  for (const Case& c : {Case{liberation_sans, 1409.0 / 2048}, Case{dejavu_sans, 1493.0 / 2048}}) {
    const TextImage h = draw(style_with(c.font, 100, 0), "H");
    EXPECT_NEAR(h.height, 100 * c.cap_height_per_em, 2.5) << c.font;
    // A frame half as high draws everything half as large.
    const TextImage small = draw(style_with(c.font, 100, 0), "H", {}, {960, 540});
    EXPECT_NEAR(small.height, 50 * c.cap_height_per_em, 2.5) << c.font;
  }
}

// --- colours and outline ---------------------------------------------------------------

TEST(TextLook, FillAndOutlineColoursAreDrawn) {
  REQUIRE_FONTS(liberation_sans);
  const TextImage image = draw(style_with(liberation_sans, 80, 4), "Hello World");
  EXPECT_GT(count_pixels(image, red), 2000u);
  EXPECT_GT(count_pixels(image, blue), 1000u);
  // Premultiplied: no channel exceeds alpha. Where the fill's soft edge lies over the
  // outline, the two blend into an opaque mix rather than the edge punching a hole.
  std::size_t mixed = 0;
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    const std::uint8_t r = image.rgba[i], g = image.rgba[i + 1], b = image.rgba[i + 2];
    const std::uint8_t a = image.rgba[i + 3];
    ASSERT_LE(std::max({r, g, b}), a);
    if (r > 16 && b > 16) {
      ++mixed;
      EXPECT_GE(a, 250) << "at pixel " << i / 4;
    }
  }
  EXPECT_GT(mixed, 100u);
}

TEST(TextLook, OutlineWidthIsPixelsEachSideAndItsAlphaIsKept) {
  REQUIRE_FONTS(liberation_sans);
  const TextImage bare = draw(style_with(liberation_sans, 80, 0), "Hello");
  const TextImage thick = draw(style_with(liberation_sans, 80, 6), "Hello");
  EXPECT_EQ(count_pixels(bare, blue), 0u);
  EXPECT_NEAR(thick.width - bare.width, 12, 2);
  EXPECT_NEAR(thick.height - bare.height, 12, 2);

  TextStyle see_through = style_with(liberation_sans, 80, 6);
  see_through.outline = {0, 0, 255, 128};
  const TextImage half = draw(see_through, "Hello");
  EXPECT_EQ(count_pixels(half, blue), 0u);
  EXPECT_GT(count_pixels(half, {0, 0, 128, 128}), 500u);
  EXPECT_GT(count_pixels(half, red), 1000u);
}

// --- placement -------------------------------------------------------------------------

struct PlacementCase {
  Position position;
  const char* name;
};

class TextPlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(TextPlacement, BlockSitsAtItsPositionInsideTheMargins) {
  REQUIRE_FONTS(liberation_sans);
  const Margin margin{40, 60};
  const int outline = 3;
  const Position p = GetParam().position;
  const TextImage image =
      draw(style_with(liberation_sans, 50, outline, margin), "Placed text\nsecond line", p);
  ASSERT_FALSE(image.empty());
  const int left = image.x, right = image.x + image.width;
  const int top = image.y, bottom = image.y + image.height;
  // Ink may stand off the margin by a little side bearing and the outline.
  const int slack = 8;
  EXPECT_GE(left, margin.x - outline);
  EXPECT_LE(right, hd.width - margin.x + outline);
  EXPECT_GE(top, margin.y - outline - slack);
  EXPECT_LE(bottom, hd.height - margin.y + outline);
  switch (p.x) {
    case HPos::left:
      EXPECT_NEAR(left, margin.x, slack);
      break;
    case HPos::right:
      EXPECT_NEAR(right, hd.width - margin.x, slack);
      break;
    case HPos::center:
      EXPECT_NEAR((left + right) / 2.0, hd.width / 2.0, slack);
      break;
  }
  switch (p.y) {
    case VPos::top:
      EXPECT_NEAR(top, margin.y, 20);  // the line's ascent above the capitals
      break;
    case VPos::bottom:
      EXPECT_NEAR(bottom, hd.height - margin.y, 16);  // the descent below "p"
      break;
    case VPos::center:
      EXPECT_NEAR((top + bottom) / 2.0, hd.height / 2.0, 16);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Positions, TextPlacement,
                         testing::Values(PlacementCase{{HPos::left, VPos::bottom}, "BottomLeft"},
                                         PlacementCase{{HPos::center, VPos::bottom},
                                                       "BottomCenter"},
                                         PlacementCase{{HPos::right, VPos::bottom}, "BottomRight"},
                                         PlacementCase{{HPos::center, VPos::center}, "Centre"},
                                         PlacementCase{{HPos::left, VPos::top}, "TopLeft"},
                                         PlacementCase{{HPos::right, VPos::center}, "MiddleRight"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextLayout, LinesAlignToTheSideOfTheBlock) {
  REQUIRE_FONTS(liberation_sans);
  const TextStyle s = style_with(liberation_sans, 50, 0, {10, 20});
  const std::string text = "a much longer first line\nshort";
  const TextImage both_left = draw(s, text, {HPos::left, VPos::bottom});
  const TextImage short_left = draw(s, "short", {HPos::left, VPos::bottom});
  const TextImage both_right = draw(s, text, {HPos::right, VPos::bottom});
  const TextImage short_right = draw(s, "short", {HPos::right, VPos::bottom});
  // The short last line starts where the block starts (left) or ends where it ends (right).
  EXPECT_EQ(short_left.x, both_left.x);
  EXPECT_EQ(short_right.x + short_right.width, both_right.x + both_right.width);
  EXPECT_GT(both_left.width, short_left.width * 2);
}

TEST(TextLayout, TwoLinesAreTallerThanOne) {
  REQUIRE_FONTS(liberation_sans);
  const TextStyle s = style_with(liberation_sans);
  const TextImage one = draw(s, "Hello");
  const TextImage two = draw(s, "Hello\nHello");
  EXPECT_EQ(two.width, one.width);
  EXPECT_GT(two.height, one.height * 19 / 10);
  EXPECT_EQ(draw(s, "Hello\r\nHello").height, two.height);
}

TEST(TextLayout, ALongLineWrapsInsideTheMargins) {
  REQUIRE_FONTS(liberation_sans);
  const Margin margin{10, 20};
  std::string text;
  for (int i = 0; i < 60; ++i) text += "word ";
  for (const Position p : {Position{HPos::left, VPos::bottom}, Position{HPos::center, VPos::center},
                           Position{HPos::right, VPos::bottom}}) {
    const TextImage image = draw(style_with(liberation_sans, 50, 3, margin), text, p);
    const TextImage line = draw(style_with(liberation_sans, 50, 3, margin), "word", p);
    EXPECT_GE(image.x, margin.x - 3);
    EXPECT_LE(image.x + image.width, hd.width - margin.x + 3);
    EXPECT_GT(image.height, line.height * 2);
  }
}

TEST(TextLayout, AWordWiderThanALineIsBrokenInsideTheMargins) {
  REQUIRE_FONTS(dejavu_sans);
  const Margin margin{40, 20};
  std::string word;
  for (int i = 0; i < 12; ++i) word += "abcdefghij";
  for (const Position p : {Position{HPos::left, VPos::bottom}, Position{HPos::center, VPos::bottom},
                           Position{HPos::right, VPos::center}}) {
    for (const std::string& text : {word, "Before " + word + " after", "שלום" + word}) {
      const TextImage image = draw(style_with(dejavu_sans, 50, 3, margin), text, p);
      const TextImage line = draw(style_with(dejavu_sans, 50, 3, margin), "abcdefghij", p);
      EXPECT_GE(image.x, margin.x - 3 - 2) << text;
      EXPECT_LE(image.x + image.width, hd.width - margin.x + 3 + 2) << text;
      EXPECT_GT(image.height, line.height * 3 / 2) << text;
      // The broken pieces fill the lines: nearly the whole room is used.
      EXPECT_GT(image.width, hd.width - 2 * margin.x - 60) << text;
    }
  }
}

// --- literal text ----------------------------------------------------------------------

struct LiteralCase {
  std::string text;      // holds characters that mean something to libass
  std::string narrower;  // the same with those characters left out
};

class LiteralText : public testing::TestWithParam<LiteralCase> {};

TEST_P(LiteralText, MarkupCharactersAreShownOnOneLine) {
  REQUIRE_FONTS(liberation_sans);
  const TextStyle s = style_with(liberation_sans);
  const TextImage shown = draw(s, GetParam().text);
  const TextImage plain = draw(s, GetParam().narrower);
  const TextImage line = draw(s, "Ab{}\\|");
  EXPECT_GT(shown.width, plain.width + 10) << GetParam().text;
  EXPECT_LE(shown.height, line.height + 2) << GetParam().text;
  EXPECT_EQ(count_pixels(shown, {0, 0, 0, 255}), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiteralText,
    testing::Values(LiteralCase{"a {b} c", "a b c"}, LiteralCase{"{\\i1}slanted", "slanted"},
                    LiteralCase{"{\\c&H00FF00&}x", "x"}, LiteralCase{"{\\fs200}big", "big"},
                    LiteralCase{"a\\Nb", "ab"}, LiteralCase{"a\\nb", "a b"},
                    LiteralCase{"a\\hb", "a b"}, LiteralCase{"\\{x\\}", "x"},
                    LiteralCase{"open { only", "open only"}, LiteralCase{"tail \\", "tail"},
                    LiteralCase{"x{", "x"}, LiteralCase{"x\\", "x"}),
    [](const auto& i) { return recap::test::case_name(i.index, i.param.text); });

TEST(LiteralText, BackslashCodeLooksLikeItsLetters) {
  REQUIRE_FONTS(liberation_sans);
  // "\N" drawn as a backslash and an N: as wide as a backslash and an N drawn apart.
  const TextStyle s = style_with(liberation_sans, 50, 0);
  const TextImage code = draw(s, "\\N", {HPos::left, VPos::bottom});
  const TextImage apart = draw(s, "\\X", {HPos::left, VPos::bottom});
  EXPECT_NEAR(code.width, apart.width, 4);
  EXPECT_EQ(code.height, draw(s, "\\", {HPos::left, VPos::bottom}).height);
}

TEST(LiteralText, AccentsAndSymbolsAreDrawn) {
  REQUIRE_FONTS(dejavu_sans);
  const TextStyle s = style_with(dejavu_sans);
  for (const std::string text : {"é", "ñ", "Ø", "ß", "€", "Ω", "ж"}) {
    const TextImage image = draw(s, text);
    EXPECT_FALSE(image.empty()) << text;
    EXPECT_FALSE(same_pixels(image, draw(s, "e"))) << text;
  }
  EXPECT_FALSE(same_pixels(draw(s, "é"), draw(s, "è")));
}

TEST(TextLayout, EmptyTextGivesAnEmptyImage) {
  REQUIRE_FONTS(liberation_sans);
  TextRenderer renderer(style_with(liberation_sans), hd, {HPos::center, VPos::bottom});
  EXPECT_TRUE(renderer.render("").empty());
  EXPECT_TRUE(renderer.render("   ").empty());
  EXPECT_TRUE(renderer.render("\n").empty());
  // The renderer is reused across texts.
  EXPECT_FALSE(renderer.render("x").empty());
  EXPECT_TRUE(renderer.render("").empty());
  EXPECT_FALSE(renderer.render("y").empty());
}

TEST(TextRendererObject, MovesAndRefusesSizesItCannotDraw) {
  REQUIRE_FONTS(liberation_sans);
  TextRenderer first(style_with(liberation_sans), hd, {});
  const TextImage before = first.render("moved");
  TextRenderer second(std::move(first));
  EXPECT_TRUE(same_pixels(second.render("moved"), before));
  EXPECT_THROW(TextRenderer(style_with(liberation_sans), {0, 1080}, {}), ValueError);
  EXPECT_THROW(TextRenderer(style_with(liberation_sans, 0), hd, {}), ValueError);
  // The size as it was written, not in six decimals.
  try {
    TextRenderer(style_with(liberation_sans, -2.5), hd, {});
    ADD_FAILURE() << "a negative size was taken";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "a font size must be more than 0, not -2.5");
  }
}

// --- scripts that need shaping ---------------------------------------------------------

TEST(TextScripts, HebrewRunsRightToLeft) {
  REQUIRE_FONTS(dejavu_sans);
  const TextStyle s = style_with(dejavu_sans, 80, 0);
  const Position left{HPos::left, VPos::bottom};
  const TextImage shalom = draw(s, "שלום", left);
  ASSERT_FALSE(shalom.empty());
  // Missing glyphs would all be the same box: the letters reversed would look the same.
  EXPECT_FALSE(same_pixels(shalom, draw(s, "םולש", left)));
  // "אב" reads right to left, so its leftmost letter is bet.
  const std::vector<long> both = column_ink(draw(s, "אב", left));
  const std::vector<long> bet = column_ink(draw(s, "ב", left));
  const std::vector<long> alef = column_ink(draw(s, "א", left));
  const std::vector<long> left_part(both.begin(), both.begin() + std::min(both.size(), bet.size()));
  EXPECT_LT(difference(left_part, bet) * 3, difference(left_part, alef));
}

TEST(TextScripts, ArabicLettersJoin) {
  REQUIRE_FONTS(dejavu_sans);
  const TextStyle s = style_with(dejavu_sans, 80, 0);
  const TextImage one = draw(s, "ب");
  const TextImage three = draw(s, "ببب");
  ASSERT_FALSE(one.empty());
  EXPECT_FALSE(draw(s, "مرحبا").empty());
  // Joined, the initial and middle forms are much narrower than the letter alone.
  EXPECT_LT(three.width, one.width * 2);
}

TEST(TextScripts, MissingGlyphsComeFromASystemFont) {
  REQUIRE_FONTS(liberation_sans, dejavu_sans);
  // Liberation Sans has no Hebrew; the letters are still drawn, and are not all one box.
  const TextStyle s = style_with(liberation_sans, 80, 0);
  const TextImage shalom = draw(s, "שלום");
  ASSERT_FALSE(shalom.empty());
  EXPECT_FALSE(same_pixels(shalom, draw(s, "םולש")));
}

// Scripts no Latin font has: Devanagari and Thai from fonts-noto-core, Chinese from
// fonts-wqy-microhei, reached through the fallback from the chosen Liberation Sans.
const std::string noto_devanagari = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";
const std::string noto_thai = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf";
const std::string wqy_microhei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

#define REQUIRE_FALLBACK_FONT(path, package) \
  if (!fs::exists(path)) GTEST_SKIP() << (path) << " is not installed (" << (package) << ")"

TEST(TextScripts, DevanagariVowelSignIsDrawnBeforeItsConsonant) {
  REQUIRE_FONTS(liberation_sans);
  REQUIRE_FALLBACK_FONT(noto_devanagari, "fonts-noto-core");
  const TextStyle s = style_with(liberation_sans, 80, 0);
  const Position left{HPos::left, VPos::bottom};
  ASSERT_FALSE(draw(s, "नमस्ते दुनिया", left).empty());
  // The sign i (U+093F) follows ka in the text but stands to its left on the page, so
  // "कि" starts unlike "क"; the sign aa stands to the right, so "का" starts like it.
  const std::vector<long> ka = column_ink(draw(s, "क", left));
  const std::vector<long> ki = column_ink(draw(s, "कि", left));
  const std::vector<long> kaa = column_ink(draw(s, "का", left));
  auto start = [&](const std::vector<long>& v) {
    return std::vector<long>(v.begin(), v.begin() + std::min(v.size(), ka.size()));
  };
  EXPECT_LT(difference(start(kaa), ka) * 3, difference(start(ki), ka));
}

TEST(TextScripts, ThaiAndChineseAreDrawnFromSystemFonts) {
  REQUIRE_FONTS(liberation_sans);
  REQUIRE_FALLBACK_FONT(noto_thai, "fonts-noto-core");
  REQUIRE_FALLBACK_FONT(wqy_microhei, "fonts-wqy-microhei");
  const TextStyle s = style_with(liberation_sans, 80, 0);
  const Position left{HPos::left, VPos::bottom};
  // Glyphs no font has are all one box, so two orders of the same letters would match.
  for (const auto& [text, reversed] :
       {std::pair<std::string, std::string>{"สวัสดี", "ดีสวัส"}, {"你好世界", "界世好你"}}) {
    const TextImage image = draw(s, text, left);
    ASSERT_FALSE(image.empty()) << text;
    EXPECT_FALSE(same_pixels(image, draw(s, reversed, left))) << text;
  }
}

TEST(TextScripts, LigaturesAreFormed) {
  REQUIRE_FONTS(dejavu_sans);
  // Full shaping replaces "f" "i" with the font's "fi" ligature.
  const TextStyle s = style_with(dejavu_sans, 80, 0);
  const Position left{HPos::left, VPos::bottom};
  EXPECT_TRUE(same_pixels(draw(s, "fi", left), draw(s, "\xEF\xAC\x81", left)));
}

}  // namespace
}  // namespace recap::media
