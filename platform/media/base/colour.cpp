// Colours as users write them in the options: CSS colour names and hex values.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/media/base/colour.hpp"

namespace recap::media {
namespace {

// Turns the text of a colour into an 8-bit RGBA value, or throws ValueError quoting the text as it
// was given. White space at both ends is dropped first, and the prefix then picks one path: "#" or
// "0x" with digits after it goes to the hex parser, other text that is not empty to a lookup by
// name. Names are found by binary search in a constant table whose order is checked at compile
// time. Both parsers return no value for what they cannot read, so that the error is raised in one
// place.
struct NamedColour {
  std::string_view name;
  // Packed as 0xRRGGBB with no alpha; parse_name takes it apart and makes every table colour
  // opaque.
  std::uint32_t rgb;
};

// The CSS Color Module 4 names, sorted for binary search. Where X11 gives another value
// (gray, green, maroon, purple), the CSS value is the one people expect from the web.
constexpr std::array<NamedColour, 148> named_colours{{
    {"aliceblue", 0xF0F8FF},
    {"antiquewhite", 0xFAEBD7},
    {"aqua", 0x00FFFF},
    {"aquamarine", 0x7FFFD4},
    {"azure", 0xF0FFFF},
    {"beige", 0xF5F5DC},
    {"bisque", 0xFFE4C4},
    {"black", 0x000000},
    {"blanchedalmond", 0xFFEBCD},
    {"blue", 0x0000FF},
    {"blueviolet", 0x8A2BE2},
    {"brown", 0xA52A2A},
    {"burlywood", 0xDEB887},
    {"cadetblue", 0x5F9EA0},
    {"chartreuse", 0x7FFF00},
    {"chocolate", 0xD2691E},
    {"coral", 0xFF7F50},
    {"cornflowerblue", 0x6495ED},
    {"cornsilk", 0xFFF8DC},
    {"crimson", 0xDC143C},
    {"cyan", 0x00FFFF},
    {"darkblue", 0x00008B},
    {"darkcyan", 0x008B8B},
    {"darkgoldenrod", 0xB8860B},
    {"darkgray", 0xA9A9A9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xA9A9A9},
    {"darkkhaki", 0xBDB76B},
    {"darkmagenta", 0x8B008B},
    {"darkolivegreen", 0x556B2F},
    {"darkorange", 0xFF8C00},
    {"darkorchid", 0x9932CC},
    {"darkred", 0x8B0000},
    {"darksalmon", 0xE9967A},
    {"darkseagreen", 0x8FBC8F},
    {"darkslateblue", 0x483D8B},
    {"darkslategray", 0x2F4F4F},
    {"darkslategrey", 0x2F4F4F},
    {"darkturquoise", 0x00CED1},
    {"darkviolet", 0x9400D3},
    {"deeppink", 0xFF1493},
    {"deepskyblue", 0x00BFFF},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1E90FF},
    {"firebrick", 0xB22222},
    {"floralwhite", 0xFFFAF0},
    {"forestgreen", 0x228B22},
    {"fuchsia", 0xFF00FF},
    {"gainsboro", 0xDCDCDC},
    {"ghostwhite", 0xF8F8FF},
    {"gold", 0xFFD700},
    {"goldenrod", 0xDAA520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xADFF2F},
    {"grey", 0x808080},
    {"honeydew", 0xF0FFF0},
    {"hotpink", 0xFF69B4},
    {"indianred", 0xCD5C5C},
    {"indigo", 0x4B0082},
    {"ivory", 0xFFFFF0},
    {"khaki", 0xF0E68C},
    {"lavender", 0xE6E6FA},
    {"lavenderblush", 0xFFF0F5},
    {"lawngreen", 0x7CFC00},
    {"lemonchiffon", 0xFFFACD},
    {"lightblue", 0xADD8E6},
    {"lightcoral", 0xF08080},
    {"lightcyan", 0xE0FFFF},
    {"lightgoldenrodyellow", 0xFAFAD2},
    {"lightgray", 0xD3D3D3},
    {"lightgreen", 0x90EE90},
    {"lightgrey", 0xD3D3D3},
    {"lightpink", 0xFFB6C1},
    {"lightsalmon", 0xFFA07A},
    {"lightseagreen", 0x20B2AA},
    {"lightskyblue", 0x87CEFA},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xB0C4DE},
    {"lightyellow", 0xFFFFE0},
    {"lime", 0x00FF00},
    {"limegreen", 0x32CD32},
    {"linen", 0xFAF0E6},
    {"magenta", 0xFF00FF},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66CDAA},
    {"mediumblue", 0x0000CD},
    {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB},
    {"mediumseagreen", 0x3CB371},
    {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A},
    {"mediumturquoise", 0x48D1CC},
    {"mediumvioletred", 0xC71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xF5FFFA},
    {"mistyrose", 0xFFE4E1},
    {"moccasin", 0xFFE4B5},
    {"navajowhite", 0xFFDEAD},
    {"navy", 0x000080},
    {"oldlace", 0xFDF5E6},
    {"olive", 0x808000},
    {"olivedrab", 0x6B8E23},
    {"orange", 0xFFA500},
    {"orangered", 0xFF4500},
    {"orchid", 0xDA70D6},
    {"palegoldenrod", 0xEEE8AA},
    {"palegreen", 0x98FB98},
    {"paleturquoise", 0xAFEEEE},
    {"palevioletred", 0xDB7093},
    {"papayawhip", 0xFFEFD5},
    {"peachpuff", 0xFFDAB9},
    {"peru", 0xCD853F},
    {"pink", 0xFFC0CB},
    {"plum", 0xDDA0DD},
    {"powderblue", 0xB0E0E6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xFF0000},
    {"rosybrown", 0xBC8F8F},
    {"royalblue", 0x4169E1},
    {"saddlebrown", 0x8B4513},
    {"salmon", 0xFA8072},
    {"sandybrown", 0xF4A460},
    {"seagreen", 0x2E8B57},
    {"seashell", 0xFFF5EE},
    {"sienna", 0xA0522D},
    {"silver", 0xC0C0C0},
    {"skyblue", 0x87CEEB},
    {"slateblue", 0x6A5ACD},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xFFFAFA},
    {"springgreen", 0x00FF7F},
    {"steelblue", 0x4682B4},
    {"tan", 0xD2B48C},
    {"teal", 0x008080},
    {"thistle", 0xD8BFD8},
    {"tomato", 0xFF6347},
    {"turquoise", 0x40E0D0},
    {"violet", 0xEE82EE},
    {"wheat", 0xF5DEB3},
    {"white", 0xFFFFFF},
    {"whitesmoke", 0xF5F5F5},
    {"yellow", 0xFFFF00},
    {"yellowgreen", 0x9ACD32},
}};

