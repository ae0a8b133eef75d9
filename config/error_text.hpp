// Turning the validator's raw findings into one line per problem that names the option, shows
// the offending value and says what was expected.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace recap::config {

// One finding of the validator: where in the document (member names and list indexes, from
// the top) and its own description.
struct RawProblem {
  std::vector<std::string> path;
  std::string description;
};

// "text", "a number", "a boolean", "a list", "a mapping" or "empty (null)".
std::string describe_kind(const nlohmann::ordered_json& value);

// A value as the user would recognise it: text in double quotes, numbers and booleans as
// written (.inf, .nan), lists and mappings shortened.
std::string show_value(const nlohmann::ordered_json& value);

// One line per problem (at most 20, then a count of the rest), wrappers that only point at a
// deeper finding dropped, duplicates merged, in the order the document's top-level members
// appear:
//   clip_length: "15" is text, expected a number
//   sub_alignment: "Left" is not one of "left", "center", "right"
//   the file must hold a mapping of option names to values, not a list
std::vector<std::string> describe_problems(const std::vector<RawProblem>& raw,
                                           const nlohmann::ordered_json& schema,
                                           const nlohmann::ordered_json& instance);

}  // namespace recap::config
