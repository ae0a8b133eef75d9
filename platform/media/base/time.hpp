// Output time in whole frames and samples. Every time in seconds becomes a frame or sample
// position through these, by one rounding rule: to the nearest.
#pragma once

#include <cstdint>

namespace recap::media {

// A frame rate, exact.
struct Rational {
  int num = 30;
  int den = 1;
  double value() const { return static_cast<double>(num) / den; }
  bool operator==(const Rational&) const = default;
};

inline constexpr int output_sample_rate = 48000;

// Frame index of a time (seconds) at a frame rate, rounding to the nearest frame.
std::int64_t frame_at(double seconds, Rational rate);
// Sample index of a time at the output sample rate.
std::int64_t sample_at(double seconds);
// The first sample of frame `frame` (exact, from the rational rate).
std::int64_t first_sample_of_frame(std::int64_t frame, Rational rate);

}  // namespace recap::media
