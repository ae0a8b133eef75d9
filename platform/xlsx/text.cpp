/*
 * Recovers the text of workbook strings. string_item_text gathers the <t> elements of an item and
 * passes each through decode_escapes, which replaces _xHHHH_ escapes by the UTF-8 form of the
 * character they name. Escapes carry UTF-16 code units, so a pair of them may stand for one
 * character.
 */
#include "platform/xlsx/text.hpp"

#include <cstdint>

#include "platform/xlsx/xml.hpp"

namespace recap::xlsx {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of an escape "_xHHHH_" starting at `at`, or -1.
long escape_at(std::string_view s, std::size_t at) {
  // Needs at <= s.size(), or the unsigned subtraction wraps; both callers check that. Seven
  // characters must remain, which covers the indexing here and in the loop.
  if (s.size() - at < 7 || s[at] != '_' || (s[at + 1] != 'x' && s[at + 1] != 'X') ||
      s[at + 6] != '_')
    return -1;
  long v = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    int h = hex_value(s[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// Writes one to four bytes by the size of cp: U+00E9 becomes C3 A9. The caller has already
// replaced lone surrogates, which have no valid UTF-8 form.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string decode_escapes(std::string_view text) {
  if (text.find('_') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Text that merely looks like an escape gives -1 and is copied character by character.
    long unit = text[i] == '_' ? escape_at(text, i) : -1;
    if (unit < 0) {
      out += text[i++];
      continue;
    }
    // Skips the whole escape, and its result is not scanned again. That is how _x005F_x000D_
    // works: the first seven characters give an underscore, and the remaining x000D_ no longer
    // starts with one.
    i += 7;
    auto cp = static_cast<std::uint32_t>(unit);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // Characters beyond the BMP come as two escapes, a UTF-16 surrogate pair.
      long low = i < text.size() ? escape_at(text, i) : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // _xD83D__xDE00_ gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
        i += 7;
      } else {
        // A high surrogate without its partner becomes the replacement character. The cursor stays
        // after it, so an escape that follows is decoded on its own.
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    append_utf8(out, cp);
  }
  return out;
}

std::string string_item_text(pugi::xml_node item) {
  // Escapes are decoded run by run: one never spans two runs.
  std::string text;
  // Taking just <t> and <r> children is what leaves the phonetic runs out. An item without either
  // gives empty text.
  for (pugi::xml_node n = item.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    auto name = local_name(n);
    if (name == "t") {
      text += decode_escapes(text_of(n));
    } else if (name == "r") {
      for (pugi::xml_node t = n.first_child(); t; t = t.next_sibling())
        if (t.type() == pugi::node_element && local_name(t) == "t")
          text += decode_escapes(text_of(t));
    }
  }
  return text;
}

}  // namespace recap::xlsx
