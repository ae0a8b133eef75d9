// Reading a worksheet part's cells into values, with the workbook's shared strings, cell
// formats and date system. Internal to the reader.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/xlsx/number_format.hpp"
#include "platform/xlsx/workbook.hpp"
#include "platform/xlsx/xml.hpp"

namespace recap::xlsx {

struct SheetContext {
  const std::vector<std::string>& shared_strings;
  const std::vector<FormatKind>& formats;
  bool date1904 = false;
  std::string where;  // "book.xlsx: sheet "Songs"", for messages
};

// The cells of a worksheet part that hold a value, keyed by (row, column). Rows and cells
// without an r attribute take the position after the one before them. The rows are parsed
// in slices of about `slice_bytes` (see row_slices.hpp); `part_where` names the part in
// messages. Throws XlsxError for a part that is not a well-formed worksheet.
std::map<std::pair<int, int>, CellValue> read_worksheet(std::string data,
                                                        const SheetContext& context,
                                                        const std::string& part_where,
                                                        std::size_t slice_bytes = 4 << 20);

// The value of a stored number: an integer when its text has no '.', 'e' or 'E' and fits in
// 64 bits, else a double; a date, time or duration when `kind` says so. nullopt when the
// text is not a number.
std::optional<CellValue> number_value(std::string_view text, FormatKind kind, bool date1904);

}  // namespace recap::xlsx
