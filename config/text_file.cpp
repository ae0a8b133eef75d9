/*
 * Reads a whole file into memory, block by block, and returns it only after the size and encoding
 * checks. A missing file gives nothing, which leaves the caller free to use a substitute; other
 * failures throw with the path in front. The encoding check waits for the complete content, since
 * a multi-byte sequence may lie across two blocks.
 */
#include "config/text_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/error.hpp"
#include "platform/utf8.hpp"

namespace recap::config {
namespace {

std::string hex_byte(unsigned char b) {
  static constexpr char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[b >> 4] + digits[b & 0xF];
}

// unique_ptr skips the deleter for a null pointer, so a failed fopen closes nothing; an open file
// is closed even when a check throws.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& what) {
  throw OptionsError(path.string() + ": " + what);
}

}  // namespace

std::optional<EncodingFault> find_encoding_fault(std::string_view s) {
  // Byte order marks first: the parser would otherwise quietly read these encodings.
  const auto starts = [&](std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; };
  using namespace std::string_view_literals;
  // UTF-32 has to be tested first: its little-endian mark FF FE 00 00 begins with the UTF-16 mark
  // FF FE. The sv suffix keeps the zero bytes inside the literals.
  if (starts("\x00\x00\xFE\xFF"sv) || starts("\xFF\xFE\x00\x00"sv)) {
    return EncodingFault{0, 1, "the file is UTF-32 text; save it as UTF-8"};
  }
  if (starts("\xFE\xFF"sv) || starts("\xFF\xFE"sv)) {
    return EncodingFault{0, 1, "the file is UTF-16 text; save it as UTF-8"};
  }
  std::size_t line = 1;
  for (std::size_t i = 0; i < s.size();) {
    // Zero is valid UTF-8, so it needs its own test. It catches UTF-16 without a mark: "a" stored
    // as 61 00 is reported at offset 1.
    if (s[i] == '\0') {
      return EncodingFault{i, line,
                           "byte 0x00 at offset " + std::to_string(i) +
                               " is not text (a UTF-16 or UTF-32 file?); save it as UTF-8"};
    }
    if (s[i] == '\n') ++line;
    const std::size_t n = utf8_sequence_length(s, i);
    if (n == 0) {
      return EncodingFault{i, line,
                           "byte " + hex_byte(static_cast<unsigned char>(s[i])) + " at offset " +
                               std::to_string(i) + " is not valid UTF-8; save the file as UTF-8"};
    }
    i += n;
  }
  return std::nullopt;
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    // Copied at once, because later library calls may change errno.
    const int error = errno;
    // ENOTDIR: a file stands where a folder on the path should be, so the folder is missing.
    if (error == ENOENT || error == ENOTDIR) return std::nullopt;
    fail(path, std::string("cannot be opened: ") + std::strerror(error));
  }
  std::string content;
  char buffer[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    content.append(buffer, got);
    // Checked after each block, so a huge file is given up at most one block past the bound. A
    // file of exactly the maximum size passes.
    if (content.size() > max_yaml_file_bytes) {
      fail(path, "the file is larger than " + std::to_string(max_yaml_file_bytes >> 20) +
                     " MiB; expected a small YAML file");
    }
    // A short read means either the end of the file or an error; ferror tells them apart after the
    // loop.
    if (got < sizeof buffer) break;
  }
  if (std::ferror(file.get())) {
    fail(path, std::string("cannot be read: ") + std::strerror(errno));
  }
  if (const auto fault = find_encoding_fault(content)) {
    fail(path, "line " + std::to_string(fault->line) + ": " + fault->message);
  }
  return content;
}

}  // namespace recap::config
