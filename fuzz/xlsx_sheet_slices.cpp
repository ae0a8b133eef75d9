// Any bytes as a worksheet part, read in small slices of rows and read whole: the two must
// agree, value for value, or both refuse the part. The first byte sets the slice size, so
// that splits land everywhere a big sheet's would.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/check.hpp"
#include "platform/error.hpp"
#include "platform/xlsx/sheet_reader.hpp"

namespace {

using Cells = std::map<std::pair<int, int>, recap::xlsx::CellValue>;

std::optional<Cells> read(const std::string& part, std::size_t slice_bytes) {
  using recap::xlsx::FormatKind;
  static const std::vector<std::string> shared{"FILENAME", "a.mp4", " ", ""};
  static const std::vector<FormatKind> formats{FormatKind::number, FormatKind::date,
                                               FormatKind::time, FormatKind::date_time,
                                               FormatKind::duration};
  const recap::xlsx::SheetContext context{shared, formats, false, "book.xlsx: sheet \"S\""};
  try {
    return recap::xlsx::read_worksheet(part, context, "book.xlsx: part sheet1.xml", slice_bytes);
  } catch (const recap::Error&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t slice_bytes = std::size_t{data[0]} + 1;
  const std::string part(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::optional<Cells> sliced = read(part, slice_bytes);
  const std::optional<Cells> whole = read(part, std::numeric_limits<std::size_t>::max());
  recap::fuzz::check(sliced.has_value() == whole.has_value(),
                     "a part read in slices is refused exactly when it is refused whole");
  if (sliced) recap::fuzz::check(*sliced == *whole, "slices give the cells the whole part gives");
  return 0;
}
