// The whole sound of a media file for analysis: its best sound stream from the first sample to
// the last, mixed to mono at a rate of the caller's choosing, each sample at its time in the file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace recap::media {

struct MonoSound {
  std::vector<float> samples;
  int rate = 0;
};

// Reads the sound of `path` at `rate` Hz. Sound that starts late, and holes in the time stamps,
// are silence, so that every sample keeps its time in the file; a damaged packet is skipped.
// No value when the file has no sound stream. Throws MediaError when the file cannot be opened
// or read, NoBackendError when no sound decoder at all is available.
std::optional<MonoSound> read_whole_sound(const std::string& path, int rate);

}  // namespace recap::media
