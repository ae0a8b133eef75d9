#include "platform/xlsx/number_format.hpp"

#include <cctype>
#include <string>
#include <vector>

namespace recap::xlsx {

FormatKind builtin_format_kind(int id) {
  if (id >= 14 && id <= 17) return FormatKind::date;
  if ((id >= 18 && id <= 21) || id == 45 || id == 47) return FormatKind::time;
  if (id == 22) return FormatKind::date_time;
  if (id == 46) return FormatKind::duration;
  // East Asian built-ins. 32 and 33 are times in every such locale; 34, 35, 52, 53, 55 and
  // 56 are dates in Japanese and Korean but times in Chinese, and the file does not say
  // which, so they count as date with time (a serial below 1 then reads as a time of day).
  if (id == 32 || id == 33) return FormatKind::time;
  if (id == 34 || id == 35 || id == 52 || id == 53 || id == 55 || id == 56)
    return FormatKind::date_time;
  if ((id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return FormatKind::date;
  return FormatKind::number;
}

namespace {

bool is_elapsed(const std::string& bracket) {
  if (bracket.empty()) return false;
  char c = bracket[0];
  if (c != 'h' && c != 'm' && c != 's') return false;
  for (char d : bracket)
    if (d != c) return false;
  return true;
}

bool starts_with_ci(std::string_view s, std::size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[at + i])) != word[i]) return false;
  return true;
}

}  // namespace

FormatKind classify_format_code(std::string_view code) {
  // The letters that matter, in order (runs of one letter folded into one), with literal
  // text, escapes, padding, fills and [colour]/[$-409]/[>=100] brackets skipped.
  std::vector<char> tokens;
  bool elapsed = false;
  bool am_pm = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(code[i])));
    if (c == ';') break;
    if (c == '"') {
      auto end = code.find('"', i + 1);
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      auto end = code.find(']', i + 1);
      if (end == std::string_view::npos) break;
      std::string inside;
      for (char d : code.substr(i + 1, end - i - 1))
        inside += static_cast<char>(std::tolower(static_cast<unsigned char>(d)));
      if (is_elapsed(inside)) {
        elapsed = true;
        tokens.push_back(inside[0]);
      }
      i = end;
    } else if (starts_with_ci(code, i, "am/pm")) {
      am_pm = true;
      i += 4;
    } else if (starts_with_ci(code, i, "a/p")) {
      am_pm = true;
      i += 2;
    } else if (c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 's') {
      if (tokens.empty() || tokens.back() != c || i == 0 ||
          std::tolower(static_cast<unsigned char>(code[i - 1])) != c)
        tokens.push_back(c);
    }
  }
  if (elapsed) return FormatKind::duration;

  bool has_date = false, has_time = am_pm;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    switch (tokens[k]) {
      case 'y':
      case 'd':
        has_date = true;
        break;
      case 'h':
      case 's':
        has_time = true;
        break;
      case 'm': {
        // m is minutes right after an hour or right before seconds, months elsewhere.
        bool minute =
            (k > 0 && tokens[k - 1] == 'h') || (k + 1 < tokens.size() && tokens[k + 1] == 's');
        (minute ? has_time : has_date) = true;
        break;
      }
    }
  }
  if (has_date && has_time) return FormatKind::date_time;
  if (has_date) return FormatKind::date;
  if (has_time) return FormatKind::time;
  return FormatKind::number;
}

}  // namespace recap::xlsx
