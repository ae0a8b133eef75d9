// Reading options.yaml against the built-in schema or a schema file: kinds, permitted values,
// filled-in defaults, and the messages that end a run.
#include "config/options.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/default_schema.hpp"
#include "platform/error.hpp"
#include "tests/support/support.hpp"

namespace recap::config {
namespace {

using nlohmann::ordered_json;
using recap::test::TempDir;
using recap::test::write_file;

// An options file (and, when given, a schema file at input/schema.yaml) in a fresh folder.
class Files {
 public:
  // A null `schema` leaves both schema.yaml and its folder uncreated, which is how a test asks for
  // the built-in schema. An empty string is different: it writes an empty schema file. The pointer
  // is used only during construction.
  explicit Files(const std::string& options, const std::string* schema = nullptr) {
    write_file(options_path(), options);
    if (schema) {
      std::filesystem::create_directories(dir_ / "input");
      write_file(schema_path(), *schema);
    }
  }
  std::filesystem::path options_path() const { return dir_ / "options.yaml"; }
  std::filesystem::path schema_path() const { return dir_ / "input" / "schema.yaml"; }
  // Reads the files afresh on each call and returns the result by value, so a temporary Files can
  // be read in a single expression.
  ordered_json read() const { return read_yaml(options_path(), schema_path()); }
  // The message of the error the read ends with, each line's file prefix taken off.
  std::vector<std::string> problems() const {
    // An empty result means that the read ended without an OptionsError. An exception of another
    // type is not caught here and fails the test that called this.
    try {
      read();
    } catch (const OptionsError& e) {
      std::vector<std::string> lines;
      const std::string prefix = options_path().string() + ": ";
      std::string all = e.what();
      std::size_t from = 0;
      // With `<=`, an empty message still yields one empty line, so it can't be mistaken for
      // success. For "ab\ncd" (size 5) the first pass takes 0 to 2 and moves to 3, the second
      // takes 3 to 5 and moves to 6, which ends the loop.
      while (from <= all.size()) {
        // find() gives npos on the last line, and min() turns that into the end of the text.
        const std::size_t to = std::min(all.find('\n', from), all.size());
        std::string line = all.substr(from, to - from);
        // A line that doesn't start with the options file's path is kept whole, so a message about
        // the schema file still shows its own path.
        if (line.rfind(prefix, 0) == 0) line = line.substr(prefix.size());
        lines.push_back(line);
        from = to + 1;
      }
      return lines;
    }
    return {};
  }
  // Unlike problems(), this keeps the message exactly as thrown, file path included, for tests
  // that check which file is named. The text returned on success makes a failed comparison easy to
  // read.
  std::string error() const {
    try {
      read();
    } catch (const OptionsError& e) {
      return e.what();
    }
    return "(no error)";
  }

