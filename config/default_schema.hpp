// The built-in options schema: every option of the option table with its kind, default,
// permitted values and description.
#pragma once

#include <nlohmann/json.hpp>

namespace recap::config {

// A draft 7 JSON Schema document: $schema, $id, title, description, type and properties,
// and in properties one member per option, in the table's order, each with type, default,
// enum (where the option has permitted values) and description.
const nlohmann::ordered_json& default_schema();

}  // namespace recap::config
