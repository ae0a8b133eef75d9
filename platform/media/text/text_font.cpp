/*
 * Loads a font file into memory, opens it with FreeType and collects what the text renderer needs
 * to select and size it in libass: names, weight, slant and line height. The bytes are read first
 * and stay in the returned FontFile, because the FreeType face works on them in place. Problems
 * found on the way go through fail, so they all reach the caller as a MediaError naming the file.
 * Checking a font is the same load with the result thrown away.
 */
#include "platform/media/text/text_font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/error.hpp"
#include "platform/media/text/text.hpp"

namespace recap::media {
namespace {

// These deleters let every early exit through fail release what was opened so far.
struct FreeTypeDone {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDone {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FreeTypePtr = std::unique_ptr<FT_LibraryRec_, FreeTypeDone>;
using FacePtr = std::unique_ptr<FT_FaceRec_, FaceDone>;
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

[[noreturn]] void fail(const std::string& path, const std::string& why) {
  throw MediaError(in_quotes(path) + ": cannot load the font file: " + why);
}

std::vector<char> read_bytes(const std::string& path) {
  if (path.empty()) fail(path, "no file name given");
  std::error_code ec;
  // Asked first because fopen can succeed on a folder and fail only at the read. An error of this
  // query itself is left for fopen to report.
  if (std::filesystem::is_directory(path, ec)) fail(path, "it is a folder");
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) fail(path, std::strerror(errno));
  std::vector<char> bytes;
  char buffer[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + n);
    // The renderer passes the size to libass as an int, so a larger file could not be handed over.
    // Checking after each 64 KiB block stops a huge file early.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) fail(path, "the file is too large");
  }
  // fread returns 0 both at the end and on an error; only ferror tells them apart.
  if (std::ferror(file.get())) fail(path, std::strerror(errno));
  if (bytes.empty()) fail(path, "the file is empty");
  return bytes;
}

std::string freetype_reason(FT_Error error) {
  switch (error) {
    // FreeType tries each format it knows; reading past the end of a short file that is
    // none of them ends in a stream error rather than "unknown format".
    case FT_Err_Unknown_File_Format:
    case FT_Err_Invalid_Stream_Operation:
    case FT_Err_Invalid_Stream_Read:
    case FT_Err_Invalid_Stream_Seek:
      return "not a TrueType or OpenType font";
    case FT_Err_Out_Of_Memory:
      return "out of memory";
    default:
      // FreeType returns null here when it was built without its error texts.
      if (const char* text = FT_Error_String(error)) return text;
      return "the font data is damaged";
  }
}

// UTF-16BE (the Microsoft platform's names) to UTF-8.
std::string utf16be_to_utf8(const FT_Byte* data, FT_UInt length) {
  std::string out;
  // Steps by two-byte units; an odd last byte is ignored.
  for (FT_UInt i = 0; i + 1 < length; i += 2) {
    char32_t c = static_cast<char32_t>(data[i] << 8 | data[i + 1]);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < length) {
      const char32_t low = static_cast<char32_t>(data[i + 2] << 8 | data[i + 3]);
      if (low >= 0xDC00 && low < 0xE000) {
        // Joins a surrogate pair, ten bits from each half: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600. The extra step skips the low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes, five bits then six: U+00E9 becomes C3 A9. The longer forms below follow the
      // same pattern with more six-bit bytes.
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string trimmed(std::string s) {
  const auto first = s.find_first_not_of(" \t");
  // Text of blanks alone becomes empty, which full_name passes over.
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The Microsoft-platform full name (name 4), English first: the names libass itself reads.
std::optional<std::string> full_name(FT_Face face) {
  // The first usable name in another language, returned only if no US English one turns up.
  std::optional<std::string> any;
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name;
    // An entry that cannot be read is skipped, so one bad name does not fail the font.
    if (FT_Get_Sfnt_Name(face, i, &name) != 0) continue;
    if (name.platform_id != TT_PLATFORM_MICROSOFT || name.name_id != TT_NAME_ID_FULL_NAME) continue;
    std::string text = trimmed(utf16be_to_utf8(name.string, name.string_len));
    if (text.empty()) continue;
    if (name.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES) return text;
    if (!any) any = std::move(text);
  }
  return any;
}

// As libass reads it: OS/2 usWeightClass, with the old 1..9 scale mapped to 100..900.
int face_weight(FT_Face face) {
  // Null when the font has no OS/2 table; the weight then comes from the bold flag, as it does for
  // a stored 0.
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const int weight = os2 ? os2->usWeightClass : 0;
  if (weight == 0) return (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
  // On the old scale 4 is the exception: 3 gives 300 and 5 gives 500, but 4 gives 350.
  if (weight < 10) return weight == 4 ? 350 : weight == 6 ? 600 : weight * 100;
  return weight;
}

// The factor that turns an em size into libass's line-height size. With ascent 1854, descent 434
// and 2048 units per em it is 2288 / 2048, about 1.117, so font size 50 is passed on as about
// 55.9.
double line_height_per_em(FT_Face face) {
  // The fallback keeps the divisions below from dividing by zero.
  const double em = face->units_per_EM > 0 ? face->units_per_EM : 1000;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // Some fonts store these as signed values although the format says unsigned.
  const int win_height =
      os2 ? static_cast<short>(os2->usWinAscent) + static_cast<short>(os2->usWinDescent) : 0;
  // FreeType's descender is normally negative, so subtracting it adds the part below the baseline.
  const int ft_height = face->ascender - face->descender;
  // The OS/2 height is used only if FreeType's own is positive too; with neither usable, the size
  // goes through unscaled.
  if (win_height > 0 && ft_height > 0) return win_height / em;
  if (ft_height > 0) return ft_height / em;
  return 1.0;
}

}  // namespace

FontFile load_font_file(const std::string& path) {
  FontFile font;
  font.path = path;
  font.bytes = read_bytes(path);

  FT_Library raw_library = nullptr;
  if (FT_Init_FreeType(&raw_library) != 0) fail(path, "FreeType could not start");
  // Declared before the face so that it is destroyed after it: closing the library frees its
  // faces, and FT_Done_Face must not run on a freed one.
  const FreeTypePtr library(raw_library);
  FT_Face raw_face = nullptr;
  // FreeType does not copy the bytes, so font.bytes must not change or go away while the face is
  // open. Index 0 picks the first face of a font collection.
  const FT_Error error =
      FT_New_Memory_Face(library.get(), reinterpret_cast<const FT_Byte*>(font.bytes.data()),
                         static_cast<FT_Long>(font.bytes.size()), 0, &raw_face);
  if (error != 0) fail(path, freetype_reason(error));
  const FacePtr face(raw_face);
  if (!(face->face_flags & FT_FACE_FLAG_SCALABLE)) fail(path, "a bitmap font, not an outline font");
  // The family name is needed: it names the font when it is added to libass and stands in for a
  // missing full name.
  if (!face->family_name || !*face->family_name) fail(path, "the font has no family name");

  font.family = face->family_name;
  // The renderer puts this name in its style, and libass looks it up among the added fonts.
  font.match_name = full_name(face.get()).value_or(font.family);
  font.weight = face_weight(face.get());
  font.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  font.line_height_per_em = line_height_per_em(face.get());
  return font;
}

// Doing the full load means this fails in the same cases, and with the same messages, as making a
// renderer's font.
void check_font_file(const std::string& path) { load_font_file(path); }

}  // namespace recap::media
