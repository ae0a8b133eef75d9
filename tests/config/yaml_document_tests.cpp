// Reading a YAML document as plain data: kinds, tags, keys, and the files that must be refused.
#include "config/yaml_document.hpp"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/support.hpp"

#include "platform/error.hpp"

namespace recap::config {
namespace {

using nlohmann::ordered_json;

// Checks how whole YAML documents become ordered JSON, and which ones are refused. The tests go
// through this helper, which fixes the file name that error messages must start with. Accepted
// documents are compared with hand-built JSON; refused ones go through error_of, which turns the
// exception into its message for a table of cases. The last tests make sure that the limits on
// depth and size, which stop hostile-looking input, still let large ordinary files through.
ordered_json parse(const std::string& text) { return parse_yaml(text, "options.yaml"); }

// The placeholder for a document that was accepted matches no expected message, so a case that
// should be refused but is not fails with a readable text.
std::string error_of(const std::string& text) {
  try {
    parse(text);
  } catch (const OptionsError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(YamlDocument, ReadsPlainQuotedAndBlockScalarsByTheirKinds) {
  // Quoted and block scalars stay strings whatever they look like. The literal block (|) keeps its
  // final newline and gives "15\n", while the dash in >- strips it and gives "true". A key with
  // nothing after it is null.
  const ordered_json doc = parse(
      "plain_int: 15\n"
      "double_quoted: \"15\"\n"
      "single_quoted: '15'\n"
      "quoted_true: 'true'\n"
      "quoted_null: \"null\"\n"
      "yes_word: yes\n"
      "leading_zero: 012\n"
      "hex: 0x1F\n"
      "underscored: 1_000\n"
      "infinite: .inf\n"
      "tilde: ~\n"
      "empty:\n"
      "literal: |\n"
      "  15\n"
      "folded: >-\n"
      "  true\n"
      "decimal: 12.5\n"
      "accented: \"Vidéos/Beyoncé – Halo.mp4\"\n"
      "nested: {a: [1, \"2\", {b: null}]}\n");
  const ordered_json expected = {
      {"plain_int", 15},
      {"double_quoted", "15"},
      {"single_quoted", "15"},
      {"quoted_true", "true"},
      {"quoted_null", "null"},
      {"yes_word", "yes"},
      {"leading_zero", 12},
      {"hex", 31},
      {"underscored", "1_000"},
      {"infinite", HUGE_VAL},
      {"tilde", nullptr},
      {"empty", nullptr},
      {"literal", "15\n"},
      {"folded", "true"},
      {"decimal", 12.5},
      {"accented", "Vidéos/Beyoncé – Halo.mp4"},
      {"nested", {{"a", ordered_json::array({1, "2", {{"b", nullptr}}})}}}};
  EXPECT_EQ(doc, expected) << doc.dump();
  // The comparison above treats 15 and 15.0 as equal, so the number kinds are checked separately.
  EXPECT_TRUE(doc["plain_int"].is_number_integer());
  EXPECT_TRUE(doc["decimal"].is_number_float());
  // File order is kept.
  EXPECT_EQ(doc.begin().key(), "plain_int");
  EXPECT_EQ((--doc.end()).key(), "nested");
}

TEST(YamlDocument, HonoursCoreTagsAndTheNonSpecificTag) {
  // A lone ! makes the scalar a string, so 15 becomes "15". With !!str an absent value is ""
  // instead of null, and !!int reads through quotes, which would otherwise make the value a
  // string.
  const ordered_json doc = parse(
      "a: !!str 2024\n"
      "b: !!str\n"
      "c: ! 15\n"
      "d: !!int \"15\"\n"
      "e: !!float 3\n"
      "f: !!bool 'false'\n"
      "g: !!null ''\n"
      "h: !!map {x: 1}\n"
      "i: !!seq [1]\n");
  const ordered_json expected = {
      {"a", "2024"},  {"b", ""},         {"c", "15"},
      {"d", 15},      {"e", 3.0},        {"f", false},
      {"g", nullptr}, {"h", {{"x", 1}}}, {"i", ordered_json::array({1})}};
  EXPECT_EQ(doc, expected) << doc.dump();
  // Needed because 3 and 3.0 compare equal.
  EXPECT_TRUE(doc["e"].is_number_float());
}

TEST(YamlDocument, EmptyStreamsAreNull) {
  // Null stands for a document without content, whether or not it has comments or document
  // markers.
  for (const char* text :
       {"", "# only a comment\n", "\n\n   \n", "---\n", "--- # nothing\n...\n"}) {
    EXPECT_TRUE(parse(text).is_null()) << text;
  }
}

TEST(YamlDocument, TopLevelListsAndScalarsAreReturnedAsTheyAre) {
  EXPECT_EQ(parse("- a\n- b\n"), ordered_json::array({"a", "b"}));
  EXPECT_EQ(parse("just text\n"), "just text");
  EXPECT_EQ(parse("\xEF\xBB\xBF"
                  "a: 1\n"),
            ordered_json({{"a", 1}}));  // BOM
}

// A carriage return left in a value would show here: "Clips" would not match, and true and 12
// would turn into strings.
TEST(YamlDocument, ReadsWindowsLineEndings) {
  EXPECT_EQ(
      parse("include_intro: true\r\nvideo_directory: Clips\r\nclip_length: 12\r\n"),
      ordered_json({{"include_intro", true}, {"video_directory", "Clips"}, {"clip_length", 12}}));
}

// YAML 1.1 would fold x into the map that holds <<. Here the alias is expanded as the value of a
// key named "<<", and x stays inside it.
TEST(YamlDocument, MergeKeysAreOrdinaryKeys) {
  const ordered_json doc = parse("base: &b {x: 1}\nother:\n  <<: *b\n  y: 2\n");
  EXPECT_EQ(doc["other"], ordered_json({{"<<", {{"x", 1}}}, {"y", 2}}));
}

// An alias may also be a key: *t is the integer 2, which becomes the key "2", as JSON keys are
// strings. The space before the colon keeps the colon out of the alias name.
TEST(YamlDocument, AliasesCopyTheirAnchorsValue) {
  const ordered_json doc = parse("a: &x [1, {c: &t 2}]\nb: *x\n*t : *t\n");
  EXPECT_EQ(doc, ordered_json({{"a", ordered_json::array({1, {{"c", 2}}})},
                               {"b", ordered_json::array({1, {{"c", 2}}})},
                               {"2", 2}}));
}

struct RefusedCase {
  const char* name;
  // A std::string because some cases are generated by the functions below.
  std::string text;
  std::string message;  // the exact message, or a part of it
};

class RefusedDocument : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedDocument, EndsWithAClearError) {
  const auto& c = GetParam();
  const std::string got = error_of(c.text);
  EXPECT_NE(got.find(c.message), std::string::npos) << "got: " << got;
  // rfind with position 0 matches at the start alone, so this demands the file name as a prefix
  // even where the case gives just the middle of the message.
  EXPECT_EQ(got.rfind("options.yaml: ", 0), 0u) << got;
}

// A depth of 2 gives "[[]]".
std::string nested_flow(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }
// Indents each key two spaces deeper than the one before: a depth of 3 gives keys at columns 1, 3
// and 5, and the innermost value is null.
std::string nested_block(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += std::string(2 * i, ' ') + "k:\n";
  return s;
}

// Builds ten lists, a to j. The first holds 9 strings and each later one holds 9 aliases to the
// list before it, so b expands to 81 strings and j to 9^10, about 3.5 billion, from a text of a
// few hundred bytes. The parser must stop while expanding, before memory runs out.
std::string alias_bomb() {
  std::string s =
      "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
  for (char c = 'b'; c <= 'j'; ++c) {
    const char prev = static_cast<char>(c - 1);
    s += std::string(1, c) + ": &" + c + " [";
    // Puts a comma before each alias but the first.
    for (int i = 0; i < 9; ++i) s += std::string(i ? "," : "") + "*" + prev;
    s += "]\n";
  }
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedDocument,
    testing::Values(
        RefusedCase{"duplicate_key", "clip_length: 10\nsub_alignment: left\nclip_length: 20\n",
                    "options.yaml: line 3, column 1: the key \"clip_length\" appears twice (first "
                    "at line 1)"},
        RefusedCase{"duplicate_nested_key", "a:\n  x: 1\n  x: 2\n",
                    "line 3, column 3: the key \"x\" appears twice (first at line 2)"},
        RefusedCase{"duplicate_after_quoting", "'1': a\n1: b\n", "the key \"1\" appears twice"},
        RefusedCase{"list_key", "? [1, 2]\n: x\n", "a list as a key is not allowed"},
        RefusedCase{"mapping_key", "? {a: 1}\n: x\n", "a mapping as a key is not allowed"},
        RefusedCase{"null_key", "~: x\n", "an empty (null) key is not allowed"},
        RefusedCase{"unclosed_flow", "a: [1, 2\n",
                    "options.yaml: line 2, column 1: end of sequence flow not found"},
        RefusedCase{"bad_indent", "a: 1\n  b: 2\n",
                    "options.yaml: line 2, column 4: illegal map value"},
        RefusedCase{"extra_flow_end", "[1, 2]]\n", "line 1, column 7: illegal flow end"},
        RefusedCase{"map_in_plain_value", "a: b: c\n", "line 1, column 5: illegal map value"},
        RefusedCase{"tab_indent", "a:\n\t- 1\n", "line 2, column 2: illegal block entry"},
        RefusedCase{"two_documents", "a: 1\n---\nb: 2\n",
                    "line 2, column 1: a second YAML document begins here"},
        // The reader stalls on this one, handing out empty documents without end.
        RefusedCase{"stalling_reader", ", * *x]\n",
                    "line 1, column 1: malformed YAML that the reader cannot get past"},
        RefusedCase{"undefined_alias", "a: *nowhere\n", "the referenced anchor is not defined"},
        RefusedCase{"duplicate_through_alias", "&k name: 1\n*k : 2\n",
                    "line 2, column 1: the key \"name\" appears twice (first at line 1)"},
        RefusedCase{"list_alias_as_key", "a: &l [1]\n*l : 2\n", "a list as a key is not allowed"},
        RefusedCase{"local_tag", "a: !python/object x\n",
                    "line 1, column 4: the tag !python/object is not supported"},
        RefusedCase{"binary_tag", "a: !!binary aGk=\n", "the tag !!binary is not supported"},
        RefusedCase{"tag_on_list", "a: !!str [1]\n", "the tag !!str cannot be used on a list"},
        RefusedCase{"set_tag", "a: !!set {x: null}\n", "the tag !!set cannot be used on a mapping"},
        RefusedCase{"int_tag_mismatch", "a: !!int 1.5\n", "\"1.5\" cannot be read as !!int"},
        RefusedCase{"bool_tag_mismatch", "a: !!bool yes\n", "\"yes\" cannot be read as !!bool"},
        RefusedCase{"deep_flow", nested_flow(600),
                    "options.yaml: the document is nested too deeply"},
        RefusedCase{"deep_block", nested_block(600), "the document is nested too deeply"},
        RefusedCase{"alias_bomb", alias_bomb(), "expands to more than"},
        RefusedCase{"alias_cycle", "a: &a [*a]\n",
                    "line 1, column 8: the alias *a refers to a value that holds it"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(YamlDocument, ModerateNestingAndLargeFilesAreRead) {
  // Guards the other side of the depth limit, so tightening it below 400 levels fails here.
  EXPECT_TRUE(parse(nested_flow(400)).is_array());
  // A big but honest file: many lines, no aliases, well within the node budget.
  std::string big;
  // Each line adds a list and its three values, 80000 nodes in all, without counting keys.
  for (int i = 0; i < 20000; ++i) big += "key_" + std::to_string(i) + ": [1, two, 3.5]\n";
  const ordered_json doc = parse(big);
  EXPECT_EQ(doc.size(), 20000u);
  EXPECT_EQ(doc["key_19999"], ordered_json::array({1, "two", 3.5}));
}

TEST(YamlDocument, AliasFreeFilesWithManyValuesStayWithinTheBudget) {
  // More values than the budget's fixed allowance: the budget grows with the file.
  std::string list = "[";
  // After the first, each value costs two bytes, so 200000 values make a text of 400001 bytes with
  // the brackets. A budget that grows with file size has to allow for values this dense.
  for (int i = 0; i < 200000; ++i) list += i ? ",1" : "1";
  list += "]";
  EXPECT_EQ(parse(list).size(), 200000u);
}

}  // namespace
}  // namespace recap::config
