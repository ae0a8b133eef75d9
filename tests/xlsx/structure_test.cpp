// How the reader finds its way through a package: the active sheet, relationship targets,
// odd zip entry names, Strict and prefixed namespaces, rows and cells without references;
// and the Sheet's lookups.
#include <gtest/gtest.h>

#include "platform/xlsx/workbook.hpp"
#include "tests/support/support.hpp"
#include "tests/xlsx/fixture.hpp"

namespace recap::test {
namespace {

const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const std::string pkg_rels = "http://schemas.openxmlformats.org/package/2006/relationships";

std::string one_text_sheet(const std::string& text) {
  return worksheet_xml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + text +
                       "</t></is></c></row>");
}

// Three sheets whose tab order differs from their part names; `active` picks the tab.
ZipEntries three_sheets(const std::string& book_view, const std::string& target_prefix) {
  BookSpec layout;
  ZipEntries e = book_entries(layout);
  replace_entry(e, "xl/workbook.xml",
                decl + "<workbook xmlns=\"" + main_ns + "\" xmlns:r=\"" + rel_ns + "\">" +
                    book_view +
                    "<sheets><sheet name=\"First\" sheetId=\"1\" r:id=\"rId7\"/>"
                    "<sheet name=\"Second\" sheetId=\"2\" r:id=\"rId5\" state=\"hidden\"/>"
                    "<sheet name=\"Third\" sheetId=\"3\" r:id=\"rId6\"/></sheets></workbook>");
  replace_entry(e, "xl/_rels/workbook.xml.rels",
                decl + "<Relationships xmlns=\"" + pkg_rels + "\">" +
                    "<Relationship Id=\"rId5\" Type=\"" + rel_ns + "/worksheet\" Target=\"" +
                    target_prefix + "worksheets/sheet1.xml\"/>" +
                    "<Relationship Id=\"rId6\" Type=\"" + rel_ns + "/worksheet\" Target=\"" +
                    target_prefix + "worksheets/sheet2.xml\"/>" +
                    "<Relationship Id=\"rId7\" Type=\"" + rel_ns + "/worksheet\" Target=\"" +
                    target_prefix + "worksheets/sheet3.xml\"/>" + "</Relationships>");
  replace_entry(e, "xl/worksheets/sheet1.xml", one_text_sheet("second tab"));
  replace_entry(e, "xl/worksheets/sheet2.xml", one_text_sheet("third tab"));
  replace_entry(e, "xl/worksheets/sheet3.xml", one_text_sheet("first tab"));
  return e;
}

xlsx::Workbook open_entries(const TempDir& dir, const ZipEntries& entries) {
  auto path = dir / "book.xlsx";
  write_zip(path, entries);
  return xlsx::Workbook::open(path);
}

TEST(Structure, TheActiveSheetIsTheSelectedTab) {
  struct Case {
    const char* what;
    std::string book_view;
    std::string target_prefix;
    std::string name, text;
  };
  const std::vector<Case> cases = {
      {"no book view: the first tab", "", "", "First", "first tab"},
      {"activeTab 2", "<bookViews><workbookView activeTab=\"2\"/></bookViews>", "", "Third",
       "third tab"},
      {"a hidden tab may be active", "<bookViews><workbookView activeTab=\"1\"/></bookViews>", "",
       "Second", "second tab"},
      {"absolute targets", "<bookViews><workbookView activeTab=\"2\"/></bookViews>", "/xl/",
       "Third", "third tab"},
      {"targets through ..", "<bookViews><workbookView activeTab=\"2\"/></bookViews>", "../xl/",
       "Third", "third tab"},
      {"activeTab past the last tab: the first",
       "<bookViews><workbookView activeTab=\"9\"/></bookViews>", "", "First", "first tab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto book = open_entries(dir, three_sheets(c.book_view, c.target_prefix));
    EXPECT_EQ(book.active_sheet().name(), c.name);
    EXPECT_EQ(book.active_sheet().cell("A1").value, xlsx::CellValue{c.text});
  }
}

TEST(Structure, ZipEntryNamesWithBackslashesAndOtherCase) {
  BookSpec layout;
  layout.sheet_data = R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)";
  layout.shared_strings = {"<t>found</t>"};
  ZipEntries entries;
  for (auto [name, data] : book_entries(layout)) {
    if (name.rfind("xl/", 0) == 0) {
      for (char& ch : name)
        if (ch == '/') ch = '\\';
    }
    if (name == "xl\\sharedStrings.xml") name = "XL\\SharedStrings.XML";
    entries.emplace_back(name, data);
  }
  TempDir dir;
  auto book = open_entries(dir, entries);
  EXPECT_EQ(book.active_sheet().cell(1, 1).value, xlsx::CellValue{std::string("found")});
}

TEST(Structure, WorkbookFoundThroughThePackageRelationships) {
  // Parts at the package root, named only by the relationships.
  BookSpec layout;
  layout.sheet_data = R"(<row r="1"><c r="A1" s="1"><v>45322</v></c></row>)";
  layout.cell_formats = {0, 14};
  ZipEntries entries;
  for (auto [name, data] : book_entries(layout)) {
    if (name == "_rels/.rels") {
      std::string from = "Target=\"xl/workbook.xml\"";
      data.replace(data.find(from), from.size(), "Target=\"/book.xml\"");
    }
    if (name == "xl/workbook.xml") name = "book.xml";
    if (name == "xl/_rels/workbook.xml.rels") name = "_rels/book.xml.rels";
    if (name.rfind("xl/", 0) == 0) name = name.substr(3);
    entries.emplace_back(name, data);
  }
  TempDir dir;
  auto book = open_entries(dir, entries);
  EXPECT_EQ(book.active_sheet().cell(1, 1).value, xlsx::CellValue(xlsx::Date{2024, 1, 31}));
}

TEST(Structure, AWrongWorkbookTargetFallsBackToTheUsualPart) {
  BookSpec layout;
  layout.sheet_data = R"(<row r="1"><c r="A1"><v>1</v></c></row>)";
  ZipEntries e = book_entries(layout);
  std::string rels = e[1].second;
  rels.replace(rels.find("xl/workbook.xml"), 15, "xl/elsewhere.xml");
  replace_entry(e, "_rels/.rels", rels);
  TempDir dir;
  EXPECT_EQ(open_entries(dir, e).active_sheet().cell("A1").value, xlsx::CellValue{std::int64_t{1}});
}

TEST(Structure, StrictNamespacesAndPrefixes) {
  const std::string strict_main = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  const std::string strict_rel = "http://purl.oclc.org/ooxml/officeDocument/relationships";
  BookSpec layout;
  ZipEntries e = book_entries(layout);
  replace_entry(e, "_rels/.rels",
                decl + "<Relationships xmlns=\"" + pkg_rels +
                    "\"><Relationship Id=\"rId1\" Type=\"" + strict_rel +
                    "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  replace_entry(e, "xl/workbook.xml",
                decl + "<x:workbook xmlns:x=\"" + strict_main + "\" xmlns:rel=\"" + strict_rel +
                    "\"><x:workbookPr date1904=\"true\"/><x:bookViews><x:workbookView "
                    "activeTab=\"0\"/></x:bookViews><x:sheets><x:sheet name=\"S\" sheetId=\"1\" "
                    "rel:id=\"rId1\"/></x:sheets></x:workbook>");
  replace_entry(e, "xl/_rels/workbook.xml.rels",
                decl + "<Relationships xmlns=\"" + pkg_rels +
                    "\"><Relationship Id=\"rId1\" Type=\"" + strict_rel +
                    "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
                    "Type=\"" +
                    strict_rel +
                    "/styles\" Target=\"styles.xml\"/><Relationship "
                    "Id=\"rId3\" Type=\"" +
                    strict_rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
  replace_entry(e, "xl/styles.xml",
                decl + "<s:styleSheet xmlns:s=\"" + strict_main +
                    "\"><s:cellXfs><s:xf numFmtId=\"0\"/><s:xf numFmtId=\"14\"/></s:cellXfs>"
                    "</s:styleSheet>");
  replace_entry(
      e, "xl/sharedStrings.xml",
      decl + "<q:sst xmlns:q=\"" + strict_main +
          "\"><q:si><q:r><q:t>rich</q:t></q:r><q:r><q:t> text</q:t></q:r></q:si></q:sst>");
  replace_entry(e, "xl/worksheets/sheet1.xml",
                decl + "<x:worksheet xmlns:x=\"" + strict_main +
                    "\"><x:sheetData><x:row r=\"1\">"
                    "<x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c><x:c r=\"B1\" s=\"1\"><x:v>0</x:v>"
                    "</x:c></x:row></x:sheetData></x:worksheet>");
  TempDir dir;
  auto book = open_entries(dir, e);
  const auto& ws = book.active_sheet();
  EXPECT_EQ(ws.name(), "S");
  EXPECT_EQ(ws.cell("A1").value, xlsx::CellValue{std::string("rich text")});
  EXPECT_EQ(ws.cell("B1").value, xlsx::CellValue(xlsx::Date{1904, 1, 1}));
}

TEST(Structure, RowsAndCellsWithoutReferencesCountPositions) {
  BookSpec layout;
  layout.sheet_data =
      "<row><c><v>1</v></c><c><v>2</v></c></row>"                   // row 1: A1, B1
      "<row r=\"4\"><c r=\"c4\"><v>3</v></c><c><v>4</v></c></row>"  // C4, then D4
      "<row><c/><c><v>5</v></c></row>";                             // row 5: B5
  TempDir dir;
  auto book = xlsx::Workbook::open(write_book(dir.path(), layout));
  std::vector<std::string> got;
  for (const auto& c : book.active_sheet().cells())
    got.push_back(xlsx::cell_address(c.row, c.column) + "=" + show(c.value));
  EXPECT_EQ(got, (std::vector<std::string>{"A1=integer 1", "B1=integer 2", "C4=integer 3",
                                           "D4=integer 4", "B5=integer 5"}));
}

TEST(Structure, NoStylesAndNoSharedStringsParts) {
  BookSpec layout;
  layout.sheet_data =
      R"(<row r="1"><c r="A1" s="3"><v>45322</v></c><c r="B1" t="inlineStr"><is><t>x</t></is></c></row>)";
  ZipEntries e = book_entries(layout);
  remove_entry(e, "xl/styles.xml");
  TempDir dir;
  auto book = open_entries(dir, e);
  EXPECT_EQ(book.active_sheet().cell("A1").value, xlsx::CellValue{std::int64_t{45322}});
  EXPECT_EQ(book.active_sheet().cell("B1").value, xlsx::CellValue{std::string("x")});
}

TEST(Structure, PartsInUtf16) {
  // Any encoding the XML declaration names is read; UTF-16 with a byte order mark here.
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" +
      worksheet_xml(
          "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>caf\xC3\xA9</t></is></c></row>")
          .substr(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n")
                      .size());
  std::string utf16 = "\xFF\xFE";
  for (std::size_t i = 0; i < xml.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(xml[i]);
    if (c == 0xC3) {  // the one non-ASCII character, é
      utf16 += std::string("\xE9\x00", 2);
      ++i;
    } else {
      utf16 += std::string{static_cast<char>(c), '\0'};
    }
  }
  BookSpec layout;
  ZipEntries e = book_entries(layout);
  replace_entry(e, "xl/worksheets/sheet1.xml", utf16);
  TempDir dir;
  auto book = open_entries(dir, e);
  EXPECT_EQ(book.active_sheet().cell("A1").value, xlsx::CellValue{std::string("caf\xC3\xA9")});
}

TEST(Structure, SheetLookups) {
  BookSpec layout;
  layout.sheet_data =
      R"(<row r="2"><c r="A2" t="inlineStr"><is><t>FILENAME</t></is></c><c r="C2"><v>1</v></c></row>)"
      R"(<row r="5"><c r="A5" t="inlineStr"><is><t>a.mp4</t></is></c></row>)"
      R"(<row r="12"><c r="AB12"><v>2.5</v></c><c r="A12" t="b"><v>0</v></c></row>)";
  TempDir dir;
  auto book = xlsx::Workbook::open(write_book(dir.path(), layout));
  const auto& ws = book.active_sheet();
  EXPECT_EQ(ws.max_row(), 12);
  EXPECT_EQ(ws.cell("ab12").value, xlsx::CellValue{2.5});
  EXPECT_EQ(ws.cell("AB12").row, 12);
  EXPECT_EQ(ws.cell("AB12").column, 28);
  EXPECT_EQ(ws.cell("B7").value, xlsx::CellValue{});
  EXPECT_EQ(ws.cell(7, 2).row, 7);
  EXPECT_THROW(ws.cell("12B"), ValueError);
  EXPECT_THROW(ws.cell("B"), ValueError);
  EXPECT_THROW(ws.cell(""), ValueError);

  auto column_a = ws.column(1);
  ASSERT_EQ(column_a.size(), 3u);
  EXPECT_EQ(column_a[0].row, 2);
  EXPECT_EQ(column_a[1].row, 5);
  EXPECT_EQ(column_a[2].row, 12);
  EXPECT_EQ(column_a[2].value, xlsx::CellValue{false});

  auto all = ws.cells();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(xlsx::cell_address(all[3].row, all[3].column), "A12");  // row-major: A12 before AB12
  EXPECT_EQ(xlsx::cell_address(all[4].row, all[4].column), "AB12");
}

TEST(Structure, CellAddresses) {
  const std::vector<std::pair<std::string, std::pair<int, int>>> cases = {
      {"A1", {1, 1}},
      {"Z9", {9, 26}},
      {"AA10", {10, 27}},
      {"AZ3", {3, 52}},
      {"XFD1048576", {1048576, 16384}},
  };
  for (const auto& [text, rc] : cases) {
    EXPECT_EQ(xlsx::cell_address(rc.first, rc.second), text);
    EXPECT_EQ(xlsx::parse_cell_address(text), rc);
  }
  for (const char* bad : {"", "A", "1", "A0", "$A$1", "A1B", "A-1"})
    EXPECT_EQ(xlsx::parse_cell_address(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace recap::test
