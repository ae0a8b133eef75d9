/*
 * Runs format_name_list over a table of name lists and compares the result with the exact text
 * expected. An empty list gives "[]". A name stands in single quotes, moves to double quotes when
 * it holds a single quote but no double one, and has its single quote escaped when it holds both.
 */
#include "selection/name_list.hpp"

#include <gtest/gtest.h>

#include "tests/support/support.hpp"

namespace recap::selection {
namespace {

struct NameCase {
  std::vector<std::string> names;
  const char* shown;
};

class NameListTest : public testing::TestWithParam<NameCase> {};

TEST_P(NameListTest, QuotesAndEscapes) {
  EXPECT_EQ(format_name_list(GetParam().names), GetParam().shown);
}

// The explicit length 5 keeps the zero byte and the x after it; from the literal alone the string
// would end at "nul".
INSTANTIATE_TEST_SUITE_P(
    Names, NameListTest,
    testing::Values(
        NameCase{{}, "[]"}, NameCase{{"a.mp4", "b.mp4"}, "['a.mp4', 'b.mp4']"},
        NameCase{{"it's.mp4"}, "[\"it's.mp4\"]"},
        NameCase{{"it's \"x\".mp4"}, "['it\\'s \"x\".mp4']"},
        NameCase{{"say \"hi\".mp4"}, "['say \"hi\".mp4']"},
        NameCase{{"back\\slash.mp4"}, "['back\\\\slash.mp4']"},
        NameCase{{"tab\there\nnl\rcr"}, "['tab\\there\\nnl\\rcr']"},
        NameCase{{std::string("nul\0x", 5)}, "['nul\\x00x']"},
        NameCase{{"\x1b[0m"}, "['\\x1b[0m']"}, NameCase{{"del\x7f"}, "['del\\x7f']"},
        NameCase{{"Café Ünïcödé 日本.mp4"}, "['Café Ünïcödé 日本.mp4']"},
        NameCase{{" lead blank.mp4"}, "[' lead blank.mp4']"},
        NameCase{{"nbsp\u00a0x"}, "['nbsp\\xa0x']"}, NameCase{{"zwsp\u200bx"}, "['zwsp\\u200bx']"},
        NameCase{{"ls\u2028x"}, "['ls\\u2028x']"}, NameCase{{"em\u2003x"}, "['em\\u2003x']"},
        NameCase{{"pua\U000F0000x"}, "['pua\\U000f0000x']"},
        NameCase{{"emoji 🎵.mp4"}, "['emoji 🎵.mp4']"}, NameCase{{"bad\xff"}, "['bad\\xff']"}),
    [](const auto& i) { return recap::test::case_name(i.index, i.param.shown); });

}  // namespace
}  // namespace recap::selection
