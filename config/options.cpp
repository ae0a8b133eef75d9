#include "config/options.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "config/default_schema.hpp"
#include "config/defaults.hpp"
#include "config/text_file.hpp"
#include "config/validation.hpp"
#include "config/yaml_document.hpp"
#include "platform/error.hpp"

namespace recap::config {
namespace {

// True for a file of blank lines, comments and document markers only: an options file
// that someone emptied or commented out, which means "all defaults" like a missing one.
bool holds_no_content(const std::string& text) {
  size_t from = 0;
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) from = 3;
  while (from <= text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    size_t a = line.find_first_not_of(" \t\r");
    if (a != std::string::npos) {
      line = line.substr(a);
      bool marker = line.rfind("---", 0) == 0 || line.rfind("...", 0) == 0;
      if (marker) {
        size_t b = line.find_first_not_of(" \t\r", 3);
        if (b != std::string::npos && line[b] != '#') return false;
      } else if (line[0] != '#') {
        return false;
      }
    }
    from = end + 1;
  }
  return true;
}

}  // namespace

std::filesystem::path schema_path() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", error);
  if (error) return "input/schema.yaml";
  return self.parent_path() / "input" / "schema.yaml";
}

nlohmann::ordered_json load_yaml(const std::filesystem::path& fname_input) {
  const std::optional<std::string> text = read_utf8_file(fname_input);
  if (!text)
    throw OptionsError(fname_input.string() + ": cannot be opened: the file does not exist");
  return parse_yaml(*text, fname_input.string());
}

nlohmann::ordered_json read_yaml(const std::filesystem::path& finput,
                                 const std::filesystem::path& fschema) {
  // The schema comes first, and must be usable, before the options file is opened.
  const std::optional<std::string> schema_text = read_utf8_file(fschema);
  const nlohmann::ordered_json schema =
      schema_text ? parse_yaml(*schema_text, fschema.string()) : default_schema();
  const SchemaValidator validator(schema, fschema.string());

  // A missing options file, or one with nothing but comments, means "all defaults", which
  // an empty mapping gives.
  const std::optional<std::string> options_text = read_utf8_file(finput);
  nlohmann::ordered_json options = nlohmann::ordered_json::object();
  if (options_text) {
    nlohmann::ordered_json document = parse_yaml(*options_text, finput.string());
    if (!(document.is_null() && holds_no_content(*options_text))) options = std::move(document);
  }

  fill_defaults(schema, options, fschema.string());
  const std::vector<std::string> problems = validator.problems(options);
  if (!problems.empty()) {
    std::string message;
    for (const std::string& problem : problems) {
      if (!message.empty()) message += '\n';
      message += finput.string() + ": " + problem;
    }
    throw OptionsError(message);
  }
  return options;
}

}  // namespace recap::config
