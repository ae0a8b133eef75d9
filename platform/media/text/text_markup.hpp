// Turns a caption into libass event text that libass shows character for character.
#pragma once

#include <string>
#include <string_view>

namespace recap::media {

// Line breaks ("\n", "\r\n", "\r") become libass's "\N"; braces are escaped ("\{", "\}")
// so that they never open an override block; a backslash that would start one of the codes
// "\N", "\n" or "\h" is followed by U+2060 WORD JOINER, which is invisible and keeps the
// letters together, so the backslash and the letter are both shown.
std::string to_event_text(std::string_view text);

}  // namespace recap::media
