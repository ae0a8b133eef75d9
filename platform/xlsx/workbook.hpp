// Reading XLSX workbooks: the active sheet and its cell values, with kinds as the
// spreadsheet holds them (text, numbers, booleans, errors, dates, times, durations).
// Knows nothing of what the cells mean to the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error.hpp"

namespace recap::xlsx {

struct Date {
  int year = 1900, month = 1, day = 1;
  bool operator==(const Date&) const = default;
};
struct TimeOfDay {
  int hour = 0, minute = 0, second = 0, microsecond = 0;
  bool operator==(const TimeOfDay&) const = default;
};
struct DateTime {
  Date date;
  TimeOfDay time;
  bool operator==(const DateTime&) const = default;
};
// An elapsed time, from a [h]:mm:ss style format; may be negative.
struct Duration {
  std::int64_t microseconds = 0;
  bool operator==(const Duration&) const = default;
};
// An error value such as #N/A or #DIV/0!, as stored.
struct ErrorValue {
  std::string code;
  bool operator==(const ErrorValue&) const = default;
};

// std::monostate is an empty cell.
using CellValue = std::variant<std::monostate, std::string, std::int64_t, double, bool, ErrorValue,
                               Date, TimeOfDay, DateTime, Duration>;

struct Cell {
  int row = 0;     // 1-based sheet row number
  int column = 0;  // 1-based: A is 1
  CellValue value;
};

// "B12" for (12, 2).
std::string cell_address(int row, int column);

// (12, 2) for "B12" or "b12"; nullopt for anything that is not letters then a row number
// ("$B$12" included: references here are never absolute).
std::optional<std::pair<int, int>> parse_cell_address(std::string_view address);

// Thrown for a workbook that cannot be read; the message names the file.
class XlsxError : public SpreadsheetError {
 public:
  using SpreadsheetError::SpreadsheetError;
};

class Sheet {
 public:
  const std::string& name() const { return name_; }
  // The cell at (row, column); an empty cell (monostate) when the sheet has none there.
  Cell cell(int row, int column) const;
  // The cell at an address such as "B12" (letters are case-insensitive); a malformed
  // address throws ValueError.
  Cell cell(const std::string& address) const;
  // Every cell of the column that holds a value, top to bottom.
  std::vector<Cell> column(int column) const;
  // Every cell that holds a value, in row-major order.
  std::vector<Cell> cells() const;
  // The number of the last row that holds a value; 0 for a sheet without any.
  int max_row() const;
  // A sheet made in memory, for tests and tools; cells with no value are left out.
  static Sheet from_cells(std::string name, const std::vector<Cell>& cells);

 private:
  friend class Workbook;
  std::string name_;
  std::map<std::pair<int, int>, CellValue> cells_;  // (row, column) -> value
};

class Workbook {
 public:
  // Opens the workbook and reads its active sheet (the one selected when it was saved);
  // throws XlsxError, naming the file, for anything that is not a readable workbook: other
  // formats under an .xlsx name, encrypted or damaged files, and an active chart sheet,
  // which holds no cells.
  //
  // Values: text, integers (stored numbers without '.', 'e' or 'E' that fit in 64 bits),
  // doubles, booleans, error values, and for numbers with a date or time format a Date,
  // TimeOfDay (a serial below 1 with a time format), DateTime or Duration ([h]:mm style).
  // A formula cell holds its last computed value, none when the file has none. A date on
  // 1900-02-29, which the 1900 date system counts but the calendar lacks, is the error
  // value #VALUE!; a date-formatted number outside the dates a sheet can show (negative,
  // or past 9999-12-31) stays a number.
  static Workbook open(const std::filesystem::path& path);
  const Sheet& active_sheet() const { return *active_; }

 private:
  std::shared_ptr<const Sheet> active_;
};

}  // namespace recap::xlsx
