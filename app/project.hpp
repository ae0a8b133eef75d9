// The project folder a run starts in: that it is one, and what an earlier run that was
// stopped left behind in it.
#pragma once

#include <string>

#include "platform/console.hpp"

namespace recap::app {

// Throws UsageError when `folder` holds neither options.yaml nor video_data.xlsx: it is no
// recap project, and `recap --init` makes one.
void check_project_folder(const std::string& folder = ".");

// Removes the hidden partial files of renders of `output_file` (".NAME.partial-PID.EXT"
// beside it) whose process no longer runs, with a line for each; those of a run still
// going are left alone.
void remove_stale_partials(const std::string& output_file, Console& console);

}  // namespace recap::app
