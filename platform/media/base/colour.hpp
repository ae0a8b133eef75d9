// Colours as users write them in the options.
#pragma once

#include <string>

#include "platform/media/base/types.hpp"

namespace recap::media {

// Parses a colour: a CSS colour name, any case ("white", "DarkSlateGray", "grey" or "gray",
// "transparent"), or hex "#RRGGBB", "#RGB", "#RRGGBBAA", "#RGBA", "0xRRGGBB",
// "0xRRGGBBAA", where the alpha comes last as in CSS (FF opaque, 00 clear; opaque when
// left out). Throws ValueError naming the text.
Rgba parse_colour(const std::string& text);

}  // namespace recap::media
