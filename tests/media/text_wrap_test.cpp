// Breaking words too wide for a line, measured here by a stand-in width.
#include <gtest/gtest.h>

#include "tests/support/support.hpp"

#include <string>
#include <vector>

#include "platform/media/text/text_markup.hpp"
#include "platform/media/text/text_wrap.hpp"

namespace recap::media {
namespace {

// Ten units per code point (continuation bytes do not count).
int ten_per_character(std::string_view s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return 10 * n;
}

struct BreakCase {
  std::string text;
  int room;
  std::string expected;
};

class BreakLongWords : public testing::TestWithParam<BreakCase> {};

TEST_P(BreakLongWords, CutsOnlyWordsThatDoNotFit) {
  EXPECT_EQ(break_long_words(GetParam().text, GetParam().room, ten_per_character),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BreakLongWords,
    testing::Values(BreakCase{"short words fit", 60, "short words fit"},
                    BreakCase{"abcdefghij", 40, "abcd\nefgh\nij"},
                    BreakCase{"abcdefgh", 40, "abcd\nefgh"},
                    BreakCase{"go abcdefghij now", 50, "go abcde\nfghij now"},
                    BreakCase{"one\nabcdefg", 30, "one\nabc\ndef\ng"}, BreakCase{"", 10, ""},
                    BreakCase{"  ", 10, "  "},
                    // Too narrow for even one character: one at a time.
                    BreakCase{"abc", 5, "a\nb\nc"},
                    // An accent stays with its letter; a joined emoji stays whole.
                    BreakCase{"ae\xCC\x81io", 20, "a\ne\xCC\x81\nio"},
                    BreakCase{"x\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBBy", 30,
                              "x\n\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB\ny"},
                    // Ideographs, written without spaces, are cut between characters.
                    BreakCase{"日本語の歌詞", 30, "日本語\nの歌詞"}),
    [](const auto& i) { return recap::test::case_name(i.index, i.param.text); });

TEST(CutPoints, FallBetweenCodePointsAndNeverInsideOne) {
  EXPECT_EQ(cut_points("abc"), (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(cut_points("é日"), (std::vector<std::size_t>{2}));
  EXPECT_EQ(cut_points("e\xCC\x81x"), (std::vector<std::size_t>{3}));
  EXPECT_TRUE(cut_points("a").empty());
  // Stray bytes count as a character each rather than swallowing what follows.
  EXPECT_EQ(cut_points("\xFF"
                       "a"),
            (std::vector<std::size_t>{1}));
}

struct EventCase {
  std::string text;
  std::string expected;
};

class EventText : public testing::TestWithParam<EventCase> {};

TEST_P(EventText, EscapesWhatLibassWouldRead) {
  EXPECT_EQ(to_event_text(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventText,
    testing::Values(EventCase{"plain text", "plain text"}, EventCase{"a\nb", "a\\Nb"},
                    EventCase{"a\r\nb\rc", "a\\Nb\\Nc"}, EventCase{"{b}", "\\{b\\}"},
                    EventCase{"\\N\\n\\h", "\\\u2060N\\\u2060n\\\u2060h"},
                    EventCase{"\\x \\", "\\x \\"}, EventCase{"\\{", "\\\\{"},
                    EventCase{"\\\n", "\\\\N"}, EventCase{"é\tü", "é\tü"}),
    [](const auto& i) { return recap::test::case_name(i.index, i.param.text); });

}  // namespace
}  // namespace recap::media
