// xlsx-cells FILE: prints the active sheet's cells that hold a value, in row-major order,
// one line each: ADDRESS <TAB> KIND <TAB> TEXT FORM (backslash, tab, line feed and
// carriage return written \\ \t \n \r). A file that cannot be read gives one line
// "ERROR <TAB> message" and exit status 1; wrong arguments, the usage and status 2.
// --help and --version answer on standard output with status 0.
#include <iostream>
#include <string>

#include "platform/xlsx/workbook.hpp"
#include "selection/spreadsheet.hpp"

namespace {

using namespace recap::xlsx;

const char* kind_name(const CellValue& value) {
  struct Visitor {
    const char* operator()(std::monostate) const { return "empty"; }
    const char* operator()(const std::string&) const { return "text"; }
    const char* operator()(std::int64_t) const { return "integer"; }
    const char* operator()(double) const { return "double"; }
    const char* operator()(bool) const { return "boolean"; }
    const char* operator()(const ErrorValue&) const { return "error"; }
    const char* operator()(const Date&) const { return "date"; }
    const char* operator()(const TimeOfDay&) const { return "time"; }
    const char* operator()(const DateTime&) const { return "datetime"; }
    const char* operator()(const Duration&) const { return "duration"; }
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

constexpr const char* usage_line = "usage: xlsx-cells FILE.xlsx\n";

constexpr const char* help_text =
    "\n"
    "Prints every cell of the workbook's active sheet that holds a value, row by row, one line\n"
    "each: the cell's address, its kind (text, integer, double, boolean, error, date, time,\n"
    "datetime, duration) and its value as recap reads it, separated by tabs. Backslash, tab,\n"
    "line feed and carriage return in a value are written \\\\, \\t, \\n and \\r.\n"
    "\n"
    "Options:\n"
    "  --help, -h   show this text\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 when the workbook was read; 1 when it could not be, with one line\n"
    "\"ERROR<TAB>message\" on standard output; 2 when the arguments are wrong.\n"
    "Read more in man xlsx-cells.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << usage_line << help_text;
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << "xlsx-cells " RECAP_VERSION "\n";
    return 0;
  }
  // A name that starts with "-" is an option this tool does not know; "./-a.xlsx" opens a
  // file of that name.
  if (argc != 2 || (argv[1][0] == '-' && argv[1][1])) {
    std::cerr << usage_line;
    return 2;
  }
  std::string out;
  try {
    auto book = Workbook::open(argv[1]);
    for (const Cell& cell : book.active_sheet().cells())
      out += cell_address(cell.row, cell.column) + "\t" + kind_name(cell.value) + "\t" +
             escape(recap::selection::text_form(cell.value)) + "\n";
  } catch (const std::exception& e) {
    std::cout << "ERROR\t" << escape(e.what()) << "\n";
    return 1;
  }
  std::cout << out;
  return 0;
}
