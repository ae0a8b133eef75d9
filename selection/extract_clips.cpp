#include "selection/extract_clips.hpp"

#include <filesystem>

#include "config/option_table.hpp"
#include "platform/chorus/chorus.hpp"
#include "platform/error.hpp"
#include "selection/name_list.hpp"
#include "selection/spreadsheet.hpp"
#include "selection/time_text.hpp"

namespace recap::selection {
namespace {

std::string where(const xlsx::Cell& id_cell, char column) {
  return "row " + std::to_string(id_cell.row) + ", column " + std::string(1, column);
}

// The time in a cell, read from its text form.
double cell_time(const xlsx::Sheet& ws, const xlsx::Cell& id_cell, char column,
                 const std::string& what) {
  xlsx::Cell cell = row_cell(ws, id_cell, column);
  if (std::holds_alternative<std::monostate>(cell.value))
    throw ValueError(where(id_cell, column) + ": the " + what + " is empty; " + time_forms_hint);
  std::string text = text_form(cell.value);
  auto seconds = parse_time_text(text);
  if (!seconds)
    throw ValueError(where(id_cell, column) + ": the " + what + " \"" + text +
                     "\" is not a time; " + time_forms_hint);
  return *seconds;
}

// A cut the file cannot show exactly is made all the same, and the user told so.
media::Clip cut(const media::Clip& video, double start, double end, const xlsx::Cell& id_cell,
                const std::string& path, Console& console) {
  const std::string row = "row " + std::to_string(id_cell.row) + " (" + path + "): ";
  media::Clip clip = [&] {
    try {
      return video.subclip(start, end).audio_normalize();
    } catch (const ValueError& e) {
      throw ValueError(row + e.what());
    }
  }();
  for (const std::string& note : media::cut_notes(clip)) console.line("Warning: " + row + note);
  return clip;
}

// Media errors name the file; this adds the row, so the user knows which line to mend.
template <typename F>
auto for_row(const xlsx::Cell& id_cell, F&& f) {
  try {
    return f();
  } catch (const MediaError& e) {
    throw MediaError("row " + std::to_string(id_cell.row) + ": " + e.what());
  }
}

// Opens a row's video. What of its picture cannot be shown as a player shows it is said in
// a line of its own, and the run goes on.
media::Clip open_row_video(const xlsx::Cell& id_cell, const std::string& path,
                           const ExtractServices& services, Console& console) {
  media::Clip video = for_row(id_cell, [&] { return services.open_video(path); });
  for (const std::string& problem : video.source().problems)
    console.line("Warning: row " + std::to_string(id_cell.row) + " (" + path + "): " + problem +
                 ".");
  return video;
}

media::Clip cut_by_cells(const xlsx::Sheet& ws, const xlsx::Cell& id_cell, const std::string& path,
                         const ExtractServices& services, Console& console) {
  double start = cell_time(ws, id_cell, 'B', "start time");
  double end = cell_time(ws, id_cell, 'C', "end time");
  return cut(open_row_video(id_cell, path, services, console), start, end, id_cell, path, console);
}

}  // namespace

ExtractServices default_extract_services() {
  return {[](const std::string& p) { return chorus::find_chorus(p); },
          [](const std::string& p) { return media::open_video(p); }};
}

std::string video_path(const std::string& video_dir, const std::string& id) {
  return (std::filesystem::path(video_dir) / std::filesystem::path(id)).string();
}

std::vector<media::Clip> extract_clips(const xlsx::Sheet& ws, const std::vector<std::string>& ids,
                                       const std::vector<xlsx::Cell>& id_cells,
                                       const std::string& clip_selection_method, double clip_length,
                                       const std::string& video_dir, Console& console,
                                       const ExtractServices& services) {
  std::vector<media::Clip> video_clips;
  if (clip_selection_method == "manual") {
    for (size_t i = 0; i < ids.size(); ++i)
      video_clips.push_back(
          cut_by_cells(ws, id_cells[i], video_path(video_dir, ids[i]), services, console));
    return video_clips;
  }
  config::check_permitted("clip_selection_method", clip_selection_method);

  bool chorus_error = false;
  std::vector<std::string> missing_choruses;
  const size_t n = ids.size();
  for (size_t i = 0; i < n; ++i) {
    console.line("Extracting clip " + std::to_string(i + 1) + " of " + std::to_string(n));
    const xlsx::Cell& id_cell = id_cells[i];
    const std::string path = video_path(video_dir, ids[i]);
    if (is_filled(row_cell(ws, id_cell, 'B').value) &&
        is_filled(row_cell(ws, id_cell, 'C').value)) {
      video_clips.push_back(cut_by_cells(ws, id_cell, path, services, console));
      continue;
    }
    std::optional<double> chorus_start =
        for_row(id_cell, [&] { return services.find_chorus(path); });
    try {
      if (!chorus_start) throw TypeError("no chorus start to cut from");
      video_clips.push_back(cut(open_row_video(id_cell, path, services, console), *chorus_start,
                                *chorus_start + clip_length, id_cell, path, console));
    } catch (const TypeError&) {
      chorus_error = true;
      console.line("No chorus found for video " + ids[i] + ". Please choose a clip manually.");
      missing_choruses.push_back(ids[i]);
    }
  }
  if (chorus_error) {
    console.line(
        "Auto-generation failed for some clips. Please choose clips manually for the videos "
        "specified below then try again.\n" +
        format_name_list(missing_choruses));
    console.prompt("Press Enter to exit.");
    if (!console.read_line())
      throw EndOfInputError("standard input ended at the prompt \"Press Enter to exit.\"");
    throw TypeError("Auto-generation failed for some clips.");
  }
  return video_clips;
}

}  // namespace recap::selection
