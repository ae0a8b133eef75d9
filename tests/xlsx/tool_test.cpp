// The xlsx-cells tool: one line per cell with its kind and text form, escapes for the
// characters that would break a line, and one ERROR line for a file it cannot read.
#include <gtest/gtest.h>

#include "tests/support/support.hpp"
#include "tests/xlsx/fixture.hpp"

namespace recap::test {
namespace {

std::filesystem::path tool() { return bin_dir() / "xlsx-cells"; }

#define SKIP_WITHOUT_TOOL() \
  if (!std::filesystem::exists(tool())) GTEST_SKIP() << tool() << " is not built"

TEST(XlsxCellsTool, KindsAndTextForms) {
  SKIP_WITHOUT_TOOL();
  struct Cell {
    std::string xml_value;  // what goes in <v> (or the inline text)
    int style;              // index into the formats below
    std::string type;       // the t attribute
    std::string line;       // the tool's line without the address
  };
  // Styles: 0 general, 1 date, 2 time of day, 3 date with time, 4 duration.
  const std::vector<Cell> cells = {
      {"tab\there\\x\nnl_x000D_", 0, "inlineStr", "text\ttab\\there\\\\x\\nnl\\r"},
      {"", 0, "inlineStr", "text\t"},
      {"7", 0, "", "integer\t7"},
      {"-42", 0, "", "integer\t-42"},
      {"7.0", 0, "", "double\t7.0"},
      {"62.5", 0, "", "double\t62.5"},
      {"-0.5", 0, "", "double\t-0.5"},
      {"1E16", 0, "", "double\t1e+16"},
      {"1.5e300", 0, "", "double\t1.5e+300"},
      {"9999999999999998.0", 0, "", "double\t9999999999999998.0"},
      {"2.5e-05", 0, "", "double\t2.5e-05"},
      {"0.0001", 0, "", "double\t0.0001"},
      {"0.1", 0, "", "double\t0.1"},
      {"123456789.125", 0, "", "double\t123456789.125"},
      {"0.30000000000000004", 0, "", "double\t0.30000000000000004"},
      {"1", 0, "b", "boolean\tTrue"},
      {"0", 0, "b", "boolean\tFalse"},
      {"#N/A", 0, "e", "error\t#N/A"},
      {"45322", 1, "", "date\t2024-01-31"},
      {"0.000723379629629630", 2, "", "time\t00:01:02.500000"},
      {"0.5", 2, "", "time\t12:00:00"},
      {"45322.000717592592593", 3, "", "datetime\t2024-01-31 00:01:02"},
      {"1.25", 4, "", "duration\t1 day, 6:00:00"},
      {"2", 4, "", "duration\t2 days, 0:00:00"},
      {"0.000717592592592593", 4, "", "duration\t0:01:02"},
      {"-0.000011574074074074073", 4, "", "duration\t-1 day, 23:59:59"},
      {"60", 1, "", "error\t#VALUE!"},
  };
  BookSpec layout;
  layout.cell_formats = {0, 14, 21, 22, 46};
  std::string expected;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const auto& c = cells[i];
    std::string row = std::to_string(i + 1);
    std::string attrs = "r=\"A" + row + "\" s=\"" + std::to_string(c.style) + "\"";
    if (!c.type.empty()) attrs += " t=\"" + c.type + "\"";
    layout.sheet_data += "<row r=\"" + row + "\"><c " + attrs + ">" +
                         (c.type == "inlineStr" ? "<is><t xml:space=\"preserve\">" +
                                                      xml_escape(c.xml_value) + "</t></is>"
                                                : "<v>" + c.xml_value + "</v>") +
                         "</c></row>";
    expected += "A" + row + "\t" + c.line + "\n";
  }
  TempDir dir;
  auto result = run({tool().string(), write_book(dir.path(), layout).string()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, expected);
}

TEST(XlsxCellsTool, AFileItCannotReadGivesOneErrorLine) {
  SKIP_WITHOUT_TOOL();
  TempDir dir;
  write_file(dir / "list.xlsx", "FILENAME\tstart\na.mp4\t0:10\n");
  auto result = run({tool().string(), (dir / "list.xlsx").string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out.rfind("ERROR\t" + (dir / "list.xlsx").string() + " is not an XLSX", 0), 0u)
      << result.out;
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
}

}  // namespace
}  // namespace recap::test
