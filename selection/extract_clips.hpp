// Cutting one source clip per data row: by the times in columns B and C, or from the
// chorus the finder hears, for `clip_length` seconds.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "platform/media/timeline/clip.hpp"
#include "platform/xlsx/workbook.hpp"

namespace recap::selection {

// What extraction needs from outside; the defaults are the real finder and opener.
struct ExtractServices {
  std::function<std::optional<double>(const std::string& path)> find_chorus;
  std::function<media::Clip(const std::string& path)> open_video;
  // Whether the file has a sound stream (MediaError when it cannot be read).
  std::function<bool(const std::string& path)> has_sound;
};
ExtractServices default_extract_services();

// The path of a data row's video: the name alone when absolute, else under `video_dir`.
std::string video_path(const std::string& video_dir, const std::string& id);

// Throws ValueError naming the row for a time that is not a time or a cut that does not
// fit the video; TypeError "Auto-generation failed for some clips." after reporting every
// row without a chorus; EndOfInputError when standard input ends at that report's prompt;
// OptionsError for a `clip_selection_method` other than "manual" and "auto".
std::vector<media::Clip> extract_clips(
    const xlsx::Sheet& ws, const std::vector<std::string>& ids,
    const std::vector<xlsx::Cell>& id_cells, const std::string& clip_selection_method,
    double clip_length, const std::string& video_dir, Console& console,
    const ExtractServices& services = default_extract_services());

}  // namespace recap::selection
