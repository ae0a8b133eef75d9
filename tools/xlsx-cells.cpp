// xlsx-cells FILE: prints the active sheet's cells that hold a value, in row-major order,
// one line each: ADDRESS <TAB> KIND <TAB> TEXT FORM (backslash, tab, line feed and
// carriage return written \\ \t \n \r). A file that cannot be read gives one line
// "ERROR <TAB> message" and exit status 1.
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: xlsx-cells FILE.xlsx\n";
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
