#include "app/recap.hpp"

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "composition/chapters.hpp"
#include "composition/crossfade.hpp"
#include "composition/framing.hpp"
#include "composition/subtitles.hpp"
#include "platform/error.hpp"
#include "platform/media/base/colour.hpp"
#include "platform/media/text/text.hpp"
#include "platform/xlsx/workbook.hpp"
#include "selection/extract_clips.hpp"
#include "selection/spreadsheet.hpp"

namespace recap::app {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

std::string seconds_text(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", s);
  return buf;
}

const char* kind_name(const json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "a boolean";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "text";
  if (v.is_array()) return "a list";
  return "a mapping";
}

// Levenshtein distance, to suggest the option a misspelt name was meant to be.
size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

struct Field {
  const char* name;
  enum Kind { text, number, boolean } kind;
  void* target;
};

std::vector<Field> fields(RecapOptions& o) {
  return {
      {"video_data_file", Field::text, &o.video_data_file},
      {"video_directory", Field::text, &o.video_directory},
      {"output_file", Field::text, &o.output_file},
      {"clip_selection_method", Field::text, &o.clip_selection_method},
      {"clip_length", Field::number, &o.clip_length},
      {"sub_alignment", Field::text, &o.sub_alignment},
      {"sub_font_file", Field::text, &o.sub_font_file},
      {"sub_font_size", Field::number, &o.sub_font_size},
      {"sub_text_color", Field::text, &o.sub_text_color},
      {"sub_stroke_color", Field::text, &o.sub_stroke_color},
      {"sub_stroke_width", Field::number, &o.sub_stroke_width},
      {"include_intro", Field::boolean, &o.include_intro},
      {"use_overlay_intro_image", Field::boolean, &o.use_overlay_intro_image},
      {"intro_image_file", Field::text, &o.intro_image_file},
      {"intro_image_duration", Field::number, &o.intro_image_duration},
      {"make_intro_image_fullscreen", Field::boolean, &o.make_intro_image_fullscreen},
      {"intro_font_file", Field::text, &o.intro_font_file},
      {"intro_font_size", Field::number, &o.intro_font_size},
      {"intro_text_color", Field::text, &o.intro_text_color},
      {"intro_stroke_color", Field::text, &o.intro_stroke_color},
      {"intro_stroke_width", Field::number, &o.intro_stroke_width},
  };
}

}  // namespace

void check_option_values(const RecapOptions& o) {
  for (const auto& [name, value] : {std::pair{"sub_text_color", &o.sub_text_color},
                                    {"sub_stroke_color", &o.sub_stroke_color},
                                    {"intro_text_color", &o.intro_text_color},
                                    {"intro_stroke_color", &o.intro_stroke_color}}) {
    try {
      media::parse_colour(*value);
    } catch (const ValueError& e) {
      throw OptionsError(std::string(name) + ": " + e.what());
    }
  }
  // The intro font is only needed for an intro title.
  std::vector<std::pair<const char*, const std::string*>> fonts{
      {"sub_font_file", &o.sub_font_file}};
  if (o.include_intro) fonts.emplace_back("intro_font_file", &o.intro_font_file);
  for (const auto& [name, value] : fonts) {
    try {
      media::check_font_file(*value);
    } catch (const MediaError& e) {
      throw OptionsError(std::string(name) + ": " + e.what());
    }
  }
  if (o.clip_selection_method == "auto" && !(o.clip_length > 0))
    throw OptionsError("clip_length: " + std::to_string(o.clip_length) +
                       " is not a length of a clip; expected a number of seconds above 0");
  if (o.use_overlay_intro_image && !(o.intro_image_duration > 0))
    throw OptionsError("intro_image_duration: expected a number of seconds above 0");

  try {
    media::check_output_format(o.output_file);
  } catch (const MediaError& e) {
    throw OptionsError(std::string("output_file: ") + e.what());
  }
  fs::path out(o.output_file);
  fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
  std::error_code ec;
  if (fs::exists(folder, ec) && !fs::is_directory(folder, ec))
    throw OptionsError("output_file: \"" + folder.string() +
                       "\" is a file, not a folder; choose another place for the recap");
  if (!fs::is_directory(folder, ec))
    throw OptionsError("output_file: the folder \"" + folder.string() +
                       "\" does not exist; create it or choose another place for the recap");
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    throw OptionsError("output_file: the folder \"" + folder.string() + "\" cannot be written to");
  if (fs::is_directory(out, ec))
    throw OptionsError("output_file: \"" + o.output_file + "\" is a folder, not a file name");
}

namespace {

media::Position subtitle_position(const std::string& sub_alignment) {
  if (sub_alignment == "left") return {media::HPos::left, media::VPos::bottom};
  if (sub_alignment == "center") return {media::HPos::center, media::VPos::bottom};
  if (sub_alignment == "right") return {media::HPos::right, media::VPos::bottom};
  throw OptionsError("sub_alignment: \"" + sub_alignment +
                     "\" is not an alignment; expected \"left\", \"center\" or \"right\"");
}

}  // namespace

