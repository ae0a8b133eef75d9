// Reading the times of a cut from the text forms of spreadsheet cells.
#pragma once

#include <optional>
#include <string>

namespace recap::selection {

// Seconds from a decimal number of seconds ("62.5", "90", "2.5e-05") or a clock form
// ("hh:mm:ss[.ffffff]", "h:mm:ss", "mm:ss", "m:ss[.ff]"); no value for any other text.
// Minutes and seconds after the first field must be below 60.
std::optional<double> parse_time_text(const std::string& text);

// What the error messages say a time may look like.
inline constexpr const char* time_forms_hint =
    "expected seconds such as 62.5, or a clock time such as 1:02, 0:01:02 or 00:01:02.500";

}  // namespace recap::selection