// The binary search in parse_name would miss names in a table out of order, so a misplaced entry
// stops the build. Equal names would pass this check.
static_assert(std::is_sorted(named_colours.begin(), named_colours.end(),
                             [](const NamedColour& a, const NamedColour& b) {
                               return a.name < b.name;
                             }));

// Gives 0 to 15, or -1 for a character that is no hex digit, which parse_hex takes as a reason to
// reject the whole text.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits after "#" or "0x": 3 or 4 (one per channel, doubled) or 6 or 8 (two per
// channel); the alpha channel, when given, comes last as in CSS.
std::optional<Rgba> parse_hex(std::string_view digits, bool short_forms) {
  std::array<int, 8> values{};
  // Must come before the loop, which would otherwise write past the eight slots.
  if (digits.size() > values.size()) return std::nullopt;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    values[i] = hex_digit(digits[i]);
    if (values[i] < 0) return std::nullopt;
  }
  // A single digit stands for itself twice: d * 17 equals d * 16 + d, so "8" gives 136 (0x88) and
  // "F" gives 255. With two digits, channel 1 of "1E90FF" reads slots 2 and 3: 9 * 16 + 0 = 144.
  auto channel = [&](std::size_t index, std::size_t width) {
    if (width == 1) return static_cast<std::uint8_t>(values[index] * 17);
    return static_cast<std::uint8_t>(values[2 * index] * 16 + values[2 * index + 1]);
  };
  const std::size_t n = digits.size();
  // Width 0 marks a length that is not accepted: none, 1, 2, 5 or 7 digits, and also 3 or 4 when
  // short forms are off, so "#FFF" is read but "0xFFF" is not.
  const std::size_t width = (n == 3 || n == 4) && short_forms ? 1 : (n == 6 || n == 8) ? 2 : 0;
  if (width == 0) return std::nullopt;
  Rgba colour{channel(0, width), channel(1, width), channel(2, width), 255};
  // Read only when alpha digits were given: the unused slots hold 0, which would make "#FFFFFF"
  // fully clear.
  if (n == 4 || n == 8) colour.a = channel(3, width);
  return colour;
}

std::optional<Rgba> parse_name(std::string_view text) {
  // X11 writes some names with spaces ("dark slate gray"); CSS writes them run together.
  std::string key;
  for (char c : text) {
    // Only the blank itself is dropped; a tab inside a name stays in the key and makes the lookup
    // fail.
    if (c == ' ') continue;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes of non-ASCII text can be where char is signed.
    key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // Handled apart from the table, whose entries cannot carry an alpha of 0.
  if (key == "transparent") return Rgba{0, 0, 0, 0};
  auto it = std::lower_bound(named_colours.begin(), named_colours.end(), key,
                             [](const NamedColour& c, std::string_view k) { return c.name < k; });
  // The search gives the first name not less than the key, which need not be equal: "grean" lands
  // on "green" and is rejected here. A key after "yellowgreen" gives the end, which must be tested
  // before it is dereferenced.
  if (it == named_colours.end() || it->name != key) return std::nullopt;
  // Each cast keeps the low 8 bits: for 0xFF6347, the shift by 8 leaves 0xFF63 and the cast 0x63.
  return Rgba{static_cast<std::uint8_t>(it->rgb >> 16), static_cast<std::uint8_t>(it->rgb >> 8),
              static_cast<std::uint8_t>(it->rgb), 255};
}

}  // namespace

Rgba parse_colour(const std::string& text) {
  // A view that is narrowed in place, so `text` stays whole for the error message.
  std::string_view t = text;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  std::optional<Rgba> colour;
  if (t.starts_with('#')) {
    colour = parse_hex(t.substr(1), true);
  } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    colour = parse_hex(t.substr(2), false);
  } else if (!t.empty()) {
    colour = parse_name(t);
  }
  // Also reached with nothing parsed, when the text is empty or all white space.
  if (!colour) {
    throw ValueError("\"" + text + "\" is not a colour name or a hex value such as \"#FFFFFF\"");
  }
  return *colour;
}

}  // namespace recap::media