RecapOptions recap_options_from(const json& options) {
  RecapOptions o;
  if (!options.is_object()) return o;
  std::vector<Field> known = fields(o);
  for (const auto& [key, value] : options.items()) {
    auto it =
        std::find_if(known.begin(), known.end(), [&](const Field& f) { return key == f.name; });
    if (it == known.end()) {
      std::string message = "\"" + key + "\" is not an option";
      const Field* best = nullptr;
      size_t best_distance = 3;
      for (const Field& f : known) {
        size_t d = edit_distance(key, f.name);
        if (d < best_distance) best_distance = d, best = &f;
      }
      if (best) message += "; did you mean \"" + std::string(best->name) + "\"?";
      throw OptionsError(message);
    }
    const Field& f = *it;
    auto wrong = [&](const char* expected) {
      return TypeError(std::string(f.name) + ": " + value.dump() + " is " + kind_name(value) +
                       ", expected " + expected);
    };
    switch (f.kind) {
      case Field::text:
        if (!value.is_string()) throw wrong("text");
        *static_cast<std::string*>(f.target) = value.get<std::string>();
        break;
      case Field::number:
        if (!value.is_number()) throw wrong("a number");
        *static_cast<double*>(f.target) = value.get<double>();
        break;
      case Field::boolean:
        if (!value.is_boolean()) throw wrong("true or false");
        *static_cast<bool*>(f.target) = value.get<bool>();
        break;
    }
  }
  return o;
}

std::string preview_file(const std::string& output_file) {
  const fs::path out(output_file);
  return (out.parent_path() / (out.stem().string() + ".preview" + out.extension().string()))
      .string();
}

media::RenderSettings preview_settings(media::RenderSettings settings) {
  settings.canvas_height = 360;
  settings.preset = "ultrafast";
  settings.crf = 23;
  settings.draft = true;
  // Half the pictures of a 60 fps recap to draw and encode, and twice the time each feed's
  // queue covers; the times of cuts, fades and captions stay those of the recap.
  settings.max_frame_rate = std::min(settings.max_frame_rate, 30.0);
  return settings;
}

void generate_recap(const RecapOptions& o, Console& console, const RunControl& control) {
  check_option_values(o);
  const media::Position sub_position = subtitle_position(o.sub_alignment);

  const xlsx::Workbook wb = xlsx::Workbook::open(o.video_data_file);
  const xlsx::Sheet& ws = wb.active_sheet();

  console.line("Importing data from spreadsheet...");
  auto [ids, id_cells] = selection::get_video_filenames(ws);

  console.line("Extracting clips...");
  const std::vector<media::Clip> video_clips = selection::extract_clips(
      ws, ids, id_cells, o.clip_selection_method, o.clip_length, o.video_directory, console);

  const int start_clip_idx = o.use_overlay_intro_image ? 1 : 0;

  console.line("Resizing clips...");
  const std::vector<media::Clip> resized_clips =
      composition::resize_clips(video_clips, start_clip_idx, o.intro_image_duration,
                                o.make_intro_image_fullscreen, o.intro_image_file);

  console.line("Adding crossfade to clips...");
  const double custom_padding = 1;
  const std::vector<media::Clip> faded_clips =
      composition::add_crossfade(resized_clips, custom_padding);
  for (size_t i = 0; i < video_clips.size(); ++i) {
    const std::string hidden =
        composition::hidden_by_fades(video_clips[i].duration(), custom_padding);
    if (!hidden.empty())
      console.line("Warning: row " + std::to_string(id_cells[i].row) + " (" +
                   video_clips[i].source().path + "): " + hidden + ".");
  }

  console.line("Concatenating clips...");
  const media::Clip video = media::composite(faded_clips);

  console.line("Generating subtitles...");
  auto [subtitles, start_sub_idx] = composition::generate_subtitles(
      ws, id_cells, video_clips, custom_padding, o.include_intro,
      {o.sub_font_file, o.sub_font_size, o.sub_text_color, o.sub_stroke_color, o.sub_stroke_width},
      {o.intro_font_file, o.intro_font_size, o.intro_text_color, o.intro_stroke_color,
       o.intro_stroke_width});

  console.line("Adding subtitles...");
  std::vector<media::Clip> layers{video};
  for (size_t i = 0; i < subtitles.size(); ++i) {
    bool intro = static_cast<int>(i) < start_sub_idx;
    layers.push_back(subtitles[i].positioned(intro ? media::Position{} : sub_position));
  }
  const media::Clip recap = media::composite(std::move(layers));

  console.line("Saving recap...");
  media::RenderSettings settings =
      control.preview ? preview_settings(control.render) : control.render;
  settings.cancel = control.cancel;
  settings.chapters = composition::recap_chapters(ws, id_cells, video_clips, faded_clips);
  const std::string output = control.preview ? preview_file(o.output_file) : o.output_file;
  std::mutex damage_lock;
  std::vector<media::SourceDamage> damage;
  settings.on_damage = [&](const media::SourceDamage& d) {
    std::lock_guard<std::mutex> hold(damage_lock);
    damage.push_back(d);
  };
  if (control.before_render) control.before_render();
  media::render(recap, output, settings, control.progress);
  if (control.after_render) control.after_render();
  for (size_t i = 0; i < video_clips.size(); ++i)
    for (const media::SourceDamage& d : damage)
      if (d.path == video_clips[i].source().path &&
          std::abs(d.cut_start - video_clips[i].cut_start()) < 1e-6) {
        console.line("Warning: row " + std::to_string(id_cells[i].row) + " (" + d.path +
                     "): the file is damaged between " + seconds_text(d.from) + " s and " +
                     seconds_text(d.to) + " s; the recap plays on past the damage as players do.");
        break;
      }
}

}  // namespace recap::app
