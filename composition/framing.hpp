// Putting every clip on the common 1920 x 1080 canvas: scaled to fit with its proportions
// kept, centred on the black background picture, and, for the intro clip, the intro image
// laid over it.
#pragma once

#include <string>
#include <vector>

#include "platform/media/timeline/clip.hpp"

namespace recap::composition {

inline constexpr int canvas_width = 1920;
inline constexpr int canvas_height = 1080;
// The double nearest to 16/9: a picture whose width / height is at most this is not wider.
inline constexpr double aspect_threshold = 1.7777777777777777;
inline constexpr const char* background_picture = "1920x1080-black.jpg";

bool is_wider(media::Size size);

// The clip layer: scaled to height 1080, or to width 1920 when wider, and centred.
media::Clip clip_layer(const media::Clip& clip);

// The clips before `start_clip_idx` carry the intro image for `intro_image_duration`
// seconds, at full size or half. `background_file` is the black picture.
std::vector<media::Clip> resize_clips(const std::vector<media::Clip>& video_clips,
                                      int start_clip_idx, double intro_image_duration,
                                      bool fullscreen_intro_image,
                                      const std::string& intro_image_file,
                                      const std::string& background_file = background_picture);

}  // namespace recap::composition
