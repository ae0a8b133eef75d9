/*
 * Opens a workbook file and answers questions about the cells of its active sheet. Workbook::open
 * refuses other kinds of document, finds the workbook part, follows its relationships to the
 * sheet, and loads shared strings and cell formats before read_worksheet needs them. Sheet then
 * works on a map ordered by row and then column, which its lookups and listings rely on. Files
 * that cannot be read end in an XlsxError whose message tells the user what was found.
 */
#include "platform/xlsx/workbook.hpp"

#include <algorithm>

#include "platform/xlsx/package.hpp"
#include "platform/xlsx/parts.hpp"
#include "platform/xlsx/relationships.hpp"
#include "platform/xlsx/sheet_reader.hpp"
#include "platform/xlsx/xml.hpp"

namespace recap::xlsx {

std::string cell_address(int row, int column) {
  std::string letters;
  // Column letters have no zero digit, hence the c - 1 in both steps: 28 gives B, then 1 gives A,
  // so AB; 26 gives Z and stops.
  for (int c = column; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), char('A' + (c - 1) % 26));
  return letters + std::to_string(row);
}

// Reads B12 as row 12, column 2, in that order. Lower case is accepted; dollar signs, spaces and a
// row of 0 are not. The limits here merely prevent overflow and are wider than a real sheet, so
// the reader checks the sheet's own bounds itself.
std::optional<std::pair<int, int>> parse_cell_address(std::string_view address) {
  std::size_t i = 0;
  long column = 0;
  while (i < address.size() && std::isalpha(static_cast<unsigned char>(address[i]))) {
    // The reverse of cell_address: AB is 1 * 26 + 2 = 28.
    column = column * 26 + (std::toupper(static_cast<unsigned char>(address[i])) - 'A' + 1);
    if (column > 1'000'000) return std::nullopt;
    ++i;
  }
  // Refuses an address without letters or without digits, including the empty text of a cell that
  // has no address.
  if (i == 0 || i == address.size()) return std::nullopt;
  long row = 0;
  for (; i < address.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(address[i]))) return std::nullopt;
    row = row * 10 + (address[i] - '0');
    if (row > 100'000'000) return std::nullopt;
  }
  if (row == 0) return std::nullopt;
  return std::pair<int, int>{static_cast<int>(row), static_cast<int>(column)};
}

// A position with nothing stored gives a cell with an empty value, not an error, even outside the
// used area.
Cell Sheet::cell(int row, int column) const {
  auto it = cells_.find({row, column});
  return Cell{row, column, it == cells_.end() ? CellValue{} : it->second};
}

Cell Sheet::cell(const std::string& address) const {
  auto ref = parse_cell_address(address);
  if (!ref) throw ValueError("\"" + address + "\" is not a cell address such as B12");
  return cell(ref->first, ref->second);
}

// The map is ordered by row first, so a column is not contiguous and the whole map is walked. The
// result comes out in ascending row order, without empty cells.
std::vector<Cell> Sheet::column(int column) const {
  std::vector<Cell> out;
  for (const auto& [key, value] : cells_)
    if (key.second == column) out.push_back(Cell{key.first, key.second, value});
  return out;
}

std::vector<Cell> Sheet::cells() const {
  std::vector<Cell> out;
  out.reserve(cells_.size());
  for (const auto& [key, value] : cells_) out.push_back(Cell{key.first, key.second, value});
  return out;
}

// The last key has the highest row because rows are compared first. An empty sheet gives 0.
int Sheet::max_row() const { return cells_.empty() ? 0 : cells_.rbegin()->first.first; }

