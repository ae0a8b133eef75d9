// The option table: each row fills its own member of the options structure, with the
// schema's default; names, kinds and permitted values are refused with messages that say
// what was expected.
#include "config/option_table.hpp"

#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "config/default_schema.hpp"
#include "platform/error.hpp"

namespace recap::config {
namespace {

using nlohmann::ordered_json;
using Read = std::function<ordered_json(const RecapOptions&)>;

// Each member read by hand, so that a row whose member pointer names the wrong member shows.
const std::map<std::string, Read>& members() {
  // Built on the first call and shared after that, so the returned reference stays good for the
  // rest of the run. The keys are option names as the schema spells them; a new option needs a row
  // here, or the size check in the first test stops it.
  static const std::map<std::string, Read> read = {
      {"video_data_file", [](const RecapOptions& o) { return o.video_data_file; }},
      {"video_directory", [](const RecapOptions& o) { return o.video_directory; }},
      {"output_file", [](const RecapOptions& o) { return o.output_file; }},
      {"clip_selection_method", [](const RecapOptions& o) { return o.clip_selection_method; }},
      {"clip_length", [](const RecapOptions& o) { return o.clip_length; }},
      {"sub_alignment", [](const RecapOptions& o) { return o.sub_alignment; }},
      {"sub_font_file", [](const RecapOptions& o) { return o.sub_font_file; }},
      {"sub_font_size", [](const RecapOptions& o) { return o.sub_font_size; }},
      {"sub_text_color", [](const RecapOptions& o) { return o.sub_text_color; }},
      {"sub_stroke_color", [](const RecapOptions& o) { return o.sub_stroke_color; }},
      {"sub_stroke_width", [](const RecapOptions& o) { return o.sub_stroke_width; }},
      {"include_intro", [](const RecapOptions& o) { return o.include_intro; }},
      {"use_overlay_intro_image", [](const RecapOptions& o) { return o.use_overlay_intro_image; }},
      {"intro_image_file", [](const RecapOptions& o) { return o.intro_image_file; }},
      {"intro_image_duration", [](const RecapOptions& o) { return o.intro_image_duration; }},
      {"make_intro_image_fullscreen",
       [](const RecapOptions& o) { return o.make_intro_image_fullscreen; }},
      {"intro_font_file", [](const RecapOptions& o) { return o.intro_font_file; }},
      {"intro_font_size", [](const RecapOptions& o) { return o.intro_font_size; }},
      {"intro_text_color", [](const RecapOptions& o) { return o.intro_text_color; }},
      {"intro_stroke_color", [](const RecapOptions& o) { return o.intro_stroke_color; }},
      {"intro_stroke_width", [](const RecapOptions& o) { return o.intro_stroke_width; }},
  };
  return read;
}

// A value of the option's kind that is no option's default.
ordered_json other_value(const ordered_json& default_value, size_t index) {
  // The index keeps texts and numbers different from one option to the next: index 3 gives "other
  // 3" or 1003.5. A boolean has just one other value, so its default is flipped and the index
  // plays no part.
  if (default_value.is_string()) return "other " + std::to_string(index);
  if (default_value.is_boolean()) return !default_value.get<bool>();
  return 1000.5 + static_cast<double>(index);
}

// Sets one option at a time and then reads the whole structure back. A row that points at another
// option's member therefore shows twice: the named member still holds its default, and the other
// one has changed.
TEST(OptionTable, EachOptionFillsItsOwnMemberOverTheSchemasDefaults) {
  const ordered_json& properties = default_schema()["properties"];
  // Equal sizes, together with each schema name being found in the loop below, mean that the two
  // sets of names are the same. These checks are ASSERTs because at() would throw on a name that
  // has no reader.
  ASSERT_EQ(properties.size(), members().size());
  const RecapOptions defaults;
  for (const auto& [name, property] : properties.items()) {
    ASSERT_EQ(members().count(name), 1u) << name;
    EXPECT_EQ(members().at(name)(defaults), property["default"]) << name;
  }

  size_t index = 0;
  for (const auto& [name, property] : properties.items()) {
    SCOPED_TRACE(name);
    const ordered_json value = other_value(property["default"], ++index);
    // The braces make a JSON object holding this one pair. The other options are left out, so they
    // must come back as their defaults.
    const RecapOptions options = recap_options_from({{name, value}});
    for (const auto& [other, read] : members())
      EXPECT_EQ(read(options), other == name ? value : properties[other]["default"]) << other;
  }
}

TEST(OptionTable, RefusesNamesAndKindsItDoesNotKnow) {
  // Messages are compared whole, so a near miss such as "clip_lenght" must end with a suggestion
  // and "colour" must end without one.
  struct Case {
    ordered_json options;
    std::string kind;
    std::string message;
  };
  for (const Case& c : {
           Case{{{"clip_lenght", 10}},
                "OptionsError",
                "\"clip_lenght\" is not an option; did you mean \"clip_length\"?"},
           Case{{{"colour", "red"}}, "OptionsError", "\"colour\" is not an option"},
           Case{{{"clip_length", "15"}},
                "TypeError",
                "clip_length: \"15\" is text, expected a number"},
           Case{{{"include_intro", 1}},
                "TypeError",
                "include_intro: 1 is a number, expected true or false"},
           Case{{{"video_directory", 2024}},
                "TypeError",
                "video_directory: 2024 is a number, expected text"},
           Case{
               {{"output_file", nullptr}}, "TypeError", "output_file: null is null, expected text"},
           Case{{{"sub_font_size", ordered_json::array({50})}},
                "TypeError",
                "sub_font_size: [50] is a list, expected a number"},
       }) {
    SCOPED_TRACE(c.options.dump());
    try {
      recap_options_from(c.options);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      // One catch takes both sorts of refusal as Error, so kind() is what tells an OptionsError
      // from a TypeError here.
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(OptionTable, PermittedValuesAreCheckedExactly) {
  for (const char* alignment : {"left", "center", "right"})
    EXPECT_NO_THROW(check_permitted("sub_alignment", alignment));
  for (const char* method : {"auto", "manual"})
    EXPECT_NO_THROW(check_permitted("clip_selection_method", method));

  struct Case {
    const char* name;
    const char* value;
    const char* message;
  };
  // "Left" differs from a permitted value only in the case of one letter, which pins down that
  // case is not folded.
  for (const Case& c : {
           Case{"sub_alignment", "Left",
                "sub_alignment: \"Left\" is not an alignment; expected \"left\", \"center\" or "
                "\"right\""},
           Case{"clip_selection_method", "guess",
                "clip_selection_method: \"guess\" is not a way of choosing clips; expected "
                "\"auto\" or \"manual\""},
       }) {
    try {
      check_permitted(c.name, c.value);
      ADD_FAILURE() << c.name << ": " << c.value << " accepted";
    } catch (const OptionsError& e) {
      // Both sides are C strings, so the characters have to be compared with EXPECT_STREQ;
      // EXPECT_EQ would compare the two addresses.
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace recap::config
