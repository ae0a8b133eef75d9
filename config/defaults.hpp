// Filling in defaults before validation: wherever the schema applies `properties` to a
// mapping, each property missing from it gets the `default` its subschema gives.
#pragma once

#include <nlohmann/json.hpp>

namespace recap::config {

// Writes defaults into `instance` as a `properties` keyword that fills defaults would, before
// anything is validated: at every mapping the schema reaches through `properties` (in the
// schema's order, recursing into present properties, defaults just written included),
// `additionalProperties`, `items`, `allOf` and local `$ref`s ("#/..."). A value already present,
// even a wrong one or null, is kept; a value that is not a mapping is not written to.
// Throws OptionsError naming `schema_source` when `$ref`s loop without end.
void fill_defaults(const nlohmann::ordered_json& schema, nlohmann::ordered_json& instance,
                   const std::string& schema_source);

}  // namespace recap::config
