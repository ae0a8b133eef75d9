// The recap as one composition, made from the options by the system's stages in their
// fixed order; everything but writing it. The program renders it, recap-timeline draws it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/option_table.hpp"
#include "platform/console.hpp"
#include "platform/media/base/settings.hpp"
#include "platform/media/timeline/clip.hpp"

namespace recap::app {

struct RecapComposition {
  std::vector<media::Clip> video_clips;  // the source clips, one per data row
  std::vector<int> rows;                 // the spreadsheet row of each of them
  std::vector<media::Clip> faded_clips;  // framed on the canvas, with fades, at their offsets
  double custom_padding;                 // seconds: every crossfade's overlap and every fade
  media::Clip video;                     // the faded clips in one composition
  std::vector<media::Clip> subtitles;    // the text tracks, the intro title first
  int start_sub_idx;                     // how many intro title tracks lead `subtitles` (0, 1)
  media::Clip recap;                     // `video` with the tracks positioned over it
  std::vector<media::Chapter> chapters;  // one per clip
};

// Checks the options that can be checked without cutting anything, opens the spreadsheet
// and runs the stages: get_video_filenames, extract_clips (which prints its own lines on
// `console`), resize_clips, add_crossfade, generate_subtitles. Before each stage
// `stage_line`, when given, is called with its progress line ("Extracting clips...").
// Throws what the stages throw.
RecapComposition compose_recap(const config::RecapOptions& options, Console& console,
                               const std::function<void(const std::string&)>& stage_line = {});

}  // namespace recap::app
