/*
 * Fills a project folder step by step, reporting each item through Maker. The sources of the
 * default fonts are looked up first, so a font that is not installed stops the run before anything
 * is made. Each file is written by a callback into a NewFile under a hidden name and then put in
 * its place, which keeps half-written files from appearing under the real name. Videos/ is made
 * before the spreadsheet, whose rows come from the media files found there.
 */
#include "app/init.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <system_error>

#include "config/options_template.hpp"
#include "platform/error.hpp"
#include "platform/media/io/jpeg.hpp"
#include "platform/utf8.hpp"
#include "platform/xlsx/writer.hpp"

namespace recap::app {
namespace {

namespace fs = std::filesystem;

// Where Debian's fonts-liberation puts them (and fonts-liberation2, which has the same names).
constexpr const char* font_folders[] = {"/usr/share/fonts/truetype/liberation",
                                        "/usr/share/fonts/truetype/liberation2"};
constexpr const char* default_fonts[] = {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"};

// Written in lower case with the dot, the form in which is_media_file_name looks them up.
constexpr const char* media_extensions[] = {
    // video
    ".mp4", ".m4v", ".mov", ".mkv", ".webm", ".avi", ".wmv", ".flv", ".mpg", ".mpeg", ".m2v", ".ts",
    ".mts", ".m2ts", ".3gp", ".3g2", ".ogv", ".vob", ".mxf",
    // sound
    ".mp3", ".m4a", ".aac", ".wav", ".flac", ".ogg", ".oga", ".opus", ".wma", ".aif", ".aiff",
    ".mka"};

// Changes ASCII letters only, whatever the locale, so the bytes of longer UTF-8 sequences stay as
// they are.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Anything by that name, even a link that leads nowhere, is the user's and stays.
bool taken(const fs::path& p) {
  // An error other than absence counts as taken, so a name that cannot be examined is left alone.
  // If Fonts is a plain file, looking up a font inside it fails this way, and init_project then
  // asks for no installed font.
  std::error_code ec;
  const fs::file_status s = fs::symlink_status(p, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return true;
  return s.type() != fs::file_type::not_found;
}

// Follows links, unlike taken(): a link to a folder is a folder here, and a link that leads
// nowhere is not.
bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Sheets hold UTF-8 text; a file name in another encoding cannot be written into one.
bool is_utf8(const std::string& s) {
  // Steps from one sequence to the next; n is set by the condition before `i += n` uses it, and a
  // length of 0 marks bytes that are not UTF-8.
  for (size_t i = 0, n; i < s.size(); i += n)
    if ((n = utf8_sequence_length(s, i)) == 0) return false;
  return true;
}

// A file being made: written under a hidden name beside its place, then put there only if
// nothing has taken the name meanwhile; removed otherwise.
class NewFile {
 public:
  // The hidden name is in the target's own folder, so linking or renaming stays within one
  // filesystem. The process id keeps two runs apart: options.yaml made by process 4242 is first
  // .options.yaml.init-4242.
  explicit NewFile(const fs::path& target)
      : target_(target),
        temp_(target.parent_path() /
              ("." + target.filename().string() + ".init-" + std::to_string(::getpid()))) {}
  // After a successful link this removes only the hidden name; the file lives on under the
  // target's. After a rename temp_ is empty and nothing is left to remove.
  ~NewFile() {
    std::error_code ec;
    if (!temp_.empty()) fs::remove(temp_, ec);
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  const fs::path& path() const { return temp_; }

  // False when something of the target's name appeared while the file was written.
  bool place() {
    if (::link(temp_.c_str(), target_.c_str()) == 0) return true;  // never replaces
    if (errno == EEXIST) return false;
    // Filesystems without hard links (FAT on a memory stick): check, then move.
    if (taken(target_)) return false;
    std::error_code ec;
    // A rename would replace an existing target, so the check above has to stay in front of it.
    fs::rename(temp_, target_, ec);
    if (ec) throw std::system_error(ec);
    temp_.clear();
    return true;
  }

 private:
  fs::path target_;
  fs::path temp_;
};

// Makes one named item at a time in the project folder and prints what became of it. An item whose
// name is taken is reported and left alone.
class Maker {
 public:
  Maker(const fs::path& folder, Console& console) : folder_(folder), console_(console) {}

  void folder(const std::string& name, const std::string& made_note) {
    const fs::path p = folder_ / name;
    if (taken(p)) {
      console_.line("Left " + name + "/ as it was" +
                    (is_folder(p) ? "" : " (it is a file, not a folder)"));
      return;
    }
    std::error_code ec;
    fs::create_directory(p, ec);
    if (ec) throw MediaError(name + "/: cannot make the folder: " + ec.message());
    console_.line("Made " + name + "/" + made_note);
  }

  // `write` writes the file at the path it is given; `made` says what was made; `left`
  // is added when an existing file is left.
  template <typename Error>
  bool file(const std::string& name, const std::function<void(const fs::path&)>& write,
            const std::string& made, const std::string& left = "") {
    const fs::path target = folder_ / name;
    if (taken(target)) {
      console_.line("Left " + name + " as it was" + left);
      return false;
    }
    // Declared outside the try block so that the handlers can still ask for its path, and so that
    // the hidden file is removed on every way out, whether by return or by exception.
    NewFile f(target);
    try {
      write(f.path());
      if (!f.place()) {
        console_.line("Left " + name + " as it was" + left);
        return false;
      }
    } catch (const std::system_error& e) {  // filesystem errors included
      // The caller picks Error, and with it the kind that main prints in front of the message.
      throw Error(name + ": cannot write the file: " + e.code().message());
    } catch (const recap::Error& e) {
      // The writers name the file they wrote, which is the hidden one; the user knows the
      // name it was to have.
      std::string message = e.what();
      const std::string hidden = f.path().string();
      // Turns "./.options.yaml.init-4242" back into "options.yaml" wherever it occurs. The loop
      // ends because the name put in does not contain the hidden path.
      for (size_t at; (at = message.find(hidden)) != std::string::npos;)
        message.replace(at, hidden.size(), name);
      throw recap::Error(e.kind(), message);
    }
    console_.line("Made " + name + made);
    return true;
  }

 private:
  fs::path folder_;
  Console& console_;
};

// The first folder that has the font wins; an empty path means that none has it.
fs::path installed_font(const char* name) {
  for (const char* folder : font_folders) {
    fs::path p = fs::path(folder) / name;
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p;
  }
  return {};
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closing flushes what is still buffered, so a full disk may show only here; the test has to
  // come after it.
  out.close();
  // A stream can fail without setting errno; EIO then stands in, since code 0 would read as
  // success.
  if (!out) throw std::system_error(errno ? errno : EIO, std::generic_category());
}

}  // namespace

bool is_media_file_name(const std::string& name) {
  // "Song.MP4" passes through ".MP4" and ".mp4"; a name without an extension gives an empty
  // string, which is not in the list.
  if (name.empty() || name[0] == '.') return false;
  const std::string ext = lower(fs::path(name).extension().string());
  return std::find(std::begin(media_extensions), std::end(media_extensions), ext) !=
         std::end(media_extensions);
}

std::vector<std::string> media_files_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms keep a missing folder from throwing: the loop does not start and the list
  // is empty. An error along the way ends the walk with the names found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Kept apart from ec, which the loop tests: one entry that cannot be examined must not end the
    // walk.
    std::error_code type_ec;
    if (is_media_file_name(name) && fs::is_regular_file(it->path(), type_ec)) names.push_back(name);
  }
  // Directory order is unspecified. Names equal but for case are settled by their bytes, so
  // "A.mp4" comes before "a.mp4" on each run.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string la = lower(a), lb = lower(b);
    return la != lb ? la < lb : a < b;
  });
  return names;
}

