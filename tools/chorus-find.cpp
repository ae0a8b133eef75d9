// chorus-find FILE: prints where the chorus of FILE starts, in seconds, or "none".
// With --explain, also prints on standard error what the answer rests on: the beat, the
// sections and their groups, the window score along the song and the chosen window's returns.
// With --plot PICTURE.png, also draws the same as a picture (see tools/plot/plot.hpp).
// --param NAME=VALUE sets one of the finder's constants for the run (--param method=families runs
// the family search on beats), --legacy the window search, and --parameters lists the constants.
// --help and --version answer on standard output with status 0, whatever else is given.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/chorus/chorus.hpp"
#include "platform/error.hpp"
#include "platform/media/io/png.hpp"
#include "tools/plot/plot.hpp"

namespace {

// Printed on standard output ahead of help_text for --help, and alone on standard error when the
// arguments are wrong.
constexpr const char* usage_line =
    "usage: chorus-find [--explain] [--plot PICTURE.png] [--param NAME=VALUE]... [--legacy] FILE\n"
    "       chorus-find --parameters | --help | --version\n";

// Starts with an empty line because it is printed directly after usage_line. The options named
// here are matched by hand in main, so a change to one needs a change to the other.
constexpr const char* help_text =
    "\n"
    "Prints where the chorus of FILE (a video or an audio file) starts, in seconds, or \"none\"\n"
    "when it hears none. It is the finder that recap uses for rows without times.\n"
    "\n"
    "Options:\n"
    "  --explain             also print on standard error what the answer rests on: the beat,\n"
    "                        the sections and their groups, the window score along the song\n"
    "  --plot PICTURE.png    also draw what the finder heard into PICTURE.png: the song's\n"
    "                        repetition map, the sections it grouped, the chorus it chose and\n"
    "                        the loudness (--plot=PICTURE.png works too)\n"
    "  --param NAME=VALUE    set one of the finder's constants for this run (method=families\n"
    "                        runs the family search on beats); may be given more than once\n"
    "  --legacy              use the window search\n"
    "  --parameters          list the finder's constants, their values, units and where\n"
    "                        they come from, and exit\n"
    "  --help, -h            show this text\n"
    "  --version             show the version\n"
    "\n"
    "Exit status: 0 when the song was read (the answer may be \"none\"), 1 when it could not\n"
    "be, or an argument is wrong. Read more in man chorus-find.\n";

// One line a repeated segment: its place, its measure (named `measure`, with `digits`
// decimals) and where it occurs.
void explain_views(const std::vector<recap::chorus::Analysis::FamilyView>& views, const char* kind,
                   const char* measure, int digits) {
  for (size_t i = 0; i < views.size(); ++i) {
    const auto& v = views[i];
    // The precision of the measure comes from `digits` through %.*f, which takes an int. With kind
    // "family", measure "measure" and 3 digits, a line reads "family 1: 12.00 - 30.50 s, measure
    // 0.812, at 12.00 60.25".
    std::fprintf(stderr, "%s %zu: %.2f - %.2f s, %s %.*f, at", kind, i + 1, v.start, v.end, measure,
                 digits, v.measure);
    for (double o : v.occurrences) std::fprintf(stderr, " %.2f", o);
    std::fprintf(stderr, "\n");
  }
}

// The report for an analysis that carries beats. It prints the families through explain_views,
// then the finder's own step texts as they are, then one line for each occurrence of the chorus.
void explain_families(const recap::chorus::Analysis& a) {
  std::fprintf(stderr, "duration %.2f s, %zu beats, mean beat %.3f s\n", a.duration, a.beats.size(),
               a.beat.period);
  explain_views(a.families, "family", "measure", 3);
  std::fprintf(stderr, "shuffled bars give %.3f\n", a.null_measure);
  for (const auto& s : a.steps) std::fprintf(stderr, "%s\n", s.c_str());
  for (double o : a.chorus_occurrences) std::fprintf(stderr, "chorus at %.2f s\n", o);
}

void explain(const recap::chorus::Analysis& a) {
  // Filled beats select the family report, and none of the window search's fields below are
  // printed. An empty list means the frame-based report that follows.
  if (!a.beats.empty()) return explain_families(a);
  std::fprintf(stderr, "duration %.2f s, frames of %.3f s\n", a.duration, a.frame_seconds);
  std::fprintf(stderr, "beat %.1f bpm, clarity %.2f, downbeat %.2f s\n", a.beat.bpm(),
               a.beat.clarity, a.beat.downbeat);
  for (const auto& s : a.sections)
    std::fprintf(stderr, "section %7.2f - %7.2f  group %2d  loudness %6.1f dB\n", s.start, s.end,
                 s.group, s.loudness);
  // The two endings are chosen independently: one marks a group that does not qualify, the other
  // the group whose id is chorus_group.
  for (const auto& g : a.groups)
    std::fprintf(stderr,
                 "group %2d: %d times, similarity %.3f, contrast %.3f, loudness %.1f dB, "
                 "position %.2f, longest %.1f s, tonality %.2f, score %.2f%s%s\n",
                 g.id, g.count, g.similarity, g.contrast, g.loudness, g.position, g.length,
                 g.tonality, g.score, g.qualifies ? "" : " (does not qualify)",
                 g.id == a.chorus_group ? " <- chorus" : "");
  // The window score once a second, so that its plateaus show.
  std::fprintf(stderr, "window score, one a second:");
  // The frame length is tested in the loop condition because it is the divisor below; at zero no
  // score is printed. Otherwise the loop ends at the first second whose frame lies past the
  // scores.
  for (size_t s = 0; a.frame_seconds > 0; ++s) {
    // Turns a second into the nearest frame: with frames of 0.5 s, second 3 reads score 6.
    auto i = static_cast<size_t>(std::lround(double(s) / a.frame_seconds));
    if (i >= a.repeat_score.size()) break;
    // Seconds 0, 20, 40 and so on start a new indented line, so each full line covers 20 seconds.
    std::fprintf(stderr, "%s%4.1f", s % 20 ? " " : "\n  ", a.repeat_score[i]);
  }
  std::fprintf(stderr, "\n");
  std::fprintf(stderr,
               "chorus window: match %.3f, contrast %.3f, pitch match %.3f, "
               "repeats for %.1f s; pitch likeness anywhere %.3f\n",
               a.chorus_match, a.chorus_contrast, a.chorus_pitch_match, a.chorus_repeat_seconds,
               a.pitch_typical);
  // Stands for any place that none of the tests below match; at most one of them replaces it, as
  // they compare one value with different constants.
  const char* place = "score plateau from";
  if (a.chorus_place == recap::chorus::ChorusPlace::first_occurrence)
    place = "first chorus (the chosen window's first occurrence, before the plateau) at";
  if (a.chorus_place == recap::chorus::ChorusPlace::faithful_plateau)
    place = "the verse comes back with the chorus; faithful plateau from";
  if (a.chorus_place == recap::chorus::ChorusPlace::faithful_return)
    place = "the verse comes back with the chorus; faithful window's first return at";
  if (a.chorus_place == recap::chorus::ChorusPlace::refrain)
    place = "the strophe comes back whole; its refrain at";
  // The default wording works the same way for chorus_entry.
  const char* entry = "no clear rise in level, start on the strongest change of texture";
  if (a.chorus_entry == recap::chorus::ChorusEntry::rise_in_level)
    entry = "start on the rise in level";
  if (a.chorus_entry == recap::chorus::ChorusEntry::lift_in_sound)
    entry = "start where the sound lifts most (louder and brighter)";
  std::fprintf(stderr, "%s %.2f s; %s\n", place, a.chorus_edge, entry);
  for (double o : a.chorus_occurrences) std::fprintf(stderr, "chorus window at %.2f s\n", o);
  explain_views(a.candidates, "candidate", "score", 2);
}

}  // namespace

