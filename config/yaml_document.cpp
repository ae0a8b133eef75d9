/*
 * Turns YAML text into ordered JSON by feeding yaml-cpp's events to a handler that keeps its own
 * stack of open lists and mappings. A start event pushes a frame; scalars, aliases and finished
 * collections all pass through one function, which stores the value in the innermost frame or
 * makes it the root. Each value is first charged to a budget derived from the text's size.
 * Anchored values are kept once complete, so that later aliases can copy them. When the first
 * document is done, a second handler looks for another one.
 */
#include "config/yaml_document.hpp"

#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include "config/scalar.hpp"
#include "platform/error.hpp"

namespace recap::config {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view core_prefix = "tag:yaml.org,2002:";

std::string core_tag(std::string_view name) { return std::string(core_prefix) + std::string(name); }

// The parser counts lines and columns from 0, people from 1. A null mark has no position and adds
// nothing to the message.
std::string position(const YAML::Mark& mark) {
  if (mark.is_null()) return "";
  return "line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1) +
         ": ";
}

[[noreturn]] void fail(const std::string& source, const YAML::Mark& mark, const std::string& what) {
  throw OptionsError(source + ": " + position(mark) + what);
}

// Shortens "tag:yaml.org,2002:set" to "!!set", the form used in YAML files; other tags are shown
// in full.
std::string shown_tag(const std::string& tag) {
  if (tag.rfind(core_prefix, 0) == 0) return "!!" + tag.substr(core_prefix.size());
  return tag;
}

// Builds the JSON value of one document from the parser's events. Working from events rather
// than from the parser's node tree keeps the tree's depth off the call stack, sees every
// value's position, and lets aliases be charged against the budget before they are copied.
class Builder : public YAML::EventHandler {
 public:
  Builder(const std::string& source, std::size_t budget) : source_(source), budget_(budget) {}

  // Moves the result out, so it is to be called once, after the document has been handled.
  ordered_json take() { return std::move(root_); }
  const YAML::Mark& document_mark() const { return document_mark_; }

  void OnDocumentStart(const YAML::Mark& mark) override { document_mark_ = mark; }
  void OnDocumentEnd() override {}

