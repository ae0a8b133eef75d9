// Colours as written in the options: names in any case, every hex form, and the errors.
#include <gtest/gtest.h>

#include "tests/support/support.hpp"

#include <string>

#include "platform/error.hpp"
#include "platform/media/base/colour.hpp"

namespace recap::media {
namespace {

// Checks the colour parser from both sides: texts it must turn into an exact red, green, blue and
// alpha value, and texts it must refuse. The accepted texts come in two lists, names and hex
// forms, that feed one parameterised test, so a new spelling needs only a new row. Refused texts
// run through a second test that needs no expected colour, because the error message is built from
// the input itself.
struct ColourCase {
  std::string text;
  Rgba expected;
};

class ParseColour : public testing::TestWithParam<ColourCase> {};

TEST_P(ParseColour, GivesTheColour) {
  const Rgba c = parse_colour(GetParam().text);
  const Rgba e = GetParam().expected;
  // The channels go through int so that a byte prints as a number in the failure message, not as a
  // character.
  EXPECT_EQ(c, e) << GetParam().text << " gave " << int{c.r} << "," << int{c.g} << "," << int{c.b}
                  << "," << int{c.a};
}

// Case, inner spaces and outer spaces must not change the result, and both "gray" and "grey"
// spellings count. Names give alpha 255, except "transparent", which is zero in all four channels.
INSTANTIATE_TEST_SUITE_P(
    Names, ParseColour,
    testing::Values(ColourCase{"white", {255, 255, 255, 255}}, ColourCase{"black", {0, 0, 0, 255}},
                    ColourCase{"Red", {255, 0, 0, 255}}, ColourCase{"YELLOW", {255, 255, 0, 255}},
                    ColourCase{"DarkSlateGray", {47, 79, 79, 255}},
                    ColourCase{"darkslategrey", {47, 79, 79, 255}},
                    ColourCase{"gray", {128, 128, 128, 255}},
                    ColourCase{"grey", {128, 128, 128, 255}},
                    // CSS values where X11 differs.
                    ColourCase{"green", {0, 128, 0, 255}}, ColourCase{"maroon", {128, 0, 0, 255}},
                    ColourCase{"purple", {128, 0, 128, 255}},
                    // The first and last of the table, and some between.
                    ColourCase{"aliceblue", {240, 248, 255, 255}},
                    ColourCase{"yellowgreen", {154, 205, 50, 255}},
                    ColourCase{"LightGoldenrodYellow", {250, 250, 210, 255}},
                    ColourCase{"rebeccapurple", {102, 51, 153, 255}},
                    ColourCase{"papayawhip", {255, 239, 213, 255}},
                    ColourCase{"transparent", {0, 0, 0, 0}},
                    // X11 spellings with spaces, and stray spaces around.
                    ColourCase{"dark slate gray", {47, 79, 79, 255}},
                    ColourCase{"  white ", {255, 255, 255, 255}}),
    [](const auto& i) { return recap::test::case_name(i.index, i.param.text); });

// In the short forms each digit is doubled: "#f80" is FF, 88, 00, so 255, 136, 0, and the last
// digit of "#f008" gives alpha 0x88, which is 136. Without alpha digits the colour is opaque.
INSTANTIATE_TEST_SUITE_P(Hex, ParseColour,
                         testing::Values(ColourCase{"#FFFFFF", {255, 255, 255, 255}},
                                         ColourCase{"#1a2B3c", {0x1A, 0x2B, 0x3C, 255}},
                                         ColourCase{"#fff", {255, 255, 255, 255}},
                                         ColourCase{"#f80", {255, 136, 0, 255}},
                                         // Alpha last, as in CSS: 80 is about half opaque.
                                         ColourCase{"#FF000080", {255, 0, 0, 128}},
                                         ColourCase{"#f008", {255, 0, 0, 136}},
                                         ColourCase{"#00000000", {0, 0, 0, 0}},
                                         ColourCase{"0xFF8800", {255, 136, 0, 255}},
                                         ColourCase{"0x1a2b3c", {0x1A, 0x2B, 0x3C, 255}},
                                         ColourCase{"0XFF880040", {255, 136, 0, 64}}),
                         [](const auto& i) {
                           return recap::test::case_name(i.index, i.param.text);
                         });

class BadColour : public testing::TestWithParam<std::string> {};

TEST_P(BadColour, IsAValueErrorQuotingTheText) {
  try {
    parse_colour(GetParam());
    // Reached only if the parser returns; an exception of another type is not caught below and
    // fails the test too.
    FAIL() << "accepted \"" << GetParam() << "\"";
  } catch (const ValueError& e) {
    // The whole message is compared, so the text must be quoted untrimmed: the input of one space
    // has to appear as one space between the quotes.
    EXPECT_EQ(std::string(e.what()),
              "\"" + GetParam() + "\" is not a colour name or a hex value such as \"#FFFFFF\"");
  }
}

// After "#", counts of 0, 2, 5, 7 and 9 digits are refused. "0xFFF" is refused although "#fff"
// passes, so the short form belongs to "#" alone.
INSTANTIATE_TEST_SUITE_P(Inputs, BadColour,
                         testing::Values("whte", "", " ", "white2", "#", "#ff", "#12345",
                                         "#1234567", "#123456789", "#GGGGGG", "# fff", "0x",
                                         "0xFFF", "0x12345", "0x123456789", "FFFFFF",
                                         "rgb(255, 0, 0)", "red;", "transparentt"),
                         [](const auto& i) { return recap::test::case_name(i.index, i.param); });

}  // namespace
}  // namespace recap::media