 private:
  TempDir dir_;
};

// What an options file that sets nothing should read as, with members in the schema's order. Each
// built-in property must have a "default": looking up a missing key in a const JSON object is
// undefined behaviour.
ordered_json defaults() {
  ordered_json out = ordered_json::object();
  for (const auto& [name, p] : default_schema()["properties"].items()) {
    out[name] = p["default"];
  }
  return out;
}

struct ValueCase {
  const char* yaml;
  std::vector<std::string> problems;  // none: the file passes
};

// GoogleTest puts the instantiation's name in front, so these cases run as Values/BuiltInRules.
// The plain TESTs below that also say BuiltInRules form a separate suite and don't use this
// fixture.
class BuiltInRules : public testing::TestWithParam<ValueCase> {};

TEST_P(BuiltInRules, AcceptOrRefuseTheValue) {
  const auto& c = GetParam();
  // The lists must agree in length, order and wording. For an accepted value only the absence of
  // problems is checked, not what was read.
  EXPECT_EQ(Files(c.yaml).problems(), c.problems) << c.yaml;
}

// GoogleTest needs a unique name for each case, made of letters, digits and underscores, so the
// raw YAML can't serve as one; the lambda passes the index and the text to case_name instead. The
// advice to use quotes is expected only where a number or boolean stands in for text: 2024 gets
// it, the mapping {r: 1} does not.
INSTANTIATE_TEST_SUITE_P(
    Values, BuiltInRules,
    testing::Values(
        // numbers: whole or decimal, never text or booleans
        ValueCase{"clip_length: 20\n", {}}, ValueCase{"clip_length: 12.5\n", {}},
        ValueCase{"clip_length: 0x1F\n", {}}, ValueCase{"clip_length: -3\n", {}},
        ValueCase{"clip_length: \"15\"\n", {"clip_length: \"15\" is text, expected a number"}},
        ValueCase{"clip_length: '15'\n", {"clip_length: \"15\" is text, expected a number"}},
        ValueCase{"clip_length: !!str 15\n", {"clip_length: \"15\" is text, expected a number"}},
        ValueCase{"clip_length: 1_000\n", {"clip_length: \"1_000\" is text, expected a number"}},
        ValueCase{"clip_length: true\n", {"clip_length: true is a boolean, expected a number"}},
        ValueCase{"clip_length: yes\n", {"clip_length: \"yes\" is text, expected a number"}},
        ValueCase{"sub_font_size: [50]\n", {"sub_font_size: [50] is a list, expected a number"}},
        // booleans: only the six spellings of true and false
        ValueCase{"include_intro: true\n", {}}, ValueCase{"include_intro: FALSE\n", {}},
        ValueCase{"include_intro: yes\n",
                  {"include_intro: \"yes\" is text, expected true or false"}},
        ValueCase{"include_intro: on\n", {"include_intro: \"on\" is text, expected true or false"}},
        ValueCase{"include_intro: 1\n", {"include_intro: 1 is a number, expected true or false"}},
        ValueCase{"include_intro: 'true'\n",
                  {"include_intro: \"true\" is text, expected true or false"}},
        // text: a plain number is not text, a quoted one is
        ValueCase{"video_directory: \"2024\"\n", {}}, ValueCase{"video_directory: '2024'\n", {}},
        ValueCase{"video_directory: 2024\n",
                  {"video_directory: 2024 is a number, expected text (write it in quotes to make "
                   "it text)"}},
        ValueCase{"output_file: false\n",
                  {"output_file: false is a boolean, expected text (write it in quotes to make it "
                   "text)"}},
        ValueCase{"sub_text_color: '#FFFFFF'\n", {}},
        ValueCase{"sub_text_color: {r: 1}\n",
                  {"sub_text_color: {\"r\":1} is a mapping, expected text"}},
        // permitted values compare exactly
        ValueCase{"sub_alignment: center\n", {}}, ValueCase{"clip_selection_method: manual\n", {}},
        ValueCase{"sub_alignment: Left\n",
                  {"sub_alignment: \"Left\" is not one of \"left\", \"center\", \"right\""}},
        ValueCase{"clip_selection_method: AUTO\n",
                  {"clip_selection_method: \"AUTO\" is not one of \"auto\", \"manual\""}},
        ValueCase{"sub_alignment: 'left '\n",
                  {"sub_alignment: \"left \" is not one of \"left\", \"center\", \"right\""}},
        // the document as a whole
        ValueCase{"- include_intro: true\n",
                  {"the file must hold a mapping of option names to values, not a list"}},
        ValueCase{"include_intro\n",
                  {"the file must hold a mapping of option names to values, not text"}},
        // emptied or commented out: all defaults, as with no file
        ValueCase{"", {}}, ValueCase{"# include_intro: true\n", {}},
        ValueCase{"---\n# nothing set\n...\n", {}},
        ValueCase{"~\n",
                  {"the file must hold a mapping of option names to values, not an empty "
                   "document"}},
        ValueCase{"{}\n", {}},
        // every problem, in the order of the file
        ValueCase{"sub_alignment: Right\nclip_length: '15'\nvideo_directory: 2024\n",
                  {"sub_alignment: \"Right\" is not one of \"left\", \"center\", \"right\"",
                   "clip_length: \"15\" is text, expected a number",
                   "video_directory: 2024 is a number, expected text (write it in quotes to make "
                   "it text)"}},
        ValueCase{"sub_alignment: 7\n",
                  {"sub_alignment: 7 is a number, expected text (write it in quotes to make it "
                   "text)"}}),
    [](const auto& i) { return recap::test::case_name(i.index, i.param.yaml); });

TEST(BuiltInRules, RefuseAnEmptyValueForEveryOption) {
  for (const auto& [name, p] : default_schema()["properties"].items()) {
    // Three ways to write null in YAML: nothing after the colon, a tilde, and the word itself.
    // Each is appended to the option's name to make a one-line file, such as "clip_length: ~".
    for (const char* empty : {":\n", ": ~\n", ": null\n"}) {
      const Files files(name + empty);
      const auto problems = files.problems();
      // Stops the test here on any other count, since problems[0] below would not exist in an
      // empty list.
      ASSERT_EQ(problems.size(), 1u) << name << empty;
      // Finding the text at position 0 makes this a prefix test. The words after "expected "
      // depend on the option's kind, so they are left out.
      EXPECT_EQ(problems[0].rfind(name + ": the value is empty (null), expected ", 0), 0u)
          << problems[0];
    }
  }
}

TEST(BuiltInRules, KeepUnknownKeysForTheCallerToRefuse) {
  const ordered_json got = Files("clip_lenght: 10\n").read();
  // The 21 defaults plus the misspelt key. That key doesn't count as clip_length, which therefore
  // still gets its default of 15.
  EXPECT_EQ(got.size(), 22u);
  EXPECT_EQ(got["clip_lenght"], 10);
  EXPECT_EQ(got["clip_length"], 15);
}

TEST(Defaults, AnEmptyMappingGetsAllTwentyOne) {
  const ordered_json got = Files("{}\n").read();
  // Two ordered_json objects are equal only if their members are in the same order, so this also
  // checks that the defaults follow the schema's order.
  EXPECT_EQ(got, defaults());
  EXPECT_EQ(got.size(), 21u);
  // The comparison above can't see this, because nlohmann::json treats 15 and 15.0 as equal. The
  // default has to stay an integer.
  EXPECT_TRUE(got["clip_length"].is_number_integer());
}

// Neither path exists here, not even the input folder, so both the options and the schema fall
// back.
TEST(Defaults, AMissingOptionsFileReadsAsAnEmptyMapping) {
  TempDir dir;
  EXPECT_EQ(read_yaml(dir / "options.yaml", dir / "input" / "schema.yaml"), defaults());
}

TEST(Defaults, FillOnlyWhatTheUserLeftOut) {
  const ordered_json got = Files("include_intro: true\nsub_font_size: 42.5\n").read();
  ASSERT_EQ(got.size(), 21u);
  ordered_json expected = defaults();
  expected["include_intro"] = true;
  expected["sub_font_size"] = 42.5;
  // Compared as plain json, which sorts its keys, because the user's two members come first in
  // `got` but keep their schema places in `expected`. The order is checked separately below.
  EXPECT_EQ(nlohmann::json(got), nlohmann::json(expected));
  // The user's members come first, as written; the defaults follow in the schema's order.
  EXPECT_EQ(got.begin().key(), "include_intro");
  EXPECT_EQ(std::next(got.begin()).key(), "sub_font_size");
  // Positions 0 and 1 are the user's, so position 2 holds the first default to be filled in.
  EXPECT_EQ(std::next(got.begin(), 2).key(), "video_data_file");
}

TEST(Defaults, NeverReplaceAUsersValue) {
  // A wrong value is reported as it is, not silently made right by the default.
  EXPECT_EQ(Files("video_directory: null\n").problems(),
            std::vector<std::string>{"video_directory: the value is empty (null), expected text"});
}

TEST(Defaults, KeepTextAsWrittenInUtf8) {
  // Covers non-ASCII text both bare and in double quotes, with characters of two and three bytes
  // in UTF-8.
  const ordered_json got =
      Files(
          "video_directory: Vidéos/été\nsub_font_file: \"Polices/Noto Sans 日本.ttf\"\n"
          "output_file: récap – 2024.mp4\n")
          .read();
  EXPECT_EQ(got["video_directory"], "Vidéos/été");
  EXPECT_EQ(got["sub_font_file"], "Polices/Noto Sans 日本.ttf");
  EXPECT_EQ(got["output_file"], "récap – 2024.mp4");
}

TEST(OptionsFile, ReaderErrorsNameTheFileAndLine) {
  // The offset counts bytes from 0 over the whole file: the first line takes 20 with its newline,
  // "video_directory: " takes 17 and "Vid" takes 3, so the bad byte is at 40.
  const Files latin1("include_intro: true\nvideo_directory: Vid\xE9os\n");
  EXPECT_EQ(latin1.error(), latin1.options_path().string() +
                                ": line 2: byte 0xE9 at offset 40 is not valid UTF-8; save the "
                                "file as UTF-8");
  const Files broken("include_intro: true\nclip_length: [15\n");
  EXPECT_EQ(broken.error(),
            broken.options_path().string() + ": line 3, column 1: end of sequence flow not found");
  // The position reported is that of the second key; the first one is given in brackets. A
  // repeated key is an error, so neither value wins.
  const Files twice("clip_length: 10\nclip_length: 12\n");
  EXPECT_EQ(twice.error(), twice.options_path().string() +
                               ": line 2, column 1: the key \"clip_length\" appears twice (first "
                               "at line 1)");
  // A UTF-8 byte order mark must be skipped. Were it read as part of the first key, include_intro
  // would not be found under its own name.
  const Files bom(
      "\xEF\xBB\xBF"
      "include_intro: true\n");
  EXPECT_EQ(bom.read()["include_intro"], true);
}

// A schema file with two options: clip_length defaults to 20, video_directory has no default.
const std::string small_schema =
    "$schema: http://json-schema.org/draft-07/schema#\n"
    "type: object\n"
    "properties:\n"
    "  clip_length: {type: number, default: 20}\n"
    "  video_directory: {type: string}\n";

TEST(SchemaFile, ReplacesTheBuiltInSchemaWhole) {
  // include_intro is unknown to this schema, yet it is kept and raises no problem. The same goes
  // for sub_alignment below, whose value the built-in rules would refuse.
  const ordered_json got = Files("include_intro: true\n", &small_schema).read();
  // Only what the file gives: its default, the user's key, no built-in defaults.
  EXPECT_EQ(got, ordered_json({{"include_intro", true}, {"clip_length", 20}}));
  // A property without a default is left absent; it is not filled with null or an empty text.
  EXPECT_FALSE(got.contains("video_directory"));
  EXPECT_EQ(Files("{}\n", &small_schema).read(), ordered_json({{"clip_length", 20}}));
  // Its rules are the ones applied.
  EXPECT_EQ(Files("video_directory: 5\nsub_alignment: Nowhere\n", &small_schema).problems(),
            std::vector<std::string>{
                "video_directory: 5 is a number, expected text (write it in quotes to make it "
                "text)"});
}

TEST(SchemaFile, ADefaultThatBreaksItsOwnRuleFailsOnlyWhenUsed) {
  const std::string schema =
      "type: object\nproperties:\n  clip_length: {type: number, default: fifteen}\n";
  // The default is written in first and checked afterwards like a user's value, so "fifteen" is
  // reported although the file sets nothing. With clip_length set to 12 it is never put in, and
  // the read succeeds.
  EXPECT_EQ(Files("{}\n", &schema).problems(),
            std::vector<std::string>{"clip_length: \"fifteen\" is text, expected a number"});
  EXPECT_EQ(Files("clip_length: 12\n", &schema).read(), ordered_json({{"clip_length", 12}}));
}

TEST(SchemaFile, IsAppliedByDraft7RulesWhateverItsSchemaMemberSays) {
  // A numeric exclusiveMaximum and `const` mean something in draft 7 only; a draft 4 reader
  // would refuse the first and ignore the second.
  const std::string schema =
      "$schema: http://json-schema.org/draft-04/schema#\n"
      "type: object\n"
      "properties:\n"
      "  clip_length: {type: number, exclusiveMaximum: 30, default: 15}\n"
      "  sub_alignment: {const: left}\n";
  // The limit itself is excluded: 29.5 passes and 30 is refused below.
  EXPECT_EQ(Files("clip_length: 29.5\nsub_alignment: left\n", &schema).read()["clip_length"], 29.5);
  const auto problems = Files("clip_length: 30\nsub_alignment: right\n", &schema).problems();
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], "clip_length: 30 does not meet the schema: expected number less than 30");
  EXPECT_EQ(problems[1],
            "sub_alignment: \"right\" does not meet the schema: failed to match expected value set "
            "by 'const' constraint");
}

