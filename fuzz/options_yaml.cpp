// Any bytes as options.yaml, read as the program reads it: loaded alone, then loaded,
// given its defaults and validated against the built-in schema. Only the program's errors
// may come out, and a file that loads is a mapping once its defaults are in.
#include <cstddef>
#include <cstdint>

#include "config/options.hpp"
#include "fuzz/check.hpp"
#include "fuzz/input_file.hpp"
#include "platform/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const recap::fuzz::InputFile file(".yaml");
  // A schema path that does not exist selects the built-in schema.
  static const std::filesystem::path no_schema = file.path().string() + ".absent/schema.yaml";
  const auto& path = file.write(data, size);
  try {
    (void)recap::config::load_yaml(path);
  } catch (const recap::Error&) {
  }
  try {
    const auto options = recap::config::read_yaml(path, no_schema);
    recap::fuzz::check(options.is_object(), "options that pass validation are a mapping");
  } catch (const recap::Error&) {
  }
  return 0;
}
