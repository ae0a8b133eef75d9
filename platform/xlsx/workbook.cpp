#include "platform/xlsx/workbook.hpp"

namespace recap::xlsx {

std::string cell_address(int row, int column) {
  std::string letters;
  for (int c = column; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), char('A' + (c - 1) % 26));
  return letters + std::to_string(row);
}

Cell Sheet::cell(int row, int column) const {
  auto it = cells_.find({row, column});
  return Cell{row, column, it == cells_.end() ? CellValue{} : it->second};
}
Cell Sheet::cell(const std::string&) const { throw NotImplementedError("xlsx address lookup"); }
std::vector<Cell> Sheet::column(int) const { return {}; }
std::vector<Cell> Sheet::cells() const { return {}; }
int Sheet::max_row() const { return 0; }

Workbook Workbook::open(const std::filesystem::path& path) {
  throw NotImplementedError(path.string() + ": the XLSX reader is not built yet");
}

}  // namespace recap::xlsx