// The expected objects are ordered, so the places count too: the user's `clips` first, then
// output_file from the allOf branch, then `style` from the schema's own properties. Within
// `clips`, the empty item gains length 15 and the other keeps its 5.
TEST(SchemaFile, FillsDefaultsInsideNestedMappingsAllOfItemsAndRefs) {
  const std::string schema =
      "type: object\n"
      "allOf:\n"
      "  - properties:\n"
      "      output_file: {type: string, default: out.mkv}\n"
      "properties:\n"
      "  style:\n"
      "    type: object\n"
      "    default: {}\n"
      "    properties:\n"
      "      size: {type: number, default: 3}\n"
      "  clips:\n"
      "    type: array\n"
      "    items: {type: object, properties: {length: {default: 15}}}\n"
      "  intro: {$ref: '#/definitions/text_style'}\n"
      "definitions:\n"
      "  text_style:\n"
      "    type: object\n"
      "    properties: {colour: {type: string, default: white}}\n";
  // Defaults inside a default just written are filled too; `intro` has no default of its own,
  // so it stays absent until the user writes it.
  EXPECT_EQ(Files("clips: [{}, {length: 5}]\n", &schema).read(),
            ordered_json({{"clips", ordered_json::array({{{"length", 15}}, {{"length", 5}}})},
                          {"output_file", "out.mkv"},
                          {"style", {{"size", 3}}}}));
  // Once the user writes `intro`, even as an empty mapping, the $ref is followed and the defaults
  // of text_style are filled in.
  EXPECT_EQ(Files("intro: {}\n", &schema).read()["intro"], ordered_json({{"colour", "white"}}));
  // A user's non-mapping value gets no defaults written into it, and fails its type.
  EXPECT_EQ(Files("style: big\n", &schema).problems(),
            std::vector<std::string>{"style: \"big\" is text, expected a mapping"});
}

