// Finding where a song's chorus starts, from its sound alone.
#pragma once

#include <optional>
#include <string>

namespace recap::chorus {

// The finder's own length of a chorus excerpt, in seconds.
inline constexpr double chorus_length = 15.0;

// The start of the chorus of the media file at `path`, in seconds from its beginning, or
// no value when the file holds no section worth calling a chorus (silence, noise, speech,
// music without repetition). Throws NoBackendError when no audio decoder at all can be
// had, MediaError when the file cannot be opened or holds no sound.
std::optional<double> find_chorus(const std::string& path);

}  // namespace recap::chorus
