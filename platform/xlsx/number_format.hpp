// What a cell's number format says about its number: a plain number, or a date, a time of
// day, a date with time, or an elapsed duration. Internal to the reader.
#pragma once

#include <string_view>

namespace recap::xlsx {

enum class FormatKind { number, date, time, date_time, duration };

// The kind of a built-in format id (those a workbook may use without defining them).
FormatKind builtin_format_kind(int id);

// The kind of a format code such as "yyyy\-mm\-dd", "[h]:mm:ss" or "0.00"; only the first
// section (the one for positive numbers) is looked at.
FormatKind classify_format_code(std::string_view code);

}  // namespace recap::xlsx
