// Tiny workbooks for the reader's tests, written part by part and zipped with libzip, so
// that each test shows exactly the XML it is about.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/xlsx/workbook.hpp"

namespace recap::test {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;  // name, bytes

// Writes a zip archive holding `entries` in that order (deflated).
void write_zip(const std::filesystem::path& path, const ZipEntries& entries);

// A one-sheet workbook. Empty strings leave a part out.
struct BookSpec {
  std::string sheet_data;                   // the XML inside <sheetData>
  std::vector<std::string> shared_strings;  // the XML inside each <si>
  std::string num_fmts;                     // <numFmt numFmtId=".." formatCode=".."/> elements
  std::vector<int> cell_formats = {0};      // the numFmtId of each <cellXfs><xf>
  bool date1904 = false;
};

// The parts of that workbook, under the usual names.
ZipEntries book_entries(const BookSpec& layout);

// The main namespace of worksheets, shared strings, styles and the workbook.
inline const std::string main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const std::string rel_ns =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Writes the workbook to dir/name and gives its path.
std::filesystem::path write_book(const std::filesystem::path& dir, const BookSpec& layout,
                                 const std::string& name = "book.xlsx");

// A worksheet part with that <sheetData> content.
std::string worksheet_xml(const std::string& sheet_data);

// Replaces the content of the entry of that name, or adds the entry.
void replace_entry(ZipEntries& entries, const std::string& name, const std::string& content);
void remove_entry(ZipEntries& entries, const std::string& name);

// Text escaped for an XML attribute or element.
std::string xml_escape(const std::string& text);

// A value spelt out for failure messages: text "a", integer 7, date 2024-01-31, ...
std::string show(const xlsx::CellValue& value);

}  // namespace recap::test
