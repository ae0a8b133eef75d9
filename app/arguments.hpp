// The command line: what the run is asked to do.
#pragma once

#include <string>
#include <vector>

namespace recap::app {

enum class Command {
  render,   // no argument: make the recap
  preview,  // --preview: a small, fast draft of it beside the output
  init,     // --init: make what a project folder lacks
  help,     // --help, -h
  version,  // --version
};

// The one line that says how the program is called.
extern const char* const usage_line;

// The command the arguments (without the program's name) ask for. Throws UsageError naming
// the first argument the program does not know, or two commands given together, with the
// usage line.
Command parse_arguments(const std::vector<std::string>& args);

}  // namespace recap::app
