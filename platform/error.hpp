// The errors that end a run. Each kind is a type of its own so that callers can tell
// them apart; the entry reports any of them as "Kind: message" and exits 1.
#pragma once

#include <stdexcept>
#include <string>

namespace recap {

class Error : public std::runtime_error {
 public:
  Error(std::string kind, const std::string& message)
      : std::runtime_error(message), kind_(std::move(kind)) {}
  const std::string& kind() const noexcept { return kind_; }

 private:
  std::string kind_;
};

#define RECAP_ERROR_KIND(Name)                                           \
  class Name : public Error {                                            \
   public:                                                               \
    explicit Name(const std::string& message) : Error(#Name, message) {} \
  }

// options.yaml, the schema file, or an option's value.
RECAP_ERROR_KIND(OptionsError);
// The workbook: missing, damaged, not XLSX, or a cell the program cannot use.
RECAP_ERROR_KIND(SpreadsheetError);
// Opening, decoding, filtering or encoding media; fonts and pictures included.
RECAP_ERROR_KIND(MediaError);
// A value of a kind an operation cannot work with (a missing chorus start, for one).
RECAP_ERROR_KIND(TypeError);
// A value of the right kind that is out of range: a cut past the end of a video.
RECAP_ERROR_KIND(ValueError);
// No audio decoder at all could be had.
RECAP_ERROR_KIND(NoBackendError);
// Standard input ended where the program waited for a line.
RECAP_ERROR_KIND(EndOfInputError);
// The run was stopped by a signal (Ctrl-C, SIGTERM).
RECAP_ERROR_KIND(InterruptedError);
// A command-line argument the program does not know.
RECAP_ERROR_KIND(UsageError);

#undef RECAP_ERROR_KIND

// A name as messages show it: in double quotes, so that a blank at either end shows.
inline std::string in_quotes(const std::string& name) { return "\"" + name + "\""; }

}  // namespace recap
