// The sound of one source cut: decoded, brought to 48 kHz stereo, and padded or trimmed to
// exactly the samples its clip covers, so picture and sound never drift apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/io/demux.hpp"
#include "platform/media/source/probe.hpp"

namespace recap::media {

// Planar stereo samples at 48 kHz.
struct StereoBuffer {
  std::vector<float> left, right;
  std::int64_t size() const { return static_cast<std::int64_t>(left.size()); }
};

// Reads [cut_start, cut_start + samples / 48000) seconds of the file's sound; what the file
// lacks (before its first or after its last sample) is silence. A file without sound gives
// silence, and so is damaged data, passed over; where it lay is put in `damage` when given.
StereoBuffer read_sound(const SourceInfo& source, double cut_start, std::int64_t samples,
                        std::optional<Damage>* damage = nullptr);

}  // namespace recap::media
