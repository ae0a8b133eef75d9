/*
 * Holds the table of options and the functions that read it. The RecapOptions constructor takes
 * its defaults from the table, and recap_options_from then looks up each given name there and lets
 * assign write the value through the member pointer its entry holds. What depends on an option's
 * kind is chosen by visiting the variant in the entry, so an ordinary new option needs a member in
 * RecapOptions and one entry here. check_permitted is a separate step that recap_options_from does
 * not take, so a text outside the permitted ones passes through until a caller checks it.
 */
#include "config/option_table.hpp"

#include <algorithm>
#include <stdexcept>

#include "platform/error.hpp"

namespace recap::config {
namespace {

using nlohmann::ordered_json;
using O = RecapOptions;

// Joins several lambdas into one callable, so that std::visit picks the one for the alternative
// held. An alternative that no lambda accepts is a compile error, which points out the places to
// extend when a kind of option is added.
template <typename... Kinds>
struct Overloaded : Kinds... {
  using Kinds::operator()...;
};
// C++17 needs this guide to deduce the template arguments from the lambdas in the braces.
template <typename... Kinds>
Overloaded(Kinds...) -> Overloaded<Kinds...>;

// An entry that lists permitted texts must also say what such a text is: check_permitted appends
// permitted_kind to a string, which a null pointer would break. The order of the entries also
// decides which of two equally close names is suggested.
std::vector<OptionDeclaration> make_option_table() {
  return {
      {"video_data_file", TextOption{&O::video_data_file, "video_data.xlsx"},
       "The path to the video data spreadsheet. Must be an XLSX file."},
      {"video_directory", TextOption{&O::video_directory, "Videos"},
       "The path to the directory containing the video files to be used for the recap."},
      {"output_file", TextOption{&O::output_file, "recap.mp4"},
       "The location to save the generated recap."},
      {"clip_selection_method",
       TextOption{&O::clip_selection_method, "auto"},
       "Determines whether to select clips by automatically detecting choruses or by using "
       "manually specified start and end times.",
       {"auto", "manual"},
       "a way of choosing clips"},
      {"clip_length", NumberOption{&O::clip_length, 15},
       "The clip length in seconds. Note, this only applies to automatically selected clips. "
       "Manually selected clips will not be modified."},
      {"sub_alignment",
       TextOption{&O::sub_alignment, "left"},
       "The alignment of the subtitles.",
       {"left", "center", "right"},
       "an alignment"},
      {"sub_font_file", TextOption{&O::sub_font_file, "Fonts/LiberationSans-Regular.ttf"},
       "The font file to be used for the subtitle font."},
      {"sub_font_size", NumberOption{&O::sub_font_size, 50},
       "The font size to be used for the subtitle font."},
      {"sub_text_color", TextOption{&O::sub_text_color, "white"},
       "The colour to be used for the subtitle text. Accepts colour names or hex values."},
      {"sub_stroke_color", TextOption{&O::sub_stroke_color, "black"},
       "The colour to be used for the subtitle text outline. Accepts colour names or hex values."},
      {"sub_stroke_width", NumberOption{&O::sub_stroke_width, 3},
       "The thickness of the subtitle text outline."},
      {"include_intro", BooleanOption{&O::include_intro, false},
       "Determines whether the first clip is to be treated as an intro clip."},
      {"use_overlay_intro_image", BooleanOption{&O::use_overlay_intro_image, false},
       "If true, overlays a user-specified image over the intro clip."},
      {"intro_image_file", TextOption{&O::intro_image_file, "intro.png"},
       "The path to the intro image overlay PNG file."},
      {"intro_image_duration", NumberOption{&O::intro_image_duration, 10},
       "The intro image will appear over the intro clip for the specified number of seconds."},
      {"make_intro_image_fullscreen", BooleanOption{&O::make_intro_image_fullscreen, true},
       "If true, resizes the intro image overlay so that it covers the whole screen (while "
       "maintaining its aspect ratio)."},
      {"intro_font_file", TextOption{&O::intro_font_file, "Fonts/LiberationSans-Bold.ttf"},
       "The font file to be used for the intro font."},
      {"intro_font_size", NumberOption{&O::intro_font_size, 150},
       "The font size to be used for the intro font."},
      {"intro_text_color", TextOption{&O::intro_text_color, "white"},
       "The colour to be used for the intro text. Accepts colour names or hex values."},
      {"intro_stroke_color", TextOption{&O::intro_stroke_color, "black"},
       "The colour to be used for the intro text outline. Accepts colour names or hex values."},
      {"intro_stroke_width", NumberOption{&O::intro_stroke_width, 3},
       "The thickness of the intro text outline."},
  };
}

// The kind of a value as the message about a wrong one names it.
const char* kind_name(const ordered_json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "a boolean";
  if (value.is_number()) return "a number";
  if (value.is_string()) return "text";
  if (value.is_array()) return "a list";
  return "a mapping";
}

// Levenshtein distance, to suggest the option a misspelt name was meant to be.
size_t edit_distance(const std::string& a, const std::string& b) {
  // One row of the usual table is enough. After round i, row[j] is the number of edits between the
  // first i bytes of `a` and the first j bytes of `b`; before the first round it is j, the cost of
  // inserting them all.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // The three choices are to delete from `a`, to insert from `b`, or to replace, which is free
      // when the bytes are equal. row[j] still belongs to the previous round and row[j - 1] to
      // this one, so the previous round's row[j - 1] has to be saved in `diagonal`.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string not_an_option(const std::string& name) {
  std::string message = "\"" + name + "\" is not an option";
  const OptionDeclaration* closest = nullptr;
  // The comparison below is strict, so distances up to 2 qualify and the first of equals wins.
  // "clip_lenght" is two replacements away from "clip_length" and gets the suggestion.
  size_t closest_distance = 3;  // further than two edits is no longer a typo
  for (const OptionDeclaration& option : option_table()) {
    const size_t distance = edit_distance(name, option.name);
    if (distance < closest_distance) closest_distance = distance, closest = &option;
  }
  if (closest) message += "; did you mean \"" + std::string(closest->name) + "\"?";
  return message;
}

// Kinds are not converted into each other: the text "15" is refused for a number, and null is
// refused for all three kinds rather than read as the default. The message then reads:
// clip_length: "15" is text, expected a number.
void assign(RecapOptions& options, const OptionDeclaration& option, const ordered_json& value) {
  auto wrong = [&](const char* expected) {
    return TypeError(std::string(option.name) + ": " + value.dump() + " is " + kind_name(value) +
                     ", expected " + expected);
  };
  std::visit(Overloaded{[&](const TextOption& text) {
                          if (!value.is_string()) throw wrong("text");
                          options.*text.member = value.get<std::string>();
                        },
                        [&](const NumberOption& number) {
                          if (!value.is_number()) throw wrong("a number");
                          // Accepts whole numbers as well as fractions; both are stored as double.
                          options.*number.member = value.get<double>();
                        },
                        [&](const BooleanOption& boolean) {
                          if (!value.is_boolean()) throw wrong("true or false");
                          options.*boolean.member = value.get<bool>();
                        }},
             option.value);
}

}  // namespace

// Building the table must not create a RecapOptions, because its constructor calls this function
// and would enter the initialisation of the static again. The entries hold member pointers, which
// need no object.
const std::vector<OptionDeclaration>& option_table() {
  // Built once on first use and never changed.
  static const std::vector<OptionDeclaration> table = make_option_table();
  return table;
}

// The assignment converts each default to the type of its member: const char* to std::string, int
// to double, and bool as it is.
RecapOptions::RecapOptions() {
  for (const OptionDeclaration& option : option_table())
    std::visit([&](const auto& kind) { this->*kind.member = kind.default_value; }, option.value);
}

const char* schema_type(const OptionDeclaration& option) {
  return std::visit(Overloaded{[](const TextOption&) { return "string"; },
                               [](const NumberOption&) { return "number"; },
                               [](const BooleanOption&) { return "boolean"; }},
                    option.value);
}

// The int default of a number option stays an integer in the JSON value, and each alternative
// returns the same type, as std::visit requires.
ordered_json default_value(const OptionDeclaration& option) {
  return std::visit([](const auto& kind) { return ordered_json(kind.default_value); },
                    option.value);
}

// Anything other than a mapping gives the plain defaults. In a mapping, the first unknown name or
// value of the wrong kind ends the run through the members with an exception, so no partly filled
// result is returned.
RecapOptions recap_options_from(const ordered_json& options) {
  RecapOptions recap_options;
  if (!options.is_object()) return recap_options;
  const std::vector<OptionDeclaration>& table = option_table();
  for (const auto& item : options.items()) {
    const std::string& name = item.key();
    const auto option = std::find_if(table.begin(), table.end(),
                                     [&](const auto& declared) { return name == declared.name; });
    if (option == table.end()) throw OptionsError(not_an_option(name));
    assign(recap_options, *option, item.value());
  }
  return recap_options;
}

void check_permitted(std::string_view name, const std::string& value) {
  const std::vector<OptionDeclaration>& table = option_table();
  const auto option = std::find_if(table.begin(), table.end(),
                                   [&](const auto& declared) { return name == declared.name; });
  // Asking about an unknown name or an option without permitted texts is a mistake in the calling
  // code and not in the user's options, hence logic_error and not OptionsError.
  if (option == table.end() || option->permitted.empty())
    throw std::logic_error("no permitted values are declared for " + std::string(name));
  const std::vector<std::string>& permitted = option->permitted;
  // The comparison is exact, so "Left" is refused where "left" is permitted.
  if (std::find(permitted.begin(), permitted.end(), value) != permitted.end()) return;
  std::string expected;
  for (size_t i = 0; i < permitted.size(); ++i) {
    // Puts "or" before the last text and commas between the others: three texts read "left",
    // "center" or "right".
    if (i > 0) expected += i + 1 == permitted.size() ? " or " : ", ";
    expected += "\"" + permitted[i] + "\"";
  }
  throw OptionsError(std::string(name) + ": \"" + value + "\" is not " + option->permitted_kind +
                     "; expected " + expected);
}

}  // namespace recap::config
