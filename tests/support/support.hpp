// Helpers shared by the test programs: temporary folders, running programs, fixtures.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace recap::test {

// Where the build put the programs, the source tree, and the shared material beside the
// clone (which may be absent).
std::filesystem::path bin_dir();
std::filesystem::path source_dir();
std::filesystem::path shared_dir();

// A fresh folder, removed with everything in it when the value goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Runs a program (no shell) in `cwd`, feeding `input` on standard input; with no input,
// standard input is /dev/null. Gives up after `timeout_seconds` (status 124).
RunResult run(const std::vector<std::string>& argv, const std::filesystem::path& cwd = ".",
              const std::optional<std::string>& input = std::nullopt, double timeout_seconds = 600);

// Runs a shell command line; throws when it fails, with its output in the message.
void sh(const std::string& command_line);

void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);

// The name of a parameterised test's case, made of its number and the letters and digits of
// `text` (each run of other characters one "_"), at most about 32 characters: "3_clip_length_15".
std::string case_name(std::size_t index, std::string_view text);

// Quotes a string for a POSIX shell.
std::string shell_quote(const std::string& s);

}  // namespace recap::test
