/*
 * Moves the samples out of the reader's result and keeps the rate it reports, not the requested
 * one.
 */
#include "platform/chorus/decode.hpp"

#include "platform/media/source/whole_sound.hpp"

namespace recap::chorus {

std::optional<Sound> decode_sound(const std::string& path, int rate) {
  auto whole = media::read_whole_sound(path, rate);
  if (!whole) return std::nullopt;
  return Sound{std::move(whole->samples), whole->rate};
}

}  // namespace recap::chorus
