// Decoding a media file's sound for analysis: the best audio stream, mixed to mono floats.
#pragma once

#include <optional>
#include <string>

#include "platform/chorus/chorus.hpp"

namespace recap::chorus {

// The sound of the file at `path` as mono samples at `rate` Hz, or no value when the file has
// no audio stream. Throws MediaError when the file cannot be opened or decoded, and
// NoBackendError when no audio decoder at all is available.
std::optional<Sound> decode_sound(const std::string& path, int rate);

}  // namespace recap::chorus