  // The name comes in an event of its own, ahead of the value that carries it, and is held here
  // until remember_name ties it to the anchor's number.
  void OnAnchor(const YAML::Mark&, const std::string& name) override { anchor_name_ = name; }

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    charge(mark, 1);
    // Without key text, a null in key position is refused by add_key.
    add(mark, nullptr, 1, anchor, std::nullopt);
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& text) override {
    charge(mark, 1);
    // The raw text goes along with the value because keys use it unconverted: a key written 012
    // stays "012" and does not become 12.
    add(mark, scalar_value(mark, tag, text), 1, anchor, text);
  }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    // A collection is stored under its anchor only when it closes, so an empty slot means it is
    // still open, as in `&a [*a]`.
    if (anchor >= anchors_.size() || !anchors_[anchor]) {
      fail(source_, mark, "the alias *" + name_of(anchor) + " refers to a value that holds it");
    }
    const Anchored& a = *anchors_[anchor];
    // The full size is charged before the copy is made. A list of 9 scalars counts 10, so ten
    // aliases to it cost 100.
    charge(mark, a.nodes);
    // Anchor 0 means none: the copy is not stored again. Passing the key text on lets an alias to
    // a scalar serve as a key.
    add(mark, a.value, a.nodes, 0, a.key_text);
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(mark, tag, anchor, "seq", ordered_json::array());
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(mark, tag, anchor, "map", ordered_json::object());
  }
  void OnMapEnd() override { close(); }

 private:
  struct Frame {
    ordered_json value;  // an array or an object
    YAML::Mark mark;
    YAML::anchor_t anchor = 0;
    std::size_t nodes = 1;           // values within, itself included
    std::optional<std::string> key;  // a mapping's key awaiting its value
    // Lets a repeated key be found without scanning the mapping, and gives the line of its first
    // use for the message.
    std::unordered_map<std::string, std::size_t> key_lines;
  };
  struct Anchored {
    ordered_json value;
    std::size_t nodes = 1;
    std::optional<std::string> key_text;  // a scalar's text, for use as a key
  };

  void charge(const YAML::Mark& mark, std::size_t nodes) {
    // visited_ never exceeds budget_, so the subtraction cannot wrap, as a sum with a large
    // `nodes` might. With 10 left, an alias of 10 values passes and one of 11 is refused.
    if (nodes > budget_ - visited_) {
      fail(source_, mark,
           "the document expands to more than " + std::to_string(budget_) +
               " values through its aliases");
    }
    visited_ += nodes;
  }

  void remember_name(YAML::anchor_t anchor) {
    if (anchor == 0) return;
    if (anchor_names_.size() <= anchor) anchor_names_.resize(anchor + 1);
    anchor_names_[anchor] = anchor_name_;
  }
  std::string name_of(YAML::anchor_t anchor) const {
    return anchor < anchor_names_.size() ? anchor_names_[anchor] : std::to_string(anchor);
  }

  // True when the innermost collection is a mapping with no key pending, so that the next value is
  // a key.
  bool expecting_key() const {
    return !stack_.empty() && stack_.back().value.is_object() && !stack_.back().key;
  }

  void open(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
            std::string_view kind, ordered_json empty) {
    const std::string what = kind == "seq" ? "a list" : "a mapping";
    if (expecting_key()) fail(source_, mark, what + " as a key is not allowed; keys must be text");
    // Accepts an untagged collection or one with its own core tag, so `!!seq` fits a list but not
    // a mapping.
    if (!(tag == "?" || tag == "!" || tag.empty() || tag == core_tag(kind))) {
      fail(
          source_, mark,
          "the tag " + shown_tag(tag) + " cannot be used on " + what + "; only plain data is read");
    }
    charge(mark, 1);
    // The name has to be saved now: an anchor inside this collection will overwrite anchor_name_
    // before it closes.
    remember_name(anchor);
    Frame frame;
    frame.value = std::move(empty);
    frame.mark = mark;
    frame.anchor = anchor;
    stack_.push_back(std::move(frame));
  }

  void close() {
    // Taken off the stack before add runs, so that the enclosing collection is the innermost one
    // and receives the value. By now `nodes` includes everything inside.
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    add(frame.mark, std::move(frame.value), frame.nodes, frame.anchor, std::nullopt);
  }

  void add(const YAML::Mark& mark, ordered_json value, std::size_t nodes, YAML::anchor_t anchor,
           std::optional<std::string> key_text) {
    if (anchor != 0) {
      if (anchors_.size() <= anchor) anchors_.resize(anchor + 1);
      // Stores a copy, since `value` itself is moved into its parent or the root below.
      anchors_[anchor] = Anchored{value, nodes, key_text};
      // Scalars only: open has already named the collections, and by the time one closes
      // anchor_name_ may hold the name of an anchor within it.
      if (!value.is_array() && !value.is_object()) remember_name(anchor);
    }
    if (stack_.empty()) {
      root_ = std::move(value);
      return;
    }
    Frame& parent = stack_.back();
    // Keys count as well as values, just as they are charged: `{a: 1}` comes to 1 + 1 + 1 = 3.
    parent.nodes += nodes;
    if (parent.value.is_array()) {
      parent.value.push_back(std::move(value));
    } else if (!parent.key) {
      add_key(parent, mark, value, key_text);
    } else {
      // Appended directly: the key was looked up when it was read.
      parent.value.get_ref<ordered_json::object_t&>().emplace_back(std::move(*parent.key),
                                                                   std::move(value));
      // Clearing the key makes the next value in this mapping a key again.
      parent.key.reset();
    }
  }

  void add_key(Frame& parent, const YAML::Mark& mark, const ordered_json& value,
               const std::optional<std::string>& key_text) {
    // Lists and mappings written as keys are stopped in open; those that get here came through an
    // alias.
    if (!key_text) {
      const std::string what = value.is_null()    ? "an empty (null) key"
                               : value.is_array() ? "a list as a key"
                                                  : "a mapping as a key";
      fail(source_, mark, what + " is not allowed; keys must be text");
    }
    // emplace leaves an existing entry alone, so `seen` still holds the first line. Keys are
    // compared as text, which makes 1 and "1" the same key.
    const auto [seen, inserted] = parent.key_lines.emplace(*key_text, mark.line + 1);
    if (!inserted) {
      fail(source_, mark,
           "the key \"" + *key_text + "\" appears twice (first at line " +
               std::to_string(seen->second) + ")");
    }
    parent.key = *key_text;
  }

  ordered_json scalar_value(const YAML::Mark& mark, const std::string& tag,
                            const std::string& text) {
    if (tag == "?") return resolve_plain_scalar(text);
    if (tag == "!") return text;  // quoted or block scalar, or the non-specific tag
    ScalarTag kind;
    if (tag == core_tag("str")) {
      kind = ScalarTag::str;
    } else if (tag == core_tag("int")) {
      kind = ScalarTag::int_;
    } else if (tag == core_tag("float")) {
      kind = ScalarTag::float_;
    } else if (tag == core_tag("bool")) {
      kind = ScalarTag::bool_;
    } else if (tag == core_tag("null")) {
      kind = ScalarTag::null;
    } else {
      fail(source_, mark,
           "the tag " + shown_tag(tag) +
               " is not supported; write plain values (or use !!str, !!int, !!float, !!bool, "
               "!!null)");
    }
    // Empty when the text does not suit the tag, as with `!!int 1.5`; the failure is then reported
    // with the scalar's position.
    if (auto value = resolve_tagged_scalar(kind, text)) return std::move(*value);
    fail(source_, mark, "\"" + text + "\" cannot be read as " + shown_tag(tag));
  }

  // A reference, so the caller's string must outlive the builder.
  const std::string& source_;
  std::size_t budget_;
  std::size_t visited_ = 0;
  ordered_json root_;
  YAML::Mark document_mark_ = YAML::Mark::null_mark();
  std::vector<Frame> stack_;
  std::vector<std::optional<Anchored>> anchors_;  // by the parser's anchor number
  std::vector<std::string> anchor_names_;
  std::string anchor_name_;
};

