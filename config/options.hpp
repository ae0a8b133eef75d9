// Loading options.yaml: YAML read as plain data with YAML 1.2 core-schema kinds, validated
// against a draft 7 JSON Schema whose `properties` keyword first fills in defaults.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

namespace recap::config {

// Where the optional schema file is: input/schema.yaml in the folder that holds the running
// program, links resolved (relative to the working folder when that cannot be found).
std::filesystem::path schema_path();

// The document of one YAML file as JSON (see parse_yaml for how it is read): null for a file
// with no document. Throws OptionsError naming the file: missing, unreadable, larger than
// 4 MiB, not UTF-8 (UTF-16 and UTF-32 included), malformed, more than one document, a
// duplicate or non-text key, an unsupported tag, nested too deeply, or aliases that expand
// beyond bounds.
nlohmann::ordered_json load_yaml(const std::filesystem::path& fname_input);

// The options mapping read from `finput`, validated against the schema file at `fschema`
// (or the built-in schema when that file, or a folder on its path, does not exist) with every
// missing default filled in. A missing options file reads as an empty mapping. The schema is
// read, and checked to be usable, before the options file is opened. Values of a wrong kind
// or outside their permitted values throw one OptionsError listing every problem, one per
// line: `options.yaml: clip_length: "15" is text, expected a number`. Keys that the schema
// does not name pass.
nlohmann::ordered_json read_yaml(const std::filesystem::path& finput,
                                 const std::filesystem::path& fschema);

}  // namespace recap::config