int main(int argc, char** argv) {
  recap::chorus::Parameters params;
  bool verbose = false;
  const char* file = nullptr;
  const char* picture = nullptr;
  int files = 0;
  bool usage = false;
  // A separate pass, so that --help and --version win over a wrong argument that comes before
  // them. They are matched even where an option's value would stand: "--plot --help" prints the
  // help.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("%s%s", usage_line, help_text);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("chorus-find " RECAP_VERSION "\n");
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--explain") == 0) {
      verbose = true;
    } else if (std::strcmp(argv[i], "--plot") == 0) {
      // A missing value or a second picture is a usage error. It is only noted here and reported
      // after the loop, so a later --parameters still prints its list.
      if (i + 1 < argc && !picture)
        picture = argv[++i];
      else
        usage = true;
    } else if (std::strncmp(argv[i], "--plot=", 7) == 0 && argv[i][7] && !picture) {
      // An empty "--plot=" or a repeated one does not match this branch; it falls through to the
      // test for a leading dash and becomes a usage error.
      picture = argv[i] + 7;
    } else if (std::strcmp(argv[i], "--param") == 0 || std::strncmp(argv[i], "--param=", 8) == 0) {
      // Index 7 is the character after "--param": '=' in the joined form, the terminating zero in
      // the separate one, which then takes the next argument. With no next argument the setting is
      // empty and is refused below.
      std::string setting = argv[i][7] == '=' ? argv[i] + 8 : (i + 1 < argc ? argv[++i] : "");
      // Splits at the first '=', so the value may hold more of them. "=5" has no name and is
      // refused here, while "x=" goes on to set_parameter with an empty value.
      auto eq = setting.find('=');
      if (eq == std::string::npos || eq == 0) {
        std::fprintf(stderr, "chorus-find: --param takes NAME=VALUE, got \"%s\"\n",
                     setting.c_str());
        return 1;
      }
      try {
        // Settings take effect in the order given, and the first one refused ends the run with
        // status 1.
        recap::chorus::set_parameter(params, setting.substr(0, eq), setting.substr(eq + 1));
      } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "chorus-find: --param: %s\n", e.what());
        return 1;
      }
    } else if (std::strcmp(argv[i], "--legacy") == 0) {
      // Overwrites the method chosen so far, so its place among the other options matters.
      params.method = recap::chorus::Method::windows;
    } else if (std::strcmp(argv[i], "--parameters") == 0) {
      // The list is asked for without params, so --param settings given earlier on the line do not
      // reach it. It needs no FILE.
      for (const auto& info : recap::chorus::parameter_list())
        std::printf("%-24s %-10s %-24s %s\n", info.name.c_str(), info.value.c_str(),
                    info.unit.c_str(), info.source.c_str());
      return 0;
    } else if (argv[i][0] == '-' && argv[i][1]) {
      usage = true;
    } else {
      // Keeps the last name only; the count is what lets the check below refuse two files.
      file = argv[i];
      ++files;
    }
  }
  if (files != 1 || usage) {
    std::fprintf(stderr, "%s", usage_line);
    return 1;
  }
  // libav's warnings about odd files would only mix with the answer.
  av_log_set_level(AV_LOG_ERROR);
  try {
    // The result may be empty without an exception. That run still counts as a success: it prints
    // "none" and returns 0.
    auto a = recap::chorus::analyze(std::string(file), params);
    // Comes before the picture, so the explanation is already out if drawing or writing the
    // picture throws.
    if (a && verbose) explain(*a);
    // The picture is written before the answer is printed, so that a failed run prints none.
    if (picture) {
      // Without an analysis a default one is drawn, so --plot still writes a picture when the
      // answer is "none".
      const auto canvas = recap::plot::draw_plot(a.value_or(recap::chorus::Analysis{}),
                                                 std::filesystem::path(file).filename().string(),
                                                 recap::plot::default_font_file());
      recap::media::write_png(picture, canvas.width(), canvas.height(),
                              recap::media::PngLayout::rgb, canvas.pixels());
    }
    // Both levels are tested: there may be no analysis, or an analysis in which no chorus start
    // was set.
    if (a && a->chorus_start)
      std::printf("%.2f\n", *a->chorus_start);
    else
      std::printf("none\n");
    return 0;
  } catch (const recap::Error& e) {
    // Tried before the general handler, so that the message opens with the error's own kind
    // instead of "Error".
    std::fprintf(stderr, "%s: %s\n", e.kind().c_str(), e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
  }
  // Reached only after one of the handlers has printed its message.
  return 1;
}
