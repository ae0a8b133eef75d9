/*
 * Builds a sheet from a list of cells, skipping empty values; the last cell given for a position
 * wins.
 */
#include "platform/xlsx/workbook.hpp"

namespace recap::xlsx {

Sheet Sheet::from_cells(std::string name, const std::vector<Cell>& cells) {
  Sheet sheet;
  sheet.name_ = std::move(name);
  for (const Cell& c : cells)
    if (!std::holds_alternative<std::monostate>(c.value)) sheet.cells_[{c.row, c.column}] = c.value;
  return sheet;
}

}  // namespace recap::xlsx
