// Breaking words that are too wide for a line: libass wraps only at spaces, so a long
// word (or a caption in a script written without spaces) would run off the picture.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace recap::media {

// Byte offsets inside `word` (UTF-8) where it may be cut: between code points, never
// before a combining mark, joiner or variation selector that belongs to the one before.
std::vector<std::size_t> cut_points(std::string_view word);

// The text with a line break put into every word (a run between spaces and line breaks)
// whose width is more than `room`: each piece is the longest that fits, and a piece of a
// single character is kept whole even if it does not fit. `width` measures a piece.
std::string break_long_words(std::string_view text, int room,
                             const std::function<int(std::string_view)>& width);

}  // namespace recap::media
