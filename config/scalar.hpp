// What a YAML scalar stands for: the YAML 1.2 core schema's kinds, decided by our own rules
// rather than by the parser's converters (which follow older YAML rules).
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace recap::config {

// The value of a plain (unquoted) scalar: null, a boolean, an integer (decimal, 0o octal, 0x
// hex; int64, or a double when it does not fit), a float (.inf, .nan included), or else text.
// "yes", "1_000" and "0b1" stay text; "012" is the decimal 12.
nlohmann::ordered_json resolve_plain_scalar(std::string_view text);

// The core-schema tags a scalar may carry, by their short names.
enum class ScalarTag { str, int_, float_, bool_, null };

// The value of a scalar carrying `tag`, or nothing when the text is not of that tag's kind
// (`!!int 1.5`, `!!bool yes`). A float tag turns an integer into a double.
std::optional<nlohmann::ordered_json> resolve_tagged_scalar(ScalarTag tag, std::string_view text);

}  // namespace recap::config
