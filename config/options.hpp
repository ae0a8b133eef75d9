// Loading options.yaml: YAML read as plain data with YAML 1.2 core-schema kinds, validated
// against a draft 7 JSON Schema whose `properties` keyword first fills in defaults.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

namespace recap::config {

// The document of one YAML file as JSON. Throws OptionsError naming the file: unreadable,
// not UTF-8, malformed, a duplicate key, nested too deeply.
nlohmann::ordered_json load_yaml(const std::filesystem::path& fname_input);

// The options mapping read from `finput`, validated against the schema file at `fschema`
// (or the built-in schema when that file does not exist) with every missing default filled
// in. A missing options file reads as an empty mapping. Throws OptionsError.
nlohmann::ordered_json read_yaml(const std::filesystem::path& finput,
                                 const std::filesystem::path& fschema);

}  // namespace recap::config
