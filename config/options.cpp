#include "config/options.hpp"

#include <optional>
#include <string>

#include "config/defaults.hpp"
#include "config/text_file.hpp"
#include "config/validation.hpp"
#include "config/yaml_document.hpp"
#include "input/default_schema.hpp"
#include "platform/error.hpp"

namespace recap::config {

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
      schema_text ? parse_yaml(*schema_text, fschema.string()) : input::default_schema();
  const SchemaValidator validator(schema, fschema.string());

  // A missing options file means "all defaults", which an empty mapping gives.
  const std::optional<std::string> options_text = read_utf8_file(finput);
  nlohmann::ordered_json options =
      options_text ? parse_yaml(*options_text, finput.string()) : nlohmann::ordered_json::object();

  fill_defaults(schema, options, fschema.string());
  const std::vector<std::string> problems = validator.problems(options);
  if (!problems.empty()) {
    std::string message;
    for (const auto& p : problems) {
      if (!message.empty()) message += '\n';
      message += finput.string() + ": " + p;
    }
    throw OptionsError(message);
  }
  return options;
}

}  // namespace recap::config
