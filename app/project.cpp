/*
 * Guards the start of a run: one function refuses a folder without a project, the other clears
 * partial files left by dead processes. The process id in a partial file's name decides whether it
 * may go.
 */
#include "app/project.hpp"

#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/error.hpp"
#include "platform/media/render/render.hpp"

namespace recap::app {
namespace {

namespace fs = std::filesystem;

// Signal 0 delivers nothing and only tests for the process; EPERM means that it exists but belongs
// to another user.
bool process_runs(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

}  // namespace

void check_project_folder(const std::string& folder) {
  std::error_code ec;
  const fs::path dir(folder);
  if (fs::exists(dir / "options.yaml", ec) || fs::exists(dir / "video_data.xlsx", ec)) return;
  throw UsageError(
      "this folder holds no recap project: neither options.yaml nor video_data.xlsx is here; "
      "run recap --init to make one here, or run recap in a project folder");
}

void remove_stale_partials(const std::string& output_file, Console& console) {
  const fs::path out(output_file);
  const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    const std::optional<long> pid = media::partial_file_pid(output_file, name);
    // A partial file whose process still runs may belong to a render in progress and must stay.
    if (!pid || process_runs(*pid) || !entry.is_regular_file(ec)) continue;
    // Built from the parent as given, so a bare output name is reported without "./".
    const fs::path path = out.parent_path() / name;
    if (!fs::remove(entry.path(), ec) || ec) continue;
    console.line("Removed " + in_quotes(path.string()) + ", left by an earlier run that did not " +
                 "finish (process " + std::to_string(*pid) + " no longer runs).");
  }
}

}  // namespace recap::app
