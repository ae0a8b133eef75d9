// Numbers and counts in messages, written as people write them: 5 and -2.5 rather than
// 5.000000, "1 file" and "2 files".
#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace recap {

// The shortest text that reads back as exactly `value`: 5, -2.5, 0.1, 1e+30.
inline std::string number_text(double value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// `count` followed by the noun it counts: "1 file", "0 files", "3 files".
inline std::string count_text(long long count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace recap
