#include "selection/extract_clips.hpp"

#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <variant>

#include "config/option_table.hpp"
#include "platform/ahead.hpp"
#include "platform/chorus/chorus.hpp"
#include "platform/error.hpp"
#include "platform/media/base/machine.hpp"
#include "platform/media/source/probe.hpp"
#include "selection/name_list.hpp"
#include "selection/near_name.hpp"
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
  const std::string row = "row " + std::to_string(id_cell.row) + " (" + in_quotes(path) + "): ";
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

// Media errors name the file; this adds the row, so the user knows which line to mend. A file
// that is not there is said so plainly, with the file the user may have meant.
template <typename F>
auto for_row(const xlsx::Cell& id_cell, const std::string& id, const std::string& path, F&& f) {
  try {
    return f();
  } catch (const MediaError& e) {
    const std::string row = "row " + std::to_string(id_cell.row) + ": ";
    std::error_code ec;
    if (std::filesystem::exists(path, ec) || ec) throw MediaError(row + e.what());
    std::string message = row + in_quotes(path) + ": no such file";
    if (const auto near = near_file_name(path))
      message += "; did you mean " + in_quotes(with_file_name(id, *near)) + "?";
    throw MediaError(message);
  }
}

// Opens a row's video. What of its picture cannot be shown as a player shows it is said in
// a line of its own, and the run goes on.
media::Clip open_row_video(const xlsx::Cell& id_cell, const std::string& id,
                           const std::string& path, const ExtractServices& services,
                           Console& console) {
  media::Clip video = for_row(id_cell, id, path, [&] { return services.open_video(path); });
  for (const std::string& problem : video.source().problems)
    console.line("Warning: row " + std::to_string(id_cell.row) + " (" + in_quotes(path) +
                 "): " + problem + ".");
  return video;
}

media::Clip cut_by_cells(const xlsx::Sheet& ws, const xlsx::Cell& id_cell, const std::string& id,
                         const std::string& path, const ExtractServices& services,
                         Console& console) {
  double start = cell_time(ws, id_cell, 'B', "start time");
  double end = cell_time(ws, id_cell, 'C', "end time");
  return cut(open_row_video(id_cell, id, path, services, console), start, end, id_cell, path,
             console);
}

// Something typed in a time cell, filled or not: a zero or false is typed, an empty cell
// is not.
bool typed(const xlsx::CellValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return false;
  if (const auto* s = std::get_if<std::string>(&value)) return !s->empty();
  return true;
}

bool zero_number(const xlsx::CellValue& value) {
  return (std::holds_alternative<std::int64_t>(value) || std::holds_alternative<double>(value) ||
          std::holds_alternative<xlsx::Duration>(value)) &&
         !is_filled(value);
}

// In automatic selection a row is cut by hand only when both times are filled; where the
// user typed one of them all the same, the warning says why it was not used and how to
// write it. No value when nothing was typed, or both times are used.
std::optional<std::string> unused_times_warning(const xlsx::Sheet& ws, const xlsx::Cell& id_cell,
                                                const std::string& path) {
  const xlsx::CellValue b = row_cell(ws, id_cell, 'B').value;
  const xlsx::CellValue c = row_cell(ws, id_cell, 'C').value;
  if (!typed(b) && !typed(c)) return std::nullopt;
  std::string why;
  if (zero_number(b) && typed(c))
    why = "the start in column B is the number 0, which counts as no start";
  else if (zero_number(c) && typed(b))
    why = "the end in column C is the number 0, which counts as no end";
  else if (!typed(c))
    why = "column B has a start (" + text_form(b) + ") but column C has no end";
  else if (!typed(b))
    why = "column C has an end (" + text_form(c) + ") but column B has no start";
  else
    why = std::string("column ") + (is_filled(b) ? "C" : "B") + " holds " +
          text_form(is_filled(b) ? c : b) + ", which counts as empty";
  return "Warning: row " + std::to_string(id_cell.row) + " (" + in_quotes(path) +
         "): its times are not used, because " + why +
         "; the clip is cut from the chorus instead. To cut it by hand, write both the start "
         "(B) and the end (C); a start at the very beginning as the text 0 or as 0:00.";
}

// A row whose column A reads like the header but is not it fails as a video; that is what
// the user is told.
template <typename F>
auto header_checked(const xlsx::Cell& id_cell, const std::string& id, F&& f) {
  auto header = [&] {
    const std::string cell = "A" + std::to_string(id_cell.row);
    return ValueError("row " + std::to_string(id_cell.row) +
                      " reads like a header: column A holds " + in_quotes(id) +
                      ", but only the exact text \"FILENAME\" (in capitals, with nothing "
                      "before or after it) marks a header row; write FILENAME in cell " +
                      cell);
  };
  try {
    return f();
  } catch (const ValueError&) {
    if (reads_like_header(id)) throw header();
    throw;
  } catch (const MediaError&) {
    if (reads_like_header(id)) throw header();
    throw;
  }
}

