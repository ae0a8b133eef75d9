// The text layers of the recap: the intro title over the first clip, and one subtitle
// track with each row's lines while its clip is on screen alone.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/media/timeline/clip.hpp"
#include "platform/xlsx/workbook.hpp"

namespace recap::composition {

// The lines of a data row from columns D, E and F: a line break before E and before F,
// even when nothing stands before it.
std::string row_text(const xlsx::Sheet& ws, const xlsx::Cell& id_cell);

// Compensated (Neumaier) sum of the terms in order; 0 for none.
double neumaier_sum(const std::vector<double>& terms);

struct TextStyleOptions {
  std::string font_file;
  double font_size = 0;
  std::string text_color;
  std::string stroke_color;
  double stroke_width = 0;
};

// Gives the tracks, the intro title first when `include_intro`, and how many intro title
// tracks lead the list (0 or 1). Entry times come from the source clips' durations.
std::pair<std::vector<media::Clip>, int> generate_subtitles(
    const xlsx::Sheet& ws, const std::vector<xlsx::Cell>& id_cells,
    const std::vector<media::Clip>& video_clips, double custom_padding, bool include_intro,
    const TextStyleOptions& sub_style, const TextStyleOptions& intro_style);

// The entry times alone, for the durations of the source clips.
struct EntryTimes {
  std::vector<std::pair<int, int>> intro;  // zero or one entry
  std::vector<std::pair<int, int>> subs;
};
EntryTimes subtitle_times(const std::vector<double>& durations, double custom_padding,
                          bool include_intro);

}  // namespace recap::composition
