// Splitting a worksheet part so that its rows can be parsed a slice at a time: a big
// sheet's parsed form is many times the size of its text, and this way only one slice of
// it is held at once. Internal to the reader.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace recap::xlsx {

struct RowSlices {
  std::string skeleton;  // the part with the content of <sheetData> taken out
  std::vector<std::pair<std::size_t, std::size_t>> slices;  // [begin, end) byte ranges
};

// The skeleton and slices of about `slice_bytes` each, every slice ending just after a
// row's end tag (</row> or </x:row>). nullopt when the part is not one this can split by
// looking at its bytes (not UTF-8, no <sheetData> with content): it is then parsed whole.
// A split that lands inside a CDATA section or a comment makes a slice or the skeleton
// fail to parse; the caller then parses the part whole too.
std::optional<RowSlices> slice_rows(const std::string& data, std::size_t slice_bytes);

}  // namespace recap::xlsx