// Each distinct file of the rows opened, and its chorus found where a row needs it, on worker
// threads ahead of the rows being cut: the rows take about the time of their slowest files,
// not of all of them. The services it gives answer from that work, with its errors, in the
// order the rows ask; what a file's row never asks for is not said.
class FilesAhead {
 public:
  FilesAhead(const std::vector<std::string>& paths, const std::vector<bool>& chorus,
             const ExtractServices& real)
      : real_(real) {
    for (size_t i = 0; i < paths.size(); ++i) {
      auto [it, added] = index_.emplace(paths[i], files_.size());
      if (added) files_.push_back({paths[i], false});
      files_[it->second].chorus = files_[it->second].chorus || chorus[i];
    }
    ahead_.emplace(files_.size(), media::usable_cores(), [this](size_t i) { return look(i); });
  }

  ExtractServices services() {
    return {[this](const std::string& p) { return found(p).chorus.get(); },
            [this](const std::string& p) { return found(p).video.get(); }, real_.has_sound};
  }

 private:
  template <typename T>
  struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    template <typename F>
    void run(F&& f) {
      try {
        value.emplace(f());
      } catch (...) {
        error = std::current_exception();
      }
    }
    T get() const {
      if (error) std::rethrow_exception(error);
      return *value;
    }
  };
  struct Found {
    Outcome<std::optional<double>> chorus;
    Outcome<media::Clip> video;
  };
  struct File {
    std::string path;
    bool chorus;
  };

  Found look(size_t i) const {
    Found f;
    if (files_[i].chorus) f.chorus.run([&] { return real_.find_chorus(files_[i].path); });
    f.video.run([&] { return real_.open_video(files_[i].path); });
    return f;
  }
  const Found& found(const std::string& path) { return ahead_->get(index_.at(path)); }

  const ExtractServices& real_;
  std::map<std::string, size_t> index_;
  std::vector<File> files_;
  std::optional<Ahead<Found>> ahead_;  // last: its workers read the rest
};

}  // namespace

ExtractServices default_extract_services() {
  return {[](const std::string& p) { return chorus::find_chorus(p); },
          [](const std::string& p) { return media::open_video(p); },
          [](const std::string& p) { return media::probe(p).has_audio; }};
}

// A row whose start and end are both given is cut there; the others at their chorus.
bool times_given(const xlsx::Sheet& ws, const xlsx::Cell& id_cell) {
  return is_filled(row_cell(ws, id_cell, 'B').value) && is_filled(row_cell(ws, id_cell, 'C').value);
}

std::string video_path(const std::string& video_dir, const std::string& id) {
  return (std::filesystem::path(video_dir) / std::filesystem::path(id)).string();
}

std::vector<media::Clip> extract_clips(const xlsx::Sheet& ws, const std::vector<std::string>& ids,
                                       const std::vector<xlsx::Cell>& id_cells,
                                       const std::string& clip_selection_method, double clip_length,
                                       const std::string& video_dir, Console& console,
                                       const ExtractServices& real_services) {
  std::vector<media::Clip> video_clips;
  const bool manual = clip_selection_method == "manual";
  if (!manual) config::check_permitted("clip_selection_method", clip_selection_method);
  std::vector<std::string> paths;
  std::vector<bool> chorus;
  for (size_t i = 0; i < ids.size(); ++i) {
    paths.push_back(video_path(video_dir, ids[i]));
    chorus.push_back(!manual && !times_given(ws, id_cells[i]));
  }
  FilesAhead ahead(paths, chorus, real_services);
  const ExtractServices services = ahead.services();
  if (manual) {
    for (size_t i = 0; i < ids.size(); ++i)
      video_clips.push_back(header_checked(id_cells[i], ids[i], [&] {
        return cut_by_cells(ws, id_cells[i], ids[i], paths[i], services, console);
      }));
    return video_clips;
  }

  bool chorus_error = false;
  std::vector<std::string> missing_choruses;
  const size_t n = ids.size();
  for (size_t i = 0; i < n; ++i) {
    console.line("Extracting clip " + std::to_string(i + 1) + " of " + std::to_string(n));
    const xlsx::Cell& id_cell = id_cells[i];
    const std::string& path = paths[i];
    if (times_given(ws, id_cell)) {
      video_clips.push_back(header_checked(id_cell, ids[i], [&] {
        return cut_by_cells(ws, id_cell, ids[i], path, services, console);
      }));
      continue;
    }
    std::optional<double> chorus_start = header_checked(id_cell, ids[i], [&] {
      return for_row(id_cell, ids[i], path, [&] { return services.find_chorus(path); });
    });
    if (const auto warning = unused_times_warning(ws, id_cell, path)) console.line(*warning);
    try {
      if (!chorus_start) {
        // A file without sound has no chorus to hear; that is said before the usual lines.
        bool sound = true;
        try {
          sound = services.has_sound(path);
        } catch (const MediaError&) {
        }
        if (!sound)
          console.line("Row " + std::to_string(id_cell.row) + " (" + in_quotes(path) +
                       "): the file has no sound to look for a chorus in.");
        throw TypeError("no chorus start to cut from");
      }
      video_clips.push_back(cut(open_row_video(id_cell, ids[i], path, services, console),
                                *chorus_start, *chorus_start + clip_length, id_cell, path,
                                console));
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
