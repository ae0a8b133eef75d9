#include "input/default_schema.hpp"

namespace recap::input {

const nlohmann::ordered_json& default_schema() {
  static const nlohmann::ordered_json schema = nlohmann::ordered_json::object();
  return schema;
}

}  // namespace recap::input
