/*
 * Converts both ways a workbook can hold a date or time: serial numbers, through serial_to_value,
 * and ISO 8601 text, through parse_iso_value. Both rest on the same pair of day-count functions,
 * one to turn serials into calendar dates and both together to check dates read from text. Times
 * and durations are carried as whole microseconds. The text side moves one Scanner along the
 * input, and parse_iso_value accepts a result only once the cursor has reached the end.
 */
#include "platform/xlsx/serial.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace recap::xlsx {

namespace {

constexpr std::int64_t us_per_day = 86'400'000'000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end. 1904-01-01 becomes year 1903, era 4, yoe 303, doy 306, doe 110973,
  // and the result is -24107.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is shifted by 399 first to get the floor.
  // Without it yoe would come out negative and wrap in the unsigned cast.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

Date civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The three corrections take out the leap days gathered so far, so that dividing by 365 gives a
  // year from 0 to 399 even on the last day of an era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return Date{static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2)),
              static_cast<int>(m), static_cast<int>(d)};
}

// Expects 0 <= us < us_per_day. A full day would give hour 24, so serial_to_value carries or
// clamps that case first.
TimeOfDay time_from_us(std::int64_t us) {
  TimeOfDay t;
  t.microsecond = static_cast<int>(us % 1'000'000);
  std::int64_t s = us / 1'000'000;
  t.second = static_cast<int>(s % 60);
  t.minute = static_cast<int>(s / 60 % 60);
  t.hour = static_cast<int>(s / 3600);
  return t;
}

}  // namespace

