// Names a user meant but did not quite write: a file name off by letter case, extension or
// blanks, and a column-A text that was meant as the header.
#pragma once

#include <optional>
#include <string>

namespace recap::selection {

// The name (without folder) of a file beside `path` whose name differs from `path`'s only in
// letter case, in its extension or in blanks ("on the run (Live).mkv" for "On The Run
// (live).mp4 "); one with the same extension is preferred, then the first by name. No value
// when there is none, or when `path` itself exists.
std::optional<std::string> near_file_name(const std::string& path);

// `id` with its last part replaced by `file_name`: what column A would hold to name that file.
std::string with_file_name(const std::string& id, const std::string& file_name);

// Whether a column-A text reads as the header "FILENAME" without being it: other letter
// case, blanks, "File name", "file_name", "Filenames".
bool reads_like_header(const std::string& text);

}  // namespace recap::selection
