// The console as the program uses it: lines out, prompts, one line in. The program's own
// code talks to this interface so that tests can stand in for the terminal.
#pragma once

#include <optional>
#include <string>

namespace recap {

class Console {
 public:
  virtual ~Console() = default;
  // Writes `text` and a line end to standard output.
  virtual void line(const std::string& text) = 0;
  // Writes `text` with no line end and makes sure it is shown.
  virtual void prompt(const std::string& text) = 0;
  // One line from standard input without its line end; no value at end of input.
  virtual std::optional<std::string> read_line() = 0;
};

}  // namespace recap
