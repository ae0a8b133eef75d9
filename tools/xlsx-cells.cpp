// xlsx-cells FILE: prints the active sheet's cells that hold a value, in row-major order,
// one line each: ADDRESS <TAB> KIND <TAB> TEXT FORM (backslash, tab, line feed and
// carriage return written \\ \t \n \r). A file that cannot be read gives one line
// "ERROR <TAB> message" and exit status 1.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/xlsx/workbook.hpp"

namespace {

using namespace recap::xlsx;

std::string two(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string time_text(const TimeOfDay& t) {
  std::string s = two(t.hour) + ":" + two(t.minute) + ":" + two(t.second);
  if (t.microsecond != 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, ".%06d", t.microsecond);
    s += buf;
  }
  return s;
}

std::string date_text(const Date& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

// Python's repr of a float: shortest round-trip digits, exponent form below 1e-4 and from
// 1e16 up.
std::string double_text(double v) {
  if (v != v) return "nan";
  if (v == HUGE_VAL) return "inf";
  if (v == -HUGE_VAL) return "-inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  auto e = sci.find('e');
  std::string mantissa = sci.substr(0, e);
  int exponent = std::stoi(sci.substr(e + 1));
  std::string sign;
  if (mantissa[0] == '-') {
    sign = "-";
    mantissa.erase(0, 1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  if (exponent < -4 || exponent >= 16) {
    std::string m = digits.substr(0, 1);
    if (digits.size() > 1) m += "." + digits.substr(1);
    char exp[16];
    std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return sign + m + exp;
  }
  std::string out;
  if (exponent < 0) {
    out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
    out = digits + std::string(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0') + ".0";
  } else {
    out = digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
          digits.substr(static_cast<std::size_t>(exponent) + 1);
  }
  return sign + out;
}

// Python's str of a timedelta: "1 day, 6:00:00", "-1 day, 23:59:59".
std::string duration_text(std::int64_t us) {
  constexpr std::int64_t per_day = 86'400'000'000;
  std::int64_t days = us / per_day, rest = us % per_day;
  if (rest < 0) {
    rest += per_day;
    --days;
  }
  std::int64_t seconds = rest / 1'000'000;
  std::string s;
  if (days != 0) s = std::to_string(days) + (days == 1 || days == -1 ? " day, " : " days, ");
  s += std::to_string(seconds / 3600) + ":" + two(static_cast<int>(seconds / 60 % 60)) + ":" +
       two(static_cast<int>(seconds % 60));
  if (rest % 1'000'000 != 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, ".%06d", static_cast<int>(rest % 1'000'000));
    s += buf;
  }
  return s;
}

struct KindText {
  const char* kind;
  std::string text;
};

KindText describe(const CellValue& value) {
  struct Visitor {
    KindText operator()(std::monostate) const { return {"empty", ""}; }
    KindText operator()(const std::string& s) const { return {"text", s}; }
    KindText operator()(std::int64_t i) const { return {"integer", std::to_string(i)}; }
    KindText operator()(double d) const { return {"double", double_text(d)}; }
    KindText operator()(bool b) const { return {"boolean", b ? "True" : "False"}; }
    KindText operator()(const ErrorValue& e) const { return {"error", e.code}; }
    KindText operator()(const Date& d) const { return {"date", date_text(d)}; }
    KindText operator()(const TimeOfDay& t) const { return {"time", time_text(t)}; }
    KindText operator()(const DateTime& dt) const {
      return {"datetime", date_text(dt.date) + " " + time_text(dt.time)};
    }
    KindText operator()(const Duration& d) const {
      return {"duration", duration_text(d.microseconds)};
    }
  };
  return std::visit(Visitor{}, value);
}

std::string escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: xlsx-cells FILE.xlsx\n";
    return 2;
  }
  std::string out;
  try {
    auto book = Workbook::open(argv[1]);
    for (const Cell& cell : book.active_sheet().cells()) {
      KindText kt = describe(cell.value);
      out += cell_address(cell.row, cell.column) + "\t" + kt.kind + "\t" + escape(kt.text) + "\n";
    }
  } catch (const std::exception& e) {
    std::cout << "ERROR\t" << escape(e.what()) << "\n";
    return 1;
  }
  std::cout << out;
  return 0;
}
