// Any bytes as a whole .xlsx file: the reader either gives a workbook or throws one of the
// program's errors; a crash, a sanitizer report or any other exception is a finding.
#include <cstddef>
#include <cstdint>

#include "fuzz/check.hpp"
#include "fuzz/input_file.hpp"
#include "platform/xlsx/workbook.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const recap::fuzz::InputFile file(".xlsx");
  try {
    const auto workbook = recap::xlsx::Workbook::open(file.write(data, size));
    const recap::xlsx::Sheet& sheet = workbook.active_sheet();
    // Every cell read has a place on the sheet at or above its last row.
    for (const auto& cell : sheet.cells())
      recap::fuzz::check(cell.row >= 1 && cell.column >= 1 && cell.row <= sheet.max_row(),
                         "every cell lies on the sheet, at or above its last row");
  } catch (const recap::Error&) {
  }
  return 0;
}
