// One YAML document read as plain data (mappings, lists, text, numbers, booleans, null).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace recap::config {

// The document held by `text`, which must be UTF-8. `source` names the file in messages.
// - Plain scalars take their core-schema kinds; quoted and block scalars are always text.
// - The tags !!str, !!int, !!float, !!bool, !!null, !!map and !!seq are honoured; any other tag
//   is refused, so no tag builds anything but plain data.
// - Keys must be scalars and are taken as their text; an empty (null) key or a duplicate key
//   is refused, naming the key and its line.
// - An empty stream (nothing but comments) is null; more than one document is refused.
// - An alias stands for a copy of its anchor's value (one that holds the alias itself is
//   refused); the document may expand to at most `node_budget(text.size())` values, which no
//   file without aliases can reach.
// - Nesting deeper than the reader's limit (some 500 levels) is refused; building the value
//   takes no stack of its own.
// Throws OptionsError as "<source>: line L, column C: what".
nlohmann::ordered_json parse_yaml(std::string_view text, const std::string& source);

// How many values a document of `bytes` bytes may expand to.
std::size_t node_budget(std::size_t bytes);

}  // namespace recap::config