// After the missing property, problems follow the options file (e, d, c, b), not the schema's
// order. Each names the path to the value, with list items counted from 0, so 2.5 is c[1]. A
// failed anyOf gives one line, not one for each alternative, and z, which the schema doesn't
// mention, gives none.
TEST(SchemaFile, ProblemsAreDescribedOnceEachWithoutTheValidatorsWrappers) {
  const std::string schema =
      "type: object\n"
      "required: [a]\n"
      "properties:\n"
      "  b: {anyOf: [{type: string}, {type: number, minimum: 3}]}\n"
      "  c: {type: array, items: {type: integer}}\n"
      "  d: {allOf: [{type: string}, {pattern: '^#'}]}\n"
      "  e: {type: object, properties: {f: {enum: [1, 2]}}}\n";
  // The parentheses round the expected vector are needed: without them the preprocessor would take
  // the commas between its items as separating macro arguments.
  EXPECT_EQ(Files("e: {f: 3}\nd: red\nc: [1, 2.5, x]\nb: 1\nz: 0\n", &schema).problems(),
            (std::vector<std::string>{
                "missing required property 'a'",
                "e.f: 3 is not one of 1, 2",
                "d: \"red\" does not meet the schema: failed to match regex specified by "
                "'pattern' constraint",
                "c[1]: 2.5 is a number, expected a whole number",
                "c[2]: \"x\" is text, expected a whole number",
                "b: 1 fits none of the alternatives the schema allows (anyOf)",
            }));
}

