// `recap --init`: a project folder made ready to run, without touching what is there.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/console.hpp"

namespace recap::app {

// Whether a file name is a video or a song, by its extension (any case); hidden files
// (".name") never are.
bool is_media_file_name(const std::string& name);

// The names of the video and song files directly in `folder`, sorted by name (letters of
// any case together), for the first spreadsheet. None when the folder does not exist.
std::vector<std::string> media_files_in(const std::filesystem::path& folder);

// Makes in `folder` what a project needs and it lacks: Videos/; Fonts/ with the two default
// fonts copied from the installed fonts-liberation; the black 1920x1080 background picture;
// options.yaml listing every option with its default, commented out; and video_data.xlsx
// with a header row and a row for each video or song file in Videos/. Nothing that exists
// is replaced or changed. Prints one line per file or folder, saying whether it was made or
// left as it was. Throws MediaError when a default font is not installed (naming the
// package), and an error naming the file when one cannot be written.
void init_project(const std::filesystem::path& folder, Console& console);

}  // namespace recap::app
