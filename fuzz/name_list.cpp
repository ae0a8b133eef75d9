// Any bytes as file names (split at NUL bytes, which no file name holds) in the list of
// missing choruses. What the console shows must be valid UTF-8 without control
// characters, and read back as exactly that many quoted names between brackets.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.hpp"
#include "selection/name_list.hpp"

namespace {

// Length of the UTF-8 sequence at s[i], or 0 when it is not a valid one.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = b(i);
  std::size_t len = b0 < 0x80                  ? 1
                    : b0 >= 0xC2 && b0 <= 0xDF ? 2
                    : (b0 >> 4) == 0xE         ? 3
                    : b0 >= 0xF0 && b0 <= 0xF4 ? 4
                                               : 0;
  if (len == 0 || i + len > s.size()) return 0;
  std::uint32_t cp = len == 1   ? b0
                     : len == 2 ? (b0 & 0x1Fu)
                     : len == 3 ? (b0 & 0x0Fu)
                                : (b0 & 0x07u);
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3Fu);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  // C1 controls are as invisible as C0 ones.
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return 0;
  return len;
}

// The number of quoted names in "[...]", or -1 when the text is not such a list.
long count_quoted(std::string_view s) {
  if (s.size() < 2 || s.front() != '[' || s.back() != ']') return -1;
  std::size_t i = 1;
  const std::size_t end = s.size() - 1;
  long names = 0;
  while (i < end) {
    if (names > 0) {
      if (s.substr(i, 2) != ", ") return -1;
      i += 2;
    }
    const char quote = s[i];
    if (quote != '\'' && quote != '"') return -1;
    ++i;
    for (;;) {
      if (i >= end) return -1;
      if (s[i] == quote) break;
      if (s[i] == '\\') {
        ++i;
        if (i >= end) return -1;
      }
      const std::size_t len = utf8_length(s, i);
      if (len == 0) return -1;
      i += len;
    }
    ++i;
    ++names;
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> names;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!bytes.empty()) {
    std::size_t from = 0;
    for (;;) {
      const std::size_t nul = bytes.find('\0', from);
      names.emplace_back(bytes.substr(from, nul - from));
      if (nul == std::string_view::npos) break;
      from = nul + 1;
    }
  }
  const std::string shown = recap::selection::format_name_list(names);
  recap::fuzz::check(count_quoted(shown) == static_cast<long>(names.size()),
                     "the list reads back as that many quoted names of visible UTF-8");
  return 0;
}
