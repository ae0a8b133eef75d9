// Reading a worksheet's rows slice by slice gives what reading it whole gives, wherever the
// slices fall: across rows without r, in prefixed parts, and where a split would land in a
// CDATA section or a comment (the part is then read whole).
#include <gtest/gtest.h>

#include "platform/xlsx/row_slices.hpp"
#include "platform/xlsx/sheet_reader.hpp"
#include "tests/xlsx/fixture.hpp"

namespace recap::test {
namespace {

using Cells = std::map<std::pair<int, int>, xlsx::CellValue>;

Cells read(const std::string& part, std::size_t slice_bytes) {
  static const std::vector<std::string> strings = {"shared"};
  static const std::vector<xlsx::FormatKind> formats = {xlsx::FormatKind::number,
                                                        xlsx::FormatKind::date};
  return xlsx::read_worksheet(part, xlsx::SheetContext{strings, formats, false, "sheet"}, "part",
                              slice_bytes);
}

std::string rows(const std::string& prefix) {
  auto tag = [&](const std::string& name) { return prefix + name; };
  std::string out;
  for (int r = 1; r <= 30; ++r) {
    bool with_r = r % 3 != 0;
    out += "<" + tag("row") + (with_r ? " r=\"" + std::to_string(r) + "\"" : "") + ">";
    out += "<" + tag("c") + " t=\"s\"><" + tag("v") + ">0</" + tag("v") + "></" + tag("c") + ">";
    out += "<" + tag("c") + " s=\"1\"><" + tag("v") + ">" + std::to_string(45000 + r) + "</" +
           tag("v") + "></" + tag("c") + ">";
    out += "<" + tag("c") + " t=\"inlineStr\"><" + tag("is") + "><" + tag("t") + "> row " +
           std::to_string(r) + "</" + tag("t") + "></" + tag("is") + "></" + tag("c") + ">";
    out += "</" + tag("row") + ">";
    if (r == 10) out += "<" + tag("row") + " r=\"10\"/>";  // an empty row, self-closed
  }
  return out;
}

std::string part(const std::string& prefix, const std::string& sheet_data) {
  std::string xmlns = prefix.empty() ? "xmlns" : "xmlns:" + prefix.substr(0, prefix.size() - 1);
  return "<?xml version=\"1.0\"?>\n<" + prefix + "worksheet " + xmlns + "=\"" + main_ns + "\"><" +
         prefix + "dimension ref=\"A1:C30\"/><" + prefix + "sheetData>" + sheet_data + "</" +
         prefix + "sheetData><" + prefix + "pageMargins left=\"0.7\"/></" + prefix + "worksheet>";
}

TEST(Slices, SameCellsWhereverTheSlicesFall) {
  for (const std::string& prefix : std::vector<std::string>{"", "x:"}) {
    SCOPED_TRACE("prefix " + prefix);
    const std::string p = part(prefix, rows(prefix));
    const Cells whole = read(p, std::size_t{1} << 30);
    ASSERT_EQ(whole.size(), 90u);
    EXPECT_EQ(whole.at({3, 1}), xlsx::CellValue{std::string("shared")});
    EXPECT_EQ(whole.at({30, 2}), xlsx::CellValue(xlsx::Date{2023, 4, 14}));
    for (std::size_t bytes : {1, 50, 333, 1000}) {
      auto slices = xlsx::slice_rows(p, bytes);
      ASSERT_TRUE(slices);
      // One-byte slices end at the first row end each: a slice per row.
      if (bytes == 1)
        EXPECT_EQ(slices->slices.size(), 30u);
      else
        EXPECT_GT(slices->slices.size(), 1u);
      EXPECT_EQ(slices->skeleton.find("row"), std::string::npos);
      for (const auto& [begin, end] : slices->slices)
        EXPECT_EQ(p.compare(end - 6 - prefix.size(), 6 + prefix.size(), "</" + prefix + "row>"), 0);
      EXPECT_EQ(read(p, bytes), whole) << bytes << "-byte slices";
    }
  }
}

TEST(Slices, SplitsInsideCdataOrCommentsFallBackToTheWholePart) {
  std::string data = rows("");
  data.insert(data.find("<row r=\"5\">"), "<!-- </row> in a comment -->");
  std::string cdata = "<c r=\"D7\" t=\"inlineStr\"><is><t><![CDATA[a</row>b]]></t></is></c>";
  data.insert(data.find("</row>", data.find("<row r=\"7\">")), cdata);
  const std::string p = part("", data);
  const Cells whole = read(p, std::size_t{1} << 30);
  EXPECT_EQ(whole.at({7, 4}), xlsx::CellValue{std::string("a</row>b")});
  for (std::size_t bytes = 1; bytes < 1500; bytes += 37)
    EXPECT_EQ(read(p, bytes), whole) << bytes << "-byte slices";
}

TEST(Slices, ADamagedSliceIsADamagedPart) {
  std::string data = rows("");
  data.replace(data.find("</c></row><row r=\"20\">"), 4, "</x>");
  EXPECT_THROW(read(part("", data), 50), xlsx::XlsxError);
}

TEST(Slices, PartsNotSplit) {
  for (const std::string& p :
       {std::string("<worksheet><sheetData/></worksheet>"),
        std::string("<worksheet><dimension/></worksheet>"), std::string("\xFF\xFE<\0w\0", 6)})
    EXPECT_FALSE(xlsx::slice_rows(p, 10));
}

}  // namespace
}  // namespace recap::test
