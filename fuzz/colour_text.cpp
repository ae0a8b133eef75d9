// Any text as a colour option. Only the program's errors may come out, and "#RRGGBB" in
// either case reads as exactly those channels, opaque.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.hpp"
#include "platform/error.hpp"
#include "platform/media/base/colour.hpp"

namespace {

int hex_pair(const std::string& s, std::size_t at) {
  return std::stoi(s.substr(at, 2), nullptr, 16);
}

bool plain_hex(const std::string& s) {
  if (s.size() != 7 || s[0] != '#') return false;
  for (std::size_t i = 1; i < s.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const recap::media::Rgba c = recap::media::parse_colour(text);
    if (plain_hex(text)) {
      recap::fuzz::check(c.r == hex_pair(text, 1) && c.g == hex_pair(text, 3) &&
                             c.b == hex_pair(text, 5) && c.a == 255,
                         "#RRGGBB reads as its channels, opaque");
    }
  } catch (const recap::Error&) {
    recap::fuzz::check(!plain_hex(text), "#RRGGBB is always a colour");
  }
  return 0;
}