namespace {

const std::string kExpected = "expected a workbook saved in the .xlsx format";

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string lower(std::string s) {
  // tolower is undefined for negative values, so the characters are passed as unsigned char.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Zip packages that are some other kind of document, told apart by their parts.
void refuse_other_zips(const Package& package) {
  const std::string& file = package.file();
  if (package.empty())
    throw XlsxError(file + " is an empty zip archive, not an XLSX workbook; " + kExpected);
  // An OpenDocument package names its kind in a small first entry, "mimetype".
  std::optional<std::string> mimetype;
  try {
    // The size limit keeps a large entry that happens to have this name from being unpacked in
    // full.
    mimetype = package.read("mimetype", 4096);
  } catch (const XlsxError&) {
    // Too big or unreadable: not an OpenDocument marker, and no part a workbook needs.
  }
  const std::string ods = "application/vnd.oasis.opendocument.spreadsheet";
  const std::string odf = "application/vnd.oasis.opendocument";
  // Matches by prefix, so longer types that begin this way, such as templates, are covered too.
  if (mimetype && mimetype->rfind(ods, 0) == 0)
    throw XlsxError(file +
                    " is not an XLSX workbook (it looks like an OpenDocument spreadsheet, "
                    ".ods); " +
                    kExpected);
  // Has to come after the spreadsheet test, since this shorter prefix matches spreadsheets as well
  // and would give the vaguer message.
  if (mimetype && mimetype->rfind(odf, 0) == 0)
    throw XlsxError(file + " is not an XLSX workbook (it looks like an OpenDocument file); " +
                    kExpected);
  // For OpenDocument packages whose mimetype entry gave no answer. Requiring [Content_Types].xml
  // to be absent keeps a workbook that also holds such names from being refused.
  if (!package.contains("[Content_Types].xml") && package.contains("content.xml") &&
      package.contains("META-INF/manifest.xml"))
    throw XlsxError(file +
                    " is not an XLSX workbook (it looks like an OpenDocument spreadsheet, "
                    ".ods); " +
                    kExpected);
}

[[noreturn]] void refuse_binary_workbook(const std::string& file) {
  throw XlsxError(file + " is not an XLSX workbook (it looks like a binary .xlsb workbook); " +
                  kExpected);
}

// The workbook part, found as the package's main document; packages that lack the
// package relationships part are still read when the usual part is there.
std::string find_workbook_part(const Package& package) {
  const std::string& file = package.file();
  if (auto rels = read_relationships(package, "")) {
    if (const Relationship* main = find_by_type(*rels, "officeDocument")) {
      // Judged by name before looking for the part, so a binary workbook is reported as such and
      // not as damaged.
      if (ends_with(lower(main->target), ".bin")) refuse_binary_workbook(file);
      if (package.contains(main->target)) return main->target;
      // A relationship that points at a missing part is an error only when the usual part is
      // missing too; otherwise the search goes on below.
      if (!package.contains("xl/workbook.xml"))
        throw XlsxError(file + ": the workbook part " + main->target +
                        " named by _rels/.rels is missing; the file is damaged");
    }
  }
  if (package.contains("xl/workbook.xml")) return "xl/workbook.xml";
  if (package.contains("xl/workbook.bin")) refuse_binary_workbook(file);
  throw XlsxError(file + " is not an XLSX workbook (the zip archive holds no workbook part); " +
                  kExpected);
}

// Puts a name in the same folder as a part: xl/workbook.xml and styles.xml give xl/styles.xml. A
// part at the top level gives the bare name.
std::string sibling_part(const std::string& part, const std::string& name) {
  auto slash = part.rfind('/');
  return slash == std::string::npos ? name : part.substr(0, slash + 1) + name;
}

// A part named by the workbook's relationships, or by its usual name beside the workbook.
std::optional<std::string> workbook_part(const Package& package,
                                         const std::vector<Relationship>& rels,
                                         const std::string& workbook, std::string_view type,
                                         const std::string& usual_name) {
  // A relationship whose target is missing does not end the search; the usual name is still tried.
  // With neither present the caller goes on with an empty table.
  if (const Relationship* r = find_by_type(rels, type))
    if (package.contains(r->target)) return r->target;
  std::string usual = sibling_part(workbook, usual_name);
  if (package.contains(usual)) return usual;
  return std::nullopt;
}

}  // namespace

Workbook Workbook::open(const std::filesystem::path& path) {
  Package package = Package::open(path);
  const std::string& file = package.file();
  // Runs before the search for the workbook part, which would report an OpenDocument file just as
  // a zip without a workbook.
  refuse_other_zips(package);

  const std::string workbook = find_workbook_part(package);
  WorkbookInfo info = read_workbook_info(package, workbook);
  auto rels = read_relationships(package, workbook);
  // Unlike the package relationships, these are required: sheets are tied to their parts by
  // relationship id alone. In the message, a workbook path without a slash gives its whole name,
  // as npos + 1 is 0.
  if (!rels)
    throw XlsxError(file + ": the workbook's relationships part (" +
                    sibling_part(workbook, "_rels/") + workbook.substr(workbook.rfind('/') + 1) +
                    ".rels) is missing, so its sheets cannot be found; the file is damaged");

  const SheetEntry& entry = info.sheets[info.active];
  const std::string where = file + ": sheet \"" + entry.name + "\"";
  const Relationship* sheet_rel = nullptr;
  for (const auto& r : *rels)
    if (r.id == entry.relationship_id) sheet_rel = &r;
  if (sheet_rel == nullptr || sheet_rel->external)
    throw XlsxError(where + " has no part in the file (relationship \"" + entry.relationship_id +
                    "\" is missing); the file is damaged");
  // Tested ahead of the general check so that a chart sheet gets the more helpful message.
  if (has_type(*sheet_rel, "chartsheet"))
    throw XlsxError(where +
                    " is a chart sheet, which holds no cells; select a worksheet and save the "
                    "workbook again");
  if (!has_type(*sheet_rel, "worksheet"))
    throw XlsxError(where + " is not a worksheet (its part is of type " + sheet_rel->type +
                    "); select a worksheet and save the workbook again");
  if (ends_with(lower(sheet_rel->target), ".bin")) refuse_binary_workbook(file);

  // Both tables are optional. Without cell formats, numbers stay plain numbers; without shared
  // strings, a cell that refers to one makes read_worksheet throw.
  std::vector<std::string> shared_strings;
  if (auto part = workbook_part(package, *rels, workbook, "sharedStrings", "sharedStrings.xml"))
    shared_strings = read_shared_strings(package, *part);
  std::vector<FormatKind> formats;
  if (auto part = workbook_part(package, *rels, workbook, "styles", "styles.xml"))
    formats = read_cell_formats(package, *part);

  auto data = package.read(sheet_rel->target);
  if (!data)
    throw XlsxError(where + ": its part " + sheet_rel->target +
                    " is missing from the file; the file is damaged");
  auto sheet = std::make_shared<Sheet>();
  sheet->name_ = entry.name;
  // The context refers to the two local tables rather than copying them, so it is good only for
  // this call. The map that comes back owns its values and needs neither the tables nor the
  // package.
  sheet->cells_ =
      read_worksheet(std::move(*data), SheetContext{shared_strings, formats, info.date1904, where},
                     file + ": part " + sheet_rel->target);
  Workbook result;
  result.active_ = std::move(sheet);
  return result;
}

}  // namespace recap::xlsx
