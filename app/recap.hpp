// The recap pipeline: the options it takes and the order of its stages.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/console.hpp"
#include "platform/media/render/render.hpp"

namespace recap::app {

// The options of a run, each with its default.
struct RecapOptions {
  std::string video_data_file = "video_data.xlsx";
  std::string video_directory = "Videos";
  std::string output_file = "recap.mp4";
  std::string clip_selection_method = "auto";
  double clip_length = 15;
  std::string sub_alignment = "left";
  std::string sub_font_file = "Fonts/LiberationSans-Regular.ttf";
  double sub_font_size = 50;
  std::string sub_text_color = "white";
  std::string sub_stroke_color = "black";
  double sub_stroke_width = 3;
  bool include_intro = false;
  bool use_overlay_intro_image = false;
  std::string intro_image_file = "intro.png";
  double intro_image_duration = 10;
  bool make_intro_image_fullscreen = true;
  std::string intro_font_file = "Fonts/LiberationSans-Bold.ttf";
  double intro_font_size = 150;
  std::string intro_text_color = "white";
  std::string intro_stroke_color = "black";
  double intro_stroke_width = 3;
};

// Takes the options by name. Throws OptionsError naming an option that is not one of the
// 21, and TypeError naming one whose value is of the wrong kind.
RecapOptions recap_options_from(const nlohmann::ordered_json& options);

// The option values that can be checked without cutting anything: colours, fonts, the
// output's container and folder. Done first so that a typo costs no waiting. Throws
// OptionsError naming the option.
void check_option_values(const RecapOptions& options);

// How the run reports the encoding's progress and hears that it should stop.
struct RunControl {
  media::ProgressFn progress;
  // Called just before encoding starts, when the run begins to write files.
  std::function<void()> before_render;
  // Called once the recap is written, before the lines that say what the render met.
  std::function<void()> after_render;
  const std::atomic<bool>* cancel = nullptr;
  media::RenderSettings render;  // encoder settings; `cancel` is filled in from above
  // A draft instead of the recap: written to preview_file(output_file) with
  // preview_settings(render); the output itself is not touched.
  bool preview = false;
};

// Where a preview of `output_file` goes: beside it, "recap.mp4" -> "recap.preview.mp4".
std::string preview_file(const std::string& output_file);

// The render settings of a preview: the same recap drawn and encoded small (640x360 for
// the 1920x1080 frame), at most 30 frames a second, with the encoder's fastest settings and
// fast decoding.
media::RenderSettings preview_settings(media::RenderSettings settings);

// Makes the recap and writes it to `output_file`, printing a line before each stage.
void generate_recap(const RecapOptions& options, Console& console, const RunControl& control);

}  // namespace recap::app
