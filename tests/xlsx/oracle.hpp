// The corpus oracle (what openpyxl makes of a workbook) and the comparison of its lines
// with xlsx-cells' lines, allowing for the conventions in which the two readers differ.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace recap::test {

// A Python 3 that can import openpyxl (Debian's python3-openpyxl), or nullopt.
std::optional<std::string> oracle_python();

// The oracle script, or nullopt when the shared corpus is absent.
std::optional<std::filesystem::path> oracle_script();

// Runs the oracle over `files` in a few Python processes at once (openpyxl is imported once
// per process, which is most of the cost), writing FILENAME.txt into `out_dir` for each.
void run_oracle(const std::string& python, const std::filesystem::path& script,
                const std::vector<std::filesystem::path>& files,
                const std::filesystem::path& out_dir);

// Differences that a file is known to have, each for a reason given where it is allowed.
struct Allowed {
  bool decoded_escapes = false;        // openpyxl leaves _xHHHH_ escapes in the text
  bool formats_it_misses = false;      // we read a date/time/duration where it sees a number
  bool negative_date_serials = false;  // we keep a number where it makes a pre-1900 date
  std::set<std::string> cells;         // cells that may differ in any way, or be missing
};

// The lines (ADDRESS TAB KIND TAB TEXT) on which `ours` and `theirs` disagree, beyond the
// conventions that always hold: a date-only format gives us a date where openpyxl gives a
// date with time (midnight, or the time the format hides), and openpyxl rounds fractions of
// a second to milliseconds.
std::vector<std::string> disagreements(const std::string& ours, const std::string& theirs,
                                       const Allowed& allowed);

}  // namespace recap::test
