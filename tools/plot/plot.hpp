// The chorus finder's view of a song as one picture: the repetition map (how alike every two
// moments sound) with the sections it grouped and the chorus it chose, the loudness and the
// window score under it on the same time axis, and a legend that gives the groups' figures.
#pragma once

#include <string>

#include "platform/chorus/chorus.hpp"
#include "tools/plot/canvas.hpp"

namespace recap::plot {

// Where the parts of the picture lie, so that callers and tests can find them.
struct Layout {
  int width = 1000;
  int height = 970;
  int map_x = 64, map_y = 78, map_size = 672;  // the square repetition map
  int curve_y = 778, curve_height = 150;       // loudness and window score, under the map
  int legend_x = 756;
  // The column (or, on the map's other axis, row) of a time in a song of `duration` seconds.
  int x_of(double seconds, double duration) const;
  int y_of(double seconds, double duration) const;
};

// The colour of the chosen chorus's lines; no other mark in the picture uses it.
inline constexpr Rgb chorus_colour{255, 0, 255};

// A time as m:ss.s ("0:37.5", "3:05.0").
std::string clock_text(double seconds);

// "chorus at 0:37.5" or "no chorus".
std::string answer_text(const chorus::Analysis& a);

// The first of the usual sans-serif font files that exists, or "" when none does.
std::string default_font_file();

// Draws the picture of `a`, with `name` (the song's file name) in its title. With an empty
// `font_file` it draws no text. Throws MediaError when the font file cannot be loaded.
Canvas draw_plot(const chorus::Analysis& a, const std::string& name, const std::string& font_file);

}  // namespace recap::plot
