// Turning a stored number with a date or time format into a date, time of day, date with
// time or duration, and reading the ISO 8601 text of t="d" cells. Internal to the reader.
#pragma once

#include <optional>
#include <string_view>

#include "platform/xlsx/number_format.hpp"
#include "platform/xlsx/workbook.hpp"

namespace recap::xlsx {

// The value of `serial` (days since the workbook's epoch, fraction = time of day) under a
// format of `kind`, which is not FormatKind::number. Returns nullopt when the serial
// lies outside the dates a workbook can show (negative, past 9999-12-31): the caller then
// keeps the plain number, as that is what the cell holds.
//
// In the 1900 system serial 60 is 1900-02-29, a day that never was (kept for
// compatibility with an old spreadsheet's leap-year mistake); a date or date with time on
// that day gives the error value #VALUE!, as no true date can stand for it. Its day 0
// (shown as 1900-01-00) reads as 1899-12-31 under a date-only format. Fractions of a day
// are rounded to whole microseconds.
std::optional<CellValue> serial_to_value(double serial, FormatKind kind, bool date1904);

// The value of ISO 8601 text as t="d" cells hold it: 2024-01-31 (a date),
// 2024-01-31T10:00:00[.5][Z|+01:00] (a date with time; the offset is dropped),
// 10:00:00 or T10:00:00 (a time of day), PT30H0M0.000S / -P1DT2H (a duration).
// nullopt when the text is none of these.
std::optional<CellValue> parse_iso_value(std::string_view text);

}  // namespace recap::xlsx
