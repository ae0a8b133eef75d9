/*
 * Turns clip start times and spreadsheet captions into titled chapters, and chapters into the text
 * lines of a description. recap_chapters gathers three parallel lists from the sheet and the clips
 * and hands them to make_chapters, which picks a title by falling back from caption to file name
 * to a number. chapter_list works on the result: it writes the times in whole seconds and judges
 * chapter lengths by those written times, not the exact ones. Nothing is kept between calls.
 */
#include "composition/chapters.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "composition/subtitles.hpp"
#include "platform/utf8.hpp"

namespace recap::composition {
namespace {

// Valid UTF-8 on one line: control characters become spaces, bytes that are not UTF-8
// become U+FFFD; runs of spaces are one, none at either end.
std::string clean_title(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // A length of 0 marks a byte that starts no valid sequence. Stepping over that one byte lets
    // the valid text after it be read as usual.
    const size_t n = utf8_sequence_length(text, i);
    std::string piece;
    if (n == 0) {
      piece = "\xef\xbf\xbd";
      i += 1;
    } else {
      piece = text.substr(i, n);
      i += n;
    }
    const auto c = static_cast<unsigned char>(piece[0]);
    const bool space = piece.size() == 1 && (c < 0x20 || c == 0x7f || c == ' ');
    if (space) {
      // A space is added only after a character that is not one, so leading spaces vanish and runs
      // shrink: "  a\t\tb " becomes "a b " here, and the last space goes after the loop.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += piece;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Gives the first line that still has text once cleaned, or an empty string. Blank lines are
// passed over, which matters because row_text puts a line break before column E even when D is
// empty: "\nSong" gives "Song".
std::string first_line(const std::string& caption) {
  size_t begin = 0;
  // begin may equal the size, where substr gives an empty string; one further and substr would
  // throw. The last line sets begin to size + 1, which ends the loop.
  while (begin <= caption.size()) {
    size_t end = caption.find('\n', begin);
    if (end == std::string::npos) end = caption.size();
    std::string line = clean_title(caption.substr(begin, end - begin));
    if (!line.empty()) return line;
    begin = end + 1;
  }
  return "";
}

// Cut down to a whole second; a hair under one (a sum of durations) counts as that one.
int whole_seconds(double t) { return static_cast<int>(std::floor(std::max(0.0, t) + 1e-6)); }

}  // namespace

// The length of starts drives the loop, and the other two lists are indexed without a check, so
// they must be at least as long.
std::vector<media::Chapter> make_chapters(const std::vector<double>& starts,
                                          const std::vector<std::string>& captions,
                                          const std::vector<std::string>& paths) {
  std::vector<media::Chapter> chapters;
  for (size_t k = 0; k < starts.size(); ++k) {
    std::string title = first_line(captions[k]);
    // stem drops the folder and the last extension: "clips/a.b.mp4" gives "a.b".
    if (title.empty()) title = clean_title(std::filesystem::path(paths[k]).stem().string());
    if (title.empty()) title = "Clip " + std::to_string(k + 1);
    chapters.push_back({starts[k], title});
  }
  return chapters;
}

// Index k must mean the same clip in all the lists. The start comes from the faded clip, since
// add_crossfade is what places clips on the timeline, while the path comes from the source clip.
std::vector<media::Chapter> recap_chapters(const xlsx::Sheet& ws,
                                           const std::vector<xlsx::Cell>& id_cells,
                                           const std::vector<media::Clip>& video_clips,
                                           const std::vector<media::Clip>& faded_clips) {
  std::vector<double> starts;
  std::vector<std::string> captions, paths;
  for (size_t k = 0; k < faded_clips.size(); ++k) {
    starts.push_back(faded_clips[k].start());
    captions.push_back(row_text(ws, id_cells[k]));
    paths.push_back(video_clips[k].source().path);
  }
  return make_chapters(starts, captions, paths);
}

// 75 gives "1:15", 3599 gives "59:59" and 3725 gives "1:02:05".
std::string chapter_clock(int seconds) {
  char text[32];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  else
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  return text;
}

std::vector<std::string> chapter_list(const std::vector<media::Chapter>& chapters,
                                      double duration) {
  std::vector<std::string> lines;
  std::vector<int> starts;
  for (const media::Chapter& c : chapters) {
    starts.push_back(whole_seconds(c.start));
    lines.push_back(chapter_clock(starts.back()) + " " + c.title);
  }
  // The shortest chapter, by the times as written.
  int shortest = -1;
  size_t shortest_at = 0;
  for (size_t k = 0; k < starts.size(); ++k) {
    // The last chapter runs to the end of the recap. Chapters at 12.9 and 22.0 are written 0:12
    // and 0:22, so the first counts as 10 seconds although it lasts 9.1.
    const int length =
        (k + 1 < starts.size() ? starts[k + 1] : whole_seconds(duration)) - starts[k];
    // The strict comparison keeps the earliest of equally short chapters, the one the note then
    // names.
    if (shortest < 0 || length < shortest) shortest = length, shortest_at = k;
  }
  std::vector<std::string> reasons;
  if (chapters.size() < 3)
    reasons.push_back("there " + std::string(chapters.size() == 1 ? "is" : "are") + " only " +
                      std::to_string(chapters.size()));
  // shortest is still -1 when there are no chapters; the test keeps chapters[shortest_at] from
  // being read then.
  if (shortest >= 0 && shortest < 10)
    reasons.push_back("\"" + chapters[shortest_at].title + "\" lasts " + std::to_string(shortest) +
                      (shortest == 1 ? " second" : " seconds"));
  if (!reasons.empty()) {
    std::string note =
        "Video sites will not show these as chapters: they want three or more, each at least 10 "
        "seconds long, and ";
    for (size_t i = 0; i < reasons.size(); ++i)
      note += (i == 0 ? "" : i + 1 == reasons.size() ? " and " : ", ") + reasons[i];
    lines.push_back(note + ".");
  }
  return lines;
}

}  // namespace recap::composition
