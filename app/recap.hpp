// The recap pipeline: the recap composed from the options, then rendered to the output file
// (or its preview).
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "config/option_table.hpp"
#include "platform/console.hpp"
#include "platform/media/render/render.hpp"

namespace recap::app {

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
void generate_recap(const config::RecapOptions& options, Console& console,
                    const RunControl& control);

}  // namespace recap::app
