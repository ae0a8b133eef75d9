/*
 * Runs the stages in sequence, each taking what the ones before it made, and gathers the results
 * in a RecapComposition. The rows found in the sheet give row_cells, and the clips cut from them
 * run parallel to it by index, which the warnings, subtitles, chapters and `rows` rely on. The
 * unfaded clips are kept beside the faded ones because later stages need both. The layers are put
 * together last, the video below and the text above.
 */
#include "app/compose.hpp"

#include <utility>

#include "app/option_checks.hpp"
#include "composition/chapters.hpp"
#include "composition/crossfade.hpp"
#include "composition/framing.hpp"
#include "composition/subtitles.hpp"
#include "platform/error.hpp"
#include "platform/xlsx/workbook.hpp"
#include "selection/extract_clips.hpp"
#include "selection/spreadsheet.hpp"

namespace recap::app {
namespace {

// Each clip overlaps the next by this much, and every fade lasts as long. Not an option.
constexpr double custom_padding = 1;

media::Position subtitle_position(const std::string& sub_alignment) {
  // Has to come first: whatever gets past it and is neither "left" nor "center" lands at the
  // right, so a newly permitted value needs a case of its own.
  config::check_permitted("sub_alignment", sub_alignment);
  if (sub_alignment == "left") return {media::HPos::left, media::VPos::bottom};
  if (sub_alignment == "center") return {media::HPos::center, media::VPos::bottom};
  return {media::HPos::right, media::VPos::bottom};
}

}  // namespace

RecapComposition compose_recap(const config::RecapOptions& options, Console& console,
                               const std::function<void(const std::string&)>& stage_line) {
  auto stage = [&](const std::string& line) {
    if (stage_line) stage_line(line);
  };
  // Both checks stand before the workbook is opened, so a mistyped option is reported before any
  // clip is cut.
  check_option_values(options);
  const media::Position sub_position = subtitle_position(options.sub_alignment);

  const xlsx::Workbook workbook = xlsx::Workbook::open(options.video_data_file);
  const xlsx::Sheet& sheet = workbook.active_sheet();

  stage("Importing data from spreadsheet...");
  // The file names of the data rows, and their column-A cells, by which the rows are found.
  auto [file_names, row_cells] = selection::get_video_filenames(sheet);

  stage("Extracting clips...");
  std::vector<media::Clip> video_clips =
      selection::extract_clips(sheet, file_names, row_cells, options.clip_selection_method,
                               options.clip_length, options.video_directory, console);

  // The intro image goes over the first clip; the others are framed alone.
  const int start_clip_idx = options.use_overlay_intro_image ? 1 : 0;

  stage("Resizing clips...");
  const std::vector<media::Clip> resized_clips =
      composition::resize_clips(video_clips, start_clip_idx, options.intro_image_duration,
                                options.make_intro_image_fullscreen, options.intro_image_file);

  stage("Adding crossfade to clips...");
  std::vector<media::Clip> faded_clips = composition::add_crossfade(resized_clips, custom_padding);
  // Measures the clips as they were cut, before framing and fading. An empty answer means there is
  // nothing to warn about; otherwise the row number and the source path tell the user which clip
  // is meant.
  for (size_t i = 0; i < video_clips.size(); ++i) {
    const std::string hidden =
        composition::hidden_by_fades(video_clips[i].duration(), custom_padding);
    if (!hidden.empty())
      console.line("Warning: row " + std::to_string(row_cells[i].row) + " (" +
                   in_quotes(video_clips[i].source().path) + "): " + hidden + ".");
  }

  stage("Concatenating clips...");
  media::Clip video = media::composite(faded_clips);

  stage("Generating subtitles...");
  auto [subtitles, start_sub_idx] = composition::generate_subtitles(
      sheet, row_cells, video_clips, custom_padding, options.include_intro,
      {options.sub_font_file, options.sub_font_size, options.sub_text_color,
       options.sub_stroke_color, options.sub_stroke_width},
      {options.intro_font_file, options.intro_font_size, options.intro_text_color,
       options.intro_stroke_color, options.intro_stroke_width});

  stage("Adding subtitles...");
  // The intro title is centred; the subtitles stand at the bottom, aligned as asked.
  std::vector<media::Clip> layers{video};
  for (size_t i = 0; i < subtitles.size(); ++i) {
    // With start_sub_idx 1, track 0 keeps the default position and track 1 onwards take
    // sub_position; with 0, every track is a subtitle.
    const bool intro = static_cast<int>(i) < start_sub_idx;
    layers.push_back(subtitles[i].positioned(intro ? media::Position{} : sub_position));
  }
  media::Clip recap = media::composite(std::move(layers));

  // Reads both clip lists, so it must run before the return statement moves them away.
  std::vector<media::Chapter> chapters =
      composition::recap_chapters(sheet, row_cells, video_clips, faded_clips);
  std::vector<int> rows;
  for (const xlsx::Cell& cell : row_cells) rows.push_back(cell.row);
  // The values follow the order of the struct's fields. `video` can still be moved here because
  // `layers` was given a copy of it.
  return {std::move(video_clips), std::move(rows),  std::move(faded_clips),
          custom_padding,         std::move(video), std::move(subtitles),
          start_sub_idx,          std::move(recap), std::move(chapters)};
}

}  // namespace recap::app
