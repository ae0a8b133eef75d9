// Chaining the framed clips on one timeline: each starts `custom_padding` seconds before
// the previous one ends and fades in over it; sound fades in and out on every clip; the
// picture fades in from black at the start and out to black at the end.
#pragma once

#include <string>
#include <vector>

#include "platform/media/timeline/clip.hpp"

namespace recap::composition {

// Throws ValueError when there are no clips.
std::vector<media::Clip> add_crossfade(const std::vector<media::Clip>& resized_clips,
                                       double custom_padding);

// What of a clip its fades hide: one shorter than its fade in and fade out together (two
// `custom_padding`s) is never shown whole, at most as far as its fades cross. Empty for a
// clip long enough; otherwise a sentence naming neither the clip nor where it came from.
std::string hidden_by_fades(double clip_duration, double custom_padding);

}  // namespace recap::composition
