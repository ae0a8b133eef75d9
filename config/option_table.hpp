// The program's options, declared once: each option's name, the member of RecapOptions that
// holds it, its default, its description and, where only some texts are allowed, those.
// The options structure, the built-in schema and the options.yaml that --init writes are
// all made from this table.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace recap::config {

// The options of a run. A new value holds every option's default.
struct RecapOptions {
  RecapOptions();

  std::string video_data_file;
  std::string video_directory;
  std::string output_file;
  std::string clip_selection_method;
  double clip_length = 0;
  std::string sub_alignment;
  std::string sub_font_file;
  double sub_font_size = 0;
  std::string sub_text_color;
  std::string sub_stroke_color;
  double sub_stroke_width = 0;
  bool include_intro = false;
  bool use_overlay_intro_image = false;
  std::string intro_image_file;
  double intro_image_duration = 0;
  bool make_intro_image_fullscreen = false;
  std::string intro_font_file;
  double intro_font_size = 0;
  std::string intro_text_color;
  std::string intro_stroke_color;
  double intro_stroke_width = 0;
};

// The three kinds of option, each with the member that holds it and its default.
struct TextOption {
  std::string RecapOptions::*member;
  const char* default_value;
};
struct NumberOption {
  double RecapOptions::*member;
  int default_value;  // whole numbers, written into the schema as such (15, not 15.0)
};
struct BooleanOption {
  bool RecapOptions::*member;
  bool default_value;
};

struct OptionDeclaration {
  const char* name;
  std::variant<TextOption, NumberOption, BooleanOption> value;
  const char* description;
  // The texts a text option may take, when only some are allowed; and what such a text is
  // ("an alignment"), for the message that refuses any other.
  std::vector<std::string> permitted = {};
  const char* permitted_kind = nullptr;
};

// Every option, in the documented order.
const std::vector<OptionDeclaration>& option_table();

// The option's kind as the schema names it: "string", "number" or "boolean".
const char* schema_type(const OptionDeclaration& option);

// The option's default as the schema holds it: text, a whole number or a boolean.
nlohmann::ordered_json default_value(const OptionDeclaration& option);

// Takes the options by name, over the defaults. Throws OptionsError naming a name that is
// not an option (suggesting the option it is closest to), and TypeError naming an option
// whose value is of the wrong kind. Permitted values are checked where they are used.
RecapOptions recap_options_from(const nlohmann::ordered_json& options);

// Throws OptionsError when `value` is not one of the permitted texts of the option `name`:
// `sub_alignment: "top" is not an alignment; expected "left", "center" or "right"`.
void check_permitted(std::string_view name, const std::string& value);

}  // namespace recap::config
