/*
 * Looks for the file a user meant when a path does not exist, by reducing names to a key and
 * comparing keys. near_file_name scans the folder of the path and picks one regular file whose key
 * matches. with_file_name can put such a name back into an id, and reads_like_header applies a
 * similar loose comparison to the header text.
 */
#include "selection/near_name.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace recap::selection {
namespace {

namespace fs = std::filesystem;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string without_blanks(const std::string& s) {
  std::string out;
  for (char c : s)
    if (!is_blank(c)) out += c;
  return out;
}

std::string folded(const std::string& s) {
  std::string out;
  icu::UnicodeString::fromUTF8(s).foldCase().toUTF8String(out);
  return out;
}

// The name without blanks, its extension and its letter case.
std::string name_key(const std::string& name) {
  std::string s = without_blanks(name);
  const size_t dot = s.rfind('.');
  // A dot in first place starts no extension, so ".mkv" keeps its whole text as key; extension_key
  // follows the same rule.
  if (dot != std::string::npos && dot > 0) s.erase(dot);
  return folded(s);
}

std::string extension_key(const std::string& name) {
  const std::string s = without_blanks(name);
  const size_t dot = s.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : folded(s.substr(dot));
}

}  // namespace

std::optional<std::string> near_file_name(const std::string& path) {
  const fs::path p(path);
  std::error_code ec;
  if (fs::exists(p, ec)) return std::nullopt;
  const std::string name = p.filename().string();
  const std::string key = name_key(name);
  // The key is empty for a path that ends in a slash or a name of blanks alone, and there is
  // nothing to compare.
  if (key.empty()) return std::nullopt;
  fs::directory_iterator it(p.has_parent_path() ? p.parent_path() : fs::path("."), ec);
  if (ec) return std::nullopt;
  std::vector<std::string> same_extension, other_extension;
  for (const fs::directory_entry& entry : it) {
    const std::string candidate = entry.path().filename().string();
    if (candidate == name || name_key(candidate) != key || !entry.is_regular_file(ec)) continue;
    (extension_key(candidate) == extension_key(name) ? same_extension : other_extension)
        .push_back(candidate);
  }
  for (auto* list : {&same_extension, &other_extension}) {
    if (list->empty()) continue;
    // Directory order is unspecified, so taking the smallest name keeps the answer the same from
    // run to run. The comparison is by bytes: "B.mkv" comes before "a.mkv".
    return *std::min_element(list->begin(), list->end());
  }
  return std::nullopt;
}

std::string with_file_name(const std::string& id, const std::string& file_name) {
  const size_t slash = id.rfind('/');
  // The slash is kept: "live/a.mp4" with "b.mkv" gives "live/b.mkv".
  return slash == std::string::npos ? file_name : id.substr(0, slash + 1) + file_name;
}

bool reads_like_header(const std::string& text) {
  std::string s;
  for (char c : text)
    if (!is_blank(c) && c != '_' && c != '-' && c != '.') s += c;
  s = folded(s);
  // The exact header is ruled out on the raw text, so "FILENAME " with a blank behind it still
  // counts as a near miss.
  return text != "FILENAME" && (s == "filename" || s == "filenames");
}

}  // namespace recap::selection
