/*
 * Opens the zip file through libzip, indexes its entries by normalised name and inflates single
 * parts on request. Package::open checks the path first, then hands the raw archive to the
 * constructor, which builds the index that contains and read look names up in. When libzip refuses
 * the file, control goes to a chain of content checks that ends in an XlsxError naming what the
 * file looks like. Reads share one running byte count, so what earlier parts used up lowers the
 * cap for later ones.
 */
#include "platform/xlsx/package.hpp"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/xlsx/workbook.hpp"

namespace recap::xlsx {

namespace {

const std::string kExpected = "expected a workbook saved in the .xlsx format";

// Whole MiB, rounded down by the shift: 300,000,000 bytes gives "286 MiB".
std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// True when `needle` occurs in the file, looked for in chunks so that a big file is never
// held whole; a compound file's stream names are spread anywhere in it.
bool file_contains(const std::filesystem::path& path, const std::string& needle) {
  // The scan stops once 64 MiB have been read, so a name that lies wholly beyond that point is not
  // found.
  std::ifstream in(path, std::ios::binary);
  constexpr std::size_t chunk = 1 << 16;
  constexpr std::uint64_t scan_limit = 64ull << 20;
  std::string window;
  std::vector<char> buffer(chunk);
  std::uint64_t scanned = 0;
  while (in && scanned < scan_limit) {
    in.read(buffer.data(), chunk);
    // The last read usually comes up short and puts the stream in a failed state, but gcount still
    // tells how many bytes arrived; they are searched before the loop condition ends the scan.
    auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    scanned += got;
    window.append(buffer.data(), got);
    if (window.find(needle) != std::string::npos) return true;
    // Keeps a tail as long as the needle, so that a match split over two chunks is found in the
    // next round while the window stays about one chunk long.
    if (window.size() > needle.size()) window.erase(0, window.size() - needle.size());
  }
  return false;
}

// Compound files store their stream names in UTF-16LE, so an ASCII name has to be searched for
// with a zero byte after each letter: "Book" becomes 8 bytes.
std::string utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// A NUL rules text out at once, which also excludes UTF-16 text. Other control characters may make
// up less than 5 % of the bytes: in a head of 4096, 204 pass (4080 < 4096) and 205 do not. Bytes
// from 0x80 up are not counted as odd, so accented text still passes.
bool looks_like_text(const std::string& head) {
  if (head.empty()) return false;
  std::size_t odd = 0;
  for (unsigned char c : head) {
    if (c == 0) return false;
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') ++odd;
  }
  return odd * 20 < head.size();
}

// Why a file that libzip would not open is not a workbook, in the user's terms.
[[noreturn]] void refuse_non_zip(const std::filesystem::path& path, const std::string& file,
                                 const std::string& zip_reason) {
  std::ifstream in(path, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // Cut to what was really read; otherwise the padding NULs of a short file would make
  // looks_like_text reject it and an empty file would not be seen as empty.
  head.resize(static_cast<std::size_t>(in.gcount()));

  static constexpr std::array<unsigned char, 8> cfb_magic = {0xD0, 0xCF, 0x11, 0xE0,
                                                             0xA1, 0xB1, 0x1A, 0xE1};
  if (head.empty()) throw XlsxError(file + " is empty (0 bytes); " + kExpected);
  if (head.size() >= 8 && std::memcmp(head.data(), cfb_magic.data(), 8) == 0) {
    // Asked before the .xls names, so that a file holding both kinds of name is reported as
    // encrypted, which is the message the user can act on.
    if (file_contains(path, utf16le("EncryptedPackage")))
      throw XlsxError(file +
                      " is a password-protected (encrypted) workbook, which cannot be read; "
                      "save it again without a password");
    // Both names are needed: the search is case-sensitive, and "Workbook" does not contain "Book"
    // with a capital B.
    if (file_contains(path, utf16le("Workbook")) || file_contains(path, utf16le("Book")))
      throw XlsxError(file +
                      " is not an XLSX workbook (it looks like an Excel 97-2003 .xls "
                      "workbook); " +
                      kExpected);
    throw XlsxError(file +
                    " is not an XLSX workbook (it is an OLE compound file, as older Office "
                    "documents are); " +
                    kExpected);
  }
  // Starts like a zip, yet libzip refused it, so this is the one message where libzip's own reason
  // helps.
  if (head.rfind("PK", 0) == 0)
    throw XlsxError(file + " is a damaged zip archive (" + zip_reason +
                    "): it may be truncated or corrupt; " + kExpected);
  if (head.rfind("%PDF", 0) == 0)
    throw XlsxError(file + " is not an XLSX workbook (it looks like a PDF document); " + kExpected);
  // The markers are looked for anywhere in the first 512 bytes, in lower case, so a byte order
  // mark, blanks or a comment before them do no harm. HTML is tested before XML because an XHTML
  // page can begin with an XML declaration, and both before plain text, which they would also pass
  // as.
  std::string start = head.substr(0, 512);
  std::transform(start.begin(), start.end(), start.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (start.find("<html") != std::string::npos || start.find("<!doctype html") != std::string::npos)
    throw XlsxError(file + " is not an XLSX workbook (it looks like an HTML page); " + kExpected);
  if (start.find("<?xml") != std::string::npos)
    throw XlsxError(file + " is not an XLSX workbook (it looks like a plain XML file); " +
                    kExpected);
  if (looks_like_text(head))
    throw XlsxError(file + " is not an XLSX workbook (it looks like a text file, such as CSV); " +
                    kExpected);
  throw XlsxError(file + " is not an XLSX workbook (it is not a zip archive); " + kExpected);
}

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The text belongs to the error object, so it is copied before zip_error_fini releases it.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

// Works in one pass, dropping a slash that would come first or follow another one. It does not
// resolve "." or ".."; resolve_target does that for relationship targets.
std::string normalise_part_name(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    char d = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (d == '/' && (out.empty() || out.back() == '/')) continue;
    out += d;
  }
  return out;
}

// Closes the archive without writing anything back, which suits one opened read-only.
void Package::ZipDiscard::operator()(zip* z) const { zip_discard(z); }

Package::Package(std::string file, std::unique_ptr<zip, ZipDiscard> archive)
    : file_(std::move(file)), archive_(std::move(archive)) {
  // The count is signed: on an error it is -1 and the loop does not run, leaving the package
  // empty.
  zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive_.get(), static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr) continue;
    // A later duplicate must not replace the first entry of that name.
    entries_.emplace(normalise_part_name(name), static_cast<std::uint64_t>(i));
  }
}

Package Package::open(const std::filesystem::path& path) {
  const std::string file = path.string();
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) throw XlsxError(file + " does not exist; " + kExpected);
  if (std::filesystem::is_directory(status))
    throw XlsxError(file + " is a folder, not a file; " + kExpected);
  {
    // Opening the file once by hand gives the system's reason when it is unreadable, before
    // libzip's failure could be taken for a wrong format. The block closes the probe before libzip
    // opens the path.
    std::ifstream probe(path, std::ios::binary);
    if (!probe)
      throw XlsxError(file + " cannot be opened for reading (" +
                      std::generic_category().message(errno) + ")");
  }
  int code = 0;
  zip* raw = zip_open(file.c_str(), ZIP_RDONLY, &code);
  // refuse_non_zip does not return, so `raw` is not null when the Package takes ownership of it.
  if (raw == nullptr) refuse_non_zip(path, file, zip_error_text(code));
  return Package(file, std::unique_ptr<zip, ZipDiscard>(raw));
}

