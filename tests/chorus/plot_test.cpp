// The picture of what the finder saw: where the chosen chorus, the groups and the time axis
// fall, pieces without a chorus or without sound, and chorus-find --plot writing it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "bench/chorus/song.hpp"
#include "bench/chorus/synth.hpp"
#include "platform/chorus/chorus.hpp"
#include "tests/support/support.hpp"
#include "tools/plot/plot.hpp"

namespace recap::plot {
namespace {

constexpr int rate = 11025;

bench::Song verse_chorus_song() {
  bench::SongOptions o;
  o.rate = rate;
  o.seed = 3;
  o.bpm = 120;
  o.form = {{"verse", 8}, {"chorus", 8}, {"verse", 8}, {"chorus", 8}, {"chorus", 8}};
  return bench::make_song(o);
}

chorus::Analysis analysis_of(const bench::Song& s) {
  return chorus::analyze(chorus::Sound{s.samples, s.rate});
}

// The rows of column x, from y0 to y1, that have colour c.
int rows_with(const Canvas& c, int x, int y0, int y1, Rgb colour) {
  int n = 0;
  for (int y = y0; y < y1; ++y) n += c.at(x, y) == colour;
  return n;
}

int pixels_with(const Canvas& c, int x0, int y0, int x1, int y1, Rgb colour) {
  int n = 0;
  for (int x = x0; x < x1; ++x) n += rows_with(c, x, y0, y1, colour);
  return n;
}

TEST(PlotText, ClockTimesRoundToTenthsAcrossMinutes) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{0, "0:00.0"},   {37.5, "0:37.5"},    {59.96, "1:00.0"},
               {185, "3:05.0"}, {600.04, "10:00.0"}, {-1, "0:00.0"}};
  for (const auto& c : cases) EXPECT_EQ(clock_text(c.seconds), c.text) << c.seconds;
  chorus::Analysis a;
  EXPECT_EQ(answer_text(a), "no chorus");
  a.chorus_start = 37.46;
  EXPECT_EQ(answer_text(a), "chorus at 0:37.5");
}

TEST(PlotLayout, TimesMapToTheSameColumnsAndRowsOnBothAxes) {
  const Layout l;
  EXPECT_EQ(l.x_of(0, 100), l.map_x);
  EXPECT_EQ(l.x_of(100, 100), l.map_x + l.map_size);
  EXPECT_EQ(l.x_of(50, 100), l.map_x + l.map_size / 2);
  EXPECT_EQ(l.x_of(-5, 100), l.map_x);
  EXPECT_EQ(l.x_of(500, 100), l.map_x + l.map_size);
  EXPECT_EQ(l.y_of(25, 100) - l.map_y, l.x_of(25, 100) - l.map_x);
  EXPECT_EQ(l.x_of(3, 0), l.map_x);
  // The map, the curves and the legend fit side by side and one above the other.
  EXPECT_LE(l.map_x + l.map_size, l.legend_x);
  EXPECT_LE(l.map_y + l.map_size, l.curve_y);
  EXPECT_LT(l.curve_y + l.curve_height, l.height);
}

