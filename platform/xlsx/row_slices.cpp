#include "platform/xlsx/row_slices.hpp"

#include <cctype>
#include <string_view>

namespace recap::xlsx {

namespace {

bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
         (static_cast<unsigned char>(c) & 0x80);
}

// Where the markup before the local name at `at` begins: "<" + name, "<p:" + name,
// "</" + name or "</p:" + name. npos when it is none of these.
std::size_t tag_open(const std::string& s, std::size_t at, bool end_tag) {
  std::size_t i = at;
  if (i > 0 && s[i - 1] == ':') {
    std::size_t j = i - 1;
    while (j > 0 && name_char(s[j - 1])) --j;
    if (j == i - 1) return std::string::npos;  // an empty prefix
    i = j;
  }
  if (end_tag) {
    if (i >= 2 && s[i - 1] == '/' && s[i - 2] == '<') return i - 2;
    return std::string::npos;
  }
  if (i >= 1 && s[i - 1] == '<') return i - 1;
  return std::string::npos;
}

// The first start or end tag of the local name `name` from `from`; npos when none.
std::size_t find_tag(const std::string& s, std::string_view name, std::size_t from, bool end_tag) {
  for (std::size_t at = s.find(name, from); at != std::string::npos; at = s.find(name, at + 1)) {
    std::size_t after = at + name.size();
    if (after >= s.size()) return std::string::npos;
    char next = s[after];
    bool ends = end_tag ? next == '>'
                        : next == '>' || next == '/' || next == ' ' || next == '\t' ||
                              next == '\n' || next == '\r';
    if (ends && tag_open(s, at, end_tag) != std::string::npos) return at;
  }
  return std::string::npos;
}

}  // namespace

std::optional<RowSlices> slice_rows(const std::string& data, std::size_t slice_bytes) {
  // UTF-16 (with or without a byte order mark) is not read byte by byte here, and a NUL,
  // which no well-formed part holds, ends the XML parser's text where a slice would not:
  // such parts are read whole.
  if (data.size() < 4 || data.find('\0') != std::string::npos ||
      static_cast<unsigned char>(data[0]) >= 0xFE)
    return std::nullopt;
  std::size_t name = find_tag(data, "sheetData", 0, false);
  if (name == std::string::npos) return std::nullopt;
  std::size_t start_tag_end = data.find('>', name);
  if (start_tag_end == std::string::npos || data[start_tag_end - 1] == '/') return std::nullopt;
  const std::size_t content_begin = start_tag_end + 1;
  std::size_t close_name = find_tag(data, "sheetData", content_begin, true);
  if (close_name == std::string::npos) return std::nullopt;
  const std::size_t content_end = tag_open(data, close_name, true);

  RowSlices out;
  out.skeleton = data.substr(0, content_begin) + data.substr(content_end);
  for (std::size_t begin = content_begin; begin < content_end;) {
    std::size_t end = content_end;
    if (content_end - begin > slice_bytes) {
      std::size_t row_end = find_tag(data, "row", begin + slice_bytes, true);
      if (row_end != std::string::npos && row_end < content_end) end = row_end + 4;
    }
    out.slices.emplace_back(begin, end);
    begin = end;
  }
  return out;
}

}  // namespace recap::xlsx
