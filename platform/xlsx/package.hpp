// The zip package under an XLSX workbook: finds parts by name (forgiving of backslashes,
// a leading slash and letter case, as writers differ there) and reads them with a size cap,
// so a damaged or hostile file cannot make us inflate gigabytes. Internal to the reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

struct zip;

namespace recap::xlsx {

// The most a single part may inflate to, and all parts read together. A sheet of 100,000
// rows of six columns is about 30 MiB.
inline constexpr std::uint64_t max_part_bytes = 256ull << 20;
inline constexpr std::uint64_t max_total_bytes = 512ull << 20;

class Package {
 public:
  // Opens the file as a zip archive; a file that is not one (an old .xls, an encrypted
  // workbook, a CSV, ...) gives an XlsxError that says what it looks like instead.
  static Package open(const std::filesystem::path& path);

  // The bytes of a part such as "xl/workbook.xml"; nullopt when the package has no such
  // part. Throws XlsxError when the part is larger than `limit`, when it would take the
  // bytes read from this package past max_total_bytes, or when it cannot be inflated.
  std::optional<std::string> read(const std::string& part_name,
                                  std::uint64_t limit = max_part_bytes) const;
  bool contains(const std::string& part_name) const;
  bool empty() const { return entries_.empty(); }

  // The file's name as the user gave it, for messages.
  const std::string& file() const { return file_; }

 private:
  struct ZipDiscard {
    void operator()(zip* z) const;
  };
  Package(std::string file, std::unique_ptr<zip, ZipDiscard> archive);

  std::string file_;
  std::unique_ptr<zip, ZipDiscard> archive_;
  std::unordered_map<std::string, std::uint64_t> entries_;  // normalised name -> index
  mutable std::uint64_t bytes_read_ = 0;
};

// "xl\Worksheets/Sheet1.xml" and "/xl/worksheets/sheet1.xml" both give
// "xl/worksheets/sheet1.xml": the key under which a part is looked up.
std::string normalise_part_name(const std::string& name);

}  // namespace recap::xlsx
