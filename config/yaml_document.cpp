#include "config/yaml_document.hpp"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include "config/scalar.hpp"
#include "platform/error.hpp"

namespace recap::config {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view core_prefix = "tag:yaml.org,2002:";

std::string position(const YAML::Mark& mark) {
  if (mark.is_null()) return "";
  return "line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1) +
         ": ";
}

[[noreturn]] void fail(const std::string& source, const YAML::Mark& mark, const std::string& what) {
  throw OptionsError(source + ": " + position(mark) + what);
}

std::string shown_tag(const std::string& tag) {
  if (tag.rfind(core_prefix, 0) == 0) return "!!" + tag.substr(core_prefix.size());
  return tag;
}

std::string kind_name(const YAML::Node& n) {
  switch (n.Type()) {
    case YAML::NodeType::Sequence:
      return "a list";
    case YAML::NodeType::Map:
      return "a mapping";
    case YAML::NodeType::Null:
      return "empty";
    default:
      return "a scalar";
  }
}

class Converter {
 public:
  Converter(const std::string& source, std::size_t budget) : source_(source), budget_(budget) {}

  // Iterative, so that the depth of the tree costs heap rather than stack.
  ordered_json convert(const YAML::Node& root) {
    ordered_json result;
    std::vector<std::pair<YAML::Node, ordered_json*>> work{{root, &result}};
    while (!work.empty()) {
      auto [node, out] = std::move(work.back());
      work.pop_back();
      count(node);
      switch (node.Type()) {
        case YAML::NodeType::Sequence: {
          check_container_tag(node, "seq");
          *out = ordered_json::array();
          std::vector<YAML::Node> items(node.begin(), node.end());
          // Sized before the children are pushed: pointers into it must stay valid.
          out->get_ref<ordered_json::array_t&>().resize(items.size());
          for (std::size_t i = items.size(); i-- > 0;) work.emplace_back(items[i], &(*out)[i]);
          break;
        }
        case YAML::NodeType::Map:
          convert_map(node, *out, work);
          break;
        case YAML::NodeType::Null:
          *out = null_value(node);
          break;
        default:
          *out = scalar_value(node);
          break;
      }
    }
    return result;
  }

 private:
  void count(const YAML::Node& node) {
    if (++visited_ > budget_) {
      fail(source_, node.Mark(),
           "the document expands to more than " + std::to_string(budget_) +
               " values through its aliases");
    }
  }

  void check_container_tag(const YAML::Node& node, std::string_view kind) {
    const std::string& tag = node.Tag();
    if (tag == "?" || tag == "!" || tag.empty()) return;
    if (tag == std::string(core_prefix) + std::string(kind)) return;
    fail(source_, node.Mark(),
         "the tag " + shown_tag(tag) + " cannot be used on " + kind_name(node) +
             "; only plain data is read");
  }

  void convert_map(const YAML::Node& node, ordered_json& out,
                   std::vector<std::pair<YAML::Node, ordered_json*>>& work) {
    check_container_tag(node, "map");
    out = ordered_json::object();
    auto& members = out.get_ref<ordered_json::object_t&>();
    std::unordered_map<std::string, std::size_t> first_line;
    std::vector<YAML::Node> values;
    for (const auto& entry : node) {
      const YAML::Node key = entry.first;
      count(key);
      if (!key.IsScalar()) {
        const std::string what =
            key.IsNull() ? "an empty (null) key" : kind_name(key) + " as a key";
        fail(source_, key.Mark(), what + " is not allowed; keys must be text");
      }
      const std::string& name = key.Scalar();
      const auto [seen, inserted] = first_line.emplace(name, key.Mark().line + 1);
      if (!inserted) {
        fail(source_, key.Mark(),
             "the key \"" + name + "\" appears twice (first at line " +
                 std::to_string(seen->second) + ")");
      }
      // Appended directly: the duplicate check above has already looked the key up.
      members.emplace_back(name, nullptr);
      values.push_back(entry.second);
    }
    // Every member exists now, so the object no longer moves its values.
    for (std::size_t i = values.size(); i-- > 0;) {
      work.emplace_back(values[i], &(members.begin() + static_cast<std::ptrdiff_t>(i))->second);
    }
  }

  ordered_json null_value(const YAML::Node& node) {
    const std::string& tag = node.Tag();
    if (tag.empty() || tag == "?" || tag == std::string(core_prefix) + "null") return nullptr;
    if (tag == "!" || tag == std::string(core_prefix) + "str") return "";
    return scalar_value(node);
  }

  ordered_json scalar_value(const YAML::Node& node) {
    const std::string& tag = node.Tag();
    const std::string text = node.IsNull() ? std::string() : node.Scalar();
    if (tag == "?") return resolve_plain_scalar(text);
    if (tag == "!") return text;  // quoted or block scalar, or the non-specific tag
    ScalarTag kind;
    if (tag == std::string(core_prefix) + "str") {
      kind = ScalarTag::str;
    } else if (tag == std::string(core_prefix) + "int") {
      kind = ScalarTag::int_;
    } else if (tag == std::string(core_prefix) + "float") {
      kind = ScalarTag::float_;
    } else if (tag == std::string(core_prefix) + "bool") {
      kind = ScalarTag::bool_;
    } else if (tag == std::string(core_prefix) + "null") {
      kind = ScalarTag::null;
    } else {
      fail(source_, node.Mark(),
           "the tag " + shown_tag(tag) +
               " is not supported; write plain values (or use !!str, !!int, !!float, !!bool, "
               "!!null)");
    }
    if (auto value = resolve_tagged_scalar(kind, text)) return std::move(*value);
    fail(source_, node.Mark(), "\"" + text + "\" cannot be read as " + shown_tag(tag));
  }

  const std::string& source_;
  std::size_t budget_;
  std::size_t visited_ = 0;
};

}  // namespace

std::size_t node_budget(std::size_t bytes) { return bytes + 100000; }

ordered_json parse_yaml(std::string_view text, const std::string& source) {
  std::vector<YAML::Node> documents;
  try {
    documents = YAML::LoadAll(std::string(text));
  } catch (const YAML::DeepRecursion& e) {
    // Its position is not where the nesting is; the parser gives up at a few hundred levels.
    throw OptionsError(source + ": the document is nested too deeply");
  } catch (const YAML::Exception& e) {
    fail(source, e.mark, e.msg);
  }
  if (documents.empty()) return nullptr;
  if (documents.size() > 1) {
    fail(source, documents[1].Mark(),
         "a second YAML document begins here; the file must hold only one");
  }
  return Converter(source, node_budget(text.size())).convert(documents[0]);
}

}  // namespace recap::config