void init_project(const fs::path& folder, Console& console) {
  // Every font that will be copied must be there before anything is made.
  std::vector<std::pair<std::string, fs::path>> fonts;
  for (const char* name : default_fonts) {
    const std::string target = std::string("Fonts/") + name;
    if (taken(folder / target)) {
      // The empty source marks a font already in place. It stays in the list so that make.file
      // reports it as left, which happens before the source would be used.
      fonts.emplace_back(target, fs::path());
      continue;
    }
    fs::path source = installed_font(name);
    if (source.empty())
      throw MediaError(target + ": the default font is not installed (no " + name + " in " +
                       font_folders[0] +
                       "); install the Debian package fonts-liberation, or put a font of that "
                       "name in Fonts/ yourself");
    fonts.emplace_back(target, source);
  }

  Maker make(folder, console);
  make.folder("Videos", " (put the videos and songs of the recap in it)");

  if (taken(folder / "Fonts") && !is_folder(folder / "Fonts")) {
    // The name is taken here, so this makes nothing and only prints that Fonts is a file.
    make.folder("Fonts", "");
  } else {
    std::error_code ec;
    // An existing folder is no error for create_directory, so new and existing folders take the
    // same path and missing fonts are added to either.
    fs::create_directory(folder / "Fonts", ec);
    if (ec) throw MediaError("Fonts/: cannot make the folder: " + ec.message());
    for (const auto& [target, source] : fonts)
      make.file<MediaError>(
          target, [&](const fs::path& p) { fs::copy_file(source, p); }, " (from fonts-liberation)");
  }

  make.file<MediaError>(
      "1920x1080-black.jpg",
      [](const fs::path& p) { media::write_black_jpeg(p.string(), 1920, 1080); },
      " (the black background)");

  make.file<OptionsError>(
      "options.yaml", [](const fs::path& p) { write_text(p, config::commented_options()); },
      " (every option at its default, commented out)");

  std::vector<std::string> names;
  // When Videos is a file, names stays empty and the sheet gets its header only.
  if (is_folder(folder / "Videos")) names = media_files_in(folder / "Videos");
  xlsx::SheetText sheet;
  sheet.name = "Videos";
  sheet.rows.push_back({"FILENAME", "START", "END", "LINE 1", "LINE 2", "LINE 3"});
  sheet.bold_first_row = true;
  sheet.column_widths = {40, 10, 10, 30, 30, 30};
  std::vector<std::string> skipped;
  for (const std::string& name : names) {
    if (!is_utf8(name)) {
      skipped.push_back(name);
      continue;
    }
    // The file's stem becomes the first caption line: "My Song.mp4" gives "My Song". START and END
    // stay empty.
    sheet.rows.push_back({name, "", "", fs::path(name).stem().string()});
  }
  // The header row is not counted.
  const size_t rows = sheet.rows.size() - 1;
  const bool made = make.file<SpreadsheetError>(
      "video_data.xlsx", [&](const fs::path& p) { xlsx::write_workbook(p.string(), sheet); },
      rows == 0   ? std::string(" (a header only: Videos/ holds no video or song files yet)")
      : rows == 1 ? std::string(" (a row for the one file in Videos/)")
                  : " (a row for each of the " + std::to_string(rows) + " files in Videos/)",
      " (to list the files now in Videos/, remove it and run recap --init again)");
  // These lines hold only for a sheet made just now; one that was left alone was not filled from
  // this list.
  if (made)
    for (const std::string& name : skipped)
      console.line("Left out " + in_quotes("Videos/" + name) +
                   " from the spreadsheet: its name is not UTF-8 text");
}

}  // namespace recap::app
