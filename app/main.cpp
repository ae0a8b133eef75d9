// The program's entry: reads the command line, loads options.yaml, makes the recap (or its
// preview, or a project folder's files), reports errors as "Kind: message" on standard
// error, and waits for Enter when a recap is done.
#include <signal.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "app/arguments.hpp"
#include "app/console.hpp"
#include "app/init.hpp"
#include "app/project.hpp"
#include "app/recap.hpp"
#include "config/option_table.hpp"
#include "config/options.hpp"
#include "platform/error.hpp"

namespace {

// The only state shared with the signal handler.
std::atomic<bool> g_cancel{false};
std::atomic<bool> g_rendering{false};

void on_signal(int sig) {
  if (g_rendering.load()) {
    // The renderer stops at its next frame, removes its temporary file and reports.
    g_cancel.store(true);
    return;
  }
  // Nothing half-written exists outside rendering: end now, as the signal would.
  static const char msg[] = "\nInterruptedError: the run was stopped\n";
  ssize_t unused = write(STDERR_FILENO, msg, sizeof msg - 1);
  (void)unused;
  _exit(128 + sig);
}

// Library messages below the fatal level (warnings, notes, the errors that this program
// reports itself) are discarded.
void quiet_log(void* avcl, int level, const char* fmt, va_list vl) {
  if (level > AV_LOG_FATAL) return;
  av_log_default_callback(avcl, level, fmt, vl);
}

constexpr const char* help_text =
    "\n"
    "Makes one recap video from the song videos listed in a spreadsheet. Run it in a folder\n"
    "that holds:\n"
    "  options.yaml          the options (all optional; see the README for the table)\n"
    "  video_data.xlsx       one row per video: A file name, B start, C end, D-F caption lines\n"
    "  Videos/               the video files named in column A\n"
    "  1920x1080-black.jpg   the black background picture\n"
    "  Fonts/                LiberationSans-Regular.ttf and LiberationSans-Bold.ttf\n"
    "The recap is written to recap.mp4 unless output_file says otherwise, at the highest\n"
    "frame rate among the videos, at most 60 frames a second (30 when none of them moves).\n"
    "\n"
    "Arguments (at most one):\n"
    "  (none)       make the recap\n"
    "  --init       make in this folder what a project lacks (Videos/, Fonts/, the black\n"
    "               picture, options.yaml, and video_data.xlsx listing the files in\n"
    "               Videos/); nothing that exists is changed\n"
    "  --preview    make the same recap as a small, fast draft (640x360, at most 30 fps),\n"
    "               written beside the output as <name>.preview.<ext>; the output itself\n"
    "               is not touched\n"
    "  --help, -h   show this text\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 when the recap was written, 1 when an error ended the run.\n"
    "Read more in the README and in man recap.\n";

}  // namespace

int main(int argc, char** argv) {
  av_log_set_callback(quiet_log);
#ifdef __GLIBC__
  // Pictures of a megabyte and more come and go on many threads at once. glibc raises its
  // threshold for serving a block by mmap to the largest block freed so far, after which
  // pictures come from per-thread heaps that keep their freed memory: fixed here, each
  // picture's memory goes back to the system when it is freed. Measured on a render of a
  // hundred clips in three parts: about 150 MB less at the peak, and no more cpu.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
  recap::app::Command command;
  try {
    command = recap::app::parse_arguments(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const recap::UsageError& e) {
    // Before anything is read or written, and without waiting at a prompt.
    std::cerr << e.kind() << ": " << e.what() << std::endl;
    return 1;
  }
  if (command == recap::app::Command::help) {
    std::cout << recap::app::usage_line << "\n" << help_text;
    return 0;
  }
  if (command == recap::app::Command::version) {
    std::cout << "recap " RECAP_VERSION "\n";
    return 0;
  }
  if (command == recap::app::Command::init) {
    recap::app::StdConsole console;
    try {
      recap::app::init_project(".", console);
    } catch (const recap::Error& e) {
      std::cout << std::flush;
      std::cerr << e.kind() << ": " << e.what() << std::endl;
      return 1;
    }
    return 0;
  }
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);  // a closed terminal

  recap::app::StdConsole console;
  recap::app::ProgressBar bar;
  try {
    recap::app::check_project_folder();
    const std::filesystem::path fschema = recap::config::schema_path();
    const nlohmann::ordered_json options = recap::config::read_yaml("options.yaml", fschema);
    const recap::config::RecapOptions recap_options = [&] {
      try {
        return recap::config::recap_options_from(options);
      } catch (const recap::OptionsError& e) {
        throw recap::OptionsError(std::string("options.yaml: ") + e.what());
      } catch (const recap::TypeError& e) {
        throw recap::TypeError(std::string("options.yaml: ") + e.what());
      }
    }();

    recap::app::remove_stale_partials(recap_options.output_file, console);
    recap::app::remove_stale_partials(recap::app::preview_file(recap_options.output_file), console);

    recap::app::RunControl control;
    control.preview = command == recap::app::Command::preview;
    control.cancel = &g_cancel;
    control.progress = [&](const recap::media::RenderProgress& p) { bar.update(p); };
    control.before_render = [] { g_rendering.store(true); };
    control.after_render = [&] { bar.finish(); };
    try {
      recap::app::generate_recap(recap_options, console, control);
      g_rendering.store(false);
    } catch (const recap::NoBackendError&) {
      g_rendering.store(false);
      throw recap::NoBackendError(
          "No audio backend detected. Please install FFmpeg or another backend.");
    }
    bar.finish();
  } catch (const recap::Error& e) {
    g_rendering.store(false);
    bar.finish();
    std::cout << std::flush;
    std::cerr << e.kind() << ": " << e.what() << std::endl;
    return 1;
  } catch (const std::bad_alloc&) {
    bar.finish();
    std::cerr << "MemoryError: the run needed more memory than the machine could give" << std::endl;
    return 1;
  } catch (const std::exception& e) {
    bar.finish();
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  }
  console.prompt("Recap generation complete! Press Enter to exit.");
  console.read_line();  // end of input counts as Enter: the recap is written
  return 0;
}
