// A font file read into memory and checked with FreeType, with the names and metrics that
// the text renderer needs to make libass draw with exactly this file.
#pragma once

#include <string>
#include <vector>

namespace recap::media {

struct FontFile {
  std::string path;
  std::vector<char> bytes;
  std::string family;  // as the file names it ("Liberation Sans")
  // The name that picks this very face out of every font libass knows: the full name
  // ("Liberation Sans Bold"), which libass matches before any family name.
  std::string match_name;
  int weight = 400;  // 100..900, as libass reads it from the OS/2 table
  bool italic = false;
  // A libass font size is the height of the font's Windows ascent plus descent; this is
  // that height over the em square, so that size_in_em * ratio gives libass's size.
  double line_height_per_em = 1.0;
};

// Reads and checks the file; throws MediaError "<path>: cannot load the font file: <why>".
FontFile load_font_file(const std::string& path);

}  // namespace recap::media
