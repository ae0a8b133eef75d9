// recap-timeline [OUT.png]: the plan of the recap that `recap` would make in this folder,
// without rendering it. Reads options.yaml and the spreadsheet, and makes the recap's
// composition, as recap does; prints one line per clip and subtitle entry, and
// draws the timeline as a picture: a bar per clip at its offset, the one-second overlaps,
// the fades, the intro image, the intro title and the subtitle entries.
// recap-timeline --chapters: the recap's chapters alone, as a video's description lists
// them, and nothing drawn.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "app/compose.hpp"
#include "app/console.hpp"
#include "app/project.hpp"
#include "composition/chapters.hpp"
#include "config/option_table.hpp"
#include "config/options.hpp"
#include "platform/error.hpp"
#include "platform/media/io/png.hpp"
#include "platform/media/text/text.hpp"
#include "platform/wording.hpp"
#include "tools/plot/fit.hpp"

namespace {

namespace fs = std::filesystem;
using recap::media::Clip;
using recap::media::EffectKind;
using recap::media::Rgba;

constexpr const char* usage =
    "usage: recap-timeline [OUT.png]\n"
    "       recap-timeline --chapters | --help | --version\n";

constexpr const char* help_text =
    "\n"
    "Run in a project folder: reads options.yaml and the spreadsheet as recap does, cuts the\n"
    "clips (finding choruses where the rows ask for it) and shows where each clip, crossfade,\n"
    "fade and subtitle falls in the recap, without rendering anything. Prints the plan and\n"
    "draws it into OUT.png (recap-timeline.png when not given).\n"
    "\n"
    "With --chapters, prints only the recap's chapters, one line each as a video's\n"
    "description lists them (\"1:23 Title\"), and says so when video sites would not take\n"
    "them as chapters.\n"
    "\n"
    "Arguments:\n"
    "  OUT.png      where the picture of the plan is drawn (recap-timeline.png when not given)\n"
    "  --chapters   print the chapters alone, and draw nothing\n"
    "  --help, -h   show this text\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 when the plan was made, 1 when an error ended the run or an argument is\n"
    "wrong. Read more in man recap-timeline.\n";

// The stages' lines on `out` (standard error with --chapters, so that standard output holds
// only the list). The tool never waits at a prompt: there is nothing to answer, and it may
// run without a terminal; what failed is reported and it exits 1.
class ToolConsole : public recap::Console {
 public:
  explicit ToolConsole(std::ostream& out) : out_(out) {}
  void line(const std::string& text) override { out_ << text << std::endl; }
  void prompt(const std::string&) override {}
  std::optional<std::string> read_line() override { return std::string(); }

