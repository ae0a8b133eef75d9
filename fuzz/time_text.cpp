// Any text as the time of a cut. Besides not crashing: a time read is a finite number of
// seconds, never negative unless the text is a negative number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.hpp"
#include "selection/time_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto seconds = recap::selection::parse_time_text(text);
  if (!seconds) return 0;
  using recap::fuzz::check;
  check(std::isfinite(*seconds), "a time read is finite");
  check(*seconds >= 0 || text.front() == '-', "a time is negative only when written with a '-'");
  // A clock form has no sign, so it is never negative.
  check(*seconds >= 0 || text.find(':') == std::string::npos, "a clock time is not negative");
  return 0;
}
