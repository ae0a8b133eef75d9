#include "config/validation.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string_view>
#include <utility>

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include "config/error_text.hpp"
#include "platform/error.hpp"

namespace recap::config {

struct SchemaValidator::Impl {
  std::string source;
  nlohmann::ordered_json document;
  valijson::Schema schema;
};

SchemaValidator::SchemaValidator(const nlohmann::ordered_json& schema, std::string source)
    : impl_(std::make_unique<Impl>()) {
  impl_->source = std::move(source);
  if (!schema.is_object()) {
    throw OptionsError(impl_->source + ": the schema must be a mapping of schema keywords, not " +
                       (schema.is_null() ? "an empty document" : describe_kind(schema)));
  }
  impl_->document = schema;
  // The validator's adapter reads the sorted json type only.
  const nlohmann::json plain = schema;
  try {
    valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
    const valijson::adapters::NlohmannJsonAdapter adapter(plain);
    parser.populateSchema(adapter, impl_->schema);
  } catch (const std::exception& e) {
    throw OptionsError(impl_->source + ": not a usable schema: " + e.what());
  }
}

SchemaValidator::~SchemaValidator() = default;

std::vector<std::string> SchemaValidator::problems(const nlohmann::ordered_json& instance) const {
  const nlohmann::json plain = instance;
  valijson::ValidationResults results;
  try {
    valijson::Validator validator;  // strong types: "15" is not a number
    const valijson::adapters::NlohmannJsonAdapter target(plain);
    if (validator.validate(impl_->schema, target, &results)) return {};
  } catch (const std::exception& e) {
    throw OptionsError(impl_->source + ": the schema cannot be applied: " + e.what());
  }
  std::vector<RawProblem> raw;
  for (const auto& error : results) {
    RawProblem p;
    for (const auto& part : error.context) {
      if (part == "<root>") continue;
      // Each part is "[name]" or "[index]".
      p.path.push_back(part.size() >= 2 && part.front() == '[' && part.back() == ']'
                           ? part.substr(1, part.size() - 2)
                           : part);
    }
    p.description = error.description;
    raw.push_back(std::move(p));
  }
  return describe_problems(raw, impl_->document, instance);
}

}  // namespace recap::config
