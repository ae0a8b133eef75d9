// Any bytes as one part of an otherwise sound workbook, so that the fuzzer spends its time
// inside the XML readers rather than on the zip layer. The first byte picks the part; the
// rest is its content. Only the program's errors may come out.
#include <zip.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "fuzz/check.hpp"
#include "fuzz/input_file.hpp"
#include "platform/xlsx/workbook.hpp"

namespace {

// Each Override names a part by its path from the package root, with a leading slash. The same
// part appears in kParts without the slash, as zip entries have none, so renaming a part means
// changing both.
constexpr const char* kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>)";

constexpr const char* kPackageRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";

// The sheet carries no path: its r:id "rId1" is looked up in kWorkbookRels, which leads to
// worksheets/sheet1.xml. activeTab counts from zero, so 0 picks the only sheet.
constexpr const char* kWorkbook =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><workbookPr/><bookViews><workbookView activeTab="0"/></bookViews><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";

// The first two targets are relative to the workbook's folder xl/, while the styles target starts
// at the package root, so both ways of writing a target are present.
constexpr const char* kWorkbookRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="/xl/styles.xml"/></Relationships>)";

// Cells of every kind, pointing into the shared strings and the styles below.
constexpr const char* kSheet =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="inlineStr"><is><t>inline</t></is></c></row><row r="2"><c r="A2" s="1"><v>45322</v></c><c r="B2" s="2"><v>0.5</v></c><c r="C2" s="3"><v>1.25</v></c><c r="D2" s="4"><v>45322.75</v></c></row><row r="3"><c r="A3" t="b"><v>1</v></c><c r="B3" t="e"><v>#N/A</v></c><c r="C3"><v>12</v></c><c r="D3" t="str"><f>A1</f><v>x</v></c></row></sheetData></worksheet>)";

// The position of an si element is its index: cell A1 of kSheet holds 0 and so reads FILENAME, B1
// holds 1. The second entry splits its text over two runs, "rich" and " text", and adds a phonetic
// rPh whose "x" is not part of the cell's text.
constexpr const char* kSharedStrings =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="2" uniqueCount="2"><si><t>FILENAME</t></si><si><r><t>rich</t></r><r><rPr><b/></rPr><t xml:space="preserve"> text</t></r><rPh><t>x</t></rPh></si></sst>)";

// A cell's s attribute is a zero-based index into cellXfs, not a format number. D2 in kSheet has
// s="4", which picks the fifth xf, whose numFmtId 164 is defined in numFmts above it.
constexpr const char* kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy\-mm\-dd h:mm"/></numFmts><cellXfs count="5"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="21"/><xf numFmtId="46"/><xf numFmtId="164"/></cellXfs></styleSheet>)";

// Both pointers refer to string literals, which outlive every archive built from them.
struct Part {
  const char* name;
  const char* content;
};

// The order gives the input's first byte its meaning, so moving or inserting an entry makes saved
// inputs reach a different part.
constexpr std::array<Part, 7> kParts{{
    {"xl/worksheets/sheet1.xml", kSheet},
    {"xl/sharedStrings.xml", kSharedStrings},
    {"xl/styles.xml", kStyles},
    {"xl/workbook.xml", kWorkbook},
    {"xl/_rels/workbook.xml.rels", kWorkbookRels},
    {"_rels/.rels", kPackageRels},
    {"[Content_Types].xml", kContentTypes},
}};

// Drops an archive that is still open, without writing its pending changes to the file.
struct ZipDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};

// Only registers the part: libzip reads the bytes when the archive is closed, so they must stay
// alive and unchanged until then.
void add(zip_t* archive, const char* name, const void* bytes, std::size_t size) {
  // The last argument, 0, leaves ownership of the bytes with the caller; libzip must not free a
  // literal or the fuzzer's buffer.
  zip_source_t* source = zip_source_buffer(archive, bytes, size, 0);
  if (source == nullptr) recap::fuzz::fail("libzip takes a part");
  const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_OVERWRITE);
  // A successful zip_file_add takes over the source. After a failure it still belongs to this
  // function, which is why it is freed only here.
  if (index < 0) {
    zip_source_free(source);
    recap::fuzz::fail("libzip adds a part");
  }
  // Stored, not deflated: the inputs are small and deflating each one would be the most of
  // the time spent.
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
}

// Writes all the parts of kParts to `path`, with the given bytes standing in for the content of
// entry `replaced`. An index past the table would replace nothing.
void write_workbook(const std::filesystem::path& path, std::size_t replaced,
                    const std::uint8_t* data, std::size_t size) {
  int error = 0;
  // The file already exists, empty at first and later holding the previous input's workbook.
  // ZIP_TRUNCATE ignores that content, so each archive starts with no entries.
  std::unique_ptr<zip_t, ZipDiscard> archive(
      zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
  if (!archive) recap::fuzz::fail("libzip makes an archive");
  for (std::size_t i = 0; i < kParts.size(); ++i) {
    if (i == replaced)
      add(archive.get(), kParts[i].name, data, size);
    else
      add(archive.get(), kParts[i].name, kParts[i].content,
          std::char_traits<char>::length(kParts[i].content));
  }
  // zip_close writes the archive and frees it; only a failed close leaves it to discard.
  if (zip_close(archive.get()) != 0) recap::fuzz::fail("libzip writes the archive");
  (void)archive.release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is no part to pick, and size - 1 below would wrap round to a huge
  // length.
  if (size == 0) return 0;
  static const recap::fuzz::InputFile file(".xlsx");
  // A first byte of 9 gives 9 % 7 = 2, so the remaining bytes become xl/styles.xml; an input of
  // one byte makes that part empty. The call stands outside the try block because a failure to
  // build the archive ends the run and is not an outcome of the reader.
  write_workbook(file.path(), data[0] % kParts.size(), data + 1, size - 1);
  try {
    const auto workbook = recap::xlsx::Workbook::open(file.path());
    for (const auto& cell : workbook.active_sheet().cells())
      recap::fuzz::check(cell.row >= 1 && cell.column >= 1, "every cell lies on the sheet");
  } catch (const recap::Error&) {
  }
  return 0;
}
