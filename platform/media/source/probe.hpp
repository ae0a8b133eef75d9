// What a media file holds, read from its headers (and a little decoding where needed), and
// what is to be done with its pictures to show them as a player would: turned upright,
// deinterlaced, their colours converted. All of it is decided here, once.
#pragma once

#include <string>
#include <vector>

#include "platform/media/base/types.hpp"
#include "platform/media/picture/picture_colour.hpp"

namespace recap::media {

// How a picture's two fields, where it has them, are told apart.
enum class Interlace {
  none,              // progressive pictures
  flagged_pictures,  // each picture says whether it is interlaced, and its field order
  top_first,         // only the stream says so: every picture, top field first
  bottom_first,      // likewise, bottom field first
};

struct SourceInfo {
  std::string path;
  bool has_video = false;
  bool has_audio = false;
  Size coded_size;  // as stored
  // As shown: stretched by the sample aspect ratio (the container's where it states one,
  // else the stream's) and with width and height swapped for a quarter turn.
  Size display_size;
  // From the display matrix: the picture is shown turned clockwise by this many quarter
  // turns (0..3), then mirrored left to right where `mirrored`.
  int rotation_quarters = 0;
  bool mirrored = false;
  double frame_rate = 0;  // average frames per second; 0 for a still picture or a cover
  bool is_still = false;  // a single picture (PNG, JPEG, ...) without sound
  double duration = 0;    // seconds
  // Seconds from the file's start to its first picture and its first sound: more than a
  // moment when a recording's streams begin apart or its first pictures do not decode.
  double picture_start = 0;
  double sound_start = 0;
  int sample_rate = 0;
  int channels = 0;
  // How the pictures reach the recap's colours, from the first picture's tags; as_is where
  // this build cannot convert them (said in problems).
  ColourPlan colour;
  // How the pictures' fields are made whole; none for progressive pictures, and for
  // interlaced ones this build cannot deinterlace (said in problems).
  Interlace interlace = Interlace::none;
  // What of the picture the program cannot show as a player would, each a clause to follow
  // the file's name ("its colour matrix ... is not one the program knows"); usually none.
  std::vector<std::string> problems;
  // Pictures a second once made whole: the frame rate, or the field rate where each field
  // becomes a picture of its own.
  double picture_rate() const { return interlace == Interlace::none ? frame_rate : 2 * frame_rate; }
  bool operator==(const SourceInfo&) const = default;
};

// The shown size of a picture stored at `coded` size with sample aspect ratio
// `sar_num`:`sar_den` (0 or 1:1 for square pixels), before any rotation. As players do, one
// side is stretched, never shrunk; where a whole-pixel size of exactly the shown proportions
// lies within 1.5 %, that size is taken instead, so that a 16:9 DVD fills a 16:9 frame.
Size shown_size(Size coded, int sar_num, int sar_den);

// Throws MediaError naming the file when it cannot be opened or holds no picture or sound.
// The filters in `missing_filters` are taken as missing from this build (see
// DecodeSettings).
SourceInfo probe(const std::string& path, const std::vector<std::string>& missing_filters = {});

}  // namespace recap::media
