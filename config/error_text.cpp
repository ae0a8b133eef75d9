/*
 * Turns a list of validation findings into lines a user can read. describe_problems drives it:
 * passes over the findings mark those that add nothing, describe_one words the rest, and the lines
 * are sorted by top-level member and cut off at a limit. To word a finding, describe_one walks its
 * path through the instance to get the value, while subschema_at walks the schema beside it to get
 * the rule. When the rule is not found or does not explain the finding, the validator's own text
 * is used. Findings are recognised by how their description begins, so the prefixes here must
 * match the validator's wording.
 */
#include "config/error_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/wording.hpp"

namespace recap::config {
namespace {

using nlohmann::ordered_json;

// Counted in bytes of the JSON text, quotes included. The three dots that show_value adds come on
// top, so a shortened value takes up to 63 bytes.
constexpr std::size_t max_shown = 60;
// Past this many, the rest are counted rather than listed.
constexpr std::size_t max_problems = 20;

// substr clamps its length, so a text shorter than the prefix compares unequal instead of being
// read past its end.
bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The validator's messages that only say that something at or below their place failed.
bool is_wrapper(const std::string& description) {
  // The summaries of anyOf, oneOf and if/then/else are not in this list: they count as findings of
  // their own, which choice_summary words.
  return starts_with(description, "Failed to validate against schema associated with") ||
         starts_with(description, "Failed to validate item #") ||
         starts_with(description, "Failed to validate against additional properties schema") ||
         starts_with(description, "Failed to validate against child schema #") ||
         starts_with(description, "Failed to validate against dependent schema");
}

// The summaries of alternatives (anyOf, oneOf, if/then/else), said our way. The validator
// lists every alternative's findings just before its summary; one line says it better.
std::optional<std::string> choice_summary(const std::string& description) {
  // A text returned here also makes describe_problems drop the findings just before this one, so a
  // prefix added here hides more than its own message.
  if (starts_with(description, "Failed to validate against any schemas allowed by anyOf")) {
    return "fits none of the alternatives the schema allows (anyOf)";
  }
  if (starts_with(description, "Failed to validate against any child schemas allowed by oneOf")) {
    return "fits none of the alternatives the schema allows (oneOf)";
  }
  if (starts_with(description, "Failed to validate against exactly one child schema")) {
    return "fits more than one of the alternatives, where exactly one must fit (oneOf)";
  }
  if (starts_with(description, "Failed to validate against a conditional schema")) {
    return "does not meet the schema's if/then/else condition";
  }
  return std::nullopt;
}

// A path counts as under itself. The length test has to come first, because std::equal reads
// place.size() elements from path without checking where path ends.
bool under(const std::vector<std::string>& path, const std::vector<std::string>& place) {
  return path.size() >= place.size() && std::equal(place.begin(), place.end(), path.begin());
}

// Takes one step down a path, whose elements are text even for list indexes. A missing member, an
// index out of range, a name that is no index or a parent without members gives null, which the
// callers carry along.
const ordered_json* member(const ordered_json& parent, const std::string& name) {
  if (parent.is_object()) {
    const auto it = parent.find(name);
    return it == parent.end() ? nullptr : &*it;
  }
  if (parent.is_array()) {
    std::size_t index = 0;
    // Builds the index digit by digit: "12" gives 1, then 1 * 10 + 2 = 12. An empty name would
    // leave 0 and pick the first element, hence the test for it below.
    for (char c : name) {
      if (c < '0' || c > '9') return nullptr;
      index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    return !name.empty() && index < parent.size() ? &parent[index] : nullptr;
  }
  return nullptr;
}

// A schema without `$ref` comes back as it is, and null stays null. A reference that is not local,
// is malformed or points nowhere gives null, so that describe_one does without the rule. The hop
// limit also ends a loop of references.
const ordered_json* follow_ref(const ordered_json& root, const ordered_json* schema) {
  // A few hops at most: a message needs the schema that states the rule, not a proof.
  for (int hops = 0; schema && schema->is_object() && hops < 8; ++hops) {
    const auto ref = schema->find("$ref");
    if (ref == schema->end() || !ref->is_string()) break;
    const std::string text = ref->get<std::string>();
    if (text.empty() || text[0] != '#') return nullptr;
    try {
      // Without its # the reference is a JSON pointer: "#/definitions/size" becomes
      // "/definitions/size", and a bare "#" the empty pointer, which means the root. The
      // constructor throws on malformed text.
      const auto pointer = ordered_json::json_pointer(text.substr(1));
      if (!root.contains(pointer)) return nullptr;
      schema = &root.at(pointer);
    } catch (const nlohmann::json::exception&) {
      return nullptr;
    }
  }
  return schema;
}

// The subschema that rules the value at `path`, found through properties, additionalProperties
// and items; nothing when the rule comes from elsewhere (allOf, anyOf, ...).
const ordered_json* subschema_at(const ordered_json& root, const ordered_json& instance,
                                 const std::vector<std::string>& path) {
  const ordered_json* schema = follow_ref(root, &root);
  const ordered_json* value = &instance;
  // Schema and value go down together, because a name in the path does not say whether it is a
  // member or an index: the kind of the value decides between properties and items.
  for (const auto& name : path) {
    if (!schema || !schema->is_object() || !value) return nullptr;
    const ordered_json* next = nullptr;
    if (value->is_object()) {
      const auto props = schema->find("properties");
      if (props != schema->end() && props->is_object() && props->contains(name)) {
        // operator[] on a const object requires the key to exist, which the contains test above
        // ensures.
        next = &(*props)[name];
      } else if (const auto extra = schema->find("additionalProperties");
                 extra != schema->end() && extra->is_object()) {
        next = &*extra;
      }
    } else if (value->is_array()) {
      const auto items = schema->find("items");
      if (items != schema->end() && items->is_object()) {
        next = &*items;
      } else if (items != schema->end() && items->is_array()) {
        // When items is a list it holds one schema per position, so the element's index picks the
        // schema. Past the end of that list the result is null.
        next = member(*items, name);
      }
    }
    // With no schema for this step the result is null, which ends the search at the next step or
    // is returned as it is.
    schema = follow_ref(root, next);
    value = member(*value, name);
  }
  return schema;
}

// A value stored as a float is a number but not an integer. A type name not listed here matches
// nothing.
bool has_type(const ordered_json& v, const std::string& type) {
  if (type == "string") return v.is_string();
  if (type == "number") return v.is_number();
  if (type == "integer") return v.is_number_integer();  // as the validator counts them
  if (type == "boolean") return v.is_boolean();
  if (type == "null") return v.is_null();
  if (type == "object") return v.is_object();
  if (type == "array") return v.is_array();
  return false;
}

std::string expected_kind(const std::string& type) {
  if (type == "string") return "text";
  if (type == "number") return "a number";
  if (type == "integer") return "a whole number";
  if (type == "boolean") return "true or false";
  if (type == "null") return "an empty value (null)";
  if (type == "object") return "a mapping";
  if (type == "array") return "a list";
  return type;
}

// Accepts both forms of `type`, one name or a list of names. When the result is empty,
// describe_one leaves the finding to its general wording.
std::vector<std::string> types_of(const ordered_json& schema) {
  std::vector<std::string> types;
  const auto t = schema.find("type");
  if (t == schema.end()) return types;
  if (t->is_string()) types.push_back(t->get<std::string>());
  if (t->is_array()) {
    for (const auto& e : *t) {
      if (e.is_string()) types.push_back(e.get<std::string>());
    }
  }
  return types;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// The instance is walked too, to tell indexes from member names: "clips", "2", "name" becomes
// clips[2].name if clips holds a list. The root gives an empty text, by which describe_one knows
// to leave out the prefix.
std::string path_text(const std::vector<std::string>& path, const ordered_json& instance) {
  std::string out;
  const ordered_json* value = &instance;
  for (const auto& name : path) {
    if (value && value->is_array()) {
      out += "[" + name + "]";
    } else {
      out += out.empty() ? name : "." + name;
    }
    value = value ? member(*value, name) : nullptr;
  }
  return out;
}

// The validator's own description as the tail of a sentence.
// The validator writes the numbers of a rule with six decimals ("less than 30.000000");
// they are written back in their shortest form ("less than 30").
std::string plain_numbers(const std::string& d) {
  std::string out;
  size_t i = 0;
  const auto digit = [&](size_t k) { return k < d.size() && d[k] >= '0' && d[k] <= '9'; };
  while (i < d.size()) {
    size_t j = i;
    // A number starts at a digit that follows neither a digit nor a dot. Text is copied one
    // character at a time, so without this test the scan would start again in the middle of a
    // number it had just left alone.
    if (digit(j) && (j == 0 || !(digit(j - 1) || d[j - 1] == '.'))) {
      while (digit(j)) ++j;
      size_t k = j + 1;
      while (digit(k)) ++k;
      // Here j is at the dot and k just past the decimals, so a difference of 7 means the dot and
      // exactly six digits: in 30.000000, j is 2 and k is 9. Other numbers are copied unchanged.
      if (j < d.size() && d[j] == '.' && k - j == 7 && !(k < d.size() && d[k] == '.')) {
        // A minus sign has already been copied to `out` by now. It is taken off again and
        // converted with the digits, so that it is not written twice.
        const size_t from = i > 0 && d[i - 1] == '-' ? i - 1 : i;
        out.erase(out.size() - (i - from));
        out += number_text(std::stod(d.substr(from, k - from)));
        i = k;
        continue;
      }
    }
    out += d[i++];
  }
  return out;
}

std::string plain_description(std::string d) {
  d = plain_numbers(d);
  while (!d.empty() && (d.back() == '.' || d.back() == ' ')) d.pop_back();
  // Lowers the first letter to fit inside a sentence, unless the second is a capital too: "Value
  // should" becomes "value should", while "URL" stays.
  if (!d.empty() && d[0] >= 'A' && d[0] <= 'Z' && !(d.size() > 1 && d[1] >= 'A' && d[1] <= 'Z')) {
    d[0] = static_cast<char>(d[0] - 'A' + 'a');
  }
  return d;
}

std::string root_kind(const ordered_json& v) {
  if (v.is_null()) return "an empty document";
  return describe_kind(v);
}

std::string type_problem(const ordered_json& value, const std::vector<std::string>& types,
                         bool at_root) {
  // Applies when a mapping is the sole type permitted; a root that permits several types gets the
  // general sentence below.
  if (at_root && types == std::vector<std::string>{"object"}) {
    return "the file must hold a mapping of option names to values, not " + root_kind(value);
  }
  std::vector<std::string> expected;
  for (const auto& t : types) expected.push_back(expected_kind(t));
  std::string what = value.is_null() ? "the value is empty (null)"
                                     : show_value(value) + " is " + describe_kind(value);
  std::string text = what + ", expected " + join(expected, " or ");
  // Quotes help where YAML read bare text as something else, as it does with 42 or true. Null,
  // lists and mappings get no such hint.
  const bool wants_text = std::find(types.begin(), types.end(), "string") != types.end();
  if (wants_text && (value.is_number() || value.is_boolean())) {
    text += " (write it in quotes to make it text)";
  }
  return text;
}

// A colour option left empty was most likely written #FFD700 without quotes: YAML reads a #
// after a blank as the start of a comment.
std::string quote_colour_hint(const std::string& option) {
  const std::string suffix = "_color";
  // The length test also keeps the subtraction below from wrapping around, since sizes are
  // unsigned.
  if (option.size() <= suffix.size() ||
      option.compare(option.size() - suffix.size(), suffix.size(), suffix) != 0)
    return "";
  return "; write a colour in quotes, such as " + option +
         ": \"#FFD700\", because YAML reads a # after a blank as the start of a comment";
}

// Goes from the most specific wording to the most general: wrong type, value not in the enum,
// summary of alternatives, then the validator's own description. A branch whose conditions do not
// hold falls through to the next.
std::string describe_one(const RawProblem& problem, const ordered_json& schema,
                         const ordered_json& instance) {
  const ordered_json* value = &instance;
  for (const auto& name : problem.path) value = value ? member(*value, name) : nullptr;
  const ordered_json* rule = subschema_at(schema, instance, problem.path);
  const std::string where = path_text(problem.path, instance);
  const std::string prefix = where.empty() ? "" : where + ": ";

  if (value && rule && rule->is_object()) {
    if (starts_with(problem.description, "Value type not permitted")) {
      const auto types = types_of(*rule);
      const bool matches = std::any_of(types.begin(), types.end(),
                                       [&](const std::string& t) { return has_type(*value, t); });
      // If the rule found does permit the value's type, the finding came from another schema, such
      // as one under allOf, and naming these types would contradict it.
      if (!types.empty() && !matches)
        return prefix + type_problem(*value, types, problem.path.empty()) +
               (value->is_null() ? quote_colour_hint(where) : std::string());
    }
    if (starts_with(problem.description, "Failed to match against any enum values")) {
      const auto e = rule->find("enum");
      // The same precaution as for types: a value that is in this enum was refused by some other
      // rule.
      if (e != rule->end() && e->is_array() &&
          std::find(e->begin(), e->end(), *value) == e->end()) {
        std::vector<std::string> allowed;
        for (const auto& a : *e) allowed.push_back(show_value(a));
        return prefix + show_value(*value) + " is not one of " + join(allowed, ", ");
      }
    }
  }
  if (const auto summary = choice_summary(problem.description)) {
    // At the root the value would be the whole document, so it is named there and not shown.
    if (value && !problem.path.empty()) return prefix + show_value(*value) + " " + *summary;
    return "the document " + *summary;
  }
  if (value && !problem.path.empty()) {
    return prefix + show_value(*value) +
           " does not meet the schema: " + plain_description(problem.description);
  }
  return prefix + plain_description(problem.description);
}

}  // namespace

// The library keeps signed, unsigned and floating numbers as separate types; all three reach the
// default case.
std::string describe_kind(const ordered_json& v) {
  switch (v.type()) {
    case ordered_json::value_t::string:
      return "text";
    case ordered_json::value_t::boolean:
      return "a boolean";
    case ordered_json::value_t::array:
      return "a list";
    case ordered_json::value_t::object:
      return "a mapping";
    case ordered_json::value_t::null:
      return "empty (null)";
    default:
      return "a number";
  }
}

std::string show_value(const ordered_json& v) {
  // JSON cannot spell these values and dump would write null for them, so they get their YAML
  // spellings.
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (std::isnan(d)) return ".nan";
    if (std::isinf(d)) return d > 0 ? ".inf" : "-.inf";
  }
  std::string text;
  try {
    // An indent of -1 keeps the text on one line, and `replace` substitutes invalid UTF-8 where
    // the default handler would throw.
    text = v.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  } catch (const nlohmann::json::exception&) {
    return describe_kind(v);
  }
  if (text.size() > max_shown) {
    // text[cut] is the first byte dropped. If it continues a character, the cut moves back to that
    // character's first byte: with a three-byte character at bytes 59 to 61, cut goes from 60 to
    // 59.
    std::size_t cut = max_shown;
    // Never split a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut) + "...";
  }
  return text;
}

std::vector<std::string> describe_problems(const std::vector<RawProblem>& raw,
                                           const ordered_json& schema,
                                           const ordered_json& instance) {
  // Makes a key of the first n names of a path. The separator after each name keeps "a", "b" apart
  // from "ab", and n = 0 gives the empty key of the root.
  const auto key_of = [](const std::vector<std::string>& path, std::size_t n) {
    std::string key;
    for (std::size_t i = 0; i < n; ++i) key += path[i] + '\x1f';
    return key;
  };
  // An alternative's summary stands for the findings listed just before it, at or below it.
  std::vector<bool> keep(raw.size(), true);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (!choice_summary(raw[i].description)) continue;
    // Runs backwards and stops at the first finding that lies elsewhere. With findings at a, b.x
    // and b before a summary at b, the last two are dropped and the one at a stays. This relies on
    // the order in which the validator reports.
    for (std::size_t j = i; j-- > 0 && under(raw[j].path, raw[i].path);) keep[j] = false;
  }
  // Every place with a finding at or below it: a wrapper there adds nothing.
  std::unordered_set<std::string> covered;
  // Has to follow the pass above, because findings already dropped must not count as covering a
  // place.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (!keep[i] || is_wrapper(raw[i].description)) continue;
    for (std::size_t n = 0; n <= raw[i].path.size(); ++n) covered.insert(key_of(raw[i].path, n));
  }
  // Where a value is of the wrong kind, that is the problem; its other findings (not among
  // the permitted values, say) follow from it.
  std::unordered_set<std::string> wrong_kind;
  for (const auto& problem : raw) {
    if (starts_with(problem.description, "Value type not permitted")) {
      wrong_kind.insert(key_of(problem.path, problem.path.size()));
    }
  }
  std::unordered_map<std::string, std::size_t> member_order;
  if (instance.is_object()) {
    // Positions start at 1, which leaves 0 for problems of the whole document and for names the
    // instance does not hold.
    for (const auto& item : instance.items())
      member_order.emplace(item.key(), member_order.size() + 1);
  }

