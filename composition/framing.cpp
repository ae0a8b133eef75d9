/*
 * Builds one layered clip per source clip, stacked from the bottom up: black background, the clip
 * scaled to the canvas, and the intro image for the leading clips. resize_clips reads the
 * background picture once and derives a copy for each clip's duration, while clip_layer does the
 * scaling. is_wider decides in all of this whether width or height is the side to fit. The result
 * has the order and the number of the clips passed in.
 */
#include "composition/framing.hpp"

#include <algorithm>
#include <cmath>

#include "platform/error.hpp"

namespace recap::composition {

using media::Clip;
using media::Position;

// A picture of exactly 16:9 is not wider, since 1920 / 1080 gives the threshold itself. The height
// must not be 0.
bool is_wider(media::Size size) {
  return static_cast<double>(size.width) / static_cast<double>(size.height) > aspect_threshold;
}

// Fitting the side that fills up first keeps the other within the canvas: 640x480 becomes
// 1440x1080, and 1920x800 stays 1920x800.
Clip clip_layer(const Clip& clip) {
  Clip scaled = is_wider(clip.size()) ? clip.resized_to_width(canvas_width)
                                      : clip.resized_to_height(canvas_height);
  return scaled.positioned(Position{});
}

std::vector<Clip> resize_clips(const std::vector<Clip>& video_clips, int start_clip_idx,
                               double intro_image_duration, bool fullscreen_intro_image,
                               const std::string& intro_image_file,
                               const std::string& background_file) {
  std::vector<Clip> resized_clips;
  // Returning before the picture is read means that an empty list needs no background file.
  if (video_clips.empty()) return resized_clips;
  // The picture is read once; each framed clip gets a background of its own length.
  const Clip picture = [&] {
    try {
      return media::image_clip(background_file, 1);
    } catch (const MediaError& e) {
      throw MediaError(std::string(e.what()) +
                       " (the black 1920x1080 background picture must be in the folder that "
                       "recap runs in)");
    }
  }();
  auto background = [&](const Clip& c, bool scaled) {
    Clip bg = picture.with_duration(c.duration());
    if (scaled) bg = bg.resized({canvas_width, canvas_height});
    return bg.positioned(Position{});
  };

  // Clamped to 0 before the cast, because a negative index turned into size_t would be huge and
  // count every clip as an intro.
  const size_t intro_count =
      std::min(video_clips.size(), static_cast<size_t>(std::max(0, start_clip_idx)));
  for (size_t i = 0; i < intro_count; ++i) {
    const Clip& c = video_clips[i];
    // The overlay is held no longer than its clip: a longer one would outlast the clip's
    // picture and sound and push every later clip away from its caption.
    Clip overlay = [&] {
      try {
        return media::image_clip(intro_image_file, std::min(intro_image_duration, c.duration()));
      } catch (const MediaError& e) {
        throw MediaError(std::string("intro_image_file: ") + e.what());
      }
    }();
    double img_size_ratio = fullscreen_intro_image ? 1.0 : 0.5;
    // At half size a wide image becomes 960 wide and any other 540 high.
    overlay =
        is_wider(overlay.size())
            ? overlay.resized_to_width(static_cast<int>(std::lround(canvas_width * img_size_ratio)))
            : overlay.resized_to_height(
                  static_cast<int>(std::lround(canvas_height * img_size_ratio)));
    overlay = overlay.positioned(Position{});
    // The background keeps the picture's own size only if both the clip and the intro image,
    // judged by its natural size, are wider than 16:9; otherwise it is set to 1920x1080.
    bool keep_own_size = is_wider(c.size()) && is_wider(overlay.natural_size());
    resized_clips.push_back(
        media::composite({background(c, !keep_own_size), clip_layer(c), overlay}));
  }
  for (size_t i = intro_count; i < video_clips.size(); ++i) {
    const Clip& c = video_clips[i];
    resized_clips.push_back(media::composite({background(c, !is_wider(c.size())), clip_layer(c)}));
  }
  return resized_clips;
}

}  // namespace recap::composition
