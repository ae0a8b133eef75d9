// A file of this fuzzing process that each input is written to, for code under test that
// reads only from a path. One per process, so that parallel workers never share one.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace recap::fuzz {

class InputFile {
 public:
  // `suffix` is the file's extension with its dot (".xlsx"), as the reader may check it.
  explicit InputFile(const std::string& suffix) {
    std::string pattern = (std::filesystem::temp_directory_path() / "recap-fuzz-XXXXXX").string();
    pattern += suffix;
    const int fd = mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    if (fd < 0) std::abort();
    close(fd);
    path_ = pattern;
  }
  ~InputFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Replaces the file's content with the bytes.
  const std::filesystem::path& write(const std::uint8_t* data, std::size_t size) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
    return path_;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace recap::fuzz
