// Output time in whole frames and samples. Every time in seconds becomes a frame or sample
// position through these, by one rounding rule: to the nearest.
#pragma once

#include <cstdint>

namespace recap::media {

// A frame rate, exact; always given (there is no rate by default).
struct Rational {
  int num;
  int den;
  double value() const { return static_cast<double>(num) / den; }
  bool operator==(const Rational&) const = default;
};

inline constexpr int output_sample_rate = 48000;

// Rounding in a file's time stamps must not make a frame that starts exactly at a time look
// later than it: a frame counts as starting at t when it starts no later than this after t.
inline constexpr double time_tolerance = 1e-4;

// Frame index of a time (seconds) at a frame rate, rounding to the nearest frame.
std::int64_t frame_at(double seconds, Rational rate);
// The time (seconds) at which frame `frame` starts.
double frame_time(std::int64_t frame, Rational rate);
// Sample index of a time at the output sample rate.
std::int64_t sample_at(double seconds);
// The first sample of frame `frame` (exact, from the rational rate).
std::int64_t first_sample_of_frame(std::int64_t frame, Rational rate);

}  // namespace recap::media
