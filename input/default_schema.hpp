// The built-in options schema: every option with its kind, default and description.
#pragma once

#include <nlohmann/json.hpp>

namespace recap::input {

// A draft 7 JSON Schema document, members in their documented order.
const nlohmann::ordered_json& default_schema();

}  // namespace recap::input
