/*
 * Turns a finished chorus analysis into one picture. draw_plot sets up the canvas, four text sizes
 * and a frame lookup, then runs the drawing steps in turn, each painting over what is already
 * there, so the chorus lines must come after the map and the curve panel they cross. Times become
 * pixels through Layout, which keeps the map, the strips, the curves and the axes on one scale,
 * while Frames goes the other way, from a pixel to the analysis frame heard there. Without a font
 * file the text calls do nothing and the shapes are still drawn.
 */
#include "tools/plot/plot.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "platform/wording.hpp"
#include "tools/plot/fit.hpp"

namespace recap::plot {
namespace {

constexpr Rgb background{22, 22, 26};
constexpr Rgb ink{225, 225, 225};
constexpr Rgb faint{60, 60, 66};
constexpr Rgb ungrouped{105, 105, 105};
constexpr Rgb returns_colour{255, 160, 255};
constexpr Rgb loudness_fill{28, 84, 96};
constexpr Rgb loudness_line{80, 200, 220};
constexpr Rgb score_colour{245, 245, 245};

// Colours of the groups, none near the chorus colour or the map's own colours; past eight
// groups they come round again.
constexpr std::array<Rgb, 8> group_colours{{
    {255, 150, 30},
    {60, 200, 80},
    {40, 190, 255},
    {230, 60, 50},
    {240, 220, 60},
    {150, 110, 60},
    {170, 130, 255},
    {140, 255, 210},
}};

Rgb group_colour(int group) {
  // Negative ids belong to sections without a group and get grey; group 8 wraps to the first
  // colour again.
  return group < 0 ? ungrouped : group_colours[static_cast<size_t>(group) % group_colours.size()];
}

// A few steps of a dark-to-bright scale; few colours keep the picture small and the bright
// diagonals that mean "this comes back" easy to see.
constexpr int map_levels = 12;
Rgb map_colour(int level) {
  constexpr std::array<Rgb, 5> stops{{
      {12, 8, 40},
      {59, 62, 139},
      {33, 145, 140},
      {94, 201, 98},
      {253, 231, 37},
  }};
  // Spreads levels 0 to 11 over the stops 0 to 4. Level 5 gives t = 1.82, so its colour lies 82%
  // of the way from the second stop to the third.
  const double t = double(level) / (map_levels - 1) * (stops.size() - 1);
  // The top level gives t = 4, which has no stop after it; capped at 3, the fraction becomes 1 and
  // yields the last stop exactly.
  const auto i = std::min(static_cast<size_t>(t), stops.size() - 2);
  const double f = t - double(i);
  auto mix = [f](std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(std::lround(a + (b - a) * f));
  };
  return {mix(stops[i].r, stops[i + 1].r), mix(stops[i].g, stops[i + 1].g),
          mix(stops[i].b, stops[i + 1].b)};
}

// m:ss for axis labels.
std::string tick_text(double seconds) {
  // Rounding comes before the split into minutes, so 59.6 s reads 1:00 and not 0:60.
  const long s = std::lround(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

double tick_step(double duration) {
  // Takes the smallest step that cuts the song into at most ten parts: 215 s is too long for 15 s
  // steps (14.3 parts), so it gets 30 s (7.2). Songs over 3000 s fall through to ten minutes.
  for (double step : {5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0})
    if (duration / step <= 10) return step;
  return 600.0;
}

enum class Align { left, center, right };

// Text in one size, placed by the top of its line box so that lines of one size align.
class Writer {
 public:
  Writer(const std::string& font_file, double size, int wrap_width) {
    // With no font the renderer stays unset, which width() and write() both test before they use
    // it.
    if (font_file.empty()) return;
    media::TextStyle style;
    style.font_file = font_file;
    style.font_size = size;
    style.fill = {ink.r, ink.g, ink.b, 255};
    style.outline = {0, 0, 0, 0};
    style.outline_width = 0;
    renderer_.emplace(style, media::Size{wrap_width, 1080},
                      media::Position{media::HPos::left, media::VPos::top});
  }
  // How far right of its starting point the text reaches.
  int width(const std::string& text) {
    if (!renderer_ || text.empty()) return 0;
    const auto image = renderer_->render(text);
    // The picture's own offset counts too, because the text starts that far right of the drawing
    // point.
    return image.empty() ? 0 : image.x + image.width;
  }
  // Draws the text and gives the y just below it.
  int write(Canvas& c, const std::string& text, int x, int y, Align align = Align::left) {
    if (!renderer_ || text.empty()) return y;
    const auto image = renderer_->render(text);
    if (image.empty()) return y;
    // Left-aligned text keeps the renderer's offset; right and centred text is placed by the
    // picture's width alone, so x is then its right edge or its middle.
    int left = x + image.x;
    if (align == Align::right) left = x - image.width;
    if (align == Align::center) left = x - image.width / 2;
    c.draw(image, left, y + image.y);
    // Callers stack lines by passing this value on as the next y. When nothing was drawn they get
    // their own y back, so only their added gaps move them down.
    return y + image.y + image.height;
  }

 private:
  std::optional<media::TextRenderer> renderer_;
};

// The self-similarity as levels of the colour scale, stretched between its usual low and
// its high values so that a song whose frames are all fairly alike still shows its form.
struct MapScale {
  float low = 0, high = 0;
  int level(float v) const {
    // A flat map has no range to stretch and would divide by zero; it is shown wholly in the
    // darkest colour.
    if (high - low < 1e-6f) return 0;
    const float t = std::clamp((v - low) / (high - low), 0.0f, 1.0f);
    // With low 0.2 and high 0.8, a value of 0.5 gives t = 0.5 and level 6. At t = 1 the product is
    // 12, one past the last level, hence the cap.
    return std::min(map_levels - 1, static_cast<int>(t * map_levels));
  }
};

// Low and high are the 5th and 99th percentiles rather than the extremes, so a few outlying cells
// can't squeeze the rest into a couple of colours.
MapScale map_scale(const std::vector<float>& similarity) {
  if (similarity.empty()) return {};
  std::vector<float> sample;
  // Sorting a thinned sample is enough for percentiles. A full map of 336 x 336 cells has 112896
  // values, so every fifth is taken, about 22600.
  const size_t step = std::max<size_t>(1, similarity.size() / 20000);
  for (size_t i = 0; i < similarity.size(); i += step) sample.push_back(similarity[i]);
  std::sort(sample.begin(), sample.end());
  auto at = [&](double q) { return sample[static_cast<size_t>(q * double(sample.size() - 1))]; };
  return {at(0.05), at(0.99)};
}

struct Frames {
  size_t count = 0;
  double seconds = 0;
  double duration = 1;
  // The frame heard at pixel p of a span of `size` pixels.
  size_t at(int p, int size) const {
    // Uses the middle of the pixel: with 672 pixels over 210 s and frames of 0.5 s, pixel 336
    // stands for 105.16 s, frame 210. Needs a positive frame length and at least one frame, which
    // callers check through count.
    const double t = (p + 0.5) / size * duration;
    const auto i = static_cast<size_t>(std::max(0.0, t / seconds));
    // The duration may reach past the last frame; pixels there repeat that frame.
    return std::min(i, count - 1);
  }
};

// The map is drawn in cells of at least two pixels, each the mean of the frames it covers:
// a long song then shows its form rather than frame-to-frame noise, and the picture stays
// small.
void draw_map(Canvas& c, const Layout& l, const chorus::Analysis& a, const Frames& f) {
  // Painted first so that an analysis without a usable matrix still leaves a plain dark square.
  c.fill(l.map_x, l.map_y, l.map_x + l.map_size, l.map_y + l.map_size, map_colour(0));
  // The matrix is read as count rows of count values, so any other size would send the index below
  // astray.
  if (f.count == 0 || a.similarity.size() != f.count * f.count) return;
  const size_t cells = std::min(f.count, static_cast<size_t>(l.map_size / 2));
  // Frames [first[k], first[k + 1]) make cell k.
  std::vector<size_t> first(cells + 1);
  for (size_t k = 0; k <= cells; ++k) {
    const int p = static_cast<int>(k * static_cast<size_t>(l.map_size) / cells);
    // The last boundary is one past the final frame. Frames::at never gives more than count - 1,
    // which would leave that frame out of the last cell.
    first[k] = k == cells ? f.count : f.at(p, l.map_size);
  }
  std::vector<float> mean(cells * cells, 0.0f);
  for (size_t r = 0; r < cells; ++r)
    for (size_t q = 0; q < cells; ++q) {
      double sum = 0;
      size_t n = 0;
      // Two neighbouring boundaries can fall on the same frame. Taking at least one frame per side
      // keeps n above zero for the mean, and stays in range because each cell starts at count - 1
      // or earlier.
      for (size_t i = first[r]; i < std::max(first[r + 1], first[r] + 1); ++i)
        for (size_t j = first[q]; j < std::max(first[q + 1], first[q] + 1); ++j, ++n)
          sum += a.similarity[i * f.count + j];
      mean[r * cells + q] = static_cast<float>(sum / double(n));
    }
  // The scale is taken from the averaged cells, not the raw frames, since averaging narrows the
  // range that is really drawn.
  const MapScale scale = map_scale(mean);
  for (int py = 0; py < l.map_size; ++py) {
    // Integer scaling from pixel to cell: with 336 cells, rows 0 and 1 show cell 0 and row 671
    // shows cell 335.
    const size_t r = static_cast<size_t>(py) * cells / static_cast<size_t>(l.map_size);
    for (int px = 0; px < l.map_size; ++px) {
      const size_t q = static_cast<size_t>(px) * cells / static_cast<size_t>(l.map_size);
      c.set(l.map_x + px, l.map_y + py, map_colour(scale.level(mean[r * cells + q])));
    }
  }
}

void draw_sections(Canvas& c, const Layout& l, const chorus::Analysis& a) {
  const double d = a.duration;
  // Each section is marked twice, in a strip under the map and in one to its left, because both
  // map axes are time.
  const int band_y = l.map_y + l.map_size + 4, band_x = l.map_x - 14;
  for (const auto& s : a.sections) {
    const Rgb colour = group_colour(s.group);
    const int x0 = l.x_of(s.start, d), x1 = l.x_of(s.end, d);
    const int y0 = l.y_of(s.start, d), y1 = l.y_of(s.end, d);
    // A one-pixel gap at each start keeps neighbouring sections of one group apart.
    c.fill(x0 + 1, band_y, x1, band_y + 10, colour);
    c.fill(band_x, y0 + 1, band_x + 10, y1, colour);
    // The same span on both axes makes a square on the diagonal. Sections without a group appear
    // in the strips only.
    if (s.group >= 0) c.outline(x0, y0, x1 + 1, y1 + 1, 2, colour);
  }
}

void draw_chorus(Canvas& c, const Layout& l, const chorus::Analysis& a) {
  const double d = a.duration;
  // The first entry is the chosen window itself and the rest are its returns, so a single entry
  // leaves nothing to outline. This runs before the test of chorus_start, so returns show even
  // when no chorus was chosen.
  if (a.chorus_occurrences.size() > 1) {
    const double window = a.chorus_occurrences.front();
    const int wx0 = l.x_of(window, d), wx1 = l.x_of(window + chorus::chorus_length, d);
    for (size_t k = 1; k < a.chorus_occurrences.size(); ++k) {
      const double o = a.chorus_occurrences[k];
      const int ox0 = l.x_of(o, d), ox1 = l.x_of(o + chorus::chorus_length, d);
      // Each return is outlined on both sides of the diagonal: here with the window across and the
      // return down, next with the two swapped.
      c.outline(wx0, l.y_of(o, d), wx1 + 1, l.y_of(o + chorus::chorus_length, d) + 1, 1,
                returns_colour);
      c.outline(ox0, l.y_of(window, d), ox1 + 1, l.y_of(window + chorus::chorus_length, d) + 1, 1,
                returns_colour);
    }
  }
  if (!a.chorus_start) return;
  // A chorus near the end of the song is cut at the song's end.
  const double start = *a.chorus_start, end = std::min(start + chorus::chorus_length, d);
  const int x0 = l.x_of(start, d), x1 = l.x_of(end, d);
  const int bottom = l.curve_y + l.curve_height;
  // The lines run from the top of the map to the foot of the curve panel, tying the chorus to the
  // loudness and score below it.
  for (int x : {x0, x1}) c.fill(x - 1, l.map_y, x + 1, bottom, chorus_colour);
  c.outline(x0 - 1, l.y_of(start, d) - 1, x1 + 1, l.y_of(end, d) + 1, 2, chorus_colour);
}

// The bottom of the loudness panel in dB; its top is 0. Quieter frames are drawn at the bottom.
constexpr double loudness_floor = -60;

void draw_curves(Canvas& c, const Layout& l, const chorus::Analysis& a, const Frames& f,
                 Writer& small) {
  const int top = l.curve_y, bottom = l.curve_y + l.curve_height;
  c.fill(l.map_x, top, l.map_x + l.map_size, bottom, {16, 16, 19});
  for (int db = -12; db > loudness_floor; db -= 12) {
    // Both numbers are negative, so the ratio is the share of the way down: -12 gives 0.2, or 30
    // of 150 pixels.
    const int y = top + static_cast<int>(std::lround(db / loudness_floor * l.curve_height));
    c.fill(l.map_x, y, l.map_x + l.map_size, y + 1, faint);
    small.write(c, std::to_string(db), l.map_x - 6, y - 7, Align::right);
  }
  small.write(c, "dB", l.map_x - 6, top - 2, Align::right);
  // The empty panel and its scale remain; Frames::at can't be used without frames.
  if (f.count == 0) return;
  auto loud_y = [&](size_t i) {
    // Frames beyond the end of the loudness list count as silent instead of being read out of
    // bounds.
    const double db = i < a.loudness.size() ? std::clamp<double>(a.loudness[i], loudness_floor, 0)
                                            : loudness_floor;
    // One pixel less than the height keeps the floor on the panel's last row.
    return top + static_cast<int>(std::lround(db / loudness_floor * (l.curve_height - 1)));
  };
  // The score can go below zero where a window is unlike a chorus; its range fills the panel.
  float score_min = 0, score_max = 0;
  // Both limits start at zero, so zero is within the range even when the scores are all of one
  // sign.
  for (float s : a.repeat_score) {
    score_min = std::min(score_min, s);
    score_max = std::max(score_max, s);
  }
  // With scores from -0.2 to 0.8, a score of 0 sits 28 pixels above the bottom row. A frame
  // without a score, or a range of nothing, lies on the bottom row. The eight pixels held back
  // keep the peak off the panel's top edge.
  auto score_y = [&](size_t i) {
    const double s = i < a.repeat_score.size() && score_max > score_min
                         ? (a.repeat_score[i] - score_min) / (score_max - score_min)
                         : 0;
    return bottom - 1 - static_cast<int>(std::lround(s * (l.curve_height - 8)));
  };
  // The filled columns are finished before any line is drawn, or later columns would cover parts
  // of the curves.
  for (int p = 0; p < l.map_size; ++p) {
    const size_t i = f.at(p, l.map_size);
    c.fill(l.map_x + p, loud_y(i), l.map_x + p + 1, bottom, loudness_fill);
  }
  // Starts at 1 because each segment joins a pixel to the one before it.
  for (int p = 1; p < l.map_size; ++p) {
    const size_t i = f.at(p, l.map_size), h = f.at(p - 1, l.map_size);
    c.line(l.map_x + p - 1, loud_y(h), l.map_x + p, loud_y(i), loudness_line);
    if (score_max > 0) c.line(l.map_x + p - 1, score_y(h), l.map_x + p, score_y(i), score_colour);
  }
}

void draw_axes(Canvas& c, const Layout& l, double duration, Writer& small) {
  const double step = tick_step(duration);
  const int axis_y = l.curve_y + l.curve_height;
  // The small slack keeps the final tick when the duration falls a hair short of a whole step.
  for (double t = 0; t <= duration + 1e-9; t += step) {
    const int x = l.x_of(t, duration), y = l.y_of(t, duration);
    c.fill(x, axis_y, x + 1, axis_y + 5, ink);
    small.write(c, tick_text(t), x, axis_y + 8, Align::center);
    c.fill(l.map_x - 20, y, l.map_x - 16, y + 1, ink);
    small.write(c, tick_text(t), l.map_x - 22, y - 7, Align::right);
  }
}

// Patterns may use up to four values, all floating-point conversions such as %.2f; values the
// pattern doesn't use are ignored. Results over 199 characters are cut.
std::string format(const char* pattern, double a, double b = 0, double c = 0, double d = 0) {
  char text[200];
  std::snprintf(text, sizeof text, pattern, a, b, c, d);
  return text;
}

void draw_legend(Canvas& c, const Layout& l, const chorus::Analysis& a, Writer& text) {
  const int x = l.legend_x, swatch = 12, indent = x + swatch + 6;
  int y = l.map_y;
  y = text.write(c,
                 "Repetition map: bright where the two times sound alike. A chorus "
                 "shows as bright lines beside the diagonal.",
                 x, y) +
      14;
  y = text.write(c, "Sections by group:", x, y) + 6;
  // The chosen group first, then the others from the best score down, as the finder ranks them.
  std::vector<const chorus::Group*> ranked;
  // The list holds pointers into the analysis, so ranking leaves its own order alone.
  for (const auto& g : a.groups) ranked.push_back(&g);
  std::stable_sort(ranked.begin(), ranked.end(), [&](const auto* p, const auto* q) {
    const bool pc = p->id == a.chorus_group, qc = q->id == a.chorus_group;
    // When just one of the two is the chorus group it wins whatever the scores; otherwise the
    // higher score goes first, and equal scores keep the analysis's order.
    return pc != qc ? pc : p->score > q->score;
  });
  // Limits the list's height. Ten groups give seven lines and "and 3 more groups"; the chorus
  // group is sorted first, so it is not among those left out.
  constexpr size_t most = 7;
  for (size_t k = 0; k < ranked.size() && k < most; ++k) {
    const auto& g = *ranked[k];
    c.fill(x, y + 3, x + swatch, y + 3 + swatch, group_colour(g.id));
    std::string line =
        count_text(g.count, "time", "times") +
        format(", score %.2f, alike %.2f, contrast %.2f", g.score, g.similarity, g.contrast) +
        format(", %.1f dB", g.loudness);
    if (g.id == a.chorus_group) line += " (the chorus group)";
    if (!g.qualifies) line += " (does not qualify)";
    y = text.write(c, line, indent, y) + 6;
  }
  if (a.groups.size() > most)
    y = text.write(c,
                   "and " + count_text(static_cast<long long>(a.groups.size() - most), "more group",
                                       "more groups"),
                   indent, y) +
        6;
  c.fill(x, y + 3, x + swatch, y + 3 + swatch, ungrouped);
  y = text.write(c, "repeats nothing", indent, y) + 14;
  c.fill(x, y + 3, x + swatch, y + 3 + swatch, {chorus_colour.r, chorus_colour.g, chorus_colour.b});
  y = text.write(c, format("the chorus chosen: %.0f s from its start", chorus::chorus_length),
                 indent, y) +
      6;
  c.fill(x, y + 3, x + swatch, y + 3 + swatch, returns_colour);
  y = text.write(c, "where the chosen window comes back", indent, y) + 14;
  // No beat line is written unless a beat period was found. The new y isn't kept, as the next
  // entries start from a fixed height.
  if (a.beat.period > 0)
    text.write(c, format("beat %.0f bpm, clarity %.2f", a.beat.bpm(), a.beat.clarity), x, y);

  // Jumps down to the curve panel so that its two keys stand beside the curves they explain.
  y = l.curve_y;
  c.fill(x, y + 3, x + swatch, y + 3 + swatch, loudness_line);
  y = text.write(c, "loudness", indent, y) + 6;
  c.fill(x, y + 3, x + swatch, y + 3 + swatch, score_colour);
  text.write(c, "window score: how chorus-like the stretch from there is", indent, y);
}

// A long file name cut to `most` characters (not bytes), so that the title keeps to one line.
std::string why_text(const chorus::Analysis& a) {
  // Must come first: front() below needs at least one occurrence.
  if (a.chorus_occurrences.empty()) return "no window of the song comes back";
  std::string s = "window at " + clock_text(a.chorus_occurrences.front()) + " comes back at";
  for (size_t k = 1; k < a.chorus_occurrences.size(); ++k)
    s += (k > 1 ? ", " : " ") + clock_text(a.chorus_occurrences[k]);
  s += format(" (alike %.2f, contrast %.2f)", a.chorus_match, a.chorus_contrast);
  if (a.chorus_start) {
    // Each phrase ends just before a time, which the chorus_edge appended after the switch
    // supplies, as in "; first chorus at 0:37.5".
    switch (a.chorus_place) {
      case chorus::ChorusPlace::plateau:
        s += "; score plateau from ";
        break;
      case chorus::ChorusPlace::first_occurrence:
        s += "; first chorus at ";
        break;
      case chorus::ChorusPlace::faithful_plateau:
        s += "; faithful plateau from ";
        break;
      case chorus::ChorusPlace::faithful_return:
        s += "; faithful return at ";
        break;
      case chorus::ChorusPlace::refrain:
        s += "; the strophe comes back whole, refrain at ";
        break;
    }
    s += clock_text(a.chorus_edge);
    // Other entry kinds add nothing to the sentence.
    if (a.chorus_entry == chorus::ChorusEntry::rise_in_level) s += ", start on the rise in level";
    if (a.chorus_entry == chorus::ChorusEntry::lift_in_sound) s += ", start on the lift in sound";
  }
  return s;
}

}  // namespace

int Layout::x_of(double seconds, double duration) const {
  if (duration <= 0) return map_x;
  // Times outside the song land on the map's edges. 50 s of 200 s gives 0.25, or 168 pixels, so
  // column 232; the song's end gives map_x + map_size, one past the last map column.
  const double t = std::clamp(seconds / duration, 0.0, 1.0);
  return map_x + static_cast<int>(std::lround(t * map_size));
}

int Layout::y_of(double seconds, double duration) const {
  // Derived from x_of so that both axes round alike and equal times stay exactly on the diagonal.
  return x_of(seconds, duration) - map_x + map_y;
}

std::string clock_text(double seconds) {
  // Counts in whole tenths before splitting, so 59.96 s becomes 600 tenths and reads 1:00.0.
  // Negative times read 0:00.0.
  const long tenths = std::lround(std::max(seconds, 0.0) * 10);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths % 600 / 10, tenths % 10);
  return text;
}

std::string answer_text(const chorus::Analysis& a) {
  return a.chorus_start ? "chorus at " + clock_text(*a.chorus_start) : "no chorus";
}

std::string default_font_file() {
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"}) {
    // With an error code, a path that can't be examined counts as absent instead of throwing.
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return path;
  }
  return "";
}

Canvas draw_plot(const chorus::Analysis& a, const std::string& name, const std::string& font_file) {
  const Layout l;
  Canvas c(l.width, l.height, background);
  // The legend's writer wraps at 236 pixels, the space right of legend_x less a margin; the others
  // may use the full width.
  Writer title(font_file, 19, l.width), text(font_file, 13, l.width - l.legend_x - 8),
      line(font_file, 13, l.width), small(font_file, 11, l.width);
  Frames f;
  f.count = a.chroma.size();
  f.seconds = a.frame_seconds;
  // Frames and the axes divide by this, so a song without a duration is treated as one second
  // long.
  f.duration = a.duration > 0 ? a.duration : 1;
  // Without a frame length no pixel can be matched to a frame; a count of zero makes the map and
  // the curves stop at their empty backgrounds.
  if (f.seconds <= 0) f.count = 0;

  // The song's name is cut to leave room for the answer on the line.
  const std::string answer = "  \u2014  " + answer_text(a);
  const int title_x = l.map_x - 40, room = l.width - 2 * title_x - title.width(answer);
  // Only the name is shortened; the answer is added after the cut and so stays whole.
  title.write(c,
              fit_text(name, room, [&](const std::string& s) { return title.width(s); }) + answer,
              title_x, 12);
  line.write(c, why_text(a), l.map_x - 40, 44);
  draw_map(c, l, a, f);
  draw_sections(c, l, a);
  draw_curves(c, l, a, f, small);
  draw_chorus(c, l, a);
  draw_axes(c, l, f.duration, small);
  draw_legend(c, l, a, text);
  return c;
}

}  // namespace recap::plot
