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
namespace {

using nlohmann::ordered_json;

// The object a local `$ref` ("#", "#/definitions/x") names, or nothing.
const ordered_json* ref_target(const ordered_json& root, const ordered_json& node) {
  const auto ref = node.find("$ref");
  if (ref == node.end() || !ref->is_string()) return nullptr;
  const std::string& text = ref->get_ref<const std::string&>();
  if (text.empty() || text[0] != '#') return nullptr;
  try {
    const auto pointer = ordered_json::json_pointer(text.substr(1));
    return root.contains(pointer) ? &root.at(pointer) : nullptr;
  } catch (const nlohmann::json::exception&) {
    return nullptr;  // the validator's parser names the bad reference
  }
}

// Calls `visit` on every mapping of the schema that is itself a schema: members that give
// values as data (`enum`, `const`, `default`, `examples`) are not gone into, since a `$ref`
// or `pattern` there is no keyword.
template <typename F>
void for_each_schema_object(const ordered_json& root, F&& visit) {
  std::vector<const ordered_json*> work{&root};
  while (!work.empty()) {
    const ordered_json* node = work.back();
    work.pop_back();
    if (node->is_array()) {
      for (const auto& v : *node) work.push_back(&v);
      continue;
    }
    if (!node->is_object()) continue;
    for (const auto& item : node->items()) {
      const std::string& key = item.key();
      if (key != "enum" && key != "const" && key != "default" && key != "examples")
        work.push_back(&item.value());
    }
    visit(*node);
  }
}

// The validator's parser follows a chain of `$ref`s by recursion and never comes back from one
// that loops, nor from a reference to another document that turns out to be this one; so only
// references within the schema are taken, and a chain of them must end.
void check_refs(const ordered_json& root, const std::string& source) {
  std::vector<const ordered_json*> chain;
  for_each_schema_object(root, [&](const ordered_json& object) {
    const ordered_json* node = &object;
    const auto ref = node->find("$ref");
    if (ref == node->end()) return;
    const std::string shown = ref->is_string() ? ref->get<std::string>() : ref->dump();
    if (!ref->is_string() || shown.empty() || shown[0] != '#') {
      throw OptionsError(source + ": not a usable schema: the $ref \"" + shown +
                         "\" is not a reference within the schema (\"#/...\")");
    }
    if (!ref_target(root, *node)) {
      // The validator's parser reads some pointers that name nothing ("#/") as the whole
      // document, and then recurses without end.
      throw OptionsError(source + ": not a usable schema: the $ref \"" + shown +
                         "\" names nothing in the schema");
    }
    if (shown.find("//") != std::string::npos || shown.find('%') != std::string::npos ||
        shown.back() == '/') {
      // It also skips empty names and decodes %-escapes, so it could follow such a pointer
      // to another place than the one checked below.
      throw OptionsError(source + ": not a usable schema: the $ref \"" + shown +
                         "\" has an empty name or a %-escape in it; write \"#/definitions/name\"");
    }
    chain.clear();
    for (const ordered_json* at = node; at && at->is_object(); at = ref_target(root, *at)) {
      if (std::find(chain.begin(), chain.end(), at) != chain.end() || chain.size() > 1000) {
        throw OptionsError(source + ": not a usable schema: the $ref \"" + shown +
                           "\" leads back to itself");
      }
      chain.push_back(at);
    }
  });
}

// A quantifier straight after another ("a**", "a+*", "a{2}+") makes the validator's regular
// expressions backtrack for minutes on short keys; no sensible schema needs one, so such a
// `pattern` or `patternProperties` key is refused, as is one of more than 1000 characters.
void check_patterns(const ordered_json& root, const std::string& source) {
  auto refuse_if_bad = [&](const std::string& pattern) {
    bool bad = pattern.size() > 1000;
    bool escaped = false, in_class = false, after_quantifier = false;
    for (size_t i = 0; i < pattern.size() && !bad; ++i) {
      char c = pattern[i];
      if (escaped) {
        escaped = false;
        after_quantifier = false;
        continue;
      }
      if (c == '\\') {
        escaped = true;
        continue;
      }
      if (in_class) {
        in_class = c != ']';
        continue;
      }
      if (c == '[') {
        in_class = true;
        after_quantifier = false;
        continue;
      }
      bool quantifier = c == '*' || c == '+' || c == '{' || (c == '?' && !after_quantifier);
      if (quantifier && after_quantifier) bad = true;
      if (c == '{') {
        size_t close = pattern.find('}', i);
        if (close == std::string::npos) break;
        i = close;
      }
      after_quantifier = quantifier;
    }
    if (bad)
      throw OptionsError(source + ": not a usable schema: the pattern \"" + pattern.substr(0, 60) +
                         (pattern.size() > 60 ? "..." : "") +
                         "\" repeats a repetition (or is over 1000 characters long)");
  };
  for_each_schema_object(root, [&](const ordered_json& node) {
    const auto pattern = node.find("pattern");
    if (pattern != node.end() && pattern->is_string()) refuse_if_bad(pattern->get<std::string>());
    const auto by_pattern = node.find("patternProperties");
    if (by_pattern != node.end() && by_pattern->is_object())
      for (const auto& pp : by_pattern->items()) refuse_if_bad(pp.key());
  });
}

}  // namespace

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
  check_refs(schema, impl_->source);
  check_patterns(schema, impl_->source);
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
    RawProblem problem;
    for (const auto& part : error.context) {
      if (part == "<root>") continue;
      // Each part is "[name]" or "[index]".
      problem.path.push_back(part.size() >= 2 && part.front() == '[' && part.back() == ']'
                                 ? part.substr(1, part.size() - 2)
                                 : part);
    }
    problem.description = error.description;
    raw.push_back(std::move(problem));
  }
  return describe_problems(raw, impl_->document, instance);
}

}  // namespace recap::config
