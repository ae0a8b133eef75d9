/*
 * Builds the JSON Schema that describes the program's options and hands out one shared instance of
 * it. Each option is put together by a helper as a small object with its type, default and
 * description, then stored under its name in a properties object, which is finally wrapped in the
 * schema's own header. The JSON type used keeps members in insertion order, so the order of the
 * statements is the order seen by whoever walks or prints the schema. The whole is made on the
 * first request, and later requests get a reference to the same object.
 */
#include "input/default_schema.hpp"

#include <initializer_list>
#include <string>

namespace recap::input {
namespace {

using nlohmann::ordered_json;

// Members in the documented order: type, default, enum (when given), description.
ordered_json option(const char* type, ordered_json default_value, const char* description,
                    std::initializer_list<const char*> permitted = {}) {
  ordered_json o = ordered_json::object();
  o["type"] = type;
  // The default's JSON kind comes from the C++ argument: 15 becomes a number, false a boolean,
  // "left" a string. It has to agree with `type`, as the two are not compared here.
  o["default"] = std::move(default_value);
  // An option without a fixed set of values gets no enum at all, since an empty enum would permit
  // no value.
  if (permitted.size() > 0) {
    ordered_json values = ordered_json::array();
    for (const char* v : permitted) values.push_back(v);
    o["enum"] = std::move(values);
  }
  o["description"] = description;
  return o;
}

ordered_json make_default_schema() {
  ordered_json p = ordered_json::object();
  p["video_data_file"] = option("string", "video_data.xlsx",
                                "The path to the video data spreadsheet. Must be an XLSX file.");
  p["video_directory"] =
      option("string", "Videos",
             "The path to the directory containing the video files to be used for the recap.");
  p["output_file"] = option("string", "recap.mp4", "The location to save the generated recap.");
  // The default must itself be one of the permitted values, as "auto" is here.
  p["clip_selection_method"] =
      option("string", "auto",
             "Determines whether to select clips by automatically detecting choruses or by using "
             "manually specified start and end times.",
             {"auto", "manual"});
  // "number" also admits fractions such as 7.5; "integer" would refuse them. The whole-number
  // default 15 satisfies it too.
  p["clip_length"] = option("number", 15,
                            "The clip length in seconds. Note, this only applies to automatically "
                            "selected clips. Manually selected clips will not be modified.");
  p["sub_alignment"] =
      option("string", "left", "The alignment of the subtitles.", {"left", "center", "right"});
  p["sub_font_file"] = option("string", "Fonts/LiberationSans-Regular.ttf",
                              "The font file to be used for the subtitle font.");
  p["sub_font_size"] = option("number", 50, "The font size to be used for the subtitle font.");
  p["sub_text_color"] =
      option("string", "white",
             "The colour to be used for the subtitle text. Accepts colour names or hex values.");
  p["sub_stroke_color"] = option(
      "string", "black",
      "The colour to be used for the subtitle text outline. Accepts colour names or hex values.");
  p["sub_stroke_width"] = option("number", 3, "The thickness of the subtitle text outline.");
  p["include_intro"] = option(
      "boolean", false, "Determines whether the first clip is to be treated as an intro clip.");
  p["use_overlay_intro_image"] =
      option("boolean", false, "If true, overlays a user-specified image over the intro clip.");
  p["intro_image_file"] =
      option("string", "intro.png", "The path to the intro image overlay PNG file.");
  p["intro_image_duration"] = option(
      "number", 10,
      "The intro image will appear over the intro clip for the specified number of seconds.");
  p["make_intro_image_fullscreen"] =
      option("boolean", true,
             "If true, resizes the intro image overlay so that it covers the whole screen (while "
             "maintaining its aspect ratio).");
  p["intro_font_file"] = option("string", "Fonts/LiberationSans-Bold.ttf",
                                "The font file to be used for the intro font.");
  p["intro_font_size"] = option("number", 150, "The font size to be used for the intro font.");
  p["intro_text_color"] =
      option("string", "white",
             "The colour to be used for the intro text. Accepts colour names or hex values.");
  p["intro_stroke_color"] = option(
      "string", "black",
      "The colour to be used for the intro text outline. Accepts colour names or hex values.");
  p["intro_stroke_width"] = option("number", 3, "The thickness of the intro text outline.");

  // There is no "required" and no "additionalProperties", so under this schema an absent option
  // and an unknown name both pass; only the values of the options listed are constrained.
  ordered_json schema = ordered_json::object();
  schema["$schema"] = "http://json-schema.org/draft-07/schema#";
  schema["$id"] = "recap_options_schema";
  schema["title"] = "Recap options schema";
  schema["description"] = "The options that control how this program builds a recap video.";
  schema["type"] = "object";
  // Moving empties `p`, so new options have to be added before this point.
  schema["properties"] = std::move(p);
  return schema;
}

}  // namespace

// The reference stays valid until the program's static objects are destroyed, so callers need no
// copy to keep it. If threads make the first call together, the language has one build the schema
// while the others wait.
const nlohmann::ordered_json& default_schema() {
  // Built once on first use and never changed: a constant, not mutable global state.
  static const nlohmann::ordered_json schema = make_default_schema();
  return schema;
}

}  // namespace recap::input
