// Labels cut to the room they have: a text that does not fit is cut between two letters and
// ends in an ellipsis, so that no letter is ever drawn in part.
#pragma once

#include <functional>
#include <string>

namespace recap::plot {

// `text` when `width_of(text)` is at most `width`; otherwise its longest beginning that ends
// between two letters (user-perceived characters: an accented letter or a Devanagari
// syllable with its marks counts as one) and, with trailing blanks removed and "…" after
// it, measures at most `width`; "" when not even "…" fits.
std::string fit_text(const std::string& text, int width,
                     const std::function<int(const std::string&)>& width_of);

}  // namespace recap::plot
