// The built-in schema: members, order, kinds and defaults of the 21 options.
#include "config/default_schema.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/support.hpp"

namespace recap::config {
namespace {

using nlohmann::ordered_json;

// The member names in the order they were inserted, which ordered_json keeps; the plain json type
// would sort them and hide a change of order.
std::vector<std::string> keys(const ordered_json& o) {
  std::vector<std::string> out;
  for (const auto& item : o.items()) out.push_back(item.key());
  return out;
}

// The names are compared as a list, so an extra, missing or moved member fails. The description's
// wording is left open here: it has to be a string with something in it.
TEST(DefaultSchema, HasTheTopLevelMembersInOrder) {
  const ordered_json& s = default_schema();
  EXPECT_EQ(keys(s), (std::vector<std::string>{"$schema", "$id", "title", "description", "type",
                                               "properties"}));
  EXPECT_EQ(s["$schema"], "http://json-schema.org/draft-07/schema#");
  EXPECT_EQ(s["$id"], "recap_options_schema");
  EXPECT_EQ(s["title"], "Recap options schema");
  EXPECT_EQ(s["type"], "object");
  // A fatal check, because get<std::string>() on the next line throws if the value is of another
  // type.
  ASSERT_TRUE(s["description"].is_string());
  EXPECT_FALSE(s["description"].get<std::string>().empty());
}

// What one option must declare. default_value is JSON so that it can hold a string, a number or a
// boolean along with its kind. An empty permitted list means the option has no "enum" member.
struct OptionRow {
  const char* name;
  const char* type;
  ordered_json default_value;
  std::vector<std::string> permitted;
  const char* description;
};

// The documented table, row for row.
const std::vector<OptionRow>& table() {
  // Built on the first call and kept, so the returned reference stays valid for both loops that
  // use it. The order of the rows is part of what is checked: moving an option in the schema means
  // moving its row too.
  static const std::vector<OptionRow> rows = {
      {"video_data_file",
       "string",
       "video_data.xlsx",
       {},
       "The path to the video data spreadsheet. Must be an XLSX file."},
      {"video_directory",
       "string",
       "Videos",
       {},
       "The path to the directory containing the video files to be used for the recap."},
      {"output_file", "string", "recap.mp4", {}, "The location to save the generated recap."},
      {"clip_selection_method",
       "string",
       "auto",
       {"auto", "manual"},
       "Determines whether to select clips by automatically detecting choruses or by using "
       "manually specified start and end times."},
      {"clip_length",
       "number",
       15,
       {},
       "The clip length in seconds. Note, this only applies to automatically selected clips. "
       "Manually selected clips will not be modified."},
      {"sub_alignment",
       "string",
       "left",
       {"left", "center", "right"},
       "The alignment of the subtitles."},
      {"sub_font_file",
       "string",
       "Fonts/LiberationSans-Regular.ttf",
       {},
       "The font file to be used for the subtitle font."},
      {"sub_font_size", "number", 50, {}, "The font size to be used for the subtitle font."},
      {"sub_text_color",
       "string",
       "white",
       {},
       "The colour to be used for the subtitle text. Accepts colour names or hex values."},
      {"sub_stroke_color",
       "string",
       "black",
       {},
       "The colour to be used for the subtitle text outline. Accepts colour names or hex values."},
      {"sub_stroke_width", "number", 3, {}, "The thickness of the subtitle text outline."},
      {"include_intro",
       "boolean",
       false,
       {},
       "Determines whether the first clip is to be treated as an intro clip."},
      {"use_overlay_intro_image",
       "boolean",
       false,
       {},
       "If true, overlays a user-specified image over the intro clip."},
      {"intro_image_file",
       "string",
       "intro.png",
       {},
       "The path to the intro image overlay PNG file."},
      {"intro_image_duration",
       "number",
       10,
       {},
       "The intro image will appear over the intro clip for the specified number of seconds."},
      {"make_intro_image_fullscreen",
       "boolean",
       true,
       {},
       "If true, resizes the intro image overlay so that it covers the whole screen (while "
       "maintaining its aspect ratio)."},
      {"intro_font_file",
       "string",
       "Fonts/LiberationSans-Bold.ttf",
       {},
       "The font file to be used for the intro font."},
      {"intro_font_size", "number", 150, {}, "The font size to be used for the intro font."},
      {"intro_text_color",
       "string",
       "white",
       {},
       "The colour to be used for the intro text. Accepts colour names or hex values."},
      {"intro_stroke_color",
       "string",
       "black",
       {},
       "The colour to be used for the intro text outline. Accepts colour names or hex values."},
      {"intro_stroke_width", "number", 3, {}, "The thickness of the intro text outline."},
  };
  return rows;
}

// Names and order are checked first, then each option's members against its row. A new option
// needs a row here and its lines in the JSON file that the last test reads.
TEST(DefaultSchema, HoldsEveryOptionOfTheTableInOrder) {
  const ordered_json& props = default_schema()["properties"];
  std::vector<std::string> expected_names;
  for (const auto& row : table()) expected_names.push_back(row.name);
  // Fatal on purpose: props is const, and operator[] on a const object with a missing key is
  // undefined behaviour rather than an insertion. Past this line each row's name is known to be
  // present.
  ASSERT_EQ(keys(props), expected_names);

  for (const auto& row : table()) {
    // Adds the option's name to any failure below, which would otherwise not say which row it came
    // from.
    SCOPED_TRACE(row.name);
    const ordered_json& p = props[row.name];
    // "enum" stands between "default" and "description", and an option that takes any value must
    // not have it at all.
    const std::vector<std::string> members =
        row.permitted.empty() ? std::vector<std::string>{"type", "default", "description"}
                              : std::vector<std::string>{"type", "default", "enum", "description"};
    EXPECT_EQ(keys(p), members);
    EXPECT_EQ(p["type"], row.type);
    // This comparison goes by value, and nlohmann's JSON holds 15 and 15.0 to be equal, so the
    // kind needs the check that follows. That one is strict: an int literal such as 15 is stored
    // as a signed integer, while the same number parsed from text is stored as unsigned and would
    // not match.
    EXPECT_EQ(p["default"], row.default_value);
    // Whole-number defaults are integers, not 15.0.
    EXPECT_EQ(p["default"].type(), row.default_value.type());
    // Without this test, options with no permitted values would read a missing "enum" from a const
    // object. The values are compared as an array, so their order counts: "left", "center",
    // "right".
    if (!row.permitted.empty()) {
      EXPECT_EQ(p["enum"], ordered_json(row.permitted));
    }
    EXPECT_EQ(p["description"], row.description);
  }
}

// The document as the program has always held it, written out with two-space indents: a
// change to any option's declaration shows here as a changed line.
TEST(DefaultSchema, IsTheDocumentItHasAlwaysBeen) {
  // Read from the source tree, not the build folder, so the test needs the sources at hand when it
  // runs.
  const std::string expected =
      test::read_file(test::source_dir() / "tests/config/data/default_schema.json");
  // dump(2) indents by two spaces and writes no newline at the end, while the file ends with one.
  // The comparison is of text, so member order, spacing and number format all count, unlike the
  // checks by value above.
  EXPECT_EQ(default_schema().dump(2) + "\n", expected);
}

}  // namespace
}  // namespace recap::config
