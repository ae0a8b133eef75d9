// Reading a YAML file's bytes: bounded in size, and only when they are UTF-8 text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace recap::config {

// Files larger than this are refused rather than parsed: an options or schema file is a few
// kilobytes, and reading 4 MiB takes some 2 s and 70 MB; a bound keeps that the worst
// case.
inline constexpr std::size_t max_yaml_file_bytes = 4 * 1024 * 1024;

// Why some bytes are not UTF-8 text, or nothing when they are. `offset` is 0-based and `line`
// 1-based; the message says what was found and what to do.
struct EncodingFault {
  std::size_t offset = 0;
  std::size_t line = 1;
  std::string message;
};
std::optional<EncodingFault> find_encoding_fault(std::string_view bytes);

// The whole content of `path`, or nothing when the file (or a folder on its path) does not
// exist. Throws OptionsError naming the file when it cannot be read, is too large, or is not
// UTF-8 text.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace recap::config
