// What a media file holds, read from its headers (and a little decoding where needed).
#pragma once

#include <string>

#include "platform/media/types.hpp"

namespace recap::media {

struct SourceInfo {
  std::string path;
  bool has_video = false;
  bool has_audio = false;
  Size coded_size;    // as stored
  Size display_size;  // as shown: width and height swapped for a quarter turn
  // Clockwise quarter turns needed to show the picture upright (0..3), from the
  // display matrix.
  int rotation_quarters = 0;
  double frame_rate = 0;  // average frames per second; 0 for a still picture
  bool is_still = false;  // a single picture (PNG, JPEG, ...)
  double duration = 0;    // seconds
  // Seconds from the file's start to its first picture and its first sound: more than a
  // moment when a recording's streams begin apart or its first pictures do not decode.
  double picture_start = 0;
  double sound_start = 0;
  int sample_rate = 0;
  int channels = 0;
  bool operator==(const SourceInfo&) const = default;
};

// Throws MediaError naming the file when it cannot be opened or holds no picture or sound.
SourceInfo probe(const std::string& path);

}  // namespace recap::media