TEST(Plot, MarksTheChosenChorusAndTheGroupsWhereTheyAre) {
  const auto song = verse_chorus_song();
  const auto a = analysis_of(song);
  ASSERT_TRUE(a.chorus_start) << "the finder should hear this song's chorus";
  const auto c = draw_plot(a, "song.wav", default_font_file());
  const Layout l;
  ASSERT_EQ(c.width(), l.width);
  ASSERT_EQ(c.height(), l.height);

  const double start = *a.chorus_start, d = a.duration;
  const int bottom = l.curve_y + l.curve_height;
  // Lines at the start and 15 s later run down the map and the curves.
  for (double t : {start, start + chorus::chorus_length}) {
    const int x = l.x_of(t, d);
    EXPECT_GT(rows_with(c, x, l.map_y, l.map_y + l.map_size, chorus_colour), l.map_size * 9 / 10)
        << "no line at " << t << " s";
    EXPECT_EQ(rows_with(c, x, l.curve_y, bottom, chorus_colour), l.curve_height) << t;
  }
  // Nowhere else: the columns well away from the chosen stretch have none of its colour.
  for (int x = l.map_x; x < l.map_x + l.map_size; ++x) {
    const int from_start = std::abs(x - l.x_of(start, d)),
              from_end = std::abs(x - l.x_of(start + chorus::chorus_length, d));
    const bool inside = x >= l.x_of(start, d) && x <= l.x_of(start + chorus::chorus_length, d);
    if (from_start > 3 && from_end > 3 && !inside) {
      ASSERT_EQ(rows_with(c, x, l.map_y, bottom, chorus_colour), 0) << "column " << x;
    }
  }

  // The band under the map shows each section in its group's colour: members of one group
  // alike, other groups and ungrouped sections different.
  const int band_y = l.map_y + l.map_size + 8;
  auto band = [&](const chorus::Section& s) {
    return c.at(l.x_of((s.start + s.end) / 2, d), band_y);
  };
  ASSERT_FALSE(a.sections.empty());
  for (const auto& s : a.sections) {
    EXPECT_NE(band(s), Rgb{}) << s.start;
    for (const auto& t : a.sections) {
      if (s.group == t.group) {
        EXPECT_EQ(band(s), band(t)) << s.start << " " << t.start;
      } else {
        EXPECT_NE(band(s), band(t)) << s.start << " " << t.start;
      }
    }
    // The same colours run down the band left of the map.
    EXPECT_EQ(c.at(l.map_x - 9, l.y_of((s.start + s.end) / 2, d)), band(s)) << s.start;
  }

  // The map is brighter where the song repeats itself than across different parts: the
  // chosen window against its first return versus against the verse before it.
  ASSERT_GE(a.chorus_occurrences.size(), 2u);
  auto brightness = [&](double tx, double ty) {
    long sum = 0;
    for (int dy = 4; dy < 20; ++dy)
      for (int dx = 4; dx < 20; ++dx) {
        const Rgb p = c.at(l.x_of(tx, d) + dx, l.y_of(ty, d) + dy);
        sum += p.r + p.g + p.b;
      }
    return sum;
  };
  const double window = a.chorus_occurrences[0], back = a.chorus_occurrences[1];
  EXPECT_GT(brightness(window, back), brightness(window, 2.0));
}

TEST(Plot, DrawsSilenceAndNoSoundWithoutAChorusMark) {
  bench::SongOptions o;
  o.kind = bench::SongKind::silence;
  o.rate = rate;
  o.seconds = 12;
  const auto silent = analysis_of(bench::make_song(o));
  const chorus::Analysis nothing;
  const Layout l;
  for (const auto* a : {&silent, &nothing}) {
    const auto c = draw_plot(*a, "quiet.wav", default_font_file());
    ASSERT_EQ(c.width(), l.width);
    ASSERT_EQ(c.height(), l.height);
    EXPECT_EQ(pixels_with(c, 0, 0, c.width(), c.height(), chorus_colour) -
                  pixels_with(c, l.legend_x, 0, c.width(), c.height(), chorus_colour),
              0);
  }
}

TEST(Plot, WithoutAFontDrawsNoText) {
  const chorus::Analysis a;
  const Layout l;
  const auto plain = draw_plot(a, "song.wav", "");
  const Rgb background = plain.at(0, 0);
  EXPECT_EQ(pixels_with(plain, 0, 0, l.width, l.map_y - 4, background), l.width * (l.map_y - 4));
  if (default_font_file().empty()) GTEST_SKIP() << "no font file to draw the title with";
  const auto titled = draw_plot(a, "song.wav", default_font_file());
  EXPECT_LT(pixels_with(titled, 0, 0, l.width, l.map_y - 4, background), l.width * (l.map_y - 4));
}

TEST(Plot, CurvesKeepToTheirPanelWhateverTheirRange) {
  // A made-up analysis whose window score goes well below zero and whose loudness goes
  // below the panel's floor and above full scale.
  chorus::Analysis a;
  a.duration = 10;
  a.frame_seconds = 0.5;
  a.chroma.resize(20);
  a.similarity.assign(400, 0.5f);
  for (int i = 0; i < 20; ++i) {
    a.loudness.push_back(i % 2 ? -200.0f : 6.0f);
    a.repeat_score.push_back(i < 10 ? -50.0f : 3.0f);
  }
  const auto c = draw_plot(a, "made-up.wav", "");
  const Layout l;
  const Rgb score{245, 245, 245};
  const int bottom = l.curve_y + l.curve_height;
  EXPECT_GT(pixels_with(c, l.map_x, l.curve_y, l.map_x + l.map_size, bottom, score), 0);
  // Left of the legend (which shows the colour too), only inside the panel.
  EXPECT_EQ(pixels_with(c, 0, 0, l.legend_x, c.height(), score),
            pixels_with(c, l.map_x, l.curve_y, l.map_x + l.map_size, bottom, score));
  // The low score sits at the panel's foot, the high one near its top.
  EXPECT_EQ(c.at(l.x_of(2, a.duration), bottom - 1), score);
  EXPECT_GT(rows_with(c, l.x_of(8, a.duration), l.curve_y, l.curve_y + 12, score), 0);
}

