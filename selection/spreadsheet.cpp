/*
 * Picks the data rows out of column A of a sheet and turns typed cell values into text.
 * get_video_filenames filters the column with is_data_row and writes each kept value through
 * text_form, which visits the value and hands numbers, dates, times and durations to the small
 * formatters above it. The cells it returns can then go to row_cell to reach other columns of the
 * same row. is_filled is a separate, stricter test.
 */
#include "selection/spreadsheet.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace recap::selection {
namespace {

// Shortest digits that read back to the same double, laid out as a point form between
// 1e-4 and 1e16 and as a mantissa-and-exponent form outside.
std::string double_text(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  // Without a precision, to_chars writes the fewest digits that read back to the same value. The
  // scientific form is taken apart into sign, digits and exponent: 62.5 gives "6.25e+01", so
  // digits "625" and exponent 1.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  std::string sign;
  if (sci.front() == '-') {
    sign = "-";
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // The exponent has at least two digits and a sign, and a single digit gets no point: 1e16
  // becomes "1e+16", 0.00001 becomes "1e-05".
  if (exponent < -4 || exponent >= 16) {
    std::string mantissa = digits.substr(0, 1);
    if (digits.size() > 1) mantissa += "." + digits.substr(1);
    char ebuf[16];
    std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return sign + mantissa + ebuf;
  }
  // The point falls inside, before or after the digits. 62.5 has point 2 of 3 digits and gives
  // "62.5"; 0.001 has point -2, so two zeros go in front of the "1"; 700 has digits "7" and point
  // 3, so two zeros and ".0" follow.
  int point = exponent + 1;  // digits before the point
  int n = static_cast<int>(digits.size());
  if (point <= 0) return sign + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  if (point >= n) return sign + digits + std::string(static_cast<size_t>(point - n), '0') + ".0";
  return sign + digits.substr(0, static_cast<size_t>(point)) + "." +
         digits.substr(static_cast<size_t>(point));
}

std::string two(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// Whole seconds get no fraction at all; otherwise all six digits are written, so half a second is
// ".500000".
std::string micro_text(int us) {
  if (us == 0) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, ".%06d", us);
  return buf;
}

std::string date_text(const xlsx::Date& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

std::string time_text(const xlsx::TimeOfDay& t) {
  return two(t.hour) + ":" + two(t.minute) + ":" + two(t.second) + micro_text(t.microsecond);
}

// Days, then hours:minutes:seconds of the remainder, the days carrying the sign.
std::string duration_text(const xlsx::Duration& d) {
  constexpr std::int64_t us_per_day = 86'400'000'000;
  std::int64_t days = d.microseconds / us_per_day;
  std::int64_t rest = d.microseconds % us_per_day;
  // Division rounds toward zero, so a negative duration leaves a negative remainder. Borrowing one
  // day makes the clock part positive: minus one hour becomes -1 day and 23 hours, written "-1
  // day, 23:00:00".
  if (rest < 0) {
    rest += us_per_day;
    days -= 1;
  }
  std::int64_t seconds = rest / 1'000'000;
  int us = static_cast<int>(rest % 1'000'000);
  std::string out;
  if (days != 0) out = std::to_string(days) + (days == 1 || days == -1 ? " day, " : " days, ");
  out += std::to_string(seconds / 3600) + ":" + two(static_cast<int>(seconds / 60 % 60)) + ":" +
         two(static_cast<int>(seconds % 60)) + micro_text(us);
  return out;
}

// Only an exact "FILENAME" is skipped, in whichever row it stands. Numbers and booleans count as
// data even when 0 or false, unlike in is_filled.
bool is_data_row(const xlsx::CellValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return false;
  if (const auto* s = std::get_if<std::string>(&v)) return !s->empty() && *s != "FILENAME";
  return true;
}

}  // namespace

std::pair<std::vector<std::string>, std::vector<xlsx::Cell>> get_video_filenames(
    const xlsx::Sheet& ws) {
  std::vector<xlsx::Cell> id_cells;
  for (const xlsx::Cell& cell : ws.column(1))
    if (is_data_row(cell.value)) id_cells.push_back(cell);
  std::vector<std::string> ids;
  // The same test runs over the same column as above, so ids[i] belongs to id_cells[i]. A change
  // to one filter must be made to both.
  for (const xlsx::Cell& cell : ws.column(1))
    if (is_data_row(cell.value)) ids.push_back(text_form(cell.value));
  return {std::move(ids), std::move(id_cells)};
}

bool is_filled(const xlsx::CellValue& value) {
  struct Visitor {
    bool operator()(std::monostate) const { return false; }
    bool operator()(const std::string& s) const { return !s.empty(); }
    bool operator()(std::int64_t i) const { return i != 0; }
    bool operator()(double d) const { return d != 0; }
    bool operator()(bool b) const { return b; }
    bool operator()(const xlsx::ErrorValue&) const { return true; }
    bool operator()(const xlsx::Date&) const { return true; }
    bool operator()(const xlsx::TimeOfDay&) const { return true; }
    bool operator()(const xlsx::DateTime&) const { return true; }
    bool operator()(const xlsx::Duration& d) const { return d.microseconds != 0; }
  };
  return std::visit(Visitor{}, value);
}

std::string text_form(const xlsx::CellValue& value) {
  struct Visitor {
    // An empty cell reads "None", just like a cell holding that word; is_filled tells the two
    // apart.
    std::string operator()(std::monostate) const { return "None"; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return double_text(d); }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(const xlsx::ErrorValue& e) const { return e.code; }
    std::string operator()(const xlsx::Date& d) const { return date_text(d); }
    std::string operator()(const xlsx::TimeOfDay& t) const { return time_text(t); }
    std::string operator()(const xlsx::DateTime& dt) const {
      return date_text(dt.date) + " " + time_text(dt.time);
    }
    std::string operator()(const xlsx::Duration& d) const { return duration_text(d); }
  };
  return std::visit(Visitor{}, value);
}

xlsx::Cell row_cell(const xlsx::Sheet& ws, const xlsx::Cell& id_cell, char column) {
  // Sheet columns count from 1, so 'A' gives 1 and 'C' gives 3. The letter must be a capital.
  return ws.cell(id_cell.row, column - 'A' + 1);
}

}  // namespace recap::selection