 private:
  std::ostream& out_;
};

// What the figure shows, in recap seconds.
struct Span {
  double start = 0, end = 0;
  std::string label, detail;
};

struct Plan {
  double duration = 0;
  double padding = 0;  // the length of each crossfade and fade
  std::vector<Span> clips;
  std::vector<bool> clip_fades_in_from_black, clip_fades_out_to_black;
  std::vector<Span> intro_images, intro_titles, subtitles;
  std::vector<recap::media::Chapter> chapters;
  std::string output_file, font_file;
};

std::string clock(double seconds) {
  const double t = std::max(0.0, seconds);
  const int minutes = static_cast<int>(t / 60);
  char text[32];
  std::snprintf(text, sizeof text, "%d:%04.1f", minutes, t - 60.0 * minutes);
  return text;
}

std::string one_line(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string(" / ") : std::string(1, c);
  return out;
}

bool has_effect(const Clip& c, EffectKind kind) {
  const auto& e = c.effects();
  return std::any_of(e.begin(), e.end(), [&](const auto& x) { return x.kind == kind; });
}

// The recap's own composition, made as recap makes it; everything but rendering.
Plan make_plan(recap::Console& console) {
  recap::app::check_project_folder();
  const recap::config::RecapOptions options = recap::config::recap_options_from(
      recap::config::read_yaml("options.yaml", recap::config::schema_path()));
  const recap::app::RecapComposition recap = recap::app::compose_recap(options, console);

  Plan plan;
  plan.padding = recap.custom_padding;
  plan.duration = recap.video.duration();
  plan.chapters = recap.chapters;
  plan.output_file = options.output_file;
  plan.font_file = options.sub_font_file;
  for (size_t i = 0; i < recap.faded_clips.size(); ++i) {
    const Clip& source = recap.video_clips[i];
    const Clip& faded = recap.faded_clips[i];
    const auto size = source.size();
    plan.clips.push_back(
        {faded.start(), faded.end(),
         std::to_string(i + 1) + ". " + fs::path(source.source().path).filename().string(),
         clock(source.cut_start()) + " to " + clock(source.cut_end()) + " of the video, " +
             std::to_string(size.width) + "x" + std::to_string(size.height)});
    plan.clip_fades_in_from_black.push_back(has_effect(faded, EffectKind::fade_in));
    plan.clip_fades_out_to_black.push_back(has_effect(faded, EffectKind::fade_out));
    // The intro image is the picture laid over the clip, above the clip's own layer.
    const auto& layers = faded.layers();
    for (size_t k = 2; k < layers.size(); ++k)
      if (layers[k].kind() == Clip::Kind::image)
        plan.intro_images.push_back({faded.start() + layers[k].start(),
                                     faded.start() + layers[k].end(),
                                     "intro image " + layers[k].image_path(), ""});
  }
  for (size_t t = 0; t < recap.subtitles.size(); ++t)
    for (const auto& entry : recap.subtitles[t].entries())
      (static_cast<int>(t) < recap.start_sub_idx ? plan.intro_titles : plan.subtitles)
          .push_back({static_cast<double>(entry.start), static_cast<double>(entry.end),
                      one_line(entry.text), ""});
  return plan;
}

void print_plan(const Plan& plan) {
  std::printf(
      "%s: %s long, %s\n", plan.output_file.c_str(), clock(plan.duration).c_str(),
      recap::count_text(static_cast<long long>(plan.clips.size()), "clip", "clips").c_str());
  for (const Span& c : plan.clips)
    std::printf("  clip      %7s - %7s  %s (%s)\n", clock(c.start).c_str(), clock(c.end).c_str(),
                c.label.c_str(), c.detail.c_str());
  for (const auto* list : {&plan.intro_images, &plan.intro_titles, &plan.subtitles})
    for (const Span& s : *list)
      std::printf("  %-9s %7s - %7s  %s\n",
                  list == &plan.intro_images   ? "image"
                  : list == &plan.intro_titles ? "title"
                                               : "subtitle",
                  clock(s.start).c_str(), clock(s.end).c_str(), s.label.c_str());
}

// An RGB picture drawn on with straight-alpha colours.
class Canvas {
 public:
  Canvas(int width, int height, Rgba paper)
      : width_(width), height_(height), rgb_(static_cast<size_t>(width * height) * 3) {
    fill(0, 0, width, height, paper);
  }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<std::uint8_t>& rgb() const { return rgb_; }

  void blend(int x, int y, Rgba c, double coverage = 1) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const double a = std::clamp(coverage * c.a / 255.0, 0.0, 1.0);
    std::uint8_t* p = &rgb_[(static_cast<size_t>(y) * width_ + x) * 3];
    const std::uint8_t src[3] = {c.r, c.g, c.b};
    for (int k = 0; k < 3; ++k)
      p[k] = static_cast<std::uint8_t>(std::lround(p[k] + (src[k] - p[k]) * a));
  }
  void fill(int x0, int y0, int x1, int y1, Rgba c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) blend(x, y, c);
  }
  void frame(int x0, int y0, int x1, int y1, Rgba c) {
    fill(x0, y0, x1, y0 + 1, c);
    fill(x0, y1 - 1, x1, y1, c);
    fill(x0, y0, x0 + 1, y1, c);
    fill(x1 - 1, y0, x1, y1, c);
  }
  // A premultiplied text picture with its top-left at (x, y), kept inside [clip_x0, clip_x1).
  void draw(const recap::media::TextImage& t, int x, int y, int clip_x0, int clip_x1) {
    for (int j = 0; j < t.height; ++j)
      for (int i = 0; i < t.width; ++i) {
        const int px = x + i, py = y + j;
        if (px < clip_x0 || px >= clip_x1 || px < 0 || py < 0 || px >= width_ || py >= height_)
          continue;
        const std::uint8_t* s = &t.rgba[(static_cast<size_t>(j) * t.width + i) * 4];
        const double a = s[3] / 255.0;
        std::uint8_t* p = &rgb_[(static_cast<size_t>(py) * width_ + px) * 3];
        for (int k = 0; k < 3; ++k)
          p[k] = static_cast<std::uint8_t>(std::lround(s[k] + p[k] * (1 - a)));
      }
  }

 private:
  int width_, height_;
  std::vector<std::uint8_t> rgb_;
};

