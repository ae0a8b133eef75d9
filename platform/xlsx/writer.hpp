// Writing a workbook of one sheet of text cells, with libxlsxwriter: what a new project's
// spreadsheet starts as. Knows nothing of what the cells mean.
#pragma once

#include <string>
#include <vector>

namespace recap::xlsx {

struct SheetText {
  std::string name = "Sheet1";
  // Rows from the first; an empty string leaves its cell empty. UTF-8.
  std::vector<std::vector<std::string>> rows;
  // Widths of the first columns, in characters of the default font.
  std::vector<double> column_widths;
  bool bold_first_row = false;
};

// Writes `sheet` as the only (and active) sheet of a new workbook at `path`, replacing it.
// Throws SpreadsheetError naming the file when it cannot be written.
void write_workbook(const std::string& path, const SheetText& sheet);

}  // namespace recap::xlsx
