// Which bytes count as a UTF-8 file, and reading files that are missing, unreadable or huge.
#include "config/text_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/error.hpp"
#include "tests/support/support.hpp"

namespace recap::config {
namespace {

using namespace std::string_literals;

// Checks the two steps of reading a text file: finding the first byte that is not UTF-8, and
// loading a file from disk. Byte strings go straight to the fault finder, which reports an offset,
// a line and a message. The file tests then write real files into a temporary folder and expect
// one of three outcomes: the content, an empty optional when the path does not exist, or an
// OptionsError that names the file.
struct FaultCase {
  const char* name;
  // A std::string rather than a C string, because the UTF-16 and UTF-32 cases hold NUL bytes.
  std::string bytes;
  // Offsets count from 0 and lines from 1.
  std::size_t offset;
  std::size_t line;
  const char* message_part;
};

class EncodingFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(EncodingFaults, AreFoundWhereTheyAre) {
  const auto& c = GetParam();
  const auto fault = find_encoding_fault(c.bytes);
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(fault->offset, c.offset);
  EXPECT_EQ(fault->line, c.line);
  EXPECT_NE(fault->message.find(c.message_part), std::string::npos) << fault->message;
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, EncodingFaults,
    testing::Values(FaultCase{"latin1_e_acute", "a: 1\nb: caf\xE9\n", 11, 2,
                              "byte 0xE9 at offset 11 is not valid UTF-8"},
                    FaultCase{"stray_continuation", "\x80", 0, 1, "byte 0x80"},
                    FaultCase{"overlong_slash", "x: \xC0\xAF", 3, 1, "byte 0xC0"},
                    FaultCase{"overlong_three_bytes", "\xE0\x80\xAF", 0, 1, "byte 0xE0"},
                    FaultCase{"surrogate", "\n\n\xED\xA0\x80", 2, 3, "byte 0xED"},
                    FaultCase{"past_u10ffff", "\xF4\x90\x80\x80", 0, 1, "byte 0xF4"},
                    FaultCase{"truncated_at_end", "ok: \xE2\x82", 4, 1, "byte 0xE2"},
                    FaultCase{"utf16_le_bom",
                              "\xFF\xFE"
                              "a\0:\0"s,
                              0, 1, "UTF-16"},
                    FaultCase{"utf16_be_bom", "\xFE\xFF\0a\0:"s, 0, 1, "UTF-16"},
                    FaultCase{"utf32_le_bom", "\xFF\xFE\0\0a\0\0\0"s, 0, 1, "UTF-32"},
                    FaultCase{"utf32_be_bom", "\0\0\xFE\xFF\0\0\0a"s, 0, 1, "UTF-32"},
                    FaultCase{"utf16_without_bom", "a\0:\0 \0"s, 1, 1, "byte 0x00 at offset 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A UTF-8 byte order mark is accepted, and F4 8F BF BF is U+10FFFF, the last code point; the
// refused F4 90 80 80 above is the next one.
TEST(EncodingFaults, NoneInUtf8Text) {
  for (const std::string& text : {""s, "a: 1\n"s,
                                  "\xEF\xBB\xBF"
                                  "a: 1\n"s,
                                  "name: \"Vidéos/Beyoncé – Halo.mp4\"\n"s, "日本: 語\n"s,
                                  "emoji: \xF0\x9F\x8E\xB5\n"s, "max: \xF4\x8F\xBF\xBF"s}) {
    EXPECT_FALSE(find_encoding_fault(text).has_value()) << text;
  }
}

TEST(ReadUtf8File, GivesTheContentOrNothingWhenMissing) {
  recap::test::TempDir dir;
  recap::test::write_file(dir / "options.yaml", "a: é\n");
  EXPECT_EQ(read_utf8_file(dir / "options.yaml"), "a: é\n");
  EXPECT_EQ(read_utf8_file(dir / "absent.yaml"), std::nullopt);
  EXPECT_EQ(read_utf8_file(dir / "no_folder" / "schema.yaml"), std::nullopt);
  // A file where a folder on the path should be: that folder does not exist either.
  EXPECT_EQ(read_utf8_file(dir / "options.yaml" / "schema.yaml"), std::nullopt);
}

// Returns the message so that tests can compare whole texts. The placeholder makes a read that
// succeeds fail the comparison, and an exception of another type escapes and fails the test.
std::string error_reading(const std::filesystem::path& p) {
  try {
    read_utf8_file(p);
  } catch (const OptionsError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(ReadUtf8File, RefusesFilesItCannotUse) {
  recap::test::TempDir dir;
  const auto folder = dir / "options.yaml";
  std::filesystem::create_directory(folder);
  // A folder can be opened but not read, hence "cannot be read" here and "cannot be opened" in the
  // permission test.
  EXPECT_EQ(error_reading(folder), folder.string() + ": cannot be read: Is a directory");

  recap::test::write_file(dir / "latin1.yaml", "video_directory: Vid\xE9os\n");
  // "video_directory: " is 17 bytes and "Vid" 3 more, which puts 0xE9 at offset 20.
  EXPECT_EQ(error_reading(dir / "latin1.yaml"),
            (dir / "latin1.yaml").string() +
                ": line 1: byte 0xE9 at offset 20 is not valid UTF-8; save the file as UTF-8");

  // The literal is split because a hex escape would swallow the "a" and \0 followed by 1 would be
  // one octal escape.
  recap::test::write_file(dir / "wide.yaml",
                          "\xFF\xFE"
                          "a\0:\0 \0"
                          "1\0"s);
  EXPECT_EQ(error_reading(dir / "wide.yaml"),
            (dir / "wide.yaml").string() + ": line 1: the file is UTF-16 text; save it as UTF-8");

  // One byte over the limit, and plain ASCII, so the size is the one reason to refuse it.
  recap::test::write_file(dir / "huge.yaml", std::string(max_yaml_file_bytes + 1, '#'));
  EXPECT_NE(error_reading(dir / "huge.yaml").find("larger than 4 MiB"), std::string::npos);
}

TEST(ReadUtf8File, RefusesAFileWithoutReadPermission) {
  // Root ignores permission bits, so the read would succeed and the test would fail for no fault
  // of the code.
  if (geteuid() == 0) GTEST_SKIP() << "running as root, which reads any file";
  recap::test::TempDir dir;
  recap::test::write_file(dir / "options.yaml", "a: 1\n");
  chmod((dir / "options.yaml").c_str(), 0);
  EXPECT_EQ(error_reading(dir / "options.yaml"),
            (dir / "options.yaml").string() + ": cannot be opened: Permission denied");
}

}  // namespace
}  // namespace recap::config