// Width and height from a PNG file's header.
std::pair<int, int> png_size(const std::string& bytes) {
  auto be32 = [&](size_t at) {
    return int(std::uint8_t(bytes[at])) << 24 | int(std::uint8_t(bytes[at + 1])) << 16 |
           int(std::uint8_t(bytes[at + 2])) << 8 | int(std::uint8_t(bytes[at + 3]));
  };
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  return {be32(16), be32(20)};
}

TEST(ChorusFindPlot, WritesThePictureAndStillPrintsTheAnswer) {
  test::TempDir dir;
  bench::write_wav((dir / "song.wav").string(), verse_chorus_song().samples, rate);
  bench::SongOptions o;
  o.kind = bench::SongKind::silence;
  o.rate = rate;
  o.seconds = 8;
  bench::write_wav((dir / "quiet.wav").string(), bench::make_song(o).samples, rate);
  const auto tool = (test::bin_dir() / "chorus-find").string();
  const Layout l;

  const auto plain = test::run({tool, "song.wav"}, dir.path());
  const auto plotted = test::run({tool, "--plot", "map.png", "song.wav"}, dir.path());
  ASSERT_EQ(plotted.status, 0) << plotted.err;
  EXPECT_EQ(plotted.out, plain.out);
  const auto png = test::read_file(dir / "map.png");
  EXPECT_EQ(png_size(png), std::make_pair(l.width, l.height));
  EXPECT_LT(png.size(), 300u * 1024);

  // Decoded again, the line at the printed start is in the picture the file holds.
  test::sh("ffmpeg -loglevel error -y -i " + test::shell_quote((dir / "map.png").string()) +
           " -f rawvideo -pix_fmt rgb24 " + test::shell_quote((dir / "map.rgb").string()));
  const auto rgb = test::read_file(dir / "map.rgb");
  ASSERT_EQ(rgb.size(), size_t(l.width) * l.height * 3);
  const double duration = verse_chorus_song().duration();
  const int x = l.x_of(std::stod(plotted.out), duration), y = l.curve_y + l.curve_height / 2;
  const auto* p = reinterpret_cast<const std::uint8_t*>(&rgb[(size_t(y) * l.width + x) * 3]);
  EXPECT_EQ((Rgb{p[0], p[1], p[2]}), chorus_colour);

  const auto quiet = test::run({tool, "--plot=quiet.png", "quiet.wav"}, dir.path());
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "none\n");
  EXPECT_EQ(png_size(test::read_file(dir / "quiet.png")), std::make_pair(l.width, l.height));
}

TEST(ChorusFindPlot, ReportsAPictureItCannotWriteOrAMissingName) {
  test::TempDir dir;
  bench::SongOptions o;
  o.kind = bench::SongKind::silence;
  o.rate = rate;
  o.seconds = 4;
  bench::write_wav((dir / "quiet.wav").string(), bench::make_song(o).samples, rate);
  const auto tool = (test::bin_dir() / "chorus-find").string();

  const auto unwritable =
      test::run({tool, "--plot", "no/such/folder/map.png", "quiet.wav"}, dir.path());
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.out, "");
  EXPECT_EQ(unwritable.err.rfind("MediaError: ", 0), 0u) << unwritable.err;
  EXPECT_NE(unwritable.err.find("no/such/folder/map.png"), std::string::npos) << unwritable.err;

  for (const auto& args :
       {std::vector<std::string>{tool, "quiet.wav", "--plot"},
        std::vector<std::string>{tool, "--plot", "a.png", "--plot", "b.png", "quiet.wav"},
        std::vector<std::string>{tool, "--plots", "a.png", "quiet.wav"}}) {
    const auto r = test::run(args, dir.path());
    EXPECT_EQ(r.status, 1) << args[1];
    EXPECT_NE(r.err.find("usage: chorus-find"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace recap::plot
