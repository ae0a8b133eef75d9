/*
 * Converts between seconds, frames and samples, rounding positions to the nearest.
 */
#include "platform/media/base/time.hpp"

#include <cmath>

namespace recap::media {

std::int64_t frame_at(double seconds, Rational rate) {
  return std::llround(static_cast<long double>(seconds) * rate.num / rate.den);
}

double frame_time(std::int64_t frame, Rational rate) {
  return static_cast<double>(frame) * rate.den / rate.num;
}

std::int64_t sample_at(double seconds) {
  return std::llround(static_cast<long double>(seconds) * output_sample_rate);
}

std::int64_t first_sample_of_frame(std::int64_t frame, Rational rate) {
  std::int64_t n = frame * output_sample_rate * rate.den;
  // Adding half the divisor rounds in integers alone: at 30000/1001, frame 1 starts at 1601.6,
  // which gives sample 1602.
  return (2 * n + rate.num) / (2 * static_cast<std::int64_t>(rate.num));
}

}  // namespace recap::media
