/*
 * Generates a JSON Schema from the option table, so that a new option in the table appears in the
 * schema without a change here. default_schema hands out one shared document, which
 * make_default_schema assembles from one property object per option.
 */
#include "config/default_schema.hpp"

#include "config/option_table.hpp"

namespace recap::config {
namespace {

using nlohmann::ordered_json;

ordered_json property(const OptionDeclaration& option) {
  ordered_json property = ordered_json::object();
  property["type"] = schema_type(option);
  property["default"] = default_value(option);
  if (!option.permitted.empty()) property["enum"] = option.permitted;
  property["description"] = option.description;
  return property;
}

ordered_json make_default_schema() {
  ordered_json properties = ordered_json::object();
  // ordered_json keeps members in the order of insertion, so the order of this loop is the order
  // in the document.
  for (const OptionDeclaration& option : option_table()) properties[option.name] = property(option);

  ordered_json schema = ordered_json::object();
  schema["$schema"] = "http://json-schema.org/draft-07/schema#";
  schema["$id"] = "recap_options_schema";
  schema["title"] = "Recap options schema";
  schema["description"] = "The options that control how this program builds a recap video.";
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  return schema;
}

}  // namespace

// The reference stays valid until the program ends. C++ makes simultaneous first calls wait until
// the one build is done.
const nlohmann::ordered_json& default_schema() {
  // Built once on first use and never changed: a constant, not mutable global state.
  static const nlohmann::ordered_json schema = make_default_schema();
  return schema;
}

}  // namespace recap::config