  struct Line {
    std::size_t order;
    std::string text;
  };
  std::vector<Line> lines;
  std::unordered_set<std::string> seen;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const RawProblem& problem = raw[i];
    if (!keep[i]) continue;
    // A wrapper with no finding at or below it is still reported, so that the failure does not
    // vanish from the list.
    if (is_wrapper(problem.description) &&
        covered.count(key_of(problem.path, problem.path.size())) > 0)
      continue;
    // Messages that begin with "Failed to validate" are exempt, so a summary of alternatives is
    // still reported at a place whose type is wrong.
    if (!starts_with(problem.description, "Value type not permitted") &&
        !starts_with(problem.description, "Failed to validate") &&
        wrong_kind.count(key_of(problem.path, problem.path.size())) > 0) {
      continue;
    }
    std::string text = describe_one(problem, schema, instance);
    // Compares the finished text, so findings that differ in the validator's wording but read the
    // same to the user become one line.
    if (!seen.insert(text).second) continue;
    // Problems of the whole document first, then by the position of their top-level member.
    std::size_t order = 0;
    if (!problem.path.empty()) {
      const auto it = member_order.find(problem.path.front());
      if (it != member_order.end()) order = it->second;
    }
    lines.push_back({order, std::move(text)});
  }
  // The sort must be stable to keep the validator's order among problems of the same member.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const Line& a, const Line& b) { return a.order < b.order; });
  std::vector<std::string> out;
  for (auto& l : lines) {
    // Reached when another line is waiting after the twentieth: 23 lines give 20 and a count of 3,
    // while exactly 20 are listed without a count.
    if (out.size() == max_problems) {
      out.push_back("... and " + count_text(static_cast<long long>(lines.size() - max_problems),
                                            "more problem", "more problems"));
      break;
    }
    out.push_back(std::move(l.text));
  }
  return out;
}

}  // namespace recap::config
