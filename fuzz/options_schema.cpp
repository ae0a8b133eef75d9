// Any bytes as the schema file placed beside the program, checked and then used to fill in
// and validate a fixed options file that touches mappings, lists and every scalar kind. A
// schema can name references, patterns and nested keywords of any shape: only the
// program's errors may come out.
#include <cstddef>
#include <cstdint>

#include "config/options.hpp"
#include "fuzz/input_file.hpp"
#include "platform/error.hpp"

namespace {

constexpr char kOptions[] =
    "clip_length: 15\n"
    "sub_alignment: left\n"
    "include_intro: false\n"
    "video_directory: \"#Videos\"\n"
    "ratio: .5\n"
    "none: ~\n"
    "style: {size: 3, colour: white, margins: [1, 2.5, x]}\n"
    "clips: [{}, {length: 5}, [nested]]\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const recap::fuzz::InputFile schema(".yaml");
  static const recap::fuzz::InputFile options(".yaml");
  static const bool written =
      !options.write(reinterpret_cast<const std::uint8_t*>(kOptions), sizeof kOptions - 1).empty();
  (void)written;
  try {
    (void)recap::config::read_yaml(options.path(), schema.write(data, size));
  } catch (const recap::Error&) {
  }
  return 0;
}
