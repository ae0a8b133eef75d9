/*
 * Builds one-sheet workbooks as lists of named XML strings, zips them to disk, and spells out cell
 * values for failure messages. book_entries turns a BookSpec into the parts of a package, a caller
 * may then swap or drop parts with replace_entry and remove_entry, and write_zip stores the
 * resulting list as it stands. write_book joins the first and last step for callers that change
 * nothing between. The XML pieces of a BookSpec go in verbatim, so plain text holding markup
 * characters must pass through xml_escape first.
 */
#include "tests/xlsx/fixture.hpp"

#include <zip.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace recap::test {

// Throws std::runtime_error on failure, after dropping the archive so that nothing is leaked. A
// name that occurs twice in `entries` fails too, since libzip refuses a second entry of the same
// name unless told to overwrite.
void write_zip(const std::filesystem::path& path, const ZipEntries& entries) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (z == nullptr) throw std::runtime_error("cannot create " + path.string());
  for (const auto& [name, data] : entries) {
    // libzip copies nothing until zip_close, so the source reads from `entries` directly.
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    // The archive takes over the source only when zip_file_add succeeds, so it is ours to free on
    // this path alone. A null source may be passed to zip_source_free.
    if (src == nullptr || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(src);
      zip_discard(z);
      throw std::runtime_error("cannot add " + name + " to " + path.string());
    }
  }
  // A failed zip_close leaves the archive open, so the message is copied out before zip_discard
  // destroys it.
  if (zip_close(z) != 0) {
    std::string why = zip_strerror(z);
    zip_discard(z);
    throw std::runtime_error("cannot write " + path.string() + ": " + why);
  }
}

std::string worksheet_xml(const std::string& sheet_data) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" +
         main_ns + "\" xmlns:r=\"" + rel_ns + "\"><sheetData>" + sheet_data +
         "</sheetData></worksheet>";
}

// The parts hang together by relationship ids: the sheet's r:id="rId1" in the workbook part is
// looked up in xl/_rels/workbook.xml.rels, which gives the path of the worksheet. Change an id or
// a path in both places.
ZipEntries book_entries(const BookSpec& layout) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  const std::string pkg_rels = "http://schemas.openxmlformats.org/package/2006/relationships";
  ZipEntries e;
  e.emplace_back("[Content_Types].xml",
                 decl +
                     "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                     "content-types\"><Default Extension=\"rels\" "
                     "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                     "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
  e.emplace_back("_rels/.rels", decl + "<Relationships xmlns=\"" + pkg_rels +
                                    "\"><Relationship Id=\"rId1\" Type=\"" + rel_ns +
                                    "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                                    "</Relationships>");
  e.emplace_back("xl/workbook.xml",
                 decl + "<workbook xmlns=\"" + main_ns + "\" xmlns:r=\"" + rel_ns + "\">" +
                     (layout.date1904 ? "<workbookPr date1904=\"1\"/>" : "<workbookPr/>") +
                     "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                     "</workbook>");
  std::string rels = decl + "<Relationships xmlns=\"" + pkg_rels +
                     "\"><Relationship Id=\"rId1\" Type=\"" + rel_ns +
                     "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
  // Must be the same condition as the one that adds the part below, or the relationship would
  // point at nothing.
  if (!layout.shared_strings.empty())
    rels += "<Relationship Id=\"rId2\" Type=\"" + rel_ns +
            "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
  // Stays rId3 even when rId2 is left out: ids need only be unique, not consecutive.
  rels += "<Relationship Id=\"rId3\" Type=\"" + rel_ns + "/styles\" Target=\"styles.xml\"/>";
  e.emplace_back("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
  e.emplace_back("xl/worksheets/sheet1.xml", worksheet_xml(layout.sheet_data));
  if (!layout.shared_strings.empty()) {
    std::string sst = decl + "<sst xmlns=\"" + main_ns + "\">";
    // Order matters, as a cell with t="s" names its string by position from 0: <v>1</v> picks the
    // second.
    for (const auto& si : layout.shared_strings) sst += "<si>" + si + "</si>";
    e.emplace_back("xl/sharedStrings.xml", sst + "</sst>");
  }
  std::string styles = decl + "<styleSheet xmlns=\"" + main_ns + "\">";
  if (!layout.num_fmts.empty()) styles += "<numFmts>" + layout.num_fmts + "</numFmts>";
  styles += "<cellXfs>";
  // A cell's s attribute is a position in this list, not a format id. With cell_formats {0, 14},
  // s="1" gives the cell format 14.
  for (int id : layout.cell_formats) styles += "<xf numFmtId=\"" + std::to_string(id) + "\"/>";
  e.emplace_back("xl/styles.xml", styles + "</cellXfs></styleSheet>");
  return e;
}

std::filesystem::path write_book(const std::filesystem::path& dir, const BookSpec& layout,
                                 const std::string& name) {
  auto path = dir / name;
  write_zip(path, book_entries(layout));
  return path;
}

// Changes the first match in place, so the order of the archive is kept; a new name goes to the
// end.
void replace_entry(ZipEntries& entries, const std::string& name, const std::string& content) {
  for (auto& [n, data] : entries)
    if (n == name) {
      data = content;
      return;
    }
  entries.emplace_back(name, content);
}

// Relationships that name the removed part stay, so a test can make a package with a dangling
// target. An unknown name changes nothing.
void remove_entry(ZipEntries& entries, const std::string& name) {
  std::erase_if(entries, [&](const auto& e) { return e.first == name; });
}

// One pass over the input, so an ampersand it writes is not escaped again: a<b&c becomes
// a&lt;b&amp;c. UTF-8 passes unharmed, because bytes of multibyte characters never equal these
// ASCII ones. Apostrophes are left alone, so attribute values must stand in double quotes.
std::string xml_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string show(const xlsx::CellValue& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "empty"; }
    std::string operator()(const std::string& s) const { return "text \"" + s + "\""; }
    std::string operator()(std::int64_t i) const { return "integer " + std::to_string(i); }
    std::string operator()(double d) const {
      char buf[64];
      // 17 significant digits tell any two different doubles apart; 0.1 shows as
      // 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "double %.17g", d);
      return buf;
    }
    std::string operator()(bool b) const { return b ? "boolean true" : "boolean false"; }
    std::string operator()(const xlsx::ErrorValue& e) const { return "error " + e.code; }
    std::string operator()(const xlsx::Date& d) const {
      char buf[64];
      std::snprintf(buf, sizeof buf, "date %04d-%02d-%02d", d.year, d.month, d.day);
      return buf;
    }
    std::string operator()(const xlsx::TimeOfDay& t) const {
      char buf[64];
      std::snprintf(buf, sizeof buf, "time %02d:%02d:%02d.%06d", t.hour, t.minute, t.second,
                    t.microsecond);
      return buf;
    }
    std::string operator()(const xlsx::DateTime& dt) const {
      // Cuts the leading "date " and "time ", five characters each, from the other overloads'
      // text. Changing those words means changing the 5s.
      return "datetime " + (*this)(dt.date).substr(5) + " " + (*this)(dt.time).substr(5);
    }
    std::string operator()(const xlsx::Duration& d) const {
      return "duration " + std::to_string(d.microseconds) + " us";
    }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace recap::test