TEST(SchemaFile, TakesRefMembersInsideDefaultsAsData) {
  // A $ref counts as a reference only where a schema stands. Under `default` it is plain data; if
  // it were resolved, "elsewhere" would be refused as not being a reference within the schema, as
  // "object" is in the cases further down.
  const std::string schema =
      "type: object\nproperties:\n  a: {type: object, default: {$ref: elsewhere}}\n";
  EXPECT_EQ(Files("{}\n", &schema).read(), ordered_json({{"a", {{"$ref", "elsewhere"}}}}));
}

TEST(SchemaFile, ReadsUtf8PermittedValues) {
  const std::string schema =
      "type: object\nproperties:\n  sub_alignment: {type: string, enum: [gauche, centré]}\n";
  // Accented values must match exactly as well: "centré" is accepted, and the capital in "Centré"
  // is enough to have it refused, with the accents intact in the message.
  EXPECT_EQ(Files("sub_alignment: centré\n", &schema).read()["sub_alignment"], "centré");
  EXPECT_EQ(
      Files("sub_alignment: Centré\n", &schema).problems(),
      std::vector<std::string>{"sub_alignment: \"Centré\" is not one of \"gauche\", \"centré\""});
}

TEST(SchemaFile, ThatCannotBeUsedEndsTheRunBeforeTheOptionsAreRead) {
  // The options file is broken too: the schema's error must be the one reported.
  const std::string broken_options = "clip_length: [\n";
  // `message` is what follows the schema file's path. It may stop partway through the real
  // message, because only the beginning is compared; some cases end at "not a usable schema: " and
  // leave the rest open.
  struct Case {
    std::string schema;
    std::string message;
  };
  // An empty schema file is refused, although an empty options file means all defaults. Cycles are
  // caught over several steps too: '#/definitions/x' leads to x, whose '#' leads back to the root
  // and its $ref. Columns count from 1, so the stray brace after "properties: {a: [1" is at 19;
  // byte offsets count from 0, so the one after "type: caf" is at 9.
  const std::vector<Case> cases = {
      {"type: object\nproperties: {a: [1}\n", ": line 2, column 19: illegal flow end"},
      {"", ": the schema must be a mapping of schema keywords, not an empty document"},
      {"- type: object\n", ": the schema must be a mapping of schema keywords, not a list"},
      {"type: object\nproperties:\n  a: {$ref: '#/nowhere'}\n", ": not a usable schema: "},
      {"type: object\nproperties:\n  a: {minimum: low}\n", ": not a usable schema: "},
      {"type: object\nproperties:\n  a: {$ref: '#/properties/a'}\n",
       ": not a usable schema: the $ref \"#/properties/a\" leads back to itself"},
      {"$ref: '#/definitions/x'\ndefinitions:\n  x: {$ref: '#'}\n",
       ": not a usable schema: the $ref \"#/definitions/x\" leads back to itself"},
      {"$ref: '#/'\n", ": not a usable schema: the $ref \"#/\" names nothing in the schema"},
      {"patternProperties:\n  '^s***+': {type: string}\n",
       ": not a usable schema: the pattern \"^s***+\" repeats a repetition"},
      {"properties:\n  a: {type: string, pattern: 'x{2}+'}\n",
       ": not a usable schema: the pattern \"x{2}+\" repeats a repetition"},
      {"'': {type: object}\n$ref: '#/'\n",
       ": not a usable schema: the $ref \"#/\" has an empty name or a %-escape in it"},
      {"definitions: {a%25: {}, a%: {$ref: '#/definitions/a%25'}}\n",
       ": not a usable schema: the $ref \"#/definitions/a%25\" has an empty name or a %-escape"},
      {"$ref: object\n",
       ": not a usable schema: the $ref \"object\" is not a reference within the schema"},
      {"properties:\n  a: {$ref: 'http://example.com/s.json'}\n",
       ": not a usable schema: the $ref \"http://example.com/s.json\" is not a reference"},
      {"type: object\ntype: array\n", ": line 2, column 1: the key \"type\" appears twice"},
      {std::string("type: caf\xE9\n"), ": line 1: byte 0xE9 at offset 9 is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    const Files files(broken_options, &c.schema);
    const std::string got = files.error();
    // The path at the front is the schema's, which shows that the broken options file beside it
    // was not what ended the read.
    EXPECT_EQ(got.rfind(files.schema_path().string() + c.message, 0), 0u)
        << c.schema << "\ngot: " << got;
  }
}

TEST(SchemaFile, AbsentOrOnAMissingFolderMeansTheBuiltInSchema) {
  TempDir dir;
  write_file(dir / "options.yaml", "include_intro: true\n");
  // The second path lies in a folder that doesn't exist, which must count as an absent file and
  // not as a failure to read one.
  for (const auto& schema : {dir / "schema.yaml", dir / "no" / "such" / "schema.yaml"}) {
    const ordered_json got = read_yaml(dir / "options.yaml", schema);
    EXPECT_EQ(got.size(), 21u);
    EXPECT_EQ(got["clip_length"], 15);
  }
}

}  // namespace
}  // namespace recap::config
