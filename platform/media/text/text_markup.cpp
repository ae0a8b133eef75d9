/*
 * Rewrites caption text in a single pass, looking one character ahead to tell "\r\n" from a lone
 * "\r" and a harmless backslash from a code.
 */
#include "platform/media/text/text_markup.hpp"

namespace recap::media {

std::string to_event_text(std::string_view text) {
  constexpr std::string_view word_joiner = "\xE2\x81\xA0";
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (c) {
      case '\r':
        if (next == '\n') ++i;
        out += "\\N";
        break;
      case '\n':
        out += "\\N";
        break;
      case '{':
        out += "\\{";
        break;
      case '}':
        out += "\\}";
        break;
      case '\\':
        out += '\\';
        // With "a\nb" typed literally, the joiner lands between backslash and "n"; a trailing
        // backslash sees '\0' and gets none.
        if (next == 'N' || next == 'n' || next == 'h') out += word_joiner;
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace recap::media
