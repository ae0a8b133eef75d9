/*
 * Builds the whole workbook in memory through libxlsxwriter and writes it out only at the final
 * close. Until then the unique_ptr owns it, so an exception on the way frees the workbook and
 * leaves the target path untouched.
 */
#include "platform/xlsx/writer.hpp"

#include <xlsxwriter.h>

#include <memory>

#include "platform/error.hpp"

namespace recap::xlsx {
namespace {

// Frees a workbook that was never closed (closing is what writes it).
struct WorkbookFree {
  void operator()(lxw_workbook* wb) const { lxw_workbook_free(wb); }
};

}  // namespace

void write_workbook(const std::string& path, const SheetText& sheet) {
  // The close at the end takes this pointer with release(), because workbook_close frees the
  // workbook itself and the deleter would free it a second time.
  std::unique_ptr<lxw_workbook, WorkbookFree> wb(workbook_new(path.c_str()));
  if (!wb) throw SpreadsheetError(path + ": cannot start a workbook: out of memory");
  lxw_worksheet* ws = workbook_add_worksheet(wb.get(), sheet.name.c_str());
  if (!ws) throw SpreadsheetError(path + ": \"" + sheet.name + "\" cannot name a sheet");
  lxw_format* bold = nullptr;
  if (sheet.bold_first_row) {
    bold = workbook_add_format(wb.get());
    if (!bold) throw std::bad_alloc();
    format_set_bold(bold);
  }
  for (size_t c = 0; c < sheet.column_widths.size(); ++c) {
    const auto col = static_cast<lxw_col_t>(c);
    worksheet_set_column(ws, col, col, sheet.column_widths[c], nullptr);
  }
  for (size_t r = 0; r < sheet.rows.size(); ++r) {
    for (size_t c = 0; c < sheet.rows[r].size(); ++c) {
      const std::string& text = sheet.rows[r][c];
      // In a bold first row the library would otherwise store a formatted blank cell.
      if (text.empty()) continue;
      lxw_error rc =
          worksheet_write_string(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                 text.c_str(), r == 0 ? bold : nullptr);
      // The library counts rows and columns from 0 and the message from 1: r = 0, c = 1 is
      // reported as row 1, column 2.
      if (rc != LXW_NO_ERROR)
        throw SpreadsheetError(path + ": cannot write the cell in row " + std::to_string(r + 1) +
                               ", column " + std::to_string(c + 1) + ": " + lxw_strerror(rc));
    }
  }
  // Closing writes the file and frees the workbook, whatever it returns.
  lxw_error rc = workbook_close(wb.release());
  if (rc != LXW_NO_ERROR)
    throw SpreadsheetError(path + ": cannot write the workbook: " + lxw_strerror(rc));
}

}  // namespace recap::xlsx