// Stops at the start of a second document: only whether there is one matters.
struct SecondDocument {
  YAML::Mark mark;
};
class Probe : public YAML::EventHandler {
 public:
  // The start event comes before the document's contents, so throwing here means that none of them
  // are handled and the other callbacks can stay empty.
  void OnDocumentStart(const YAML::Mark& mark) override { throw SecondDocument{mark}; }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t,
                const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                  YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

}  // namespace

// A text of 50 bytes may expand to 100050 values. The fixed part gives small files room for
// aliases, and the rest grows with the file.
std::size_t node_budget(std::size_t bytes) { return bytes + 100000; }

ordered_json parse_yaml(std::string_view text, const std::string& source) {
  std::istringstream stream{std::string(text)};
  // DeepRecursion is itself a YAML::Exception, so its handler has to stand before the general one
  // to keep its own message.
  try {
    YAML::Parser parser(stream);
    Builder builder(source, node_budget(text.size()));
    // False means the text holds no document, for instance when it is empty; the result is then
    // null.
    if (!parser.HandleNextDocument(builder)) return nullptr;
    Probe probe;
    try {
      // Returning without a throw means no second document started. Malformed text after the first
      // document can raise a parser error here, which the outer handlers report.
      parser.HandleNextDocument(probe);
    } catch (const SecondDocument& second) {
      // The reader can stall on some malformed text, handing out the same empty document
      // again and again without moving on.
      if (second.mark.pos == builder.document_mark().pos) {
        fail(source, second.mark, "malformed YAML that the reader cannot get past");
      }
      fail(source, second.mark, "a second YAML document begins here; the file must hold only one");
    }
    return builder.take();
  } catch (const YAML::DeepRecursion&) {
    // Its position is not where the nesting is; the parser gives up at a few hundred levels.
    throw OptionsError(source + ": the document is nested too deeply");
  } catch (const YAML::Exception& e) {
    fail(source, e.mark, e.msg);
  }
}

}  // namespace recap::config
