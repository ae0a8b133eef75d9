/*
 * Tests the values one after another and throws at the first that fails, so the user sees one
 * problem per run. Errors from the media helpers are caught and thrown again as OptionsError with
 * the option's name in front. The tests of the output folder build on each other and must keep
 * their order.
 */
#include "app/option_checks.hpp"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "platform/media/base/colour.hpp"
#include "platform/media/render/render.hpp"
#include "platform/media/text/text.hpp"
#include "platform/wording.hpp"

namespace recap::app {

namespace fs = std::filesystem;

void check_option_values(const config::RecapOptions& options) {
  for (const auto& [name, value] : {std::pair{"sub_text_color", &options.sub_text_color},
                                    {"sub_stroke_color", &options.sub_stroke_color},
                                    {"intro_text_color", &options.intro_text_color},
                                    {"intro_stroke_color", &options.intro_stroke_color}}) {
    // Tested before parsing so that the message can name the likely cause: an unquoted #FFD700
    // after the colon is a comment to YAML, which leaves no value.
    if (value->empty())
      throw OptionsError(std::string(name) + ": the colour is empty; write it in quotes, such as " +
                         name +
                         ": \"#FFD700\" (YAML reads a # after a blank as the start of a comment)");
    try {
      media::parse_colour(*value);
    } catch (const ValueError& e) {
      throw OptionsError(std::string(name) + ": " + e.what());
    }
  }
  // The intro font is only needed for an intro title.
  std::vector<std::pair<const char*, const std::string*>> fonts{
      {"sub_font_file", &options.sub_font_file}};
  if (options.include_intro) fonts.emplace_back("intro_font_file", &options.intro_font_file);
  for (const auto& [name, value] : fonts) {
    try {
      media::check_font_file(*value);
    } catch (const MediaError& e) {
      throw OptionsError(std::string(name) + ": " + e.what());
    }
  }
  // Written as !(x > 0) rather than x <= 0 so that NaN is refused too. The length is tested only
  // for the "auto" method.
  if (options.clip_selection_method == "auto" && !(options.clip_length > 0))
    throw OptionsError("clip_length: " + number_text(options.clip_length) +
                       " is not a length of a clip; expected a number of seconds above 0");
  if (options.use_overlay_intro_image && !(options.intro_image_duration > 0))
    throw OptionsError("intro_image_duration: expected a number of seconds above 0");

  try {
    media::check_output_format(options.output_file);
  } catch (const MediaError& e) {
    throw OptionsError(std::string("output_file: ") + e.what());
  }
  fs::path out(options.output_file);
  // "recap.mp4" has no parent and is looked up in "."; "out/recap.mp4" gives "out".
  fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
  std::error_code ec;
  // Comes before the test for a missing folder, which a plain file would also fail, and the user
  // would then be told that it does not exist.
  if (fs::exists(folder, ec) && !fs::is_directory(folder, ec))
    throw OptionsError("output_file: \"" + folder.string() +
                       "\" is a file, not a folder; choose another place for the recap");
  if (!fs::is_directory(folder, ec))
    throw OptionsError("output_file: the folder \"" + folder.string() +
                       "\" does not exist; create it or choose another place for the recap");
  // Creating a file in a folder takes both the right to write to it and the right to search it.
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    throw OptionsError("output_file: the folder \"" + folder.string() + "\" cannot be written to");
  // Catches an existing folder given as the output, such as "Videos".
  if (fs::is_directory(out, ec))
    throw OptionsError("output_file: \"" + options.output_file + "\" is a folder, not a file name");
}

}  // namespace recap::app
