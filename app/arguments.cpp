/*
 * Compares each argument exactly with the known spellings and folds them into one Command.
 * Failures leave as UsageError with the usage line at the end.
 */
#include "app/arguments.hpp"

#include <optional>

#include "platform/error.hpp"

namespace recap::app {

const char* const usage_line = "usage: recap [--init | --preview | --help | --version]";

Command parse_arguments(const std::vector<std::string>& args) {
  std::optional<Command> command;
  std::string given;
  for (const std::string& arg : args) {
    Command c;
    if (arg == "--help" || arg == "-h")
      c = Command::help;
    else if (arg == "--version")
      c = Command::version;
    else if (arg == "--init")
      c = Command::init;
    else if (arg == "--preview")
      c = Command::preview;
    else
      throw UsageError("\"" + arg + "\" is not an argument recap knows; " + usage_line);
    // Only a different command conflicts: "--help -h" passes since both give help, while "--init
    // --preview" throws naming both.
    if (command && *command != c)
      throw UsageError(given + " and " + arg + " cannot be given together; " + usage_line);
    command = c;
    given = arg;
  }
  return command.value_or(Command::render);
}

}  // namespace recap::app