// Labels in one size and colour, written with the project's subtitle font so that the
// captions' own scripts show.
class Labels {
 public:
  Labels(const std::string& font_file, double size, Rgba colour)
      : renderer_(style(font_file, size, colour), {8000, 1080},
                  {recap::media::HPos::left, recap::media::VPos::top}),
        reference_(renderer_.render("Hg")) {}
  // Text whose line is centred on `mid_y`, starting at `x` and ending by `clip_x1`: cut
  // between two letters, with an ellipsis, where it is longer.
  void draw(Canvas& canvas, const std::string& text, int x, int mid_y, int clip_x1) {
    const std::string shown =
        recap::plot::fit_text(text, clip_x1 - x, [&](const std::string& s) { return width(s); });
    if (shown.empty()) return;
    const auto t = renderer_.render(shown);
    if (t.empty()) return;
    const int top = mid_y - reference_.height / 2 + (t.y - reference_.y);
    canvas.draw(t, x + t.x - reference_.x, top, x, clip_x1);
  }
  int width(const std::string& text) {
    const auto t = renderer_.render(text);
    return t.empty() ? 0 : t.x - reference_.x + t.width;
  }

 private:
  static recap::media::TextStyle style(const std::string& font_file, double size, Rgba colour) {
    recap::media::TextStyle s;
    s.font_file = font_file;
    s.font_size = size;
    s.fill = colour;
    s.outline = colour;
    s.outline_width = 0;
    return s;
  }
  recap::media::TextRenderer renderer_;
  recap::media::TextImage reference_;
};

constexpr Rgba paper{250, 250, 247, 255}, ink{34, 34, 40, 255}, faint{120, 120, 128, 255},
    grid{215, 215, 210, 255}, overlap{90, 90, 110, 70}, black{0, 0, 0, 255};
constexpr Rgba clip_colours[] = {{116, 169, 207, 255}, {161, 217, 155, 255}, {253, 174, 107, 255},
                                 {188, 189, 220, 255}, {250, 159, 181, 255}, {199, 233, 180, 255}};
constexpr Rgba image_colour{255, 221, 120, 255}, title_colour{240, 200, 90, 255},
    subtitle_colour{205, 205, 205, 255};

// A tick step that gives about ten ticks.
double tick_step(double duration) {
  for (double s : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0})
    if (duration / s <= 14) return s;
  return 1200;
}

