// Files the reader must refuse, each with an XlsxError that names the file and says what is
// wrong: other formats under an .xlsx name, damaged packages, hostile parts.
#include <gtest/gtest.h>

#include <functional>

#include "platform/xlsx/package.hpp"
#include "platform/xlsx/workbook.hpp"
#include "tests/support/support.hpp"
#include "tests/xlsx/fixture.hpp"

namespace recap::test {
namespace {

const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::string utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// A compound-file header followed by directory names, as old Office files and encrypted
// packages have; nothing else in them is looked at.
std::string compound_file(const std::string& stream_name) {
  std::string data = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  data += std::string(1024, '\0') + utf16le(stream_name) + std::string(1024, '\0');
  return data;
}

// Sets the uncompressed size of every entry called `name`, in both of its headers.
void patch_size(std::string& zip, const std::string& name, std::uint32_t size) {
  auto put32 = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  for (std::size_t at = 0; (at = zip.find("PK\x01\x02", at)) != std::string::npos; at += 4)
    if (zip.compare(at + 46, name.size(), name) == 0) put32(at + 24);
  for (std::size_t at = 0; (at = zip.find("PK\x03\x04", at)) != std::string::npos; at += 4)
    if (zip.compare(at + 30, name.size(), name) == 0) put32(at + 22);
}

std::string zip_bytes(const TempDir& dir, const ZipEntries& entries) {
  write_zip(dir / "tmp.zip", entries);
  return read_file(dir / "tmp.zip");
}

ZipEntries good_book() {
  BookSpec layout;
  layout.sheet_data = R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)";
  layout.shared_strings = {"<t>ok</t>"};
  return book_entries(layout);
}

ZipEntries with(ZipEntries e, const std::string& name, const std::string& content) {
  replace_entry(e, name, content);
  return e;
}

ZipEntries without(ZipEntries e, const std::string& name) {
  remove_entry(e, name);
  return e;
}

struct Case {
  const char* what;
  std::function<void(const TempDir&, const std::filesystem::path&)> make;
  std::string expected;  // a part of the message
};

void write_zip_to(const std::filesystem::path& p, const ZipEntries& e) { write_zip(p, e); }

TEST(Refusals, EachWithAClearMessage) {
  const std::string sheet = "xl/worksheets/sheet1.xml";
  const std::vector<Case> cases = {
      {"missing file", [](const TempDir&, const auto&) {}, "does not exist"},
      {"a folder", [](const TempDir&, const auto& p) { std::filesystem::create_directory(p); },
       "is a folder"},
      {"empty file", [](const TempDir&, const auto& p) { write_file(p, ""); }, "is empty"},
      {"CSV under an .xlsx name",
       [](const TempDir&, const auto& p) { write_file(p, "FILENAME,start\na.mp4,0:10\n"); },
       "it looks like a text file, such as CSV"},
      {"random bytes",
       [](const TempDir&, const auto& p) { write_file(p, std::string("\x01\x02\x03\xff\x00", 5)); },
       "it is not a zip archive"},
      {"encrypted workbook",
       [](const TempDir&, const auto& p) { write_file(p, compound_file("EncryptedPackage")); },
       "password-protected"},
      {"old .xls workbook",
       [](const TempDir&, const auto& p) { write_file(p, compound_file("Workbook")); },
       "Excel 97-2003 .xls"},
      {"OpenDocument spreadsheet",
       [](const TempDir&, const auto& p) {
         write_zip_to(p, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                          {"content.xml", "<office:document-content/>"},
                          {"META-INF/manifest.xml", "<manifest/>"}});
       },
       "it looks like an OpenDocument spreadsheet"},
      {"binary workbook",
       [&](const TempDir&, const auto& p) {
         auto e = good_book();
         std::string rels = e[1].second;
         rels.replace(rels.find("workbook.xml"), 12, "workbook.bin");
         write_zip_to(p, with(without(e, "xl/workbook.xml"), "_rels/.rels", rels));
       },
       ".xlsb"},
      {"truncated zip",
       [](const TempDir& d, const auto& p) {
         std::string z = zip_bytes(d, good_book());
         write_file(p, z.substr(0, z.size() / 2));
       },
       "damaged zip archive"},
      {"zip without a workbook",
       [](const TempDir&, const auto& p) {
         write_zip_to(p, {{"readme.txt", "hello"}});
       },
       "holds no workbook part"},
      {"empty zip",
       [](const TempDir&, const auto& p) {
         write_file(p, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
       },
       "empty zip archive"},
      {"workbook part missing",
       [](const TempDir&, const auto& p) {
         write_zip_to(p, without(good_book(), "xl/workbook.xml"));
       },
       "the workbook part xl/workbook.xml named by _rels/.rels is missing"},
      {"workbook without sheets",
       [](const TempDir&, const auto& p) {
         write_zip_to(p, with(good_book(), "xl/workbook.xml",
                              decl + "<workbook xmlns=\"" + main_ns + "\"><sheets/></workbook>"));
       },
       "without any sheet"},
      {"no workbook relationships",
       [](const TempDir&, const auto& p) {
         write_zip_to(p, without(good_book(), "xl/_rels/workbook.xml.rels"));
       },
       "relationships part (xl/_rels/workbook.xml.rels) is missing"},
      {"sheet part missing",
       [&](const TempDir&, const auto& p) { write_zip_to(p, without(good_book(), sheet)); },
       "xl/worksheets/sheet1.xml is missing"},
      {"chart sheet active",
       [](const TempDir&, const auto& p) {
         auto e = good_book();
         std::string rels = e[3].second;
         rels.replace(rels.find("/worksheet\""), 11, "/chartsheet\"");
         write_zip_to(p, with(e, "xl/_rels/workbook.xml.rels", rels));
       },
       "is a chart sheet"},
      {"DTD with entities in a sheet",
       [&](const TempDir&, const auto& p) {
         write_zip_to(p, with(good_book(), sheet,
                              decl +
                                  "<!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\">"
                                  "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>" +
                                  worksheet_xml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is>"
                                                "<t>&b;</t></is></c></row>")
                                      .substr(decl.size())));
       },
       "declares a document type (DTD)"},
      {"external entity in shared strings",
       [](const TempDir&, const auto& p) {
         write_zip_to(p, with(good_book(), "xl/sharedStrings.xml",
                              decl +
                                  "<!DOCTYPE sst [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                  "<sst xmlns=\"" +
                                  main_ns + "\"><si><t>&x;</t></si></sst>"));
       },
       "part xl/sharedStrings.xml declares a document type (DTD)"},
      {"malformed XML",
       [&](const TempDir&, const auto& p) {
         write_zip_to(p, with(good_book(), sheet, decl + "<worksheet><sheetData></worksheet>"));
       },
       "part xl/worksheets/sheet1.xml is not well-formed XML"},
      {"text ahead of the root element",
       [&](const TempDir&, const auto& p) {
         write_zip_to(
             p, with(good_book(), sheet, decl + "junk\n" + worksheet_xml("").substr(decl.size())));
       },
       "text ahead of its root element"},
      {"a shared string that is not there",
       [&](const TempDir&, const auto& p) {
         write_zip_to(p, with(good_book(), sheet,
                              worksheet_xml(R"(<row r="1"><c r="B1" t="s"><v>5</v></c></row>)")));
       },
       "cell B1: shared string 5 does not exist"},
      {"a number that is not one",
       [&](const TempDir&, const auto& p) {
         write_zip_to(p, with(good_book(), sheet,
                              worksheet_xml(R"(<row r="3"><c r="C3"><v>12abc</v></c></row>)")));
       },
       "cell C3: \"12abc\" is stored as a number but is not one"},
      {"a cell past the last column",
       [&](const TempDir&, const auto& p) {
         write_zip_to(p, with(good_book(), sheet,
                              worksheet_xml(R"(<row r="3"><c r="XFE3"><v>1</v></c></row>)")));
       },
       "beyond the last row or column"},
      {"a part that declares a huge size",
       [&](const TempDir& d, const auto& p) {
         std::string z = zip_bytes(d, good_book());
         patch_size(z, sheet, 0xFFFFFF00u);
         write_file(p, z);
       },
       "would inflate to 4095 MiB, more than the 256 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto path = dir / "videos.xlsx";
    c.make(dir, path);
    try {
      xlsx::Workbook::open(path);
      ADD_FAILURE() << "no error";
    } catch (const xlsx::XlsxError& e) {
      std::string message = e.what();
      EXPECT_NE(message.find(path.string()), std::string::npos) << message;
      EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
  }
}

// A part whose real size exceeds the cap is stopped while it inflates, whatever its headers
// claim, so memory stays bounded.
TEST(Refusals, PartsAreCappedByTheBytesReallyInflated) {
  TempDir dir;
  const std::string big(3 << 20, '\0');
  std::string z = zip_bytes(dir, {{"big.xml", big}, {"small.xml", "<a/>"}});
  patch_size(z, "big.xml", 100);
  write_file(dir / "lying.zip", z);
  auto package = xlsx::Package::open(dir / "lying.zip");
  EXPECT_EQ(package.read("small.xml", 1 << 20), std::optional<std::string>("<a/>"));
  try {
    auto data = package.read("big.xml", 1 << 20);
    // Stopping at the declared size is as good: nothing past the cap was held.
    ASSERT_TRUE(data);
    EXPECT_LE(data->size(), 1u << 20);
  } catch (const xlsx::XlsxError& e) {
    EXPECT_NE(std::string(e.what()).find("big.xml"), std::string::npos) << e.what();
  }
  EXPECT_THROW(package.read("big.xml", 1 << 16), xlsx::XlsxError);
}

TEST(Refusals, CorruptCompressedDataIsADamagedFile) {
  TempDir dir;
  std::string rows;
  for (int r = 1; r <= 2000; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
            std::to_string(r * 7919 % 10007) + "</v></c></row>";
  ZipEntries e = with(good_book(), "xl/worksheets/sheet1.xml", worksheet_xml(rows));
  std::string z = zip_bytes(dir, e);
  auto at = z.find("xl/worksheets/sheet1.xml") + 200;  // inside that entry's data
  for (std::size_t i = at; i < at + 64; ++i) z[i] = static_cast<char>(z[i] ^ 0x5A);
  write_file(dir / "book.xlsx", z);
  try {
    xlsx::Workbook::open(dir / "book.xlsx");
    ADD_FAILURE() << "no error";
  } catch (const xlsx::XlsxError& e) {
    EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace recap::test
