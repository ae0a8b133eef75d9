// The text of strings as a workbook stores them: rich-text runs joined without their
// phonetic guides, and the _xHHHH_ escapes that writers use for characters XML cannot
// carry (a carriage return is _x000D_) decoded. Internal to the reader.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace recap::xlsx {

// "a_x000D_b" gives "a\rb"; "_x005F_x000D_" gives the literal "_x000D_".
std::string decode_escapes(std::string_view text);

// The text of a shared string item <si> or an inline string <is>: its <t>, or its runs'
// <t>s joined; phonetic runs <rPh> are left out. Escapes are decoded.
std::string string_item_text(pugi::xml_node item);

}  // namespace recap::xlsx
