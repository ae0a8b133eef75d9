// Reading the workbook-wide parts: the workbook (its sheets, which is active, its date
// system), the shared strings and the cell formats. Internal to the reader.
#pragma once

#include <string>
#include <vector>

#include "platform/xlsx/number_format.hpp"
#include "platform/xlsx/package.hpp"

namespace recap::xlsx {

struct SheetEntry {
  std::string name;
  std::string relationship_id;
};

struct WorkbookInfo {
  std::vector<SheetEntry> sheets;  // in tab order
  std::size_t active = 0;          // index into sheets, already checked to be in range
  bool date1904 = false;
};

// Throws XlsxError when the part is not a workbook or lists no sheet.
WorkbookInfo read_workbook_info(const Package& package, const std::string& part);

// Every <si> of the shared strings part, in order.
std::vector<std::string> read_shared_strings(const Package& package, const std::string& part);

// The kind of number format of each cell format (<cellXfs><xf>), by style index.
std::vector<FormatKind> read_cell_formats(const Package& package, const std::string& part);

}  // namespace recap::xlsx