bool Package::contains(const std::string& part_name) const {
  return entries_.count(normalise_part_name(part_name)) != 0;
}

std::optional<std::string> Package::read(const std::string& part_name, std::uint64_t limit) const {
  auto found = entries_.find(normalise_part_name(part_name));
  if (found == entries_.end()) return std::nullopt;
  const std::string where = file_ + ": part " + part_name;
  // The cap is the smaller of the caller's limit and what is left of the package total: after 400
  // MiB have been read, 112 MiB remain even if the caller allows 256. The inner min keeps the
  // unsigned subtraction from wrapping round.
  limit = std::min(limit, max_total_bytes - std::min(bytes_read_, max_total_bytes));

  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_.get(), found->second, 0, &st) != 0)
    throw XlsxError(where + " cannot be read (" + zip_strerror(archive_.get()) + ")");
  // Refuses an oversized part before any inflating, when the archive states a size.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > limit)
    throw XlsxError(where + " would inflate to " + mib(st.size) + ", more than the " + mib(limit) +
                    " a workbook part may hold; the file is damaged or hostile");

  struct FileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
  };
  std::unique_ptr<zip_file_t, FileClose> in(zip_fopen_index(archive_.get(), found->second, 0));
  if (!in) {
    int code = zip_error_code_zip(zip_get_error(archive_.get()));
    if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP)
      throw XlsxError(where + " is encrypted; save the workbook again without a password");
    throw XlsxError(where + " cannot be opened (" + zip_strerror(archive_.get()) +
                    "); the file is damaged");
  }

  // Declared sizes can lie, so the count of bytes actually inflated is what is capped.
  std::string data;
  // The stated size has passed the limit check above, so this cannot reserve more than the cap.
  if (st.valid & ZIP_STAT_SIZE) data.reserve(static_cast<std::size_t>(st.size));
  std::vector<char> buffer(1 << 16);
  for (;;) {
    zip_int64_t got = zip_fread(in.get(), buffer.data(), buffer.size());
    if (got < 0)
      throw XlsxError(where + " cannot be inflated (" + zip_file_strerror(in.get()) +
                      "); the file is damaged");
    if (got == 0) break;
    // Checked before appending, so `data` never grows past the limit.
    if (data.size() + static_cast<std::uint64_t>(got) > limit)
      throw XlsxError(where + " inflates to more than the " + mib(limit) +
                      " a workbook part may hold; the file is damaged or hostile");
    data.append(buffer.data(), static_cast<std::size_t>(got));
  }
  // Counted only once a part is read in full, and on each read, so reading the same part twice
  // uses up the allowance twice.
  bytes_read_ += data.size();
  return data;
}

}  // namespace recap::xlsx
