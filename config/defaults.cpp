/*
 * Adds to a JSON document the defaults that its schema declares for missing members, in place, and
 * leaves values that are present alone. Filler walks schema and document together: fill follows
 * references and allOf, then fill_object and fill_array go down into members and elements and call
 * fill again. The depth passed along grows with each step down and stops a schema that loops.
 * Values are not checked against the schema here.
 */
#include "config/defaults.hpp"

#include <string>

#include "platform/error.hpp"

namespace recap::config {
namespace {

using nlohmann::ordered_json;

// Deeper than any real schema applied to a real document: past this, `$ref`s are looping.
constexpr int max_depth = 2000;

// Holds references, not copies, so the schema and the source name must outlive it; fill_defaults
// uses it within a single expression.
class Filler {
 public:
  Filler(const ordered_json& root, const std::string& source) : root_(root), source_(source) {}

  // The order decides which default wins: the reference target comes first, then allOf in
  // sequence, then the schema's own members. A later default finds the member present and is
  // skipped.
  void fill(const ordered_json& schema, ordered_json& instance, int depth) {
    if (!schema.is_object()) return;  // `true`/`false` schemas hold no defaults
    if (depth > max_depth) {
      throw OptionsError(source_ + ": the schema refers to itself without end ($ref)");
    }
    if (const auto ref = schema.find("$ref"); ref != schema.end() && ref->is_string()) {
      if (const ordered_json* target = resolve(ref->get<std::string>())) {
        fill(*target, instance, depth + 1);
      }
    }
    if (const auto all = schema.find("allOf"); all != schema.end() && all->is_array()) {
      for (const auto& sub : *all) fill(sub, instance, depth + 1);
    }
    if (instance.is_object()) fill_object(schema, instance, depth);
    if (instance.is_array()) fill_array(schema, instance, depth);
  }

 private:
  void fill_object(const ordered_json& schema, ordered_json& instance, int depth) {
    const auto props = schema.find("properties");
    const bool has_props = props != schema.end() && props->is_object();
    if (has_props) {
      // Defaults go in first and the descent follows, so a default that is itself an object is
      // filled too: a missing "style" with default {} whose "size" defaults to 12 ends as {"size":
      // 12}. Inserting can also move the members of an ordered_json, so the iterators of the
      // second pass are taken once that is over.
      for (const auto& [name, sub] : props->items()) {
        // A member set to null counts as present and keeps its null.
        if (sub.is_object() && sub.contains("default") && !instance.contains(name)) {
          instance[name] = sub["default"];
        }
      }
      for (const auto& [name, sub] : props->items()) {
        // A member that is absent and has no default is not created, so defaults nested below it
        // are not applied.
        if (const auto member = instance.find(name); member != instance.end()) {
          fill(sub, *member, depth + 1);
        }
      }
    }
    // Which members patternProperties covers would need its regexes; leave those alone.
    const auto extra = schema.find("additionalProperties");
    if (extra != schema.end() && extra->is_object() && !schema.contains("patternProperties")) {
      // The extra schema is meant for members that properties does not name; the named ones were
      // handled above.
      for (auto& [name, value] : instance.items()) {
        if (!has_props || !props->contains(name)) fill(*extra, value, depth + 1);
      }
    }
  }

  void fill_array(const ordered_json& schema, ordered_json& instance, int depth) {
    const auto items = schema.find("items");
    if (items == schema.end()) return;
    for (std::size_t i = 0; i < instance.size(); ++i) {
      // An array of schemas goes by position, and elements beyond its end are left as they are; a
      // single schema applies to each element.
      if (items->is_array()) {
        if (i < items->size()) fill((*items)[i], instance[i], depth + 1);
      } else {
        fill(*items, instance[i], depth + 1);
      }
    }
  }

  // A reference within the schema document ("#", "#/definitions/x"); others are not followed.
  const ordered_json* resolve(const std::string& ref) const {
    if (ref.empty() || ref[0] != '#') return nullptr;
    try {
      // "#" leaves an empty pointer, which means the whole document. A pointer that is malformed,
      // such as "#x", throws and is caught below.
      const auto pointer = ordered_json::json_pointer(ref.substr(1));
      if (!root_.contains(pointer)) return nullptr;
      return &root_.at(pointer);
    } catch (const nlohmann::json::exception&) {
      return nullptr;  // validation reports the bad reference
    }
  }

  // The whole schema document, kept apart from the subschema being walked because references are
  // resolved from the top.
  const ordered_json& root_;
  const std::string& source_;
};

}  // namespace

void fill_defaults(const ordered_json& schema, ordered_json& instance,
                   const std::string& schema_source) {
  Filler(schema, schema_source).fill(schema, instance, 0);
}

}  // namespace recap::config
