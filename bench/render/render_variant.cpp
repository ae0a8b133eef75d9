// Renders the project in the current folder as the program does, into OUTPUT (its extension
// picks the container), with render settings the program has no option for:
//
//     bench_render_variant OUTPUT [--segments N] [--lossless] [--preset NAME]
//
// --segments N draws and encodes the recap in N parts side by side (1: in one); --lossless
// encodes every picture exactly, as a reference to measure the others against (quickest
// with --preset ultrafast, the encoder's preset).
extern "C" {
#include <libavutil/log.h>
}

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/console.hpp"
#include "app/recap.hpp"
#include "config/option_table.hpp"
#include "config/options.hpp"
#include "platform/error.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bench_render_variant OUTPUT [--segments N] [--lossless] [--preset NAME]\n";
    return 2;
  }
  av_log_set_level(AV_LOG_ERROR);
  recap::app::RunControl control;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--lossless") {
      control.render.lossless = true;
    } else if (arg == "--preset" && i + 1 < argc) {
      control.render.preset = argv[++i];
    } else if (arg == "--segments" && i + 1 < argc) {
      control.render.segments = std::atoi(argv[++i]);
    } else {
      std::cerr << "unknown argument: " << arg << "\n";
      return 2;
    }
  }
  try {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", ec);
    const std::filesystem::path schema =
        ec ? std::filesystem::path("input/schema.yaml") : self.parent_path() / "input/schema.yaml";
    recap::config::RecapOptions options =
        recap::config::recap_options_from(recap::config::read_yaml("options.yaml", schema));
    options.output_file = argv[1];
    recap::app::StdConsole console;
    recap::app::generate_recap(options, console, control);
  } catch (const recap::Error& e) {
    std::cerr << e.kind() << ": " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
