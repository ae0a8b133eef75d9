/*
 * Formats names for messages as a bracketed, quoted list in which characters that would not show
 * are escaped. quote_name walks each name with next_code_point, which moves the index on and
 * returns either a code point or a negative number for a bad byte. The sign picks the branch, and
 * ICU's character categories decide what is shown unchanged.
 */
#include "selection/name_list.hpp"

#include <unicode/uchar.h>

#include <cstdio>

namespace recap::selection {
namespace {

// Decodes one UTF-8 sequence at s[i]; a byte that starts no valid sequence is returned as
// -1 - byte so that it can be shown as an escape of its own.
long next_code_point(const std::string& s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  // The lead byte's high bits give the length, 0 for a byte that cannot lead. For C3 A9 the length
  // is 2, the lead leaves 3, and the next byte makes it E9.
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
    ++i;
    return -1 - static_cast<long>(b0);
  }
  long cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k < len; ++k) {
    unsigned char b = byte(i + static_cast<size_t>(k));
    // Only the lead byte is consumed, so the byte that broke the sequence is decoded afresh and
    // may start a valid character.
    if ((b & 0xC0) != 0x80) {
      ++i;
      return -1 - static_cast<long>(b0);
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  static const long min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms (C0 80 decodes to 0, below the 0x80 that two bytes must reach),
  // surrogates and values past the Unicode range.
  if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return -1 - static_cast<long>(b0);
  }
  i += static_cast<size_t>(len);
  return cp;
}

bool shown_as_is(long cp) {
  // The plain space is in the space separator category too, so it must pass before the switch; a
  // no-break space is escaped.
  if (cp == ' ') return true;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string quote_name(const std::string& name) {
  char quote = '\'';
  // A name holding both kinds of quote stays in single quotes, with its single quotes escaped
  // below.
  if (name.find('\'') != std::string::npos && name.find('"') == std::string::npos) quote = '"';
  std::string out(1, quote);
  for (size_t i = 0; i < name.size();) {
    const size_t start = i;
    long cp = next_code_point(name, i);
    char buf[16];
    if (cp < 0) {  // a byte that is no UTF-8: shown by its value
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(-1 - cp));
      out += buf;
    } else if (cp == '\\' || cp == quote) {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (shown_as_is(cp)) {
      out.append(name, start, i - start);  // its own valid UTF-8 bytes
    } else {
      if (cp < 0x100)
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
      else if (cp < 0x10000)
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
      else
        std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
      out += buf;
    }
  }
  out += quote;
  return out;
}

std::string format_name_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += quote_name(names[i]);
  }
  return out + "]";
}

}  // namespace recap::selection
