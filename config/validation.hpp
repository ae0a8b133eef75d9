// Checking a document against a draft 7 JSON Schema, with problems described for people.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace recap::config {

// A schema made ready for validation. Draft 7 rules always apply, whatever its `$schema` says.
class SchemaValidator {
 public:
  // Throws OptionsError naming `source` when `schema` is not a mapping or is not a schema the
  // validator can use (a bad `$ref`, a keyword of the wrong kind).
  SchemaValidator(const nlohmann::ordered_json& schema, std::string source);
  ~SchemaValidator();
  SchemaValidator(const SchemaValidator&) = delete;
  SchemaValidator& operator=(const SchemaValidator&) = delete;

  // Every problem with `instance`, one line each, in the order its members appear, e.g.
  // `clip_length: "15" is text, expected a number`; empty when it is valid.
  std::vector<std::string> problems(const nlohmann::ordered_json& instance) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace recap::config
