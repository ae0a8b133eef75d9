// How the program reads the video data spreadsheet: which rows are data rows, when a cell
// counts as filled, and the text form of a cell's value.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/xlsx/workbook.hpp"

namespace recap::selection {

// The file names of the data rows (`ids`) and their column-A cells (`id_cells`), top to
// bottom: every column-A cell that is neither empty, nor the empty text, nor "FILENAME".
std::pair<std::vector<std::string>, std::vector<xlsx::Cell>> get_video_filenames(
    const xlsx::Sheet& ws);

// Text of at least one character, a non-zero number, true, any date or time of day, a
// non-zero duration. Error values count as filled (they are not empty).
bool is_filled(const xlsx::CellValue& value);

// The value written out: 7, 7.0, 62.5, 1e+16, True, 2024-01-31, 00:01:02, 1 day, 6:00:00.
std::string text_form(const xlsx::CellValue& value);

// The cell of `column` ('A'..'Z') in the row of a data row's column-A cell.
xlsx::Cell row_cell(const xlsx::Sheet& ws, const xlsx::Cell& id_cell, char column);

}  // namespace recap::selection