void draw_plan(const Plan& p, const std::string& out) {
  const int width = 1600, margin = 24, lane = 46, gap = 8;
  const int axis_y = 64, first_lane = axis_y + 34;
  const int text_lanes = (p.intro_images.empty() ? 0 : 1) + (p.intro_titles.empty() ? 0 : 1) +
                         (p.subtitles.empty() ? 0 : 1);
  const int clips_bottom = first_lane + static_cast<int>(p.clips.size()) * (lane + gap);
  const int text_bottom = clips_bottom + 10 + text_lanes * (lane / 2 + 2 * gap + 6);
  const int height = text_bottom + 44;
  Canvas canvas(width, height, paper);
  Labels big(p.font_file, 26, ink), label(p.font_file, 17, ink), small(p.font_file, 14, faint),
      detail(p.font_file, 14, Rgba{58, 58, 66, 255});

  const double scale = (width - 2 * margin) / std::max(p.duration, 1.0);
  auto x_of = [&](double t) { return margin + static_cast<int>(std::lround(t * scale)); };

  big.draw(canvas,
           p.output_file + ": " + clock(p.duration) + " long, " +
               recap::count_text(static_cast<long long>(p.clips.size()), "clip", "clips"),
           margin, 28, width - margin);
  const double step = tick_step(p.duration);
  for (double t = 0; t <= p.duration + 1e-9; t += step) {
    const int x = x_of(t);
    canvas.fill(x, axis_y + 20, x + 1, text_bottom, grid);
    const std::string text = clock(t).substr(0, clock(t).size() - 2);
    small.draw(canvas, text, x - small.width(text) / 2, axis_y + 8, width);
  }
  canvas.fill(margin, axis_y + 20, x_of(p.duration) + 1, axis_y + 21, faint);

  for (size_t i = 0; i < p.clips.size(); ++i) {
    const Span& c = p.clips[i];
    const int y0 = first_lane + static_cast<int>(i) * (lane + gap), y1 = y0 + lane;
    const int x0 = x_of(c.start), x1 = x_of(c.end);
    const Rgba colour = clip_colours[i % std::size(clip_colours)];
    // Each column as the picture shows it: rising over the clip before, or from black, and
    // falling to black at the very end.
    for (int x = x0; x < x1; ++x) {
      const double t = (x - margin + 0.5) / scale;
      const double in = std::clamp((t - c.start) / p.padding, 0.0, 1.0);
      const double out = std::clamp((c.end - t) / p.padding, 0.0, 1.0);
      Rgba col = colour;
      if (!p.clip_fades_in_from_black[i]) col.a = static_cast<std::uint8_t>(std::lround(255 * in));
      canvas.fill(x, y0, x + 1, y1, col);
      double dark = 0;
      if (p.clip_fades_in_from_black[i]) dark = std::max(dark, 1 - in);
      if (p.clip_fades_out_to_black[i]) dark = std::max(dark, 1 - out);
      if (dark > 0)
        canvas.fill(
            x, y0, x + 1, y1,
            Rgba{black.r, black.g, black.b, static_cast<std::uint8_t>(std::lround(200 * dark))});
    }
    canvas.frame(x0, y0, x1, y1, faint);
    // Labels where the clip is on screen alone, clear of the fades.
    const int text_x = x_of(c.start + p.padding) + 6;
    label.draw(canvas, c.label, text_x, y0 + lane / 3, x1 - 4);
    detail.draw(canvas, c.detail, text_x, y0 + 2 * lane / 3 + 3, x1 - 4);
    if (i > 0) {
      // The overlap with the clip before: both are on screen, crossfading.
      const int ox0 = x0, ox1 = x_of(p.clips[i - 1].end);
      canvas.fill(ox0, y0 - lane - gap, ox1, y1, overlap);
    }
  }

  int y = clips_bottom + 10;
  auto text_lane = [&](const std::vector<Span>& spans, const char* name, Rgba colour) {
    if (spans.empty()) return;
    small.draw(canvas, name, margin, y + 6, width);
    const int y0 = y + 14, y1 = y0 + lane / 2 + 6;
    for (const Span& s : spans) {
      const int x0 = x_of(s.start), x1 = std::max(x0 + 2, x_of(s.end));
      canvas.fill(x0, y0, x1, y1, colour);
      canvas.frame(x0, y0, x1, y1, faint);
      label.draw(canvas, s.label, x0 + 6, (y0 + y1) / 2, x1 - 4);
    }
    y = y1 + gap;
  };
  text_lane(p.intro_images, "intro image", image_colour);
  text_lane(p.intro_titles, "intro title", title_colour);
  text_lane(p.subtitles, "subtitles", subtitle_colour);

  // The key.
  int kx = margin;
  const int ky = height - 24;
  auto key = [&](Rgba swatch, const std::string& text) {
    canvas.fill(kx, ky - 8, kx + 26, ky + 8, swatch);
    canvas.frame(kx, ky - 8, kx + 26, ky + 8, faint);
    small.draw(canvas, text, kx + 34, ky, width);
    kx += 34 + small.width(text) + 28;
  };
  key(Rgba{80, 80, 80, 255}, "fade from / to black");
  char crossfade[64];
  std::snprintf(crossfade, sizeof crossfade, "%g s crossfade: the clips overlap", p.padding);
  key(Rgba{190, 190, 200, 255}, crossfade);
  key(subtitle_colour, "subtitle shown (whole seconds)");

  recap::media::write_png(out, canvas.width(), canvas.height(), recap::media::PngLayout::rgb,
                          canvas.rgb());
}

}  // namespace

int main(int argc, char** argv) {
  // The libraries' warnings (a picture's missing end marker, say) are not for users;
  // errors reach them as exceptions.
  av_log_set_level(AV_LOG_FATAL);
  std::string out = "recap-timeline.png";
  bool chapters = false;
  if (argc > 2) {
    std::cerr << usage;
    return 1;
  }
  if (argc == 2) {
    const std::string arg = argv[1];
    if (arg == "--help" || arg == "-h") {
      std::cout << usage << help_text;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "recap-timeline " RECAP_VERSION "\n";
      return 0;
    }
    if (arg == "--chapters") {
      chapters = true;
    } else if (arg.rfind("-", 0) == 0) {
      std::cerr << usage;
      return 1;
    } else {
      out = arg;
    }
  }
  try {
    if (chapters) {
      ToolConsole console(std::cerr);
      const Plan plan = make_plan(console);
      for (const std::string& line : recap::composition::chapter_list(plan.chapters, plan.duration))
        std::cout << line << "\n";
      return 0;
    }
    ToolConsole console(std::cout);
    const Plan plan = make_plan(console);
    print_plan(plan);
    draw_plan(plan, out);
    std::printf("The timeline was drawn in \"%s\"\n", out.c_str());
  } catch (const recap::Error& e) {
    std::cerr << e.kind() << ": " << e.what() << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
