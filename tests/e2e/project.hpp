// A user's project folder for running the built program end to end: options, spreadsheet,
// videos, the background picture and fonts.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/support.hpp"

namespace recap::test {

class Project {
 public:
  Project();
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path operator/(const std::string& p) const { return dir_.path() / p; }

  void options(const std::string& yaml) const;
  // Writes an XLSX workbook with openpyxl. `rows` is a Python list of rows, each a list of
  // cell values (None for an empty cell): [["FILENAME"], ["a.mp4", 0, 5, "Hello"]].
  // `extra` is Python run before saving, with `wb` and `ws` in scope.
  void workbook(const std::string& rows, const std::string& name = "video_data.xlsx",
                const std::string& extra = "") const;
  // A test video made with the ffmpeg tool: `seconds` long, `size` like "320x240", with a
  // tone of `hz` at `volume` (0 for no sound stream), in Videos/.
  void video(const std::string& name, double seconds, const std::string& size = "320x240",
             int fps = 25, double hz = 440, double volume = 0.3,
             const std::string& colour = "testsrc2") const;
  // The black background picture and the two default fonts.
  void basics() const;

  RunResult run(const std::optional<std::string>& input = std::string("\n"),
                double timeout = 600) const;
  // Runs the program with arguments.
  RunResult run_with(const std::vector<std::string>& args,
                     const std::optional<std::string>& input = std::string("\n"),
                     double timeout = 600) const;
  // Runs a copy of the program that has `schema_yaml` as input/schema.yaml beside it.
  RunResult run_with_schema(const std::string& schema_yaml) const;

 private:
  TempDir dir_;
};

// Debian's python3, which has openpyxl (the first python3 on PATH may not).
std::string python();

}  // namespace recap::test
