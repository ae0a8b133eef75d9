// How long the reader takes over a big sheet: writes a workbook of N rows (default
// 100,000) of six columns, shaped like a video list (names as shared strings, start and
// end times as time-formatted numbers, three caption columns), then opens it a few times.
// Usage: xlsx_read_bench [ROWS]
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/xlsx/workbook.hpp"

namespace {

// The archive borrows the bytes: the last argument 0 tells libzip not to free them, and it reads
// them when the archive is closed. The string passed as data must therefore stay alive and
// unchanged until zip_close returns.
void add(zip_t* z, const char* name, const std::string& data) {
  zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
  if (src == nullptr || zip_file_add(z, name, src, ZIP_FL_OVERWRITE) < 0) {
    std::fprintf(stderr, "cannot add %s\n", name);
    std::exit(1);
  }
}

// Builds the sheet and the shared strings in one loop, so that row r and the name it refers to
// stay in step, then packs them with the four small parts that a reader needs to find and format
// them. With rows at 0 the sheet is written without rows.
void write_workbook(const std::filesystem::path& path, int rows) {
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
  std::string sheet = "<worksheet xmlns=\"" + ns + "\"><sheetData>";
  std::string sst = "<sst xmlns=\"" + ns + "\">";
  for (int r = 1; r <= rows; ++r) {
    std::string n = std::to_string(r);
    sst += "<si><t>video " + n + ".mp4</t></si>";
    // Shared strings are counted from 0 and rows from 1, hence r - 1: row 1 holds index 0, which
    // is "video 1.mp4". Times are fractions of a day, so B is 62 seconds and C is 92; their s="1"
    // picks the second xf of the styles part below.
    sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r - 1) +
             "</v></c><c r=\"B" + n + "\" s=\"1\"><v>0.000717592592592593</v></c><c r=\"C" + n +
             "\" s=\"1\"><v>0.00106481481481481</v></c><c r=\"D" + n +
             "\" t=\"inlineStr\"><is><t>Artist " + n + "</t></is></c><c r=\"E" + n +
             "\" t=\"inlineStr\"><is><t>Song title</t></is></c><c r=\"F" + n + "\"><v>" + n +
             "</v></c></row>";
  }
  sheet += "</sheetData></worksheet>";
  sst += "</sst>";
  int error = 0;
  // ZIP_TRUNCATE drops what an earlier run may have left under this name, so no old parts are
  // mixed in.
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (z == nullptr) std::exit(1);
  // Holds the text of the six parts until zip_close has read it; a temporary string passed to add
  // would be gone by then.
  std::vector<std::string> keep = {
      "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
          "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>",
      "<workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rel +
          "\"><sheets><sheet name=\"Videos\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>",
      "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
          "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel +
          "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" Type=\"" + rel +
          "/styles\" Target=\"styles.xml\"/></Relationships>",
      "<styleSheet xmlns=\"" + ns +
          "\"><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"21\"/></cellXfs></styleSheet>",
      sheet,
      sst};
  add(z, "_rels/.rels", keep[0]);
  add(z, "xl/workbook.xml", keep[1]);
  add(z, "xl/_rels/workbook.xml.rels", keep[2]);
  add(z, "xl/styles.xml", keep[3]);
  add(z, "xl/worksheets/sheet1.xml", keep[4]);
  add(z, "xl/sharedStrings.xml", keep[5]);
  // The file is written here, not in add, so a full disk shows up at this call.
  if (zip_close(z) != 0) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? std::atoi(argv[1]) : 100'000;
  auto path = std::filesystem::temp_directory_path() / "recap-xlsx-bench.xlsx";
  write_workbook(path, rows);
  std::printf("workbook: %d rows, %.1f MiB on disk\n", rows,
              static_cast<double>(std::filesystem::file_size(path)) / (1 << 20));
  // Higher than a run is expected to take, so the first run replaces it.
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    // The clock covers opening the workbook and reading column A. The book is destroyed at the end
    // of the loop body, after s is taken, so freeing it is not counted.
    auto start = std::chrono::steady_clock::now();
    auto book = recap::xlsx::Workbook::open(path);
    auto cells = book.active_sheet().column(1).size();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, s);
    std::printf("run %d: %.3f s (%zu names in column A)\n", run + 1, s, cells);
  }
  // A best run of 0.5 s over 100,000 rows prints 200000 rows/s.
  std::printf("best: %.3f s, %.0f rows/s\n", best, rows / best);
  std::filesystem::remove(path);
}
