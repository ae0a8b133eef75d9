/*
 * Turns the text of one scalar into a JSON value by running it past a series of matchers. Each
 * matcher has to accept the whole text and otherwise gives nothing, so the next kind can be tried.
 * For a plain scalar the order is null, boolean, integer, float, then text; a tagged scalar meets
 * only the matchers of its tag, and a mismatch goes back to the caller. Integers come before
 * floats because the float grammar also accepts bare digits. No state is kept between calls.
 */
#include "config/scalar.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace recap::config {
namespace {

using nlohmann::ordered_json;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
template <typename Pred>
bool all_of(std::string_view s, Pred pred) {
  // Empty text fails, so a lone "+" or "-" does not pass as a number once its sign is removed.
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

bool is_null_text(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

std::optional<bool> bool_value(std::string_view s) {
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  return std::nullopt;
}

// A whole number that does not fit int64 becomes the nearest double, so that a number option
// still reads it as a number rather than failing on an artefact of storage.
double digits_as_double(std::string_view digits, int base) {
  double v = 0;
  for (char c : digits) {
    // Setting bit 0x20 turns 'A'-'F' into 'a'-'f', so 'F' gives 'f' - 'a' + 10 = 15. The caller
    // has already checked that each character is a digit of the base.
    const int d = is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    v = v * base + d;
  }
  return v;
}

ordered_json whole_number(std::string_view digits, int base, bool negative) {
  std::int64_t v = 0;
  // Declared outside the branch because `digits` may point into it until the function returns.
  std::string text;
  if (negative) {
    // Parse with the sign so that INT64_MIN still fits.
    text = "-";
    text += digits;
    digits = text;
  }
  // from_chars takes a leading '-' but no '+', which integer_value has removed by now.
  // 9223372036854775808 is out of range and becomes a double, while -9223372036854775808 still
  // fits.
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
  if (ec == std::errc() && ptr == digits.data() + digits.size()) return v;
  const std::string_view unsigned_digits = negative ? digits.substr(1) : digits;
  const double d = digits_as_double(unsigned_digits, base);
  return negative ? -d : d;
}

std::optional<ordered_json> integer_value(std::string_view s) {
  // A sign is accepted on decimals only: "-0x10" misses both prefixes, then fails the digit check
  // at 'x' and ends up as text. "0o8" does too, since 8 is no octal digit.
  if (s.size() > 2 && s[0] == '0' && s[1] == 'o' && all_of(s.substr(2), is_octal)) {
    return whole_number(s.substr(2), 8, false);
  }
  if (s.size() > 2 && s[0] == '0' && s[1] == 'x' && all_of(s.substr(2), is_hex)) {
    return whole_number(s.substr(2), 16, false);
  }
  bool negative = false;
  std::string_view digits = s;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (!all_of(digits, is_digit)) return std::nullopt;
  return whole_number(digits, 10, negative);
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool matches_float(std::string_view s) {
  std::size_t i = 0;
  // Moves the shared index past a run of digits and returns the length of the run, so that callers
  // can insist on at least one.
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i - from;
  };
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  } else {
    if (digits() == 0) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      // The count is ignored here: "1." is a float, whereas "." alone was refused above.
      digits();
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

double float_of_matched(std::string_view s) {
  // `s` must have passed matches_float, so it is not empty and s[0] exists.
  const bool negative = s[0] == '-';
  if (s[0] == '-' || s[0] == '+') s.remove_prefix(1);  // from_chars takes no '+'
  double v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: infinity or zero, told apart by the magnitude of
    // the mantissa's leading digits together with the exponent.
    const auto e_pos = s.find_first_of("eE");
    const std::string_view mantissa = s.substr(0, e_pos);
    long exponent = 0;
    if (e_pos != std::string_view::npos) {
      std::string_view e = s.substr(e_pos + 1);
      const bool e_negative = !e.empty() && e[0] == '-';
      if (!e.empty() && (e[0] == '-' || e[0] == '+')) e.remove_prefix(1);
      // Saturate: any exponent past a few thousand decides the result alike.
      for (char c : e) exponent = std::min(exponent * 10 + (c - '0'), 100000L);
      if (e_negative) exponent = -exponent;
    }
    // Position of the decimal point relative to the first nonzero digit.
    long magnitude = 0;
    bool seen_point = false, seen_nonzero = false;
    // Finds the power of ten that goes with a mantissa written as 0.ddd: "12.5" gives 2 and
    // "0.001" gives -2. So "0.001e400" has -2 + 400 = 398 and becomes infinity, while "1e-400" has
    // 1 - 400 = -399 and becomes zero.
    for (char c : mantissa) {
      if (c == '.') {
        seen_point = true;
      } else if (!seen_nonzero) {
        if (c != '0') {
          seen_nonzero = true;
          if (!seen_point) magnitude = 1;
        } else if (seen_point) {
          --magnitude;
        }
      } else if (!seen_point) {
        ++magnitude;
      }
    }
    v = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -v : v;
}

std::optional<double> special_float(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    const double inf = std::numeric_limits<double>::infinity();
    return negative ? -inf : inf;
  }
  // Compared with the sign still on, so "-.nan" stays text although "-.inf" is a number.
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  return std::nullopt;
}

std::optional<double> float_value(std::string_view s) {
  if (matches_float(s)) return float_of_matched(s);
  return special_float(s);
}

}  // namespace

ordered_json resolve_plain_scalar(std::string_view s) {
  if (is_null_text(s)) return nullptr;
  if (const auto b = bool_value(s)) return *b;
  if (auto i = integer_value(s)) return std::move(*i);
  if (const auto f = float_value(s)) return *f;
  return std::string(s);
}

std::optional<ordered_json> resolve_tagged_scalar(ScalarTag tag, std::string_view s) {
  switch (tag) {
    case ScalarTag::str:
      return std::string(s);
    case ScalarTag::null:
      if (is_null_text(s)) return nullptr;
      return std::nullopt;
    case ScalarTag::bool_:
      if (const auto b = bool_value(s)) return *b;
      return std::nullopt;
    case ScalarTag::int_:
      return integer_value(s);
    case ScalarTag::float_:
      // Integers go first because the float matcher knows no hex or octal: `!!float 0x10` gives
      // 16.0.
      if (const auto i = integer_value(s)) return i->get<double>();
      if (const auto f = float_value(s)) return *f;
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace recap::config
