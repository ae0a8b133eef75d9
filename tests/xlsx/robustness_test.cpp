// Damaged parts, made by cutting and garbling the XML of a good workbook: each read ends in
// values or in an XlsxError, never in a crash or another kind of error (run under the
// sanitizers too, this also checks memory safety).
#include <gtest/gtest.h>

#include <random>

#include "platform/xlsx/workbook.hpp"
#include "tests/support/support.hpp"
#include "tests/xlsx/fixture.hpp"

namespace recap::test {
namespace {

ZipEntries sample_book() {
  BookSpec layout;
  layout.sheet_data =
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" s="1"><v>45322.5</v></c>)"
      R"(<c r="C1" t="inlineStr"><is><r><t>a_x000D_</t></r><rPh><t>x</t></rPh></is></c></row>)"
      R"(<row r="2"><c r="A2" t="b"><v>1</v></c><c r="B2" s="2"><v>1.25</v></c>)"
      R"(<c r="C2" t="e"><v>#N/A</v></c><c r="D2" t="d"><v>2024-01-31T10:00:00</v></c></row>)"
      R"(<row><c><v>7</v></c><c t="str"><f>A1</f><v>t</v></c></row>)";
  layout.shared_strings = {"<r><t>rich</t></r><r><t> text</t></r>"};
  layout.num_fmts = R"(<numFmt numFmtId="164" formatCode="[h]:mm:ss"/>)";
  layout.cell_formats = {0, 22, 164};
  return book_entries(layout);
}

std::string garble(std::string s, std::mt19937& rng) {
  std::uniform_int_distribution<int> what(0, 4);
  for (int n = std::uniform_int_distribution<int>(1, 4)(rng); n > 0 && !s.empty(); --n) {
    std::uniform_int_distribution<std::size_t> at(0, s.size() - 1);
    switch (what(rng)) {
      case 0:
        s.resize(at(rng));
        break;  // cut short
      case 1:
        s[at(rng)] = static_cast<char>(rng() & 0xFF);
        break;  // a wrong byte
      case 2:
        s.insert(at(rng), 1, "<>&\"'=/_x:"[rng() % 10]);
        break;  // stray markup
      case 3:
        s.erase(at(rng), std::uniform_int_distribution<int>(1, 20)(rng));
        break;
      case 4: {  // a digit or attribute value changed
        auto p = s.find_first_of("0123456789", at(rng));
        if (p != std::string::npos) s[p] = "09-.eE+x"[rng() % 8];
        break;
      }
    }
  }
  return s;
}

TEST(Robustness, GarbledPartsGiveValuesOrAnXlsxError) {
  const ZipEntries good = sample_book();
  std::mt19937 rng(20240131);
  TempDir dir;
  int read = 0, refused = 0;
  for (int round = 0; round < 250; ++round) {
    ZipEntries e = good;
    auto& part = e[std::uniform_int_distribution<std::size_t>(1, e.size() - 1)(rng)];
    part.second = garble(part.second, rng);
    auto path = dir / "book.xlsx";
    write_zip(path, e);
    try {
      auto book = xlsx::Workbook::open(path);
      for (const auto& c : book.active_sheet().cells()) EXPECT_GT(c.row, 0);
      ++read;
    } catch (const xlsx::XlsxError&) {
      ++refused;
    } catch (const std::exception& ex) {
      ADD_FAILURE() << "round " << round << " in " << part.first << ": " << ex.what();
    }
  }
  // Both outcomes must have happened, or the garbling tests nothing.
  EXPECT_GT(read, 20);
  EXPECT_GT(refused, 20);
}

}  // namespace
}  // namespace recap::test
