// The description node behind a Clip. Private to the media layer: the renderer reads it,
// the rest of the program goes through Clip's accessors.
#pragma once

#include <string>
#include <vector>

#include "platform/media/timeline/clip.hpp"

namespace recap::media {

struct Clip::Node {
  Kind kind = Kind::source;
  Size size;          // as shown, after any resize
  Size natural_size;  // before resizing
  double duration = 0;
  double start = 0;
  Position position;
  std::vector<Effect> effects;  // in the order they were added

  // source; for an image, what probing found where it was probed (else its path is empty)
  SourceInfo source;
  double cut_start = 0;
  double cut_end = 0;
  bool normalize_audio = false;
  // image
  std::string image_path;
  // composite
  std::vector<Clip> layers;
  // text track
  std::vector<SubtitleEntry> entries;
  TextStyle style;
};

}  // namespace recap::media
