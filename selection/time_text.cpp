/*
 * Turns the text of a time into seconds, or into no value when the text does not fit.
 * parse_time_text chooses by the colon: without one the whole text is read as a number, with one
 * it is split into two or three fields that are checked separately and then summed.
 */
#include "selection/time_text.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace recap::selection {
namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<double> parse_seconds_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // Only plain decimal notation: digits, an optional point, an optional exponent.
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      return std::nullopt;
  // std::from_chars does not accept a leading plus, so it is dropped here, and a second sign
  // behind it is refused.
  if (s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
  }
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // The number must use up the whole text: "1.5.2" stops at the second point and is refused, as is
  // "1e999", which is out of range.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

// "ss" or "ss.ffffff" below 60.
std::optional<double> parse_clock_seconds(std::string_view s) {
  size_t dot = s.find('.');
  std::string_view whole = s.substr(0, dot);
  if (whole.size() != 2 || !all_digits(whole)) return std::nullopt;
  // all_digits is false for an empty text, so "05." with nothing behind the point is refused.
  if (dot != std::string_view::npos && !all_digits(s.substr(dot + 1))) return std::nullopt;
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  if (v >= 60) return std::nullopt;
  return v;
}

}  // namespace

std::optional<double> parse_time_text(const std::string& text) {
  std::string_view s(text);
  if (s.find(':') == std::string_view::npos) return parse_seconds_number(s);

  std::vector<std::string_view> fields;
  size_t from = 0;
  for (;;) {
    size_t colon = s.find(':', from);
    // For the last field colon is npos, and substr cuts the oversized count to the end of the
    // text.
    fields.push_back(s.substr(from, colon - from));
    if (colon == std::string_view::npos) break;
    from = colon + 1;
  }
  if (fields.size() > 3) return std::nullopt;
  auto seconds = parse_clock_seconds(fields.back());
  if (!seconds) return std::nullopt;
  const std::string_view lead = fields.front();
  // The first field may exceed 59, so "90:00" is 5400 seconds, but it is held to nine digits.
  if (!all_digits(lead) || lead.size() > 9) return std::nullopt;
  double total = 0;
  std::from_chars(lead.data(), lead.data() + lead.size(), total);
  if (fields.size() == 3) {
    const std::string_view minutes = fields[1];
    if (minutes.size() != 2 || !all_digits(minutes)) return std::nullopt;
    int m = (minutes[0] - '0') * 10 + (minutes[1] - '0');
    if (m >= 60) return std::nullopt;
    // "1:01:02.5" gives 3600 + 60 here and 3662.5 once the seconds are added.
    total = total * 3600 + m * 60;
  } else {
    total *= 60;
  }
  return total + *seconds;
}

}  // namespace recap::selection