std::optional<CellValue> serial_to_value(double serial, FormatKind kind, bool date1904) {
  if (!std::isfinite(serial)) return std::nullopt;
  if (kind == FormatKind::duration) {
    if (std::fabs(serial) > 1e8) return std::nullopt;  // beyond what microseconds can count
    // Taking the floor keeps the fraction non-negative for negative durations too: -0.5 splits
    // into day -1 plus half a day, which is -43,200,000,000 microseconds. Whole days are
    // multiplied as integers, so just the fraction is rounded.
    double day = std::floor(serial);
    auto us = static_cast<std::int64_t>(day) * us_per_day +
              std::llround((serial - day) * static_cast<double>(us_per_day));
    return Duration{us};
  }

  // 9999-12-31 is the last day a workbook shows: serial 2958465 (1900) or 2957003 (1904).
  const double last = date1904 ? 2957004.0 : 2958466.0;
  if (serial < 0 || serial >= last) return std::nullopt;
  auto days = static_cast<std::int64_t>(std::floor(serial));
  std::int64_t us =
      std::llround((serial - static_cast<double>(days)) * static_cast<double>(us_per_day));
  // Rounding can lift a fraction just under 1 to a full day, which moves to midnight of the next
  // day. Below serial 1, a time is held at the last microsecond instead; the carry would turn a
  // plain time of day into a date.
  if (us >= us_per_day) {
    if (serial < 1 && kind != FormatKind::date) return TimeOfDay{23, 59, 59, 999'999};
    ++days;
    us = 0;
  }
  // On day 0 there is no real date to show, so 0.5 gives just 12:00. From day 1 on, a time format
  // yields a date with time as well: 45292.5 is 2024-01-01 12:00.
  if ((kind == FormatKind::time || kind == FormatKind::date_time) && days == 0)
    return time_from_us(us);
  // Tested after the carry above, so a serial that rounds up into day 60 gives the error as well.
  if (!date1904 && days == 60) return ErrorValue{"#VALUE!"};

  // The 1900 epoch moves back a day after serial 60 to make up for the day that never was: 59
  // gives 1900-02-28 from 1899-12-31, and 61 gives 1900-03-01 from 1899-12-30.
  std::int64_t epoch = date1904    ? days_from_civil(1904, 1, 1)
                       : days < 60 ? days_from_civil(1899, 12, 31)
                                   : days_from_civil(1899, 12, 30);
  Date date = civil_from_days(epoch + days);
  if (kind == FormatKind::date) return date;
  return DateTime{date, time_from_us(us)};
}

namespace {

// A small cursor over ISO text.
struct Scanner {
  std::string_view s;
  std::size_t at = 0;
  bool done() const { return at == s.size(); }
  bool eat(char c) {
    if (at < s.size() && s[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  // Exactly `n` digits (n > 0) or any number of them (n == 0, at least one).
  std::optional<std::int64_t> digits(std::size_t n = 0) {
    std::size_t start = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9' && (n == 0 || at - start < n)) ++at;
    // Fifteen digits always fit in 64 bits, so the from_chars result below needs no check. On
    // failure the cursor stays where it stopped.
    if (at == start || (n != 0 && at - start != n) || at - start > 15) return std::nullopt;
    std::int64_t v = 0;
    std::from_chars(s.data() + start, s.data() + at, v);
    return v;
  }
  // A decimal fraction after a point, as microseconds (rounded).
  std::int64_t fraction_us() {
    std::size_t start = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    std::string_view f = s.substr(start, at - start);
    std::int64_t us = 0;
    // Seven digits are taken, padded with zeros, and the seventh decides the rounding: .5 becomes
    // 5000000 and then 500000, .1234567 becomes 123457. Later digits are passed over.
    for (std::size_t i = 0; i < 7; ++i) us = us * 10 + (i < f.size() ? f[i] - '0' : 0);
    return (us + 5) / 10;
  }
};

// Seconds may be left out, and a fraction is read only after them. Text left over is not an error
// here; the callers test done().
std::optional<TimeOfDay> scan_time(Scanner& in) {
  auto h = in.digits(2);
  if (!h || !in.eat(':')) return std::nullopt;
  auto m = in.digits(2);
  if (!m) return std::nullopt;
  std::int64_t s = 0, us = 0;
  if (in.eat(':')) {
    auto sec = in.digits(2);
    if (!sec) return std::nullopt;
    s = *sec;
    if (in.eat('.') || in.eat(',')) us = in.fraction_us();
  }
  // Eating the Z is all there is to do: a zone or offset is consumed but never applied, so the
  // time stays as written.
  if (in.eat('Z')) {
  } else if (in.at < in.s.size() && (in.s[in.at] == '+' || in.s[in.at] == '-')) {
    ++in.at;
    if (!in.digits(2)) return std::nullopt;
    in.eat(':');
    in.digits(2);
  }
  if (*h > 23 || *m > 59 || s > 60 || us >= 1'000'000) return std::nullopt;
  if (s == 60) s = 59;  // a leap second has no place in a time of day
  return TimeOfDay{static_cast<int>(*h), static_cast<int>(*m), static_cast<int>(s),
                   static_cast<int>(us)};
}

// Sums number and unit pairs as microseconds: -P1DT2H is 86.4e9 + 7.2e9, negated to -93.6e9.
// Success means the text was read to its end.
std::optional<CellValue> scan_duration(Scanner& in) {
  bool negative = in.eat('-');
  if (!in.eat('P')) return std::nullopt;
  double total_us = 0;
  bool in_time = false, any = false;
  while (!in.done()) {
    if (in.eat('T')) {
      in_time = true;
      continue;
    }
    std::size_t start = in.at;
    while (!in.done() &&
           ((in.s[in.at] >= '0' && in.s[in.at] <= '9') || in.s[in.at] == '.' || in.s[in.at] == ','))
      ++in.at;
    // A unit must follow the number; this check also keeps the read of the unit below inside the
    // text.
    if (in.at == start || in.done()) return std::nullopt;
    std::string number(in.s.substr(start, in.at - start));
    for (char& c : number)
      if (c == ',') c = '.';
    double v = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    // from_chars stops at a second point, so 1.2.3 is refused for not being used up.
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    char unit = in.s[in.at++];
    double scale = 0;
    if (!in_time && unit == 'W')
      scale = 7.0 * us_per_day;
    else if (!in_time && unit == 'D')
      scale = static_cast<double>(us_per_day);
    else if (in_time && unit == 'H')
      scale = 3.6e9;
    else if (in_time && unit == 'M')
      scale = 6e7;
    else if (in_time && unit == 'S')
      scale = 1e6;
    else
      return std::nullopt;  // years and months have no fixed length
    total_us += v * scale;
    any = true;
  }
  // Refuses a bare P or PT, and keeps the total within what llround can return as a 64-bit
  // integer.
  if (!any || std::fabs(total_us) > 9e18) return std::nullopt;
  auto us = std::llround(total_us);
  return Duration{negative ? -us : us};
}

}  // namespace

std::optional<CellValue> parse_iso_value(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  Scanner in{text};
  // A leading minus can only begin a duration here; negative years are not read.
  if (!text.empty() && (text[0] == 'P' || text[0] == '-')) {
    if (auto d = scan_duration(in); d && in.done()) return d;
    return std::nullopt;
  }
  if (in.eat('T') || (text.size() > 2 && text[2] == ':')) {
    auto t = scan_time(in);
    if (t && in.done()) return *t;
    return std::nullopt;
  }
  auto y = in.digits(4);
  if (!y || !in.eat('-')) return std::nullopt;
  auto m = in.digits(2);
  if (!m || !in.eat('-')) return std::nullopt;
  auto d = in.digits(2);
  // The lower bounds matter before the casts to unsigned below. A day too large for its month is
  // left to the round trip, where 2023-02-30 comes back as 2023-03-02.
  if (!d || *m < 1 || *m > 12 || *d < 1) return std::nullopt;
  Date date{static_cast<int>(*y), static_cast<int>(*m), static_cast<int>(*d)};
  // Round-tripping through the day count rejects 2023-02-30 and its like.
  if (civil_from_days(days_from_civil(*y, static_cast<unsigned>(*m), static_cast<unsigned>(*d))) !=
      date)
    return std::nullopt;
  if (in.done()) return date;
  if (!in.eat('T') && !in.eat(' ')) return std::nullopt;
  auto t = scan_time(in);
  if (!t || !in.done()) return std::nullopt;
  return DateTime{date, *t};
}

}  // namespace recap::xlsx
