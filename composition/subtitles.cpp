/*
 * Works out when each clip is on screen without its neighbours and lays the text of its
 * spreadsheet row over that time. generate_subtitles passes the clip durations to subtitle_times,
 * which repeats the overlap arithmetic of add_crossfade in whole seconds, then joins the times to
 * the texts from row_text. The intro title gets a track of its own because its style differs; the
 * remaining rows share one track. Clips and id cells must be in the same order.
 */
#include "composition/subtitles.hpp"

#include <cmath>

#include "composition/framing.hpp"
#include "platform/error.hpp"
#include "platform/media/base/colour.hpp"
#include "platform/media/text/text.hpp"
#include "selection/spreadsheet.hpp"

namespace recap::composition {
namespace {

// Cuts toward zero: 2.9 gives 2 and -0.5 gives 0.
int whole_part(double x) { return static_cast<int>(std::trunc(x)); }

media::TextStyle text_style(const TextStyleOptions& o, media::Margin margin) {
  media::TextStyle style;
  style.font_file = o.font_file;
  style.font_size = o.font_size;
  style.fill = media::parse_colour(o.text_color);
  style.outline = media::parse_colour(o.stroke_color);
  style.outline_width = o.stroke_width;
  style.margin = margin;
  return style;
}

}  // namespace

std::string row_text(const xlsx::Sheet& ws, const xlsx::Cell& id_cell) {
  std::string text;
  const xlsx::CellValue d = selection::row_cell(ws, id_cell, 'D').value;
  const xlsx::CellValue e = selection::row_cell(ws, id_cell, 'E').value;
  const xlsx::CellValue f = selection::row_cell(ws, id_cell, 'F').value;
  if (selection::is_filled(d)) text += selection::text_form(d);
  if (selection::is_filled(e)) text += "\n" + selection::text_form(e);
  if (selection::is_filled(f)) text += "\n" + selection::text_form(f);
  return text;
}

// Adding 1, 1e100, 1 and -1e100 plainly gives 0, as both ones are rounded away; here c collects
// them and the result is 2.
double neumaier_sum(const std::vector<double>& terms) {
  if (terms.empty()) return 0;
  double sum = terms[0];
  double c = 0;
  for (size_t i = 1; i < terms.size(); ++i) {
    double x = terms[i];
    double t = sum + x;
    // The smaller operand is the one that loses digits in t, so the lost part is recovered by
    // taking the larger away first.
    if (std::fabs(sum) >= std::fabs(x))
      c += (sum - t) + x;
    else
      c += (x - t) + sum;
    sum = t;
  }
  return sum + c;
}

// Clip k begins after the sum of (duration - p) over the clips before it, is alone once its own
// fade of p is over, and stays so until the next clip begins. Durations 10 and 8 with p = 1 give
// (1, 9) and (10, 16); with the intro, (1, 9) moves to the intro list.
EntryTimes subtitle_times(const std::vector<double>& durations, double p, bool include_intro) {
  EntryTimes times;
  size_t start_clip_idx = 0;
  if (include_intro && !durations.empty()) {
    start_clip_idx = 1;
    times.intro.emplace_back(whole_part(p), whole_part(durations[0] - p));
  }
  for (size_t k = start_clip_idx; k < durations.size(); ++k) {
    std::vector<double> terms;
    // Starts from clip 0 even when that is the intro, since the intro still takes up time before
    // the others.
    for (size_t j = 0; j <= k; ++j) terms.push_back(durations[j] - p);
    const double through = neumaier_sum(terms);
    terms.pop_back();
    // The sum and p are cut separately, so 9.5 and 0.5 give 9, not 10. Moving the addition inside
    // whole_part would shift entries by a second.
    times.subs.emplace_back(whole_part(neumaier_sum(terms)) + whole_part(p), whole_part(through));
  }
  return times;
}

std::pair<std::vector<media::Clip>, int> generate_subtitles(
    const xlsx::Sheet& ws, const std::vector<xlsx::Cell>& id_cells,
    const std::vector<media::Clip>& video_clips, double custom_padding, bool include_intro,
    const TextStyleOptions& sub_style, const TextStyleOptions& intro_style) {
  std::vector<double> durations;
  for (const media::Clip& c : video_clips) durations.push_back(c.duration());
  EntryTimes times = subtitle_times(durations, custom_padding, include_intro);
  const media::Size frame{canvas_width, canvas_height};

  std::vector<media::Clip> subtitles;
  int start_sub_idx = 0;
  size_t start_clip_idx = 0;
  // Testing the list rather than include_intro also covers the case without clips, where
  // id_cells[0] must not be read.
  if (!times.intro.empty()) {
    start_clip_idx = 1;
    std::vector<media::SubtitleEntry> intro_sub{
        {times.intro[0].first, times.intro[0].second, row_text(ws, id_cells[0])}};
    subtitles.push_back(
        media::text_track(std::move(intro_sub), text_style(intro_style, {}), frame));
    start_sub_idx = static_cast<int>(subtitles.size());
  }
  std::vector<media::SubtitleEntry> subs;
  for (size_t k = start_clip_idx; k < video_clips.size(); ++k) {
    // times.subs leaves out the intro clip, so its index runs start_clip_idx behind that of the
    // clips.
    const auto& [start_time, end_time] = times.subs[k - start_clip_idx];
    subs.push_back({start_time, end_time, row_text(ws, id_cells[k])});
  }
  if (!subs.empty())
    subtitles.push_back(media::text_track(std::move(subs), text_style(sub_style, {10, 20}), frame));
  return {std::move(subtitles), start_sub_idx};
}

}  // namespace recap::composition
