// The options file a new project starts with: every option of a schema with its default,
// commented out, under a line on what it does. Loaded as it is, it means "all defaults".
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace recap::config {

// YAML text listing each of the schema's top-level properties, in the schema's order, as
// "# name: default" under "# description" (and the permitted values, where the schema has
// an enum). Removing the "# " of a setting's line gives valid YAML for that default:
// text is double-quoted, numbers and booleans are written as YAML reads them back.
// Properties without a default are listed with their description only.
std::string commented_options(const nlohmann::ordered_json& schema);

}  // namespace recap::config
