// Numbers and counts in messages as people write them.
#include "platform/wording.hpp"

#include <gtest/gtest.h>

namespace recap {
namespace {

// Checks the text of numbers and of counted things in messages: doubles must come out in their
// shortest form that reads back unchanged.
TEST(NumberText, IsTheShortestTextThatReadsBackAsTheValue) {
  struct Case {
    double value;
    const char* text;
  };
  // One third needs sixteen digits to read back as the same double, while 0.1 needs one.
  for (const Case& c : {Case{-5, "-5"}, Case{5, "5"}, Case{0, "0"}, Case{-2.5, "-2.5"},
                        Case{0.1, "0.1"}, Case{62.5, "62.5"}, Case{1.0 / 3, "0.3333333333333333"},
                        Case{29.97, "29.97"}, Case{1e-7, "1e-07"}, Case{1e300, "1e+300"}})
    EXPECT_EQ(number_text(c.value), c.text) << c.text;
}

TEST(CountText, NamesOneThingInTheSingular) {
  // Zero takes the plural.
  EXPECT_EQ(count_text(0, "file", "files"), "0 files");
  EXPECT_EQ(count_text(1, "file", "files"), "1 file");
  EXPECT_EQ(count_text(2, "file", "files"), "2 files");
}

}  // namespace
}  // namespace recap
